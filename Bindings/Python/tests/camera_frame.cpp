// camera_frame SEQUENCE WIDTH HEIGHT: writes the 24-bit virtual camera's frame SEQUENCE at WIDTH x
// HEIGHT to standard output as the camera stores it (rows bottom-up, B, G, R per pixel, rows
// padded to 4 bytes). The frame tests compare what reaches Python with it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "capture/virtual_camera.h"
#include "capture/video_format.h"

int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::puts("usage: camera_frame SEQUENCE WIDTH HEIGHT\n"
                  "Writes the 24-bit virtual camera's frame SEQUENCE at WIDTH x HEIGHT to standard output, as stored.");
        return 0;
    }
    char* end = nullptr;
    const unsigned long sequence = argc == 4 ? std::strtoul(argv[1], &end, 10) : 0;
    const long width = argc == 4 ? std::strtol(argv[2], nullptr, 10) : 0;
    const long height = argc == 4 ? std::strtol(argv[3], nullptr, 10) : 0;
    if (argc != 4 || !end || *end || width < 16 || height < 16) {
        std::fputs("camera_frame: give SEQUENCE WIDTH HEIGHT (sizes of 16 and more); --help says more\n", stderr);
        return 2;
    }
    using namespace platform::capture;
    auto camera = VirtualCamera::Create(CameraKind::Rgb24);
    BITMAPINFOHEADER header = DefaultHeader(CameraKind::Rgb24);
    header.biWidth = static_cast<LONG>(width);
    header.biHeight = static_cast<LONG>(height);
    header.biSizeImage = 0;
    if (!camera || !camera->SetFormat(reinterpret_cast<const BITMAPINFO*>(&header), sizeof header)) {
        std::fputs("camera_frame: the camera does not take that size\n", stderr);
        return 1;
    }
    std::vector<uint8_t> frame(camera->FrameSize());
    if (camera->FillFrame(static_cast<uint32_t>(sequence), frame.data(), frame.size()).status !=
        FillStatus::Delivered) {
        std::fputs("camera_frame: the camera delivered no frame\n", stderr);
        return 1;
    }
    return std::fwrite(frame.data(), 1, frame.size(), stdout) == frame.size() ? 0 : 1;
}
