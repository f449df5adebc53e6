// A plain client of the relay on the platform's sockets, for the tests of
// every host of the relay on every backend: it connects on 127.0.0.1 (or
// from a local address of its own), sends bytes and reads the relay's
// NUL-terminated texts, each wait within a bound.
#pragma once

#include "platform/sockets.h"  // before the system headers: the C library defines some of its names as macros

#include <functional>
#include <optional>
#include <string>

namespace relaytest {

// The relay's notices for clients on 127.0.0.1.
inline const std::string ARRIVED = "Verbindung von 127.0.0.1 erhalten.";
inline const std::string CLOSED = "Verbindung von 127.0.0.1 geschlossen.";
inline const std::string FAILED = "Verbindung von 127.0.0.1 produzierte Fehler.";
inline const std::string STOPPING = "Server wird beendet.";
inline const std::string TOO_MANY = "Sorry, Zu viele Verbindungen auf diesem Plaudo-Server!";

// How long a read waits unless it is told otherwise: the relay acts within
// a pass of 250 ms, so this only keeps a broken relay from hanging a test.
inline constexpr int READ_MS = 5000;

// Polls cond every few milliseconds for at most ms.
bool WaitUntil(const std::function<bool()>& cond, int ms = 3000);

// Sends all of bytes on s; flags MSG_OOB sends them as urgent data.
bool SendBytes(plat::SOCKET s, const std::string& bytes, int flags = 0);

class RelayClient {
public:
    RelayClient();
    // Connects as Connect does; Connected() tells whether it did.
    explicit RelayClient(int port, int receiveBuffer = 0);
    ~RelayClient() { Close(); }
    RelayClient(RelayClient&& other) noexcept;
    RelayClient& operator=(RelayClient&& other) noexcept;
    RelayClient(const RelayClient&) = delete;
    RelayClient& operator=(const RelayClient&) = delete;

    // Connects to port on 127.0.0.1. A receive buffer size other than 0 is
    // set before the connect (a small one makes a client that stops reading
    // fill up soon). False when it could not.
    bool Connect(int port, int receiveBuffer = 0);
    // Connects from the local address source to host:port (dotted IPv4
    // addresses).
    bool ConnectFrom(const char* source, const char* host, int port);
    bool Connected() const;
    plat::SOCKET Socket() const { return socket_; }
    // True once a receive has met the end of the connection (its end of
    // stream, or a reset).
    bool Ended() const { return ended_; }

    // The next text, without its terminator; nothing when the connection
    // ends or no text is complete within ms.
    std::optional<std::string> Read(int ms = READ_MS);
    // Reads texts until text, which must come within ms each; false when
    // another end comes first.
    bool ReadUntil(const std::string& text, int ms = READ_MS);
    // True when the connection ends (end of stream or reset) within ms, with
    // no bytes before the end.
    bool ReadsEnd(int ms = READ_MS);
    // True when nothing arrives within ms.
    bool StaysQuiet(int ms);

    // Sends all of bytes, as SendBytes does.
    bool Send(const std::string& bytes, int flags = 0) { return SendBytes(socket_, bytes, flags); }
    // Sends text with its terminator.
    bool SendText(const std::string& text) { return Send(text + '\0'); }

    // Closes the socket (a no-op when there is none). Texts still coming
    // make that a reset.
    void Close();
    // Leaves as a client does: ends its side, drops what still comes until
    // the relay ends its own (within ms), then closes; texts on their way
    // never turn it into a reset. False when the relay's end did not come.
    bool Leave(int ms = READ_MS);
    // Ends the connection with a reset instead of an orderly end.
    void Reset();

    std::string pending;  // received bytes not yet taken as texts

private:
    // True once the socket is readable within ms.
    bool Readable(int ms);

    plat::SOCKET socket_;  // INVALID_SOCKET while there is no connection
    bool ended_ = false;
};

}  // namespace relaytest
