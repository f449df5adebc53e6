// The notification area: an icon of the program's there, and the short
// texts (balloons) it shows to tell the user of something.
//
// A balloon plays the system's notification sound unless its dwInfoFlags
// hold NIIF_NOSOUND.
//
// Shell_NotifyIconA(NIM_ADD) puts the icon there, NIM_MODIFY with NIF_INFO
// shows a balloon with a title and a text (a new one takes the place of the
// last), NIM_DELETE takes the icon and its balloon away. When the user
// clicks a balloon, its window gets uCallbackMessage with the icon's uID in
// wParam and NIN_BALLOONUSERCLICK in lParam. FALSE where no notification
// area is to be had.
#pragma once

#include "platform/types.h"
#include "platform/window.h"

#ifdef _WIN32

#include <shellapi.h>

namespace plat {
using ::NOTIFYICONDATAA;
using ::Shell_NotifyIconA;
}  // namespace plat

#else

namespace plat {

inline constexpr DWORD NIM_ADD = 0x00000000;
inline constexpr DWORD NIM_MODIFY = 0x00000001;
inline constexpr DWORD NIM_DELETE = 0x00000002;

// uFlags: which fields count
inline constexpr UINT NIF_MESSAGE = 0x00000001;
inline constexpr UINT NIF_ICON = 0x00000002;
inline constexpr UINT NIF_TIP = 0x00000004;
inline constexpr UINT NIF_INFO = 0x00000010;

// dwInfoFlags
inline constexpr DWORD NIIF_INFO = 0x00000001;
inline constexpr DWORD NIIF_NOSOUND = 0x00000010;  // the balloon comes without its sound

// The callback message's lParam
inline constexpr LPARAM NIN_BALLOONUSERCLICK = WM_USER + 5;

// The fields of the SDK's structure that the program uses, under its names;
// set them by name after zeroing it.
struct NOTIFYICONDATAA {
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    char szTip[128];
    char szInfo[256];  // the balloon's text, plain text
    char szInfoTitle[64];
    DWORD dwInfoFlags;
};

BOOL Shell_NotifyIconA(DWORD message, NOTIFYICONDATAA* data);

}  // namespace plat

#endif
