// Finding relays on the local network: DNS-SD over multicast DNS, service
// type _plaudo._tcp, beside the chat wire (which it never touches).
//
// A host of the relay announces it while it listens and withdraws it (a
// goodbye) when it stops; the chat program browses while its search dialog
// is open. Nothing here blocks the calling thread: the backends do their
// network work on threads of their own and post what they find to a
// window. Where no mDNS service can be had, announcing is silently
// skipped and browsing reports why, once.
//
// Our own functions on both backends (the SDK has none that works on every
// Windows version the program runs on).
#pragma once

#include "platform/types.h"

namespace plat {

// The service type every relay is announced under.
inline constexpr const char* RELAY_SERVICE_TYPE = "_plaudo._tcp";

// An instance name: one DNS label (at most 63 bytes of UTF-8 on the
// network), held in the program's code page with its terminator.
inline constexpr int RELAY_NAME_SIZE = 64;

// A browse holds at most this many relays; further ones are not listed.
inline constexpr int MAX_FOUND_RELAYS = 256;

// Announces a relay that listens on port on every interface, under name (in
// the program's code page; null or empty: the machine's name). When the
// name is taken on the network, the backend picks another one. Any thread.
// Returns the announcement's handle, or null when nothing can be announced
// here (no mDNS service); a null handle needs no withdrawing.
HANDLE AnnounceRelay(const char* name, WORD port);

// Withdraws the announcement (its goodbye goes out) and frees the handle.
// Returns at once; the goodbye may still be on its way.
void WithdrawRelay(HANDLE announcement);

// One relay that a browse has found.
struct FOUND_RELAY {
    char name[RELAY_NAME_SIZE];  // its instance name, plain text in the program's code page
    char address[16];            // its IPv4 address, dotted
    WORD port;
    BOOL thisMachine;  // announced from this machine
};

// wParam of a browse's message.
inline constexpr WPARAM RELAYS_CHANGED = 0;      // the list changed: read it again
inline constexpr WPARAM RELAYS_UNAVAILABLE = 1;  // the search cannot work here; lParam says why

// lParam of RELAYS_UNAVAILABLE.
inline constexpr LPARAM RELAYS_NO_SERVICE = 1;  // no mDNS service runs on this machine
inline constexpr LPARAM RELAYS_NO_NETWORK = 2;  // the network refused the search (no interface, no multicast)

// Starts a browse for relays. window gets message (posted) whenever the
// list changes, and once with RELAYS_UNAVAILABLE when the search cannot
// work; the UI thread only. Returns the browse's handle, or null when it
// cannot start at all.
HANDLE BrowseRelays(HWND window, UINT message);

// Copies at most capacity of the relays the browse knows now into relays,
// in a stable order, and returns how many it copied.
int ReadFoundRelays(HANDLE browse, FOUND_RELAY* relays, int capacity);

// Ends the browse and frees the handle. It posts nothing after this
// returns; a message it posted before may still arrive.
void EndRelayBrowse(HANDLE browse);

}  // namespace plat
