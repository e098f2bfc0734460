// Sightline: the capture sample program. Takes no arguments but --help; the rest is the
// framework's start-up with the application object below.
#include <cstdio>
#include <cstring>

#include "capture_sample_app.h"

namespace {

sightline::CaptureSampleApp theApp;

constexpr const char* kHelp =
    "Usage: Sightline [--help]\n"
    "\n"
    "Shows live video from a capture driver through Framelynx: pick a driver, press Start and\n"
    "watch; Source ... opens the driver's source dialog; Stop, then Close or Escape. Needs\n"
    "Framelynx.so and Glassmere.so registered in the platform prefix (flx-regsvr) and a display\n"
    "(DISPLAY). Messages go to message boxes; FLX_MESSAGE_BOX_LOG records them instead.\n";

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1) {
        if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        std::fprintf(stderr, "Sightline: unexpected argument '%s' (Sightline takes none; see --help)\n", argv[1]);
        return 2;
    }
    return AfxWinMain(argc, argv);
}
