// Windows-1252 <-> Unicode.
#include "platform/qt/backend.h"

#include <QList>

#include "platform/codepage.h"

namespace plat::qt {
namespace {

// Converts between the toolkit's UTF-16 strings and the program's single-byte texts, one character
// at a time, with the mapping itself left to codepage.
char16_t Decode(unsigned char byte) { return static_cast<char16_t>(codepage::Decode(byte)); }

char Encode(char32_t codePoint) { return codepage::Encode(codePoint); }

}  // namespace

QString FromCp1252(const char* text, qsizetype length) {
    if (!text) return {};
    // Only a negative length relies on a terminating zero; with a given length, zero bytes inside
    // the text are converted too.
    if (length < 0) length = static_cast<qsizetype>(std::char_traits<char>::length(text));
    QString result(length, Qt::Uninitialized);
    QChar* out = result.data();
    for (qsizetype i = 0; i < length; ++i) out[i] = QChar(Decode(static_cast<unsigned char>(text[i])));
    return result;
}

QString FromCp1252(const QByteArray& bytes) { return FromCp1252(bytes.constData(), bytes.size()); }

QByteArray ToCp1252(const QString& text) {
    QByteArray result;
    result.reserve(text.size());
    // toUcs4 joins surrogate pairs, so a character past U+FFFF becomes one byte, not two.
    for (char32_t codePoint : text.toUcs4()) result.append(Encode(codePoint));
    return result;
}

}  // namespace plat::qt
