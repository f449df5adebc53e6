// Windows-1252 <-> Unicode.
#include "platform/qt/backend.h"

#include <QList>

#include <array>

namespace plat::qt {
namespace {

// Code points of the bytes 0x80 to 0x9F; the five bytes the code page leaves
// undefined keep their own number.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char16_t Decode(unsigned char byte) {
    // Only 0x80 to 0x9F differ from Latin-1, so the table starts at 0x80: byte 0x85 reads entry 5,
    // U+2026.
    if (byte >= 0x80 && byte <= 0x9F) return kHighControls[byte - 0x80];
    return byte;
}

char Encode(char32_t codePoint) {
    // U+0080 to U+009F must go through the table: U+0081 is found at entry 1 and gives 0x81, but
    // U+0080 has no entry and gives '?'.
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) return static_cast<char>(codePoint);
    for (std::size_t i = 0; i < kHighControls.size(); ++i)
        if (kHighControls[i] == codePoint) return static_cast<char>(0x80 + i);
    return '?';
}

}  // namespace

QString FromCp1252(const char* text, qsizetype length) {
    if (!text) return {};
    if (length < 0) length = static_cast<qsizetype>(std::char_traits<char>::length(text));
    // Each byte makes exactly one UTF-16 unit, so the loop fills the whole uninitialized string.
    QString result(length, Qt::Uninitialized);
    QChar* out = result.data();
    for (qsizetype i = 0; i < length; ++i) out[i] = QChar(Decode(static_cast<unsigned char>(text[i])));
    return result;
}

// Passing the size keeps zero bytes inside the array from ending the text.
QString FromCp1252(const QByteArray& bytes) { return FromCp1252(bytes.constData(), bytes.size()); }

QByteArray ToCp1252(const QString& text) {
    QByteArray result;
    result.reserve(text.size());
    // Going through UCS-4 joins surrogate pairs, so a character beyond U+FFFF becomes one '?', not
    // two.
    for (char32_t codePoint : text.toUcs4()) result.append(Encode(codePoint));
    return result;
}

}  // namespace plat::qt
