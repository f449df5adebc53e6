// Identifiers of the program's resources, controls and commands. Plain
// #defines, so that the resource compiler of the Windows build reads them
// too.
#pragma once

// Resources
#define IDI_APPICON 102
#define IDD_MAIN 104
#define IDR_MAINMENU 105
#define IDR_ACCELERATOR 106
#define IDD_SETTINGS 107
#define IDD_ABOUT 108
#define IDD_FIND_RELAYS 109

// Main window controls
#define IDC_LOG 1000
#define IDC_INPUT 1001
#define IDC_CLEAR 1005
#define IDC_SEND 1006
#define IDC_AUTOSEND 1007
#define IDC_SERVER_LABEL 1008
#define IDC_SERVER 1009
#define IDC_CONNECT 1010
#define IDC_PORT_LABEL 1012
#define IDC_PORT 1013

// Settings dialog controls (1012 and 1013 are reused in another dialog)
#define IDC_POPUP 1011
#define IDC_AUTOCONNECT 1012
#define IDC_SERVER_ACTIVE 1013
#define IDC_SERVER_PORT 1014
#define IDC_SERVER_PORT_LABEL 1015
#define IDC_SETTINGS_HEADING 1019
#define IDC_RESTART_NOTE 1050
#define IDC_NAME_LABEL 1051
#define IDC_NAME 1052
#define IDC_NOTIFY 1053
#define IDC_SOUND 1054
#define IDC_TIME_STAMPS 1055
#define IDC_RECONNECT 1056

// About box controls
#define IDC_ABOUT_ICON 1016
#define IDC_ABOUT_TEXT 1017

// Controls of the dialog that lists the relays found on the network
#define IDC_RELAY_LIST_LABEL 1020
#define IDC_RELAY_LIST 1021
#define IDC_RELAY_STATUS 1022

// Menu commands
#define IDM_SETTINGS 40002
#define IDM_QUIT 40003
#define IDM_INFO 40004
#define IDM_DECORATION 40005
#define IDM_FIND_RELAYS 40006
#define IDM_SAVE_HISTORY 40010

// The client socket's read notification (WM_USER + 1). For a dialog,
// WM_USER + 0 to + 2 are the dialog manager's own messages (this one is
// DM_SETDEFID): the main window answers it, so that the dialog manager
// never acts on it.
#define WM_SOCKET_NOTIFY 0x0401

// The program's other messages lie in the range of the application's own
// (WM_APP, 0x8000, and above), which no window class uses.
// Events of the desktop notification for new text, such as a click on it
// (WM_APP + 1)
#define WM_NOTIFY_ICON 0x8001

// The end of the client's host lookup (WM_APP + 2)
#define WM_LOOKUP_DONE 0x8002

// Reports of the relay thread are waiting to be shown (WM_APP + 3)
#define WM_RELAY_REPORT 0x8003

// The search for relays on the network has news for its dialog (WM_APP + 4)
#define WM_RELAYS_FOUND 0x8004

// Timers of the main window; each wait for the network takes the next id
// of its range, so that a WM_TIMER left over from one wait never ends the
// next.
#define IDT_NOTIFICATION 1
// Connecting again: the pause before the next try, and the bounds of its
// lookup and its connect
#define IDT_RETRY 2
#define IDT_RETRY_LOOKUP_LIMIT 3
#define IDT_RETRY_CONNECT_LIMIT 4
// New lines wait below the log's view: looks whether the view is back at
// the end
#define IDT_NEW_LINES 5
#define IDT_NETWORK_WAIT_FIRST 100
#define IDT_NETWORK_WAIT_LAST 1099

// The timer of the relay search dialog: nothing found so far
#define IDT_NOTHING_FOUND 1

