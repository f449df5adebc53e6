// The relay's announcement on the local network: while it listens, each
// listener that others can reach is announced (service type _plaudo._tcp),
// so that chat programs find it without anybody typing a host name; the
// announcements are withdrawn when the relay stops.
#pragma once

#include "platform/discovery.h"
#include "platform/sockets.h"
#include "platform/types.h"
#include "server/relay_server.h"

// The hosts' choice, made before a relay starts: announce or not, and
// under which name (Windows-1252; null or empty: the machine's name). The
// chat program keeps the default: announced, under the machine's name.
void SetRelayAnnouncement(bool on, const char* name);

// The announcements of one relay. Its thread only.
struct RelayAnnouncements {
    plat::HANDLE handles[MAX_LISTENERS];
    int count;
};

// Announces a listener at the address it is bound to; returns at once.
void AnnounceListener(const plat::sockaddr_in& bound, RelayAnnouncements& announcements);

// Withdraws them all; returns at once.
void WithdrawListeners(RelayAnnouncements& announcements);
