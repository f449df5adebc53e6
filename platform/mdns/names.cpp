// Conversions between the program's code page and the network's names.
#include "platform/mdns/names.h"

#include <cstdint>

#include "platform/codepage.h"
#include "platform/mdns/dns_message.h"

namespace mdns {
namespace {

// The byte of a character in the code page; '?' for the characters it
// lacks, and for NUL, which would end the text.
char Encode1252(char32_t c) { return c == 0 ? '?' : plat::codepage::Encode(c); }

void PutUtf8(char32_t c, std::string* out) {
    if (c < 0x80) {
        out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out->push_back(static_cast<char>(0xC0 | c >> 6));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xE0 | c >> 12));
        out->push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Reads one character of UTF-8 at *pos and moves past it; a byte that does
// not begin a well-formed character (overlong, a surrogate, past U+10FFFF,
// cut short) is skipped alone and read as 0xFFFD.
char32_t NextUtf8(std::string_view text, std::size_t* pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(*pos);
    if (lead < 0x80) {
        ++*pos;
        return lead;
    }
    const int extra = lead >= 0xC2 && lead < 0xE0 ? 1 : lead >= 0xE0 && lead < 0xF0 ? 2 : lead >= 0xF0 && lead < 0xF5 ? 3 : 0;
    char32_t c = lead & (0x3F >> extra);
    bool good = extra > 0 && *pos + extra < text.size();
    for (int i = 1; good && i <= extra; ++i) {
        good = (byte(*pos + i) & 0xC0) == 0x80;
        c = c << 6 | (byte(*pos + i) & 0x3F);
    }
    const char32_t least[4] = {0, 0x80, 0x800, 0x10000};
    if (!good || c < least[extra] || (c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) {
        ++*pos;
        return 0xFFFD;
    }
    *pos += 1 + extra;
    return c;
}

}  // namespace

std::string LabelFromProgramText(std::string_view cp1252) {
    std::string label;
    for (unsigned char byte : cp1252) {
        const char32_t c = plat::codepage::Decode(byte);
        std::string one;
        PutUtf8(c, &one);
        if (label.size() + one.size() > MAX_LABEL) break;
        label += one;
    }
    return label;
}

void ProgramTextFromLabel(std::string_view utf8, char* out, std::size_t size) {
    if (!out || size == 0) return;
    std::size_t written = 0;
    for (std::size_t pos = 0; pos < utf8.size() && written + 1 < size;)
        out[written++] = Encode1252(NextUtf8(utf8, &pos));
    out[written] = '\0';
}

std::string HostLabel(std::string_view cp1252) {
    std::string label;
    bool gap = false;
    for (unsigned char c : cp1252) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!keep) {
            gap = true;
            continue;
        }
        if (gap && !label.empty()) label.push_back('-');
        gap = false;
        if (label.size() >= MAX_LABEL) break;
        label.push_back(static_cast<char>(c));
    }
    while (!label.empty() && label.back() == '-') label.pop_back();
    return label.empty() ? "plaudo" : label;
}

}  // namespace mdns
