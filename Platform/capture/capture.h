// The platform's video capture service: capture windows driven by WM_CAP_* messages, and the
// descriptions of the installed capture drivers.
//
// A capture window is an ordinary window of the window area (a child or pop-up, normally hidden)
// whose procedure talks to one capture driver (capture_driver.h) at a time. It belongs to the
// thread that created it: every message reaches its procedure on that thread, messages sent from
// other threads included, and the capture itself (WM_CAP_SEQUENCE_NOFILE) runs there, calling the
// callbacks on that thread only. The window owns its state; WM_DESTROY disconnects the driver.
//
// Which drivers are installed at indexes 0-9 is a platform setting (driver_table.h); the virtual
// cameras of the capture area stand in for devices.
//
// The message and structure values are the platform's. Messages that carry text exist as A
// (ANSI) forms only; the undecorated names are those A forms.
#pragma once

#include "base/bitmap.h"
#include "base/types.h"

// Messages. WM_CAP_START is WM_USER (0x0400).
constexpr UINT WM_CAP_START = 0x0400;
constexpr UINT WM_CAP_UNICODE_START = WM_CAP_START + 100;

constexpr UINT WM_CAP_SET_CALLBACK_ERRORA = WM_CAP_START + 2;
constexpr UINT WM_CAP_SET_CALLBACK_STATUSA = WM_CAP_START + 3;
constexpr UINT WM_CAP_SET_CALLBACK_YIELD = WM_CAP_START + 4;
constexpr UINT WM_CAP_SET_CALLBACK_FRAME = WM_CAP_START + 5;
constexpr UINT WM_CAP_SET_CALLBACK_VIDEOSTREAM = WM_CAP_START + 6;
constexpr UINT WM_CAP_SET_CALLBACK_WAVESTREAM = WM_CAP_START + 7;
constexpr UINT WM_CAP_GET_USER_DATA = WM_CAP_START + 8;
constexpr UINT WM_CAP_SET_USER_DATA = WM_CAP_START + 9;
constexpr UINT WM_CAP_DRIVER_CONNECT = WM_CAP_START + 10;
constexpr UINT WM_CAP_DRIVER_DISCONNECT = WM_CAP_START + 11;
constexpr UINT WM_CAP_DRIVER_GET_NAMEA = WM_CAP_START + 12;
constexpr UINT WM_CAP_DRIVER_GET_VERSIONA = WM_CAP_START + 13;
constexpr UINT WM_CAP_DRIVER_GET_CAPS = WM_CAP_START + 14;
constexpr UINT WM_CAP_FILE_SET_CAPTURE_FILEA = WM_CAP_START + 20;
constexpr UINT WM_CAP_FILE_GET_CAPTURE_FILEA = WM_CAP_START + 21;
constexpr UINT WM_CAP_FILE_SET_INFOCHUNK = WM_CAP_START + 24;
constexpr UINT WM_CAP_FILE_SAVEDIBA = WM_CAP_START + 25;
constexpr UINT WM_CAP_DLG_VIDEOFORMAT = WM_CAP_START + 41;
constexpr UINT WM_CAP_DLG_VIDEOSOURCE = WM_CAP_START + 42;
constexpr UINT WM_CAP_DLG_VIDEODISPLAY = WM_CAP_START + 43;
constexpr UINT WM_CAP_GET_VIDEOFORMAT = WM_CAP_START + 44;
constexpr UINT WM_CAP_SET_VIDEOFORMAT = WM_CAP_START + 45;
constexpr UINT WM_CAP_DLG_VIDEOCOMPRESSION = WM_CAP_START + 46;
constexpr UINT WM_CAP_SET_PREVIEW = WM_CAP_START + 50;
constexpr UINT WM_CAP_SET_OVERLAY = WM_CAP_START + 51;
constexpr UINT WM_CAP_SET_PREVIEWRATE = WM_CAP_START + 52;
constexpr UINT WM_CAP_SET_SCALE = WM_CAP_START + 53;
constexpr UINT WM_CAP_GET_STATUS = WM_CAP_START + 54;
constexpr UINT WM_CAP_GRAB_FRAME = WM_CAP_START + 60;
constexpr UINT WM_CAP_GRAB_FRAME_NOSTOP = WM_CAP_START + 61;
constexpr UINT WM_CAP_SEQUENCE = WM_CAP_START + 62;
constexpr UINT WM_CAP_SEQUENCE_NOFILE = WM_CAP_START + 63;
constexpr UINT WM_CAP_SET_SEQUENCE_SETUP = WM_CAP_START + 64;
constexpr UINT WM_CAP_GET_SEQUENCE_SETUP = WM_CAP_START + 65;
constexpr UINT WM_CAP_STOP = WM_CAP_START + 68;
constexpr UINT WM_CAP_ABORT = WM_CAP_START + 69;
constexpr UINT WM_CAP_SET_CALLBACK_CAPCONTROL = WM_CAP_START + 85;
constexpr UINT WM_CAP_UNICODE_END = WM_CAP_UNICODE_START + 81;
constexpr UINT WM_CAP_END = WM_CAP_UNICODE_END;

