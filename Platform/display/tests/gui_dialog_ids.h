// Ids of the display test program's dialog.
#define IDD_GUI 102
#define IDC_STATIC -1
#define IDC_PATH 1000
#define IDC_SLIDER 1002
#define IDC_PLAY 1003
#define IDC_OPEN 1004
#define IDC_STOP 1005
#define IDC_SCALE 1007
