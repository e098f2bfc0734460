// Ids of Reelhouse's dialog template and controls.
#pragma once

#define IDD_PLAYER_SAMPLE 102
#define IDC_STATIC -1
#define IDC_FILE_PATH 1000
#define IDC_CHOOSE_FILE 1001
#define IDC_POSITION 1002
#define IDC_PLAY 1003
#define IDC_PAUSE 1004
#define IDC_STOP 1005
#define IDC_PLAYER 1006
#define IDC_SCALE 1007
#define IDC_RATE 1008
