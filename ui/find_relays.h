// The dialog "Server im Netzwerk": the relays found on the local network,
// kept up to date while it is open; the one chosen is connected to.
#pragma once

#include "platform/discovery.h"
#include "platform/types.h"

// Shows the dialog (Datei > Server suchen...). When the user chooses a
// relay, its address and port go into Server and Port and the client
// connects there (after Trennen when it is connected): IDOK. IDCANCEL when
// the dialog is closed without a choice.
plat::INT_PTR FindRelays();
plat::INT_PTR CALLBACK FindRelaysDialogProc(plat::HWND window, plat::UINT message, plat::WPARAM wParam,
                                            plat::LPARAM lParam);

// How the dialog lists a relay: "NAME (ADDRESS:PORT)", followed by
// " (dieser Rechner)" for one of this machine. The name is shown as plain
// text: control characters (and the bytes the code page leaves undefined)
// become '?'.
inline constexpr int RELAY_ENTRY_SIZE = 128;
void FormatRelayEntry(const plat::FOUND_RELAY& relay, char* text, int size);