constexpr UINT WM_CAP_SET_CALLBACK_ERROR = WM_CAP_SET_CALLBACK_ERRORA;
constexpr UINT WM_CAP_SET_CALLBACK_STATUS = WM_CAP_SET_CALLBACK_STATUSA;
constexpr UINT WM_CAP_DRIVER_GET_NAME = WM_CAP_DRIVER_GET_NAMEA;
constexpr UINT WM_CAP_DRIVER_GET_VERSION = WM_CAP_DRIVER_GET_VERSIONA;
constexpr UINT WM_CAP_FILE_SET_CAPTURE_FILE = WM_CAP_FILE_SET_CAPTURE_FILEA;
constexpr UINT WM_CAP_FILE_GET_CAPTURE_FILE = WM_CAP_FILE_GET_CAPTURE_FILEA;
constexpr UINT WM_CAP_FILE_SAVEDIB = WM_CAP_FILE_SAVEDIBA;

static_assert(WM_CAP_SET_CALLBACK_ERROR == 1026 && WM_CAP_DRIVER_CONNECT == 1034 && WM_CAP_GET_VIDEOFORMAT == 1068 &&
                  WM_CAP_SEQUENCE_NOFILE == 1087 && WM_CAP_GET_SEQUENCE_SETUP == 1089 && WM_CAP_ABORT == 1093 &&
                  WM_CAP_SET_CALLBACK_CAPCONTROL == 1109 && WM_CAP_END == 1205,
              "WM_CAP_* message numbers");

// Settings of a streaming capture (WM_CAP_GET/SET_SEQUENCE_SETUP). The w... members are UINT.
struct CAPTUREPARMS {
    DWORD dwRequestMicroSecPerFrame;
    BOOL fMakeUserHitOKToCapture;
    UINT wPercentDropForError;
    BOOL fYield;
    DWORD dwIndexSize;
    UINT wChunkGranularity;
    BOOL fUsingDOSMemory;
    UINT wNumVideoRequested;
    BOOL fCaptureAudio;
    UINT wNumAudioRequested;
    UINT vKeyAbort;
    BOOL fAbortLeftMouse;
    BOOL fAbortRightMouse;
    BOOL fLimitEnabled;
    UINT wTimeLimit;
    BOOL fMCIControl;
    BOOL fStepMCIDevice;
    DWORD dwMCIStartTime;
    DWORD dwMCIStopTime;
    BOOL fStepCaptureAt2x;
    UINT wStepCaptureAverageFrames;
    DWORD dwAudioBufferSize;
    BOOL fDisableWriteCache;
    UINT AVStreamMaster;
};
using LPCAPTUREPARMS = CAPTUREPARMS*;
static_assert(sizeof(CAPTUREPARMS) == 96, "CAPTUREPARMS is 24 members of 4 bytes");
static_assert(offsetof(CAPTUREPARMS, fYield) == 12 && offsetof(CAPTUREPARMS, vKeyAbort) == 40 &&
                  offsetof(CAPTUREPARMS, fLimitEnabled) == 52 && offsetof(CAPTUREPARMS, AVStreamMaster) == 92,
              "CAPTUREPARMS member n sits at 4 (n - 1)");

