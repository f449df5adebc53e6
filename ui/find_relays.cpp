// The relay search dialog. The search runs while the dialog is open: the
// platform's relay finder posts WM_RELAYS_FOUND whenever what it knows has
// changed, and the list is filled anew from it, sorted by name and keeping
// the entry the user has selected. Nothing here waits for the network.
#include "ui/find_relays.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/program.h"
#include "client/connection.h"
#include "platform/window.h"
#include "ui/main_window.h"
#include "ui/resource.h"

using namespace plat;

namespace {

// When nothing has been found after this long, the dialog says so; the
// search goes on.
constexpr UINT NOTHING_FOUND_MS = 3000;

const char* const SEARCHING = "Suche im Netzwerk l\xE4uft...";
const char* const NOTHING_FOUND = "Kein Server gefunden. Die Suche l\xE4uft weiter.";
const char* const CANNOT_START = "Die Suche konnte nicht gestartet werden.";
const char* const NO_SERVICE =
    "Die Suche ist auf diesem Rechner nicht m\xF6glich: Es l\xE4uft kein Dienst f\xFCr Multicast-DNS "
    "(unter Linux der Avahi-Daemon).";
const char* const NO_NETWORK =
    "Die Suche ist auf diesem Rechner nicht m\xF6glich: Das Netzwerk l\xE4sst sie nicht zu (keine "
    "Netzwerkverbindung oder kein Multicast).";
const char* const UNAVAILABLE = "Die Suche ist auf diesem Rechner nicht m\xF6glich.";
const char* const THIS_MACHINE = " (dieser Rechner)";

// The UI thread only; one dialog at a time.
struct Search {
    HWND dialog;
    HANDLE browse;
    FOUND_RELAY shown[MAX_FOUND_RELAYS];  // in the list's order
    int shownCount;
    const char* unavailable;  // why the search cannot work, or null
    bool waitedLong;          // NOTHING_FOUND_MS have passed
};
Search search;
FOUND_RELAY chosen;

bool IsShownAsIs(unsigned char c) {
    return c >= 0x20 && c != 0x7F && c != 0x81 && c != 0x8D && c != 0x8F && c != 0x90 && c != 0x9D;
}

unsigned char Folded(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

// By name (ignoring the case of ASCII letters), then address and port.
bool ListedBefore(const FOUND_RELAY& a, const FOUND_RELAY& b) {
    for (int i = 0; a.name[i] || b.name[i]; ++i) {
        const unsigned char x = Folded(static_cast<unsigned char>(a.name[i]));
        const unsigned char y = Folded(static_cast<unsigned char>(b.name[i]));
        if (x != y) return x < y;
    }
    if (const int order = std::strcmp(a.address, b.address)) return order < 0;
    return a.port < b.port;
}

bool SameRelay(const FOUND_RELAY& a, const FOUND_RELAY& b) {
    return std::strcmp(a.name, b.name) == 0 && std::strcmp(a.address, b.address) == 0 && a.port == b.port;
}

int Selected(HWND dialog) {
    const LRESULT index = SendDlgItemMessageA(dialog, IDC_RELAY_LIST, LB_GETCURSEL, 0, 0);
    return index >= 0 && index < search.shownCount ? static_cast<int>(index) : -1;
}

// Verbinden can be pressed exactly while a relay is selected.
void FollowSelection(HWND dialog) { EnableWindow(GetDlgItem(dialog, IDOK), Selected(dialog) >= 0 ? TRUE : FALSE); }

void ShowStatus(HWND dialog) {
    char text[96];
    const char* status = SEARCHING;
    if (search.shownCount > 0) {
        const char* format =
            search.shownCount >= MAX_FOUND_RELAYS ? "%d Server gefunden (weitere werden nicht angezeigt)." : "%d Server gefunden.";
        std::snprintf(text, sizeof text, format, search.shownCount);
        status = text;
    } else if (search.unavailable) {
        status = search.unavailable;
    } else if (search.waitedLong) {
        status = NOTHING_FOUND;
    }
    SetDlgItemTextA(dialog, IDC_RELAY_STATUS, status);
}

// Fills the list anew with what the search knows now.
void ShowRelays(HWND dialog) {
    FOUND_RELAY selected;
    const int selectedIndex = Selected(dialog);
    if (selectedIndex >= 0) selected = search.shown[selectedIndex];

    search.shownCount = ReadFoundRelays(search.browse, search.shown, MAX_FOUND_RELAYS);
    std::sort(search.shown, search.shown + search.shownCount, ListedBefore);

    SendDlgItemMessageA(dialog, IDC_RELAY_LIST, LB_RESETCONTENT, 0, 0);
    int select = search.shownCount > 0 ? 0 : -1;
    for (int i = 0; i < search.shownCount; ++i) {
        char entry[RELAY_ENTRY_SIZE];
        FormatRelayEntry(search.shown[i], entry, RELAY_ENTRY_SIZE);
        SendDlgItemMessageA(dialog, IDC_RELAY_LIST, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
        if (selectedIndex >= 0 && SameRelay(search.shown[i], selected)) select = i;
    }
    SendDlgItemMessageA(dialog, IDC_RELAY_LIST, LB_SETCURSEL, static_cast<WPARAM>(select), 0);
    FollowSelection(dialog);
    ShowStatus(dialog);
}

void StartSearch(HWND dialog) {
    search.dialog = dialog;
    search.shownCount = 0;
    search.unavailable = nullptr;
    search.waitedLong = false;
    search.browse = BrowseRelays(dialog, WM_RELAYS_FOUND);
    if (!search.browse) search.unavailable = CANNOT_START;
    SetTimer(dialog, IDT_NOTHING_FOUND, NOTHING_FOUND_MS, nullptr);
    ShowStatus(dialog);
}

void NoteSearchNews(HWND dialog, WPARAM what, LPARAM why) {
    if (!search.browse) return;
    if (what == RELAYS_UNAVAILABLE)
        search.unavailable = why == RELAYS_NO_SERVICE ? NO_SERVICE : why == RELAYS_NO_NETWORK ? NO_NETWORK : UNAVAILABLE;
    ShowRelays(dialog);
    if (search.shownCount > 0) search.unavailable = nullptr;
}

// However the dialog has ended.
void EndSearch() {
    KillTimer(search.dialog, IDT_NOTHING_FOUND);
    EndRelayBrowse(search.browse);
    search.browse = nullptr;
    search.dialog = nullptr;
}

void ChooseRelay(HWND dialog) {
    const int index = Selected(dialog);
    if (index < 0) return;
    chosen = search.shown[index];
    EndDialog(dialog, IDOK);
}

void ConnectToChosenRelay() {
    char port[8];
    std::snprintf(port, sizeof port, "%u", static_cast<unsigned>(chosen.port));
    SetDlgItemTextA(mainWindow, IDC_SERVER, chosen.address);
    SetDlgItemTextA(mainWindow, IDC_PORT, port);
    if (clientSocket != INVALID_SOCKET) DisconnectAfterSending();
    if (clientSocket == INVALID_SOCKET) ConnectToServer();
}

}  // namespace

void FormatRelayEntry(const FOUND_RELAY& relay, char* text, int size) {
    char name[RELAY_NAME_SIZE];
    int length = 0;
    for (; length < RELAY_NAME_SIZE - 1 && relay.name[length]; ++length) {
        const char c = relay.name[length];
        name[length] = IsShownAsIs(static_cast<unsigned char>(c)) ? c : '?';
    }
    name[length] = '\0';
    std::snprintf(text, static_cast<std::size_t>(size), "%s (%s:%u)%s", name, relay.address,
                  static_cast<unsigned>(relay.port), relay.thisMachine ? THIS_MACHINE : "");
}

INT_PTR FindRelays() {
    const INT_PTR result =
        DialogBoxParamA(instanceHandle, MAKEINTRESOURCEA(IDD_FIND_RELAYS), mainWindow, FindRelaysDialogProc, 0);
    EndSearch();
    if (result == IDOK) ConnectToChosenRelay();
    return result;
}

INT_PTR CALLBACK FindRelaysDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        StartSearch(window);
        return TRUE;  // the focus goes to the list
    case WM_RELAYS_FOUND:
        NoteSearchNews(window, wParam, lParam);
        return TRUE;
    case WM_TIMER:
        if (wParam != IDT_NOTHING_FOUND) return FALSE;
        KillTimer(window, IDT_NOTHING_FOUND);
        search.waitedLong = true;
        ShowStatus(window);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_RELAY_LIST:
            if (HIWORD(wParam) == LBN_SELCHANGE) FollowSelection(window);
            if (HIWORD(wParam) == LBN_DBLCLK) ChooseRelay(window);
            return TRUE;
        case IDOK:  // Verbinden, or Enter
            ChooseRelay(window);
            return TRUE;
        case IDCANCEL:  // Abbrechen, Esc and the close box
            EndDialog(window, IDCANCEL);
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}
