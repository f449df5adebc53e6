// Identifiers of the program's resources, controls and commands.
#pragma once

#include "platform/types.h"

// Resources
inline constexpr int IDI_APPICON = 102;
inline constexpr int IDD_MAIN = 104;
inline constexpr int IDR_MAINMENU = 105;
inline constexpr int IDR_ACCELERATOR = 106;
inline constexpr int IDD_SETTINGS = 107;
inline constexpr int IDD_ABOUT = 108;

// Main window controls
inline constexpr int IDC_LOG = 1000;
inline constexpr int IDC_INPUT = 1001;
inline constexpr int IDC_CLEAR = 1005;
inline constexpr int IDC_SEND = 1006;
inline constexpr int IDC_AUTOSEND = 1007;
inline constexpr int IDC_SERVER_LABEL = 1008;
inline constexpr int IDC_SERVER = 1009;
inline constexpr int IDC_CONNECT = 1010;
inline constexpr int IDC_PORT_LABEL = 1012;
inline constexpr int IDC_PORT = 1013;

// Settings dialog controls (1012 and 1013 are reused in another dialog)
inline constexpr int IDC_POPUP = 1011;
inline constexpr int IDC_AUTOCONNECT = 1012;
inline constexpr int IDC_SERVER_ACTIVE = 1013;
inline constexpr int IDC_SERVER_PORT = 1014;
inline constexpr int IDC_SERVER_PORT_LABEL = 1015;
inline constexpr int IDC_SETTINGS_HEADING = 1019;

// About box controls
inline constexpr int IDC_ABOUT_ICON = 1016;
inline constexpr int IDC_ABOUT_TEXT = 1017;

// Menu commands
inline constexpr int IDM_SETTINGS = 40002;
inline constexpr int IDM_QUIT = 40003;
inline constexpr int IDM_INFO = 40004;
inline constexpr int IDM_DECORATION = 40005;

// The client socket's read notification
inline constexpr plat::UINT WM_SOCKET_NOTIFY = 0x0400 + 1;
