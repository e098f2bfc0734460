// Resource ids of the module tests' library (test_library.rc), shared with the tests.
#pragma once

#define IDR_REGISTRAR 101
#define IDR_PAYLOAD 301
#define IDR_RAW 401
#define IDR_FILE 402
#define IDR_GREETING 403
#define IDR_FRENCH_ONLY 404

#define IDD_CAPTURE 200
#define IDD_OLD 201

#define IDC_RIGHT 1001
#define IDC_CENTER 1002
#define IDC_NAME 1003
#define IDC_DEVICE 1004
#define IDC_GROUP 1005
#define IDC_MIRROR 1006
#define IDC_RATE 1007
#define IDC_AUTO 1008
#define IDC_GO 1009

#define IDS_HELLO 1
#define IDS_SECOND 2
#define IDS_BLOCK2 17
#define IDS_UNICODE 18
