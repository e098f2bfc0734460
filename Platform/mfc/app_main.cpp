// The entry point of a framework program: the application object does the rest.
#include "mfc/afxwin.h"

int main(int argc, char** argv)
{
    return AfxWinMain(argc, argv);
}
