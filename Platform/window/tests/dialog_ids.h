// Ids shared by the window tests' dialog templates and the tests.
#define IDD_EVERY_CONTROL 102
#define IDD_OLD_STYLE 103
#define IDD_BAD_CLASS 104
#define IDD_OWN_CLASS 105
#define IDD_PLAIN_CLASS 106
#define IDD_MISSING_CLASS 107
#define IDC_STATIC -1
#define IDC_PATH 1000
#define IDC_SLIDER 1002
#define IDC_PLAY 1003
#define IDC_SCALE 1007
