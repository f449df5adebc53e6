// Windows-1252 <-> UTF-8, with no toolkit.
#include "platform/qt/code_page.h"

#include <array>

namespace plat::qt {
namespace {

// Characters of the bytes 0x80 to 0x9F; the undefined ones keep their number.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Writes at most three bytes, which suffices because its input comes from DecodeCp1252, whose
// largest value is 0x2122. For 0x20AC the last branch gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed sequence at the start of text, or 0.
std::size_t SequenceLength(std::string_view text, char32_t* character) {
    // Reads the first byte unchecked, so text must not be empty; the loop in Utf8ToCp1252 sees to
    // that.
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length;
    char32_t c;
    char32_t smallest;
    if (lead < 0x80) {
        *character = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        // smallest is the lowest number that needs this many bytes. C0 80 yields c = 0, below
        // 0x80, and so is refused at the end.
        length = 2, c = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, c = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, c = lead & 0x07, smallest = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as malformed.
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (!IsContinuation(byte)) return 0;
        c = (c << 6) | (byte & 0x3F);
    }
    // Overlong forms, surrogates and numbers past Unicode are malformed.
    if (c < smallest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    *character = c;
    return length;
}

}  // namespace

char32_t DecodeCp1252(unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9F) return kHighControls[byte - 0x80];
    return byte;
}

char EncodeCp1252(char32_t character) {
    // 0x80 to 0x9F must go through the table: U+0081 is found at index 1 and gives byte 0x81,
    // while U+0080 is not in it and gives '?'.
    if (character < 0x80 || (character >= 0xA0 && character <= 0xFF)) return static_cast<char>(character);
    for (std::size_t i = 0; i < kHighControls.size(); ++i)
        if (kHighControls[i] == character) return static_cast<char>(0x80 + i);
    return '?';
}

std::string Cp1252ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char byte : text) AppendUtf8(out, DecodeCp1252(static_cast<unsigned char>(byte)));
    return out;
}

std::string Utf8ToCp1252(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        char32_t c = 0;
        const std::size_t length = SequenceLength(text, &c);
        // The length decides, not c, since a zero character is valid and has length 1.
        out += length ? EncodeCp1252(c) : '?';
        // After a malformed start only one byte is skipped, so a text ending in E2 82 gives two
        // '?'.
        text.remove_prefix(length ? length : 1);
    }
    return out;
}

std::string_view Utf8Prefix(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // text[end] is the first byte left out. While it is a continuation byte the cut lies inside a
    // character, so E2 82 AC with limit 2 steps back to an empty result.
    std::size_t end = limit;
    while (end > 0 && IsContinuation(static_cast<unsigned char>(text[end]))) --end;
    return text.substr(0, end);
}

}  // namespace plat::qt
