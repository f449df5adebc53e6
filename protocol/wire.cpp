// Helpers for the byte format between clients and the relay server.
#include "protocol/wire.h"

#include <cstdio>
#include <cstring>

namespace {

// White space as the C locale's isspace knows it; other bytes (also those
// above 127) are not white space, whatever the current locale says.
bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

// Each "%d" of the notice receives the next address byte as an unsigned
// decimal number; everything else is copied as it stands.
int FormatAddressNotice(char* out, int outSize, const char* format, const std::uint8_t address[4]) {
    if (outSize <= 0) return 0;
    int used = 0;
    int next = 0;
    for (const char* p = format; *p && used < outSize - 1; ++p) {
        if (p[0] == '%' && p[1] == 'd' && next < 4) {
            char number[4];
            int length = std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(address[next++]));
            for (int i = 0; i < length && used < outSize - 1; ++i) out[used++] = number[i];
            ++p;
        } else {
            out[used++] = *p;
        }
    }
    out[used] = '\0';
    return used;
}

// Like the C library's string-to-number functions with a 32-bit long: an
// out-of-range number gives the nearest end of the range.
std::int32_t LeadingNumber(const char* text) {
    const std::int64_t limit = INT32_MAX;
    const char* p = text;
    while (IsBlank(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    std::int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > limit + 1) value = limit + 1;  // stays beyond the range
    }
    if (negative) return static_cast<std::int32_t>(-value);  // -(limit + 1) is INT32_MIN
    return static_cast<std::int32_t>(value > limit ? limit : value);
}

std::uint16_t PortNumber(const char* text) {
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(LeadingNumber(text)));
}