// What the connected driver can do (WM_CAP_DRIVER_GET_CAPS).
struct CAPDRIVERCAPS {
    UINT wDeviceIndex;
    BOOL fHasOverlay;
    BOOL fHasDlgVideoSource;
    BOOL fHasDlgVideoFormat;
    BOOL fHasDlgVideoDisplay;
    BOOL fCaptureInitialized;
    BOOL fDriverSuppliesPalettes;
    HANDLE hVideoIn;
    HANDLE hVideoOut;
    HANDLE hVideoExtIn;
    HANDLE hVideoExtOut;
};
using LPCAPDRIVERCAPS = CAPDRIVERCAPS*;
static_assert(sizeof(CAPDRIVERCAPS) == 64, "CAPDRIVERCAPS is 64 bytes");
static_assert(offsetof(CAPDRIVERCAPS, hVideoIn) == 32 && offsetof(CAPDRIVERCAPS, hVideoExtOut) == 56,
              "CAPDRIVERCAPS handles follow 4 bytes of padding");

// One frame handed to the frame and video-stream callbacks.
struct VIDEOHDR {
    LPBYTE lpData;
    DWORD dwBufferLength;
    DWORD dwBytesUsed;
    DWORD dwTimeCaptured;  // milliseconds since the capture began
    DWORD_PTR dwUser;
    DWORD dwFlags;
    DWORD_PTR dwReserved[4];
};
using LPVIDEOHDR = VIDEOHDR*;
static_assert(sizeof(VIDEOHDR) == 72, "VIDEOHDR is 72 bytes");
static_assert(offsetof(VIDEOHDR, dwBufferLength) == 8 && offsetof(VIDEOHDR, dwTimeCaptured) == 16 &&
                  offsetof(VIDEOHDR, dwUser) == 24 && offsetof(VIDEOHDR, dwFlags) == 32 &&
                  offsetof(VIDEOHDR, dwReserved) == 40,
              "VIDEOHDR field offsets");

constexpr DWORD VHDR_DONE = 0x00000001;
constexpr DWORD VHDR_PREPARED = 0x00000002;
constexpr DWORD VHDR_INQUEUE = 0x00000004;
constexpr DWORD VHDR_KEYFRAME = 0x00000008;

// Ids of the status and error callbacks; the text passed with each says the same in words. An
// error id of 0 clears an earlier error.
constexpr int IDS_CAP_BEGIN = 300;         // status: a capture begins
constexpr int IDS_CAP_END = 301;           // status: the capture has ended
constexpr int IDS_CAP_OUTOFMEM = 402;      // error: no memory for the capture buffers
constexpr int IDS_CAP_DRIVER_ERROR = 418;  // error: the driver lost a frame, or failed and ended the capture

// Callbacks. Each returns nonzero to let a running capture go on.
using CAPVIDEOCALLBACK = LRESULT (*)(HWND, VIDEOHDR*);
using CAPYIELDCALLBACK = LRESULT (*)(HWND);
using CAPERRORCALLBACKA = LRESULT (*)(HWND, int id, LPCSTR text);
using CAPSTATUSCALLBACKA = LRESULT (*)(HWND, int id, LPCSTR text);

// Creates a capture window owned by the calling thread; NULL when it cannot be created.
PLATFORM_API HWND capCreateCaptureWindowA(LPCSTR windowName, DWORD style, int x, int y, int width, int height,
                                          HWND parent, int id);

// Nonzero when a driver is installed at `driverIndex` (0-9). Copies its name and version text,
// cut to the buffers and always NUL-ended; a null buffer or a size of 0 or less is left alone.
PLATFORM_API BOOL capGetDriverDescriptionA(UINT driverIndex, LPSTR name, int nameBytes, LPSTR version,
                                           int versionBytes);
