// The program's icon IDI_APPICON: a speech bubble, 32 x 32 and 16 x 16, in
// colours of the 16-colour palette, drawn here as pixel art.
#include <array>
#include <cstdint>

#include "platform/resources.h"

namespace plat {
namespace {

// '.' transparent, 'k' black, 'w' white, 'g' grey (shadow), 'n' navy.
constexpr std::uint32_t ColourOf(char c) {
    switch (c) {
    case 'k': return 0xFF000000u;
    case 'w': return 0xFFFFFFFFu;
    case 'g': return 0xFF808080u;
    case 'n': return 0xFF000080u;
    default: return 0x00000000u;
    }
}

template <int Size>
constexpr std::array<std::uint32_t, Size * Size> Paint(const char* const (&rows)[Size]) {
    std::array<std::uint32_t, Size * Size> pixels{};
    for (int y = 0; y < Size; ++y)
        for (int x = 0; x < Size; ++x) pixels[y * Size + x] = ColourOf(rows[y][x]);
    return pixels;
}

constexpr const char* kLarge[32] = {
    "................................",
    "................................",
    "................................",
    ".......kkkkkkkkkkkkkkkkk........",
    "....kkkwwwwwwwwwwwwwwwwwkkk.....",
    "...kwwwwwwwwwwwwwwwwwwwwwwwk....",
    "..kwwwwwwwwwwwwwwwwwwwwwwwwwk...",
    "..kwwwwwwwwwwwwwwwwwwwwwwwwwkg..",
    "..kwwwwwwwwwwwwwwwwwwwwwwwwwkg..",
    ".kwwwwwwwwwwwwwwwwwwwwwwwwwwwk..",
    ".kwwwwwwwwwwwwwwwwwwwwwwwwwwwkg.",
    ".kwwwwwwnnnwwwnnnwwwnnnwwwwwwkg.",
    ".kwwwwwwnnnwwwnnnwwwnnnwwwwwwkg.",
    ".kwwwwwwnnnwwwnnnwwwnnnwwwwwwkg.",
    ".kwwwwwwwwwwwwwwwwwwwwwwwwwwwkg.",
    ".kwwwwwwwwwwwwwwwwwwwwwwwwwwwkg.",
    "..kwwwwwwwwwwwwwwwwwwwwwwwwwkgg.",
    "..kwwwwwwwwwwwwwwwwwwwwwwwwwkg..",
    "..kwwwwwwwwwwwwwwwwwwwwwwwwwkg..",
    "...kwwwwwwwwwwwwwwwwwwwwwwwkgg..",
    "....kkwwwwwwwwwwwwwwwwwwkkkgg...",
    ".....gkwwwwkkkkkkkkkkkkkgggg....",
    "......kwwwkgggggggggggggg.......",
    "......kwwkgg....................",
    "......kwkgg.....................",
    "......kkgg......................",
    ".......g........................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
};

constexpr const char* kSmall[16] = {
    "................",
    "...kkkkkkkkk....",
    ".kkwwwwwwwwwkk..",
    ".kwwwwwwwwwwwkg.",
    "kwwwwwwwwwwwwwk.",
    "kwwwwwwwwwwwwwkg",
    "kwwwnwwnwwnwwwkg",
    "kwwwwwwwwwwwwwkg",
    ".kwwwwwwwwwwwkgg",
    ".kkwwwwwwwwwkkg.",
    "..gkwwkkkkkkggg.",
    "...kwkggggggg...",
    "...kkgg.........",
    "...kgg..........",
    "....g...........",
    "................",
};

constexpr auto kLargePixels = Paint(kLarge);
constexpr auto kSmallPixels = Paint(kSmall);

const IconImage kAppIconImages[] = {
    {32, 32, kLargePixels.data()},
    {16, 16, kSmallPixels.data()},
};

const IconTemplate kAppIcon = {102, kAppIconImages, 2};

}  // namespace

const IconTemplate* FindIconTemplate(int id) { return id == kAppIcon.id ? &kAppIcon : nullptr; }

}  // namespace plat
