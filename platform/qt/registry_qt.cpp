// The settings store: one INI file in Qt's INI format,
// $XDG_CONFIG_HOME/Plaudo/PlaudoWin32.ini (~/.config/... when the variable
// is unset or empty). A key path is a group of the file, written as the
// section [Software\PlaudoWin32]; its values are entries of that section,
// texts stored as the Unicode text their Windows-1252 bytes stand for, so
// that a person can read the file.
//
// Every call reads the file anew: QSettings keeps a parsed copy per process
// and re-reads only when size or time stamp (in milliseconds) differ, so it
// can miss another program's change. Reading and writing the format here
// keeps it exact; QSettings reads what this writes, and this reads what
// QSettings writes. A write replaces the file whole (QSaveFile) under the
// lock file that QSettings uses too, and changes only the line of its value.
#include "platform/registry.h"
#include "platform/qt/backend.h"

#include <QByteArray>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLockFile>
#include <QSaveFile>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace plat {

struct KeyObject {
    QString group;  // the key path, parts separated by '/'
};

namespace {

constexpr DWORD kRegNone = 0;
constexpr DWORD kRegMultiSz = 7;
constexpr DWORD kRegQword = 11;

// One write at a time within the process; the lock file orders the
// writes of different processes.
std::mutex writeMutex;

QString StorePath() {
    QString base = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/Plaudo/PlaudoWin32.ini");
}

// ---- Qt's INI format -------------------------------------------------------

bool IsHexDigit(char16_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int HexValue(char16_t c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// A section or key name: '\' separates parts (a '/' of the name), %XX and
// %UXXXX stand for other characters.
QString UnescapeKey(const QByteArray& raw) {
    QString text = QString::fromUtf8(raw);
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text[i];
        if (c == u'\\') {
            out += u'/';
        } else if (c == u'%' && i + 5 < text.size() && text[i + 1] == u'U' && IsHexDigit(text[i + 2].unicode()) &&
                   IsHexDigit(text[i + 3].unicode()) && IsHexDigit(text[i + 4].unicode()) &&
                   IsHexDigit(text[i + 5].unicode())) {
            out += QChar(static_cast<char16_t>(text.mid(i + 2, 4).toUShort(nullptr, 16)));
            i += 5;
        } else if (c == u'%' && i + 2 < text.size() && IsHexDigit(text[i + 1].unicode()) &&
                   IsHexDigit(text[i + 2].unicode())) {
            out += QChar(static_cast<char16_t>(HexValue(text[i + 1].unicode()) * 16 + HexValue(text[i + 2].unicode())));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

QByteArray EscapeKey(const QString& key) {
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    for (QChar qc : key) {
        char16_t c = qc.unicode();
        if (c == '/') {
            out += '\\';
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                   c == '-' || c == '.') {
            out += static_cast<char>(c);
        } else if (c <= 0xFF) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4) out += hex[(c >> shift) & 0xF];
        }
    }
    return out;
}

// The texts of a value as written after '=': quotes keep blanks and the
// separators, backslash escapes stand for single characters, commas outside
// quotes separate list items, a ';' outside quotes starts a comment.
QStringList UnescapeValue(const QByteArray& raw, bool* isList) {
    QString text = QString::fromUtf8(raw);
    QStringList items;
    QString current;
    qsizetype kept = 0;  // characters of current that trailing blanks may not eat
    bool quoted = false;
    *isList = false;
    auto finish = [&] {
        qsizetype end = current.size();
        while (end > kept && (current[end - 1] == u' ' || current[end - 1] == u'\t')) --end;
        items += current.left(end);
        current.clear();
        kept = 0;
    };
    qsizetype i = 0;
    auto skipBlanks = [&] {
        while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    };
    skipBlanks();
    while (i < text.size()) {
        QChar c = text[i++];
        if (c == u'"') {
            quoted = !quoted;
            kept = current.size();
        } else if (c == u'\\' && i < text.size()) {
            QChar e = text[i++];
            switch (e.unicode()) {
            case 'a': current += u'\a'; break;
            case 'b': current += u'\b'; break;
            case 'f': current += u'\f'; break;
            case 'n': current += u'\n'; break;
            case 'r': current += u'\r'; break;
            case 't': current += u'\t'; break;
            case 'v': current += u'\v'; break;
            case 'x': {
                unsigned value = 0;
                while (i < text.size() && IsHexDigit(text[i].unicode())) value = value * 16 + HexValue(text[i++].unicode());
                current += QChar(static_cast<char16_t>(value & 0xFFFF));
                break;
            }
            case '\n':
            case '\r':  // a line continued
                if (i < text.size() && (text[i] == u'\n' || text[i] == u'\r') && text[i] != e) ++i;
                break;
            default:
                if (e >= u'0' && e <= u'7') {
                    unsigned value = e.unicode() - '0';
                    for (int n = 0; n < 2 && i < text.size() && text[i] >= u'0' && text[i] <= u'7'; ++n)
                        value = value * 8 + (text[i++].unicode() - '0');
                    current += QChar(static_cast<char16_t>(value));
                } else {
                    current += e;  // \" \' \? \\ and anything else stand for themselves
                }
            }
            kept = current.size();
        } else if (!quoted && c == u',') {
            *isList = true;
            finish();
            skipBlanks();
        } else if (!quoted && c == u';') {
            break;
        } else {
            current += c;
            if (quoted) kept = current.size();
        }
    }
    finish();
    return items;
}

// Qt's way of writing one text after '=': escapes for control characters,
// quotes where blanks at the ends or ',', ';', '=' would be lost. Texts
// marked @ByteArray keep every character above 0x7E escaped.
QByteArray EscapeValue(const QString& text) {
    const bool bytes = text.startsWith(QLatin1String("@ByteArray(")) || text.startsWith(QLatin1String("@Variant("));
    QByteArray out;
    bool quote = false;
    bool escapeHexDigit = false;
    for (QChar qc : text) {
        char16_t c = qc.unicode();
        if (c == ';' || c == ',' || c == '=') quote = true;
        if (escapeHexDigit && IsHexDigit(c)) {
            out += "\\x" + QByteArray::number(c, 16);
            continue;
        }
        escapeHexDigit = false;
        switch (c) {
        case '\0': out += "\\0"; escapeHexDigit = true; break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            if (c <= 0x1F || (bytes && c >= 0x7F)) {
                out += "\\x" + QByteArray::number(c, 16);
                escapeHexDigit = true;
            } else if (bytes) {
                out += static_cast<char>(c);
            } else {
                out += QString(qc).toUtf8();
            }
        }
    }
    if (quote || out.startsWith(' ') || out.endsWith(' ')) out = '"' + out + '"';
    return out;
}

// One entry of the file: where its line is, under which full name.
struct Entry {
    QString name;       // section and key, '/' between the parts
    qsizetype begin;    // the line, without its line break
    qsizetype keyEnd;   // the '=' sign
    qsizetype end;
};
struct Section {
    QString name;           // as QSettings reads it: a backslash in it came from %5C
    qsizetype headerBegin;  // where the header line starts
    qsizetype headerEnd;    // after the header line
    qsizetype end;        // after the last entry line (or the header) of the section
};
struct IniFile {
    QByteArray data;
    std::vector<Entry> entries;
    std::vector<Section> sections;
};

// '\' and '/' both separate parts: QSettings writes a '\' of a group name
// as %5C, and a section [Software\PlaudoWin32] means the same group.
QString Canonical(QString name) { return name.replace(u'\\', u'/'); }

IniFile Parse(QByteArray data) {
    IniFile file;
    if (data.startsWith("\xEF\xBB\xBF")) data.remove(0, 3);
    file.data = data;
    QString section;
    const qsizetype size = data.size();
    qsizetype pos = 0;
    while (pos < size) {
        // One line; a backslash before the line break continues it.
        qsizetype begin = pos;
        qsizetype end = pos;
        while (end < size && data[end] != '\n' && data[end] != '\r') {
            if (data[end] == '\\' && end + 1 < size) {
                ++end;
                if (data[end] == '\r' && end + 1 < size && data[end + 1] == '\n') ++end;
            }
            ++end;
        }
        pos = end;
        if (pos < size && data[pos] == '\r') ++pos;
        if (pos < size && data[pos] == '\n') ++pos;

        qsizetype first = begin;
        while (first < end && (data[first] == ' ' || data[first] == '\t')) ++first;
        if (first == end || data[first] == ';') continue;  // blank or comment
        if (data[first] == '[') {
            qsizetype close = data.lastIndexOf(']', end - 1);
            if (close < first) close = end;
            section = UnescapeKey(data.mid(first + 1, close - first - 1));
            if (section.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0) section.clear();
            file.sections.push_back({section, begin, end, end});
            continue;
        }
        qsizetype equals = first;
        while (equals < end && data[equals] != '=') equals += data[equals] == '\\' ? 2 : 1;
        if (equals >= end) continue;
        QString key = UnescapeKey(data.mid(first, equals - first).trimmed());
        file.entries.push_back({Canonical(section.isEmpty() ? key : section + u'/' + key), begin, equals, end});
        if (!file.sections.empty()) file.sections.back().end = end;
    }
    return file;
}

const Entry* Find(const IniFile& file, const QString& name) {
    const QString wanted = Canonical(name);
    const Entry* found = nullptr;
    for (const Entry& entry : file.entries)
        if (entry.name == wanted) found = &entry;  // the last one counts, as in QSettings
    return found;
}

QByteArray ReadFile(const QString& path, bool* ok) {
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly);
    return *ok ? file.readAll() : QByteArray();
}

// ---- Values as registry data ----------------------------------------------

void AppendLittleEndian(QByteArray& out, unsigned long long value, int count) {
    for (int i = 0; i < count; ++i) out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// What a value reads as. A text is REG_SZ: its Windows-1252 bytes without a
// terminator. The file's other kinds of value read as the raw bytes of the
// registry type that stands for them: @ByteArray(...) as REG_BINARY, a list
// as REG_MULTI_SZ (each text with its NUL, one more NUL at the end), a
// @Variant whole number as REG_DWORD or REG_QWORD (little-endian), any
// other @Variant as REG_BINARY holding its text form. False for a value
// that does not exist (@Invalid()).
bool ValueData(const QByteArray& raw, DWORD* type, QByteArray* bytes) {
    bool isList = false;
    QStringList items = UnescapeValue(raw, &isList);
    if (isList) {
        *type = kRegMultiSz;
        bytes->clear();
        for (const QString& item : items) *bytes += qt::ToCp1252(item.startsWith(QLatin1String("@@")) ? item.mid(1) : item) + '\0';
        *bytes += '\0';
        return true;
    }
    const QString text = items.value(0);
    auto inner = [&text](qsizetype prefix) { return text.mid(prefix, text.size() - prefix - 1); };
    if (text.startsWith(QLatin1String("@@"))) {
        *type = REG_SZ;
        *bytes = qt::ToCp1252(text.mid(1));
    } else if (text.startsWith(QLatin1String("@ByteArray(")) && text.endsWith(u')')) {
        *type = REG_BINARY;
        *bytes = inner(11).toLatin1();
    } else if (text.startsWith(QLatin1String("@String(")) && text.endsWith(u')')) {
        *type = REG_SZ;
        *bytes = qt::ToCp1252(inner(8));
    } else if (text == QLatin1String("@Invalid()")) {
        return false;
    } else if (text.startsWith(QLatin1String("@Variant(")) && text.endsWith(u')')) {
        QByteArray serialized = inner(9).toLatin1();
        QDataStream stream(&serialized, QIODevice::ReadOnly);
        stream.setVersion(QDataStream::Qt_4_0);
        QVariant value;
        stream >> value;
        bytes->clear();
        switch (value.metaType().id()) {
        case QMetaType::Bool:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Int:
        case QMetaType::UInt:
            *type = REG_DWORD;
            AppendLittleEndian(*bytes, static_cast<unsigned long long>(value.toLongLong()), 4);
            break;
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            *type = kRegQword;
            AppendLittleEndian(*bytes, value.toULongLong(), 8);
            break;
        default:
            *type = value.canConvert<QString>() ? REG_BINARY : kRegNone;
            if (value.canConvert<QString>()) *bytes = qt::ToCp1252(value.toString());
        }
    } else {
        *type = REG_SZ;
        *bytes = qt::ToCp1252(text);
    }
    return true;
}

// The text after '=' for data of a type: a REG_SZ as readable text, every
// other type as @ByteArray of its bytes.
QByteArray WrittenValue(DWORD type, const char* data, DWORD size) {
    if (type != REG_SZ) return EscapeValue(QLatin1String("@ByteArray(") + QString::fromLatin1(data, size) + u')');
    QString text = qt::FromCp1252(data, static_cast<qsizetype>(size));
    if (text.contains(QChar(u'\0')))
        text = QLatin1String("@String(") + text + u')';
    else if (text.startsWith(u'@'))
        text.prepend(u'@');
    return EscapeValue(text);
}

// Whether the file's last line is continued by a backslash (one before its
// end, or before its final line break): whatever followed would join it.
bool TailContinues(const QByteArray& content) {
    qsizetype end = content.size();
    if (end > 0 && content[end - 1] == '\n') --end;
    if (end > 0 && content[end - 1] == '\r') --end;
    qsizetype backslashes = 0;
    while (backslashes < end && content[end - 1 - backslashes] == '\\') ++backslashes;
    return backslashes % 2 == 1;
}

// The lock file that orders writers, QSettings among them. A writer killed
// between making the lock and writing its process number into it leaves a
// lock that names nobody; such a lock is taken over once it is a second old
// instead of holding up every write until the toolkit thinks it stale.
bool TakeLock(QLockFile& lock, const QString& lockPath) {
    constexpr int kWaitMs = 10000;
    constexpr qint64 kNamelessLockAgeMs = 1000;
    QElapsedTimer waited;
    waited.start();
    while (!lock.tryLock(100)) {
        if (waited.elapsed() >= kWaitMs) return false;
        qint64 pid = 0;
        QString host;
        QString application;
        const QFileInfo info(lockPath);
        if (!lock.getLockInfo(&pid, &host, &application) && info.exists() &&
            info.lastModified().msecsTo(QDateTime::currentDateTime()) > kNamelessLockAgeMs)
            lock.removeStaleLockFile();
    }
    return true;
}

// The file and its folder come into existence at the first access.
bool EnsureStore(const QString& path) {
    if (QFileInfo::exists(path)) return true;
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
    return QFileInfo::exists(path);
}

}  // namespace

LSTATUS RegCreateKeyA(HKEY root, const char* subKey, HKEY* result) {
    if (!result) return ERROR_ACCESS_DENIED;
    *result = nullptr;
    if (root != HKEY_CURRENT_USER || !subKey || !*subKey) return ERROR_ACCESS_DENIED;
    if (!EnsureStore(StorePath())) return ERROR_ACCESS_DENIED;
    *result = new KeyObject{Canonical(qt::FromCp1252(subKey))};
    return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExA(HKEY key, const char* valueName, DWORD* reserved, DWORD* type, std::uint8_t* data,
                         DWORD* size) {
    if (!key || reserved || (data && !size)) return ERROR_ACCESS_DENIED;
    bool ok = false;
    IniFile file = Parse(ReadFile(StorePath(), &ok));
    if (!ok) return ERROR_FILE_NOT_FOUND;
    const Entry* entry = Find(file, key->group + u'/' + qt::FromCp1252(valueName ? valueName : ""));
    DWORD kind = kRegNone;
    QByteArray bytes;
    if (!entry || !ValueData(file.data.mid(entry->keyEnd + 1, entry->end - entry->keyEnd - 1), &kind, &bytes))
        return ERROR_FILE_NOT_FOUND;
    if (type) *type = kind;
    if (!size) return ERROR_SUCCESS;
    const DWORD needed = static_cast<DWORD>(bytes.size());
    if (data && needed > *size) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    if (data) std::memcpy(data, bytes.constData(), needed);
    *size = needed;
    return ERROR_SUCCESS;
}

LSTATUS RegSetValueExA(HKEY key, const char* valueName, DWORD reserved, DWORD type, const std::uint8_t* data,
                       DWORD size) {
    if (!key || reserved != 0 || (!data && size > 0)) return ERROR_ACCESS_DENIED;
    const QString name = qt::FromCp1252(valueName ? valueName : "");
    const QByteArray value = WrittenValue(type, reinterpret_cast<const char*>(data), size);
    const QString path = StorePath();

    std::lock_guard guard(writeMutex);
    if (!EnsureStore(path)) return ERROR_ACCESS_DENIED;
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!TakeLock(lock, path + QStringLiteral(".lock"))) return ERROR_ACCESS_DENIED;
    bool ok = false;
    IniFile file = Parse(ReadFile(path, &ok));
    if (!ok) return ERROR_ACCESS_DENIED;

    QByteArray content = file.data;
    if (const Entry* entry = Find(file, key->group + u'/' + name)) {
        // The value's own line, its name as it stands.
        content.replace(entry->keyEnd + 1, entry->end - entry->keyEnd - 1, value);
    } else {
        // New values go where QSettings looks for them too: into the section
        // of the group, or of the longest part of it that has one (QSettings
        // itself writes [Software] with PlaudoWin32\Server=...); a second
        // section for the same group would confuse it.
        const Section* section = nullptr;
        for (const Section& s : file.sections)
            if (!s.name.isEmpty() && (key->group == s.name || key->group.startsWith(s.name + u'/')) &&
                (!section || s.name.size() >= section->name.size()))
                section = &s;
        const QString entryName = section && section->name != key->group
                                      ? key->group.mid(section->name.size() + 1) + u'/' + name
                                      : name;
        const QByteArray line = EscapeKey(entryName) + '=' + value + '\n';
        if (section) {
            // A last line that a backslash continues would take the new
            // line in. Continued across the final line break, an empty line
            // ends it without changing it; a backslash at the very end
            // belongs to the value, so the new line goes under the header
            // instead (or, when the header is that line, behind an empty
            // line, which leaves the section's name as it is).
            qsizetype at = section->end;
            if (section->end == content.size() && TailContinues(content)) {
                if (content.endsWith('\n'))
                    content += content.endsWith("\r\n") ? "\r\n" : "\n";
                else if (section->headerEnd == content.size())
                    content += "\n\n";
                at = content.endsWith('\n') ? content.size() : section->headerEnd;
            }
            if (at < content.size() && content[at] == '\r') ++at;
            if (at < content.size() && content[at] == '\n') ++at;
            if (at == content.size() && !content.endsWith('\n')) {
                content += '\n';
                at = content.size();
            }
            content.insert(at, line);
        } else {
            const QByteArray newSection = '[' + EscapeKey(key->group) + "]\n" + line;
            const bool continued = TailContinues(content);
            if (continued && !content.endsWith('\n') && !file.sections.empty()) {
                // Behind a last line continued to its very end it would
                // become part of it: it goes before the first section
                // instead, behind the entries that belong to no section.
                content.insert(file.sections.front().headerBegin, newSection + '\n');
            } else {
                // (A continued last line of entries outside any section
                // ends with an empty line; its value then loses a backslash
                // that stood at the very end of the file.)
                if (continued) content += content.endsWith("\r\n") ? "\r\n" : "\n";
                if (!content.isEmpty() && !content.endsWith('\n')) content += '\n';
                if (!content.isEmpty()) content += '\n';
                content += newSection;
            }
        }
    }

    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size() || !out.commit())
        return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
    if (!key || key == HKEY_CURRENT_USER) return ERROR_ACCESS_DENIED;
    delete key;
    return ERROR_SUCCESS;
}

}  // namespace plat
