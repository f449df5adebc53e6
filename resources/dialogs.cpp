// The dialog templates: the main window IDD_MAIN (104), the settings dialog
// IDD_SETTINGS (107), the about box IDD_ABOUT (108) and the list of relays
// found on the network IDD_FIND_RELAYS (109). Positions and sizes
// are dialog units; texts are Windows-1252.
#include "platform/resources.h"
#include "platform/window.h"
#include "ui/resource.h"

namespace plat {
namespace {

// Shared by every control of the four dialogs. A control that starts greyed out adds WS_DISABLED
// to it and is still visible.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// Windows dialogs take the tab order from the order of their controls, so moving a row changes how
// the keyboard walks through the window. The send button starts with WS_DISABLED and has to be
// enabled at run time. The log is read-only yet a tab stop, so it can be reached by keyboard. The
// lowest control, the input, ends at 114 + 24 = 138, which leaves 7 units below it in the window's
// 145.
const ControlTemplate kMainControls[] = {
    {IDC_INPUT, ControlClass::Edit, "", 7, 114, 181, 24, kChild | ES_MULTILINE | ES_AUTOVSCROLL | WS_TABSTOP,
     WS_EX_STATICEDGE, 0, "Neue Nachricht"},
    {IDC_SEND, ControlClass::Button, "&Senden", 193, 113, 50, 14, kChild | BS_PUSHBUTTON | WS_DISABLED | WS_TABSTOP, 0,
     0},
    {IDC_AUTOSEND, ControlClass::Button, "&AutoSenden", 193, 128, 51, 10,
     kChild | BS_AUTOCHECKBOX | BS_LEFTTEXT | WS_TABSTOP, 0, 0},
    {IDC_LOG, ControlClass::Edit, "", 7, 22, 180, 87,
     kChild | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_TABSTOP, WS_EX_STATICEDGE, 0,
     "Nachrichtenverlauf"},
    {IDC_SERVER_LABEL, ControlClass::Static, "Server:", 8, 7, 26, 10, kChild | SS_LEFTNOWORDWRAP | WS_GROUP, 0, 0},
    {IDC_SERVER, ControlClass::Edit, "", 34, 7, 60, 12, kChild | ES_LEFT | ES_AUTOHSCROLL | WS_TABSTOP,
     WS_EX_STATICEDGE, 0},
    {IDC_PORT_LABEL, ControlClass::Static, "Port:", 128, 8, 18, 10, kChild | SS_LEFTNOWORDWRAP | WS_GROUP, 0, 0},
    {IDC_PORT, ControlClass::Edit, "", 147, 7, 40, 12, kChild | ES_LEFT | ES_AUTOHSCROLL | WS_TABSTOP,
     WS_EX_STATICEDGE, 0},
    // BS_NOTIFY: the second click of a double-click is a BN_DBLCLK, not a
    // click, so that a double-click never connects and disconnects at once.
    {IDC_CONNECT, ControlClass::Button, "&Verbinden", 191, 7, 51, 10, kChild | BS_PUSHBUTTON | BS_NOTIFY | WS_TABSTOP,
     0, 0},
    {IDC_CLEAR, ControlClass::Button, "&L\xF6schen", 193, 22, 50, 14, kChild | BS_PUSHBUTTON | WS_TABSTOP, 0, 0},
};

// The labels hold a title, a line break and an explanation, which needs BS_MULTILINE; BS_TOP sets
// the text at the upper edge of the control. BS_AUTOCHECKBOX makes the box change its own tick
// when clicked.
constexpr DWORD kOption = kChild | BS_AUTOCHECKBOX | BS_MULTILINE | BS_TOP | WS_TABSTOP;

// The literal with "n\xE4" is split in two because a hex escape takes in every hex digit that
// follows, and the "c" of "chsten" is one; joined, it would no longer be the one byte for the
// umlaut. "\xFCr" needs no split. The "&Name:" label must stay directly before its edit field,
// since a label's access key moves the focus to the next control. The last option ends at 245 + 25
// = 270, so another row needs a taller dialog than 277.
const ControlTemplate kSettingsControls[] = {
    {IDC_SETTINGS_HEADING, ControlClass::Static, "Einstellungen:", 7, 7, 182, 8, kChild | SS_LEFT | WS_GROUP, 0, 0},
    {IDC_POPUP, ControlClass::Button,
     "PopUP!\n(Sorgt daf\xFCr, dass der Plaudo automatisch erscheint, wenn neuer Text eintrifft)", 7, 20, 182, 25,
     kOption, 0, 0},
    {IDC_AUTOCONNECT, ControlClass::Button,
     "AutoConnect\n(Sorgt daf\xFCr, dass der Plaudo beim Start automatisch mit dem letzten Server verbindet)", 7, 49,
     182, 25, kOption, 0, 0},
    {IDC_SERVER_ACTIVE, ControlClass::Button,
     "PlaudoServer im Hintergrund aktivieren\n(Notwendig, damit sich jemand in den Plaudo aktuellen einklinken kann)",
     7, 78, 182, 25, kOption, 0, 0},
    {IDC_SERVER_PORT_LABEL, ControlClass::Static, "Aktiv auf Port:", 19, 105, 54, 8, kChild | SS_LEFT | WS_GROUP, 0,
     0},
    {IDC_SERVER_PORT, ControlClass::Edit, "", 74, 105, 36, 11, kChild | ES_LEFT | ES_AUTOHSCROLL | WS_TABSTOP,
     WS_EX_CLIENTEDGE, 0},
    {IDC_RESTART_NOTE, ControlClass::Static,
     "AutoConnect, PlaudoServer und Port wirken erst beim n\xE4" "chsten Start von Plaudo.", 7, 120, 182, 16,
     kChild | SS_LEFT | SS_NOPREFIX | WS_GROUP, 0, 0},
    {IDC_NAME_LABEL, ControlClass::Static, "&Name:", 7, 142, 26, 8, kChild | SS_LEFT | WS_GROUP, 0, 0},
    {IDC_NAME, ControlClass::Edit, "", 34, 140, 110, 12, kChild | ES_LEFT | ES_AUTOHSCROLL | WS_TABSTOP,
     WS_EX_CLIENTEDGE, 0},
    {IDC_NOTIFY, ControlClass::Button,
     "&Benachrichtigung\n(Zeigt neuen Text als Meldung des Desktops, wenn Plaudo nicht im Vordergrund ist)", 7, 158,
     182, 25, kOption, 0, 0},
    {IDC_SOUND, ControlClass::Button,
     "&Ton\n(Spielt einen kurzen Ton, wenn neuer Text eintrifft und Plaudo nicht im Vordergrund ist)", 7, 187, 182,
     25, kOption, 0, 0},
    {IDC_TIME_STAMPS, ControlClass::Button,
     "&Zeitstempel\n(Zeigt vor jedem Text im Verlauf die Uhrzeit, zu der er eintraf)", 7, 216, 182, 25, kOption, 0,
     0},
    {IDC_RECONNECT, ControlClass::Button,
     "&Wieder verbinden\n(Verbindet von selbst neu, wenn die Verbindung zum Server abbricht)", 7, 245, 182, 25,
     kOption, 0, 0},
    {IDOK, ControlClass::Button, "OK", 199, 7, 50, 14, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 0},
    {IDCANCEL, ControlClass::Button, "Abbrechen", 199, 24, 50, 14, kChild | BS_PUSHBUTTON | WS_TABSTOP, 0, 0},
};

// The icon's text is null and not "", so code that walks these templates must allow for null. The
// version is joined on by the compiler, which requires PLAUDO_VERSION_TEXT to be a string literal.
const ControlTemplate kAboutControls[] = {
    {IDC_ABOUT_ICON, ControlClass::Static, nullptr, 10, 10, 21, 20, kChild | SS_ICON | SS_SUNKEN, 0, IDI_APPICON,
     "Plaudo-Symbol"},
    // Wide enough for the first line, the name and version, to stay on one
    // line in Tahoma 8 (146 of its 150 pixels at 96 dots per inch).
    {IDC_ABOUT_TEXT, ControlClass::Static,
     "Plaudo Win32 Version " PLAUDO_VERSION_TEXT "\n\nPlaudern im lokalen Netz\n\xA9 2026 Plaudo", 43, 10, 100, 55,
     kChild | SS_LEFT | SS_NOPREFIX | WS_GROUP, 0, 0},
    {IDOK, ControlClass::Button, "OK", 145, 10, 50, 14, kChild | BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, 0, 0},
};

// The connect button carries IDOK, the command Windows dialogs also send for Enter, and starts
// disabled; IDCANCEL likewise answers Escape. LBS_NOTIFY makes the list report selections and
// double-clicks to the dialog, and LBS_NOINTEGRALHEIGHT keeps it at its full 82 units instead of
// shrinking it to whole lines. The status text starts out empty.
const ControlTemplate kFindRelaysControls[] = {
    {IDC_RELAY_LIST_LABEL, ControlClass::Static, "Gefundene Server:", 7, 7, 206, 8, kChild | SS_LEFT | SS_NOPREFIX | WS_GROUP,
     0, 0},
    {IDC_RELAY_LIST, ControlClass::ListBox, "", 7, 17, 206, 82,
     kChild | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE, 0},
    {IDC_RELAY_STATUS, ControlClass::Static, "", 7, 103, 206, 24, kChild | SS_LEFT | SS_NOPREFIX, 0, 0},
    {IDOK, ControlClass::Button, "&Verbinden", 109, 130, 50, 14, kChild | BS_DEFPUSHBUTTON | WS_DISABLED | WS_TABSTOP, 0,
     0},
    {IDCANCEL, ControlClass::Button, "Abbrechen", 163, 130, 50, 14, kChild | BS_PUSHBUTTON | WS_TABSTOP, 0, 0},
};

// The array is taken by reference so that its length is deduced: kFindRelaysControls gives 5. A
// mere pointer does not compile here, where a sizeof division would quietly give a wrong count.
template <int N>
constexpr int CountOf(const ControlTemplate (&)[N]) {
    return N;
}

// Each row names its control array twice, once for the data and once for CountOf, and both must be
// the same array or a reader runs past its end or stops short. The main window alone has a menu, a
// sizing frame and WS_VISIBLE; the other three are popups with a modal frame. DS_SETFONT is what
// makes a Windows dialog use the font given, and DS_CENTER centres it whatever position the row
// holds.
const DialogTemplate kDialogs[] = {
    {IDD_MAIN, "Plaudo V" PLAUDO_VERSION_TEXT, 0, 0, 250, 145,
     WS_OVERLAPPED | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX |
         DS_3DLOOK | DS_CENTER | DS_SETFONT,
     0, "Tahoma", 8, IDR_MAINMENU, kMainControls, CountOf(kMainControls)},
    {IDD_SETTINGS, "Plaudo Einstellungen", 0, 0, 256, 277,
     WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFONT, 0, "Tahoma", 8, 0,
     kSettingsControls, CountOf(kSettingsControls)},
    {IDD_ABOUT, "Plaudo Info", 22, 17, 204, 74,
     WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_3DLOOK | DS_CENTER | DS_SETFONT, 0, "Tahoma", 8, 0,
     kAboutControls, CountOf(kAboutControls)},
    {IDD_FIND_RELAYS, "Server im Netzwerk", 0, 0, 220, 151,
     WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_3DLOOK | DS_CENTER | DS_SETFONT, 0, "Tahoma", 8, 0,
     kFindRelaysControls, CountOf(kFindRelaysControls)},
};

}  // namespace

// The pointer leads into the constant table, so it stays valid for the whole run and is not the
// caller's to free. An id without a template gives null.
const DialogTemplate* FindDialogTemplate(int id) {
    for (const DialogTemplate& dialog : kDialogs)
        if (dialog.id == id) return &dialog;
    return nullptr;
}

// Gives the whole table for walking through, in the order of kDialogs; count must not be null. The
// number is worked out from the array, so a new row is included by itself.
const DialogTemplate* DialogTemplates(int* count) {
    *count = static_cast<int>(sizeof kDialogs / sizeof kDialogs[0]);
    return kDialogs;
}

}  // namespace plat
