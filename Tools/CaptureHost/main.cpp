// framelynx-capture: the console capture host. It uses Framelynx only through the component
// runtime: the class Framelynx.VideoCapture created by its ProgID in a single-threaded apartment
// on the main thread, called early- or late-bound (video_capture_client.h). `framelynx-capture
// --help` describes the commands; command_line.h holds their options.
//
// source-dialog shows the driver's dialog on the screen when DISPLAY names one: the display back end
// serves the main thread, which is where the component's probe builds its capture window and the
// driver's modal dialog runs. The other commands, and every command headless, show nothing.
//
// Everything that can be checked before a capture starts is checked first, each refusal one line
// on standard error: the command line (exit 2), then the registration of the class, the driver
// position against GetDriverCount and the frame size against IsFormatSupported (exit 1, with the
// component's reason from IVideoCaptureStatus), so that no mistake costs the component's start
// wait.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

#include "atl/module.h"
#include "base/result_codes.h"
#include "base/settings.h"
#include "capture_session.h"
#include "com/com.h"
#include "com/scoped_apartment.h"
#include "command_line.h"
#include "video_capture_client.h"

#if FLX_CAPTURE_HOST_DISPLAY
#include "display/fltk_display.h"
#endif

namespace {

// The host's module state: no classes of its own; its event sink locks it.
constinit platform::atl::Module hostModule(std::span<platform::atl::ClassEntry> {});

}  // namespace

platform::atl::Module& platform::atl::ThisModule()
{
    return hostModule;
}

namespace framelynx::capture_host {

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitBadCommandLine = 2;

int Refuse(int status, const std::string& sentence)
{
    std::fprintf(stderr, "framelynx-capture: %s\n", sentence.c_str());
    return status;
}

// The single-threaded apartment of the main thread, for the life of this value.
using Apartment = platform::com::ScopedApartment;

// The display back end on this thread for the life of this value, when asked for and a display is
// there; installed before the apartment's windows exist and removed after they are gone.
class DisplayScope {
public:
    explicit DisplayScope(bool wanted)
    {
#if FLX_CAPTURE_HOST_DISPLAY
        installed_ = wanted && platform::display::InstallFltkDisplay();
#else
        (void)wanted;
#endif
    }
    ~DisplayScope()
    {
#if FLX_CAPTURE_HOST_DISPLAY
        if (installed_)
            platform::display::RemoveFltkDisplay();
#endif
    }
    DisplayScope(const DisplayScope&) = delete;
    DisplayScope& operator=(const DisplayScope&) = delete;

    [[nodiscard]] bool Installed() const
    {
        return installed_;
    }

private:
    bool installed_ = false;
};

// The sentence refusing --save DIR, or nothing when DIR exists (created now when missing) and can
// be written.
std::string CheckSaveDirectory(const std::string& directory)
{
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error)
        return "--save: cannot create " + directory + ": " + error.message();
    if (!std::filesystem::is_directory(directory, error))
        return "--save: " + directory + " is not a directory";
    if (::access(directory.c_str(), W_OK | X_OK) != 0)
        return "--save: " + directory + " cannot be written";
    return {};
}

// The sentence refusing `driver`, or nothing when it is a position in the driver list; `name`
// receives its name.
std::string CheckDriver(VideoCaptureClient& client, LONG driver, std::string& name)
{
    LONG count = 0;
    if (HRESULT hr = client.GetDriverCount(count); FAILED(hr))
        return "GetDriverCount failed: " + platform::StatusCodeName(hr);
    if (driver >= count)
        return count == 0 ? "no capture driver is installed"
                          : "--driver " + std::to_string(driver) + ": no such driver (" + std::to_string(count) +
                                " installed, positions 0 to " + std::to_string(count - 1) + ")";
    if (HRESULT hr = client.GetDriverName(driver, name); FAILED(hr))
        return "GetDriverName(" + std::to_string(driver) + ") failed: " + platform::StatusCodeName(hr);
    return {};
}

int ListDrivers(VideoCaptureClient& client)
{
    LONG count = 0;
    if (HRESULT hr = client.GetDriverCount(count); FAILED(hr))
        return Refuse(kExitFailure, "GetDriverCount failed: " + platform::StatusCodeName(hr));
    if (count == 0) {
        std::printf("No capture drivers are installed.\n");
        return 0;
    }
    std::printf("Capture drivers (%d), with the common sizes each accepts:\n", count);
    for (LONG driver = 0; driver < count; ++driver) {
        std::string name;
        if (HRESULT hr = client.GetDriverName(driver, name); FAILED(hr))
            return Refuse(kExitFailure,
                          "GetDriverName(" + std::to_string(driver) + ") failed: " + platform::StatusCodeName(hr));
        std::string sizes;
        for (const FrameSize& size : kCommonSizes) {
            bool supported = false;
            if (HRESULT hr = client.IsFormatSupported(driver, size.width, size.height, kListRate, supported);
                FAILED(hr))
                return Refuse(kExitFailure, "IsFormatSupported failed: " + platform::StatusCodeName(hr));
            if (supported)
                sizes += " " + std::to_string(size.width) + "x" + std::to_string(size.height);
        }
        std::printf("  %d  %s\n     sizes:%s\n", driver, name.c_str(), sizes.empty() ? " none" : sizes.c_str());
    }
    return 0;
}

