// Finding relays on the local network: DNS-SD over multicast DNS, service
// type _plaudo._tcp, beside the chat wire (which it never touches).
//
// A host of the relay announces it while it listens and withdraws it (a
// goodbye) when it stops; the chat program browses while its search dialog
// is open. Nothing here blocks the calling thread: the backends do their
// network work on threads of their own and post what they find to a
// window. Where no mDNS service can be had, announcing is silently
// skipped and browsing says why.
//
// Our own functions on both backends (the SDK has none that works on every
// Windows version the program runs on).
#pragma once

#include "platform/sockets.h"
#include "platform/types.h"

namespace plat {

// The service type every relay is announced under.
inline constexpr const char* RELAY_SERVICE_TYPE = "_plaudo._tcp";

// An instance name: one DNS label (at most 63 bytes of UTF-8 on the
// network), held in the program's code page with its terminator.
inline constexpr int RELAY_NAME_SIZE = 64;

// A browse holds at most this many relays; further ones are not listed.
inline constexpr int MAX_FOUND_RELAYS = 256;

// Announces the relay that listens at where (its address and port, as the
// relay bound them) under name, in the program's code page; null or empty:
// the machine's name on the network. A relay on every interface
// (INADDR_ANY) is announced on every interface, one on a single address
// only on the interface that has it, and one on a loopback address not at
// all (nobody else could reach it). A name longer than a label is cut at
// a character. When the name is taken on the network (another relay of
// this machine has it, say), the relay is announced as "NAME:PORT"
// instead, and when that is taken too under the backend's next free
// variant of it. The TXT record is "txtvers=1".
//
// Any thread. Returns at once: the announcing runs on a thread of the
// backend's, and gives up silently when no mDNS service answers. Returns
// the announcement's handle, or null when nothing is announced (a
// loopback address, or nothing could be set going); a null handle needs
// no withdrawing.
HANDLE AnnounceRelay(const char* name, const sockaddr_in& where);

// Withdraws the announcement (its goodbye goes out) and frees the handle.
// Any thread. Returns at once; the goodbye may still be on its way.
void WithdrawRelay(HANDLE announcement);

// One relay that a browse has found.
struct FOUND_RELAY {
    char name[RELAY_NAME_SIZE];  // its instance name in the program's code page ('?' for what it lacks); any
                                 // byte but NUL may be in it, line breaks and other control characters too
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

// Starts a browse for relays; the UI thread only. window gets message
// (posted, wParam RELAYS_CHANGED) whenever the list has changed since the
// browse's last ReadFoundRelays, one message at a time however much
// changes; and with RELAYS_UNAVAILABLE whenever the search stops working
// (at the start too: a search that cannot work here still returns a
// handle), after which the list is empty. A search that works again
// (the mDNS service has come back) just posts its changes. Returns the
// browse's handle, or null when it cannot start at all (no thread, no
// memory).
HANDLE BrowseRelays(HWND window, UINT message);

// Copies at most capacity of the relays the browse knows now into relays,
// in the order they were found, each relay once (the same name, address
// and port seen on several interfaces is one), and returns how many it
// copied. Takes no time worth speaking of: never waits for the network.
int ReadFoundRelays(HANDLE browse, FOUND_RELAY* relays, int capacity);

// Ends the browse and frees the handle. It posts nothing after this
// returns; a message it posted before may still arrive.
void EndRelayBrowse(HANDLE browse);

}  // namespace plat
