// The byte format between clients and the relay server: every text is
// followed by one NUL byte; there is nothing else on the wire.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int MESSAGE_BUFFER_SIZE = 65792;          // a client's message, NUL included
inline constexpr int SERVER_RECEIVE_SIZE = 65792;          // one relay receive
inline constexpr int SERVER_BUFFER_SIZE = SERVER_RECEIVE_SIZE + 1;
inline constexpr int CLIENT_RECEIVE_SIZE = 131584;         // one client receive
inline constexpr int MAX_RELAYED_TEXT = SERVER_RECEIVE_SIZE + 1;  // longest text a relay sends, NUL included

// Notices of the relay server.
inline constexpr const char* NOTICE_CONNECTED = "Verbindung von %d.%d.%d.%d erhalten.";
inline constexpr const char* NOTICE_CLOSED = "Verbindung von %d.%d.%d.%d geschlossen.";
inline constexpr const char* NOTICE_FAILED = "Verbindung von %d.%d.%d.%d produzierte Fehler.";
inline constexpr const char* NOTICE_LISTENER_FAILED = "Serverfehler! (Socket ist Fehlerhaft!)";
inline constexpr const char* NOTICE_STOPPING = "Server wird beendet.";
inline constexpr const char* NOTICE_TOO_MANY = "Sorry, Zu viele Verbindungen auf diesem Plaudo-Server!";

// Formats one of the address notices with the four bytes of an IPv4
// address, leftmost first. Returns the text's length.
int FormatAddressNotice(char* out, int outSize, const char* format, const std::uint8_t address[4]);

// The leading decimal number of a text: white space skipped, one optional
// sign, digits up to the first other character; 0 when there are none.
std::int32_t LeadingNumber(const char* text);  // saturates at the 32-bit range

// The port a text names: the low 16 bits of its leading number, so "70000"
// is 4464, "-1" is 65535 and a text without digits is 0 (for a listener:
// a port the system picks). In host order.
std::uint16_t PortNumber(const char* text);
