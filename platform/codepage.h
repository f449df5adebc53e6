// Windows-1252, the program's code page, one character at a time: for the
// backends' conversions where texts leave the program (the widgets, the
// names on the network). Plain C++.
#pragma once

#include <cstddef>

namespace plat::codepage {

// The characters of the bytes 0x80 to 0x9F; the five bytes the code page
// leaves undefined stand for the control characters of their own number.
inline constexpr char32_t HIGH_CONTROLS[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The character a byte stands for.
inline char32_t Decode(unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9F) return HIGH_CONTROLS[byte - 0x80];
    return byte;
}

// The byte of a character; '?' for a character the code page lacks.
inline char Encode(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
    for (std::size_t i = 0; i < 32; ++i)
        if (HIGH_CONTROLS[i] == c) return static_cast<char>(0x80 + i);
    return '?';
}

}  // namespace plat::codepage
