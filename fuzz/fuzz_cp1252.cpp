// The Windows-1252 conversion of the widget boundary, both ways: every byte
// string survives the way to Unicode and back; any Unicode text comes back
// as one byte per character, '?' for what the code page lacks, and the
// characters it has come back as themselves.
#include "platform/qt/backend.h"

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
    return 0;
}
