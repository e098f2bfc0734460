// Ids of the framework tests' dialog template.
#define IDD_PLAYER 102
#define IDC_STATIC -1
#define IDC_PATH 1000
#define IDC_SLIDER 1002
#define IDC_PLAY 1003
#define IDC_SCALE 1007
