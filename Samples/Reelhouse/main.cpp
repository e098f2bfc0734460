// Reelhouse's entry point: answers --help, refuses arguments, and starts the framework program.
#include <cstdio>
#include <cstring>

#include "mfc/afxwin.h"

// Accepts no arguments or exactly "--help". Help prints the usage and exits 0, any other argument
// exits 2 naming the first one, and otherwise AfxWinMain runs the application object.
int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::printf("Usage: Reelhouse\n"
                    "Plays a video file through the Corvale player control (\"Corvale.VideoDxPlayer.1\",\n"
                    "registered with flx-regsvr). Choose the file with the \"...\" button; Play, Pause and\n"
                    "Stop it; the slider follows and moves the position; the lists set the picture scale\n"
                    "and the playing rate. Needs a display (DISPLAY).\n");
        return 0;
    }
    if (argc > 1) {
        std::fprintf(stderr, "Reelhouse: unexpected argument '%s' (see --help)\n", argv[1]);
        return 2;
    }
    return AfxWinMain(argc, argv);
}