int ShowSourceDialog(VideoCaptureClient& client, const Options& options)
{
    std::string name;
    if (std::string refusal = CheckDriver(client, options.driver, name); !refusal.empty())
        return Refuse(kExitFailure, refusal);
    if (HRESULT hr = client.ShowVideoSourceDialog(options.driver); FAILED(hr))
        return Refuse(kExitFailure, "ShowVideoSourceDialog failed: " + platform::StatusCodeName(hr));
    // The method answers S_OK either way: the component's status says whether a dialog was shown.
    CaptureStatus status;
    if (HRESULT hr = client.GetStatus(status); FAILED(hr))
        return Refuse(kExitFailure,
                      "the status of Framelynx.VideoCapture cannot be read: " + platform::StatusCodeName(hr));
    if (status.failureCode != 0)
        return Refuse(kExitFailure, "the source dialog of driver " + std::to_string(options.driver) + " (" + name +
                                        ") was not shown: " + status.failureText);
    std::printf("The source dialog of driver %d (%s) has closed.\n", options.driver, name.c_str());
    return 0;
}

int Capture(VideoCaptureClient& client, const Options& options)
{
    std::string name;
    if (std::string refusal = CheckDriver(client, options.driver, name); !refusal.empty())
        return Refuse(kExitFailure, refusal);
    bool supported = false;
    if (HRESULT hr =
            client.IsFormatSupported(options.driver, options.width, options.height, options.framesRate, supported);
        FAILED(hr))
        return Refuse(kExitFailure, "IsFormatSupported failed: " + platform::StatusCodeName(hr));
    if (!supported) {
        // The component says why the check failed.
        CaptureStatus status;
        if (HRESULT hr = client.GetStatus(status); FAILED(hr))
            return Refuse(kExitFailure,
                          "the status of Framelynx.VideoCapture cannot be read: " + platform::StatusCodeName(hr));
        return Refuse(kExitFailure, "driver " + std::to_string(options.driver) + " (" + name + ") cannot capture " +
                                        std::to_string(options.width) + " x " + std::to_string(options.height) +
                                        " frames: " + status.failureText);
    }
    CaptureSession session(client, options, name);
    return session.Run();
}

int Main(int argc, char** argv)
{
    const ParsedCommandLine parsed = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (const auto* refusal = std::get_if<std::string>(&parsed))
        return Refuse(kExitBadCommandLine, *refusal);
    const Options& options = std::get<Options>(parsed);
    if (options.command == Command::Help) {
        std::fputs(HelpText(), stdout);
        return 0;
    }
    if (options.saveDirectory) {
        if (std::string refusal = CheckSaveDirectory(*options.saveDirectory); !refusal.empty())
            return Refuse(kExitBadCommandLine, refusal);
    }

    const DisplayScope display(options.command == Command::SourceDialog || options.show);
    if (options.show && !display.Installed())
        return Refuse(kExitBadCommandLine, "--show needs a display: DISPLAY is not set or cannot be opened");
    Apartment apartment;
    if (FAILED(apartment.Status()))
        return Refuse(kExitFailure,
                      "cannot enter a single-threaded apartment: " + platform::StatusCodeName(apartment.Status()));
    std::unique_ptr<VideoCaptureClient> client;
    if (HRESULT hr = VideoCaptureClient::Create(options.lateBound, client); FAILED(hr)) {
        if (hr == CO_E_CLASSSTRING || hr == REGDB_E_CLASSNOTREG)
            return Refuse(kExitFailure, "the class Framelynx.VideoCapture is not registered in " +
                                            platform::PrefixDirectory() + " (register Framelynx.so with flx-regsvr)");
        return Refuse(kExitFailure, "cannot create Framelynx.VideoCapture: " + platform::StatusCodeName(hr));
    }
    switch (options.command) {
    case Command::List:
        return ListDrivers(*client);
    case Command::SourceDialog:
        return ShowSourceDialog(*client, options);
    case Command::Capture:
        return Capture(*client, options);
    case Command::Help:
        break;
    }
    return 0;
}

}  // namespace

}  // namespace framelynx::capture_host

int main(int argc, char** argv)
{
    return framelynx::capture_host::Main(argc, argv);
}
