// The texts of the error reporter: the explanations of the socket error
// codes, and the formatting of a report. No window services: the console
// relay uses them too.
#include <cstdio>
#include <cstring>

#include "platform/sockets.h"
#include "platform/window.h"
#include "report/report_error.h"

using namespace plat;

namespace {

// One row of the table that SocketErrorText searches from the top; the order of the rows matters
// only if a code stood in it twice.
struct SocketErrorRow {
    int code;
    const char* text;
};

// Every text starts with a colon and a blank line, so that a message ending
// in its placeholder reads "...werden:" followed by the explanation.
const SocketErrorRow socketErrorRows[] = {
    {WSAEFAULT, ":\n\nAn parameter is not a valid."},
    {WSAEINVAL, ":\n\nError in Parameter Value."},
    {WSAEMFILE, ":\n\nNo more socket descriptors are available."},
    {WSAEALREADY, ":\n\nA nonblocking connect call is in progress on the specified socket."},
    {WSAENOTSOCK, ":\n\nThe descriptor is not a socket."},
    {WSAEPROTOTYPE, ":\n\nThe specified protocol is the wrong type for this socket."},
    {WSAEPROTONOSUPPORT, ":\n\nThe specified protocol is not supported."},
    {WSAESOCKTNOSUPPORT, ":\n\nThe specified socket type is not supported in this address family."},
    {WSAEOPNOTSUPP, ":\n\nThe referenced socket is not a type that supports connection-oriented service."},
    {WSAEAFNOSUPPORT, ":\n\nAddresses in the specified family cannot be used with this socket."},
    {WSAEADDRINUSE, ":\n\nThe socket's local address is already in use and the socket was not marked to allow address reuse with SO_REUSEADDR. This error usually occurs during execution of the bind function, but could be delayed until this function if the bind was to a partially wild-card address (involving ADDR_ANY) and if a specific address needs to be \"committed\" at the time of this function."},
    {WSAEADDRNOTAVAIL, ":\n\nThe specified address is not a valid address for this machine"},
    {WSAENETDOWN, ":\n\nThe network subsystem has failed."},
    {WSAENETUNREACH, ":\n\nThe specified destination is no longer reachable"},
    {WSAENETRESET, ":\n\nThe connection has been broken due to the \"keep-alive\" activity detecting a failure while the operation was in progress."},
    {WSAECONNABORTED, ":\n\nThe virtual circuit was terminated due to a time-out or other failure. The application should close the socket as it is no longer usable."},
    {WSAECONNRESET, ":\n\nThe virtual circuit was reset by the remote side executing a \"hard\" or \"abortive\" close. For UPD sockets, the remote host was unable to deliver a previously sent UDP datagram and responded with a \"Port Unreachable\" ICMP packet. The application should close the socket as it is no longer usable."},
    {WSAENOBUFS, ":\n\nNo buffer space is available."},
    {WSAEISCONN, ":\n\nThe socket is already connected (connection-oriented sockets only)."},
    {WSAENOTCONN, ":\n\nThe socket is not connected."},
    {WSAESHUTDOWN, ":\n\nThe socket has been shut down; it is not possible to send on a socket after shutdown has been invoked with how set to SD_SEND or SD_BOTH."},
    {WSAETIMEDOUT, ":\n\nThe connection has been dropped, because of a network failure or because the system on the other end went down without notice."},
    {WSAECONNREFUSED, ":\n\nThe attempt to connect was forcefully rejected."},
    {WSAEHOSTUNREACH, ":\n\nThe remote host cannot be reached from this host at this time."},
    {WSAEPROCLIM, ":\n\nLimit on the number of tasks supported by the Windows Sockets implementation has been reached."},
    {WSASYSNOTREADY, ":\n\nThe underlying network subsystem is not ready for network communication."},
    {WSAVERNOTSUPPORTED, ":\n\nThe version of Windows Sockets support requested is not provided by this particular Windows Sockets implementation."},
    {WSAHOST_NOT_FOUND, ":\n\nAuthoritative Answer Host not found."},
    {WSATRY_AGAIN, ":\n\nNon-Authoritative Host not found, or server failure."},
    {WSANO_DATA, ":\n\nValid name, no data record of requested type."},
};

// Appends up to count bytes of text to out, keeping room for the NUL.
void Append(char* out, int outSize, int* used, const char* text, std::size_t count) {
    // One byte stays reserved for the NUL, which the callers write at out[*used] when they are
    // done. Both callers turn away an outSize below 1 and start at 0, so room cannot fall below
    // zero. With outSize 10 and 7 bytes used, room is 2: a text of 5 is cut to 2 without notice,
    // and the NUL goes to out[9].
    std::size_t room = static_cast<std::size_t>(outSize - 1 - *used);
    if (count > room) count = room;
    std::memcpy(out + *used, text, count);
    *used += static_cast<int>(count);
}

}  // namespace

