// The Windows-1252 conversion of the widget boundary, both ways: every byte
// string survives the way to Unicode and back; any Unicode text comes back
// as one byte per character, '?' for what the code page lacks, and the
// characters it has come back as themselves. The conversion without the
// toolkit (names on the network) agrees with it: into UTF-8 always, out of
// well-formed UTF-8 too; any bytes at all come out as at most as many, and
// a cut UTF-8 text keeps whole characters only.
#include "platform/qt/backend.h"
#include "platform/qt/code_page.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString unicode = plat::qt::FromCp1252(bytes);
    if (unicode.size() != bytes.size()) std::abort();
    if (plat::qt::ToCp1252(unicode) != bytes) std::abort();

    // The same bytes read as UTF-16 code units, surrogates of any kind included.
    const QString any(reinterpret_cast<const QChar*>(data), static_cast<qsizetype>(size / 2));
    const QByteArray back = plat::qt::ToCp1252(any);
    if (back.size() != any.toUcs4().size()) std::abort();
    const QString again = plat::qt::FromCp1252(back);
    const QList<uint> before = any.toUcs4();
    const QList<uint> after = again.toUcs4();
    for (qsizetype i = 0; i < before.size(); ++i)
        if (after[i] != before[i] && after[i] != u'?') std::abort();

    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    const std::string utf8 = plat::qt::Cp1252ToUtf8(raw);
    if (QByteArray::fromStdString(utf8) != unicode.toUtf8()) std::abort();
    const std::string narrowed = plat::qt::Utf8ToCp1252(raw);
    if (narrowed.size() > raw.size()) std::abort();
    const QString decoded = QString::fromUtf8(bytes);
    const bool wellFormed = decoded.toUtf8() == bytes;
    if (wellFormed && QByteArray::fromStdString(narrowed) != plat::qt::ToCp1252(decoded)) std::abort();
    const std::size_t limit = size == 0 ? 0 : data[0] % (size + 1);
    const std::string_view cut = plat::qt::Utf8Prefix(raw, limit);
    if (cut.size() > limit || raw.substr(0, cut.size()) != cut) std::abort();
    if (wellFormed && QString::fromUtf8(cut.data(), static_cast<qsizetype>(cut.size())).toUtf8() !=
                          QByteArray(cut.data(), static_cast<qsizetype>(cut.size())))
        std::abort();
    return 0;
}