// The text returned is a string literal, so it stays valid and must not be freed. Callers have to
// expect null for a code without a row.
const char* SocketErrorText(int code) {
    for (const SocketErrorRow& row : socketErrorRows)
        if (row.code == code) return row.text;
    return nullptr;
}

// The message is copied as it stands; only its first "%s" is replaced, so a
// stray percent sign shows as itself instead of being taken as a format.
void FormatReport(const char* message, int code, char* out, int outSize) {
    // With no room even for the NUL, out is not touched at all and must not be read as a string.
    if (outSize <= 0) return;
    int used = 0;
    const char* placeholder = std::strstr(message, "%s");
    // Without a placeholder the code plays no part, and the message stands alone.
    if (!placeholder) {
        Append(out, outSize, &used, message, std::strlen(message));
    } else {
        const char* explanation = SocketErrorText(code);
        // For an unknown code the placeholder simply vanishes, and the text around it closes up.
        if (!explanation) explanation = "";
        // Three pieces go out in order: the text before the placeholder, the explanation, and what
        // follows the two characters "%s". "A%s!" with WSAENOTCONN becomes "A:", a blank line and
        // "The socket is not connected.!". A second "%s" stays in the text as it is.
        Append(out, outSize, &used, message, static_cast<std::size_t>(placeholder - message));
        Append(out, outSize, &used, explanation, std::strlen(explanation));
        Append(out, outSize, &used, placeholder + 2, std::strlen(placeholder + 2));
    }
    out[used] = '\0';
}

// The report is first formatted as ReportError does it, into a buffer of the same size, so the
// line repeats what the box showed, cut at the same place.
void FormatRepeats(const char* message, int code, int count, char* out, int outSize) {
    if (outSize <= 0) return;
    char text[REPORT_BUFFER_SIZE];
    FormatReport(message, code, text, REPORT_BUFFER_SIZE);
    // The fixed words take 30 characters and an int at most 11, so with the NUL the tail needs 42
    // bytes.
    char tail[64];
    std::snprintf(tail, sizeof tail, " (%d more times within a minute)", count);
    int used = 0;
    // A blank is written only at the last break of a run, when the next character is not a break:
    // the explanation's ":\n\nThe" comes out as ": The". Looking at p[1] is within bounds, since
    // at worst it is the closing NUL, which counts as no break, so a run at the very end gives a
    // blank too.
    for (const char* p = text; *p; ++p) {
        if (*p != '\r' && *p != '\n')
            Append(out, outSize, &used, p, 1);
        else if (p[1] != '\r' && p[1] != '\n')
            Append(out, outSize, &used, " ", 1);
    }
    // Added last, so when out is too small it is the count that gets cut first.
    Append(out, outSize, &used, tail, std::strlen(tail));
    out[used] = '\0';
}

unsigned ReportStyle(ReportLevel level) {
    switch (level) {
    case ReportLevel::Plain: return MB_OK;
    case ReportLevel::Warning: return MB_ICONWARNING;
    case ReportLevel::Error: return MB_ICONERROR;
    case ReportLevel::Info: return MB_ICONINFORMATION;
    // The enum has int as its fixed underlying type, so it may hold numbers other than the four
    // named ones. Such a number goes through unchanged as the style, without being checked.
    default: return static_cast<unsigned>(level);
    }
}
