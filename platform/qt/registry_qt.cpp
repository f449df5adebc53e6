// The settings store: one INI file per user,
// $XDG_CONFIG_HOME/Plaudo/PlaudoWin32.ini, or ~/.config/Plaudo/... when the
// variable is unset or not an absolute path (the XDG rules ignore a
// relative one).
//
// Each key path is a section, [Software\PlaudoWin32], and each of its
// values a line Name=value. A value is the Unicode text that its
// Windows-1252 bytes stand for, in UTF-8, so that a person can read and
// edit the file; a line that is not UTF-8 is read as Windows-1252, as an
// editor saves it in Latin-1. Written escapes: \\ \" \n \r \t, any other
// control character as three octal digits (\001); quotes around a value
// that begins or ends with a blank; one more @ in front of a value that
// begins with @. Names keep letters, digits and harmless signs ("PopUp!")
// and write the rest as %XX (%UXXXX above U+00FF). Every value reads back
// as REG_SZ holding the bytes that were stored, whatever the type given.
//
// The reader also takes what the earlier store of this program wrote:
// quotes anywhere in a value, \a \b \f \v, \x with any number of hex
// digits, octal escapes of one to three digits, names such as PopUp%21,
// and key paths split between section and name ([Software] with
// PlaudoWin32\Server=...). A backslash and a slash both separate the parts
// of a key path.
//
// Only a regular file of at most 1 MiB is read, and nothing waits for it;
// anything else (a FIFO, a device, a huge file) reads as no value and is
// never rewritten. Every call reads the file anew, so another program's
// change is seen at the next read. A write changes the one line of its
// value, or adds one, and keeps every other byte (comments, values and
// lines the program does not know); it puts the whole new file in the old
// one's place (no torn file if the writer dies), holding an advisory lock
// on PlaudoWin32.ini.lock that orders the writers of all processes. A lock
// that cannot be made fails the write at once; one that another writer
// holds is waited for at most a second.
#include "platform/registry.h"
#include "platform/qt/backend.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace plat {

struct KeyObject {
    QString path;  // the key path, parts separated by '/'
};

namespace {

constexpr int kLockWaitMs = 1000;
constexpr int kLockPollMs = 10;

// One write at a time within the process; the lock file orders the
// writers of different processes.
std::mutex writeMutex;

QString StorePath() {
    QString base = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    if (!base.startsWith(u'/')) base = QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(base + QStringLiteral("/Plaudo/PlaudoWin32.ini"));
}

QString Canonical(QString path) { return path.replace(u'\\', u'/'); }

bool IsBlank(QChar c) { return c == u' ' || c == u'\t'; }
bool IsHexDigit(QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }
int HexValue(QChar c) { return c <= u'9' ? c.unicode() - '0' : (c.unicode() | 0x20) - 'a' + 10; }

// ---- Names -----------------------------------------------------------------

// The number that count hex digits at text[from] give, or -1.
int HexAt(const QString& text, qsizetype from, int count) {
    if (from + count > text.size()) return -1;
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        if (!IsHexDigit(text[i])) return -1;
        value = value * 16 + HexValue(text[i]);
    }
    return value;
}

QString UnescapeName(const QString& text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool wide = text[i] == u'%' && i + 1 < text.size() && text[i + 1] == u'U';
        const int code = text[i] != u'%' ? -1 : wide ? HexAt(text, i + 2, 4) : HexAt(text, i + 1, 2);
        if (code < 0) {
            out += text[i];
            continue;
        }
        out += QChar(static_cast<char16_t>(code));
        i += wide ? 5 : 2;
    }
    return out;
}

QByteArray EscapeName(const QString& name) {
    QByteArray out;
    for (QChar qc : name) {
        const char16_t c = qc.unicode();
        if (c > 0x20 && c < 0x7F && !std::strchr("%=\\/[];\"", static_cast<char>(c)))
            out += static_cast<char>(c);
        else
            out += QString::asprintf(c <= 0xFF ? "%%%02X" : "%%U%04X", c).toLatin1();
    }
    return out;
}

QByteArray EscapeKeyPath(const QString& path) {
    QByteArray out;
    const QStringList parts = path.split(u'/');
    for (qsizetype i = 0; i < parts.size(); ++i) out += (i ? "\\" : "") + EscapeName(parts[i]);
    return out;
}

// ---- Values ----------------------------------------------------------------

// The character that a backslash escape at text[*i] (behind the backslash)
// stands for.
QChar Unescape(const QString& text, qsizetype* i) {
    const QChar e = text[(*i)++];
    switch (e.unicode()) {
    case 'a': return u'\a';
    case 'b': return u'\b';
    case 'f': return u'\f';
    case 'n': return u'\n';
    case 'r': return u'\r';
    case 't': return u'\t';
    case 'v': return u'\v';
    case 'x': {
        unsigned value = 0;
        while (*i < text.size() && IsHexDigit(text[*i])) value = value * 16 + HexValue(text[(*i)++]);
        return QChar(static_cast<char16_t>(value & 0xFFFF));
    }
    default:
        if (e >= u'0' && e <= u'7') {
            unsigned value = e.unicode() - '0';
            for (int n = 0; n < 2 && *i < text.size() && text[*i] >= u'0' && text[*i] <= u'7'; ++n)
                value = value * 8 + (text[(*i)++].unicode() - '0');
            return QChar(static_cast<char16_t>(value));
        }
        return e;  // \\ \" and any other character stand for themselves
    }
}

// The text after '=': blanks at either end are dropped unless quoted or
// escaped; quotes themselves are left out.
QString UnescapeValue(const QString& raw) {
    QString out;
    qsizetype kept = 0;  // the part of out that trailing blanks may not eat
    bool quoted = false;
    qsizetype i = 0;
    while (i < raw.size() && IsBlank(raw[i])) ++i;
    while (i < raw.size()) {
        const QChar c = raw[i++];
        if (c == u'"') {
            quoted = !quoted;
            kept = out.size();
        } else if (c == u'\\' && i < raw.size()) {
            out += Unescape(raw, &i);
            kept = out.size();
        } else {
            out += c;
            if (quoted) kept = out.size();
        }
    }
    qsizetype end = out.size();
    while (end > kept && IsBlank(out[end - 1])) --end;
    out.truncate(end);
    if (out.startsWith(QLatin1String("@@"))) out.remove(0, 1);
    return out;
}

QByteArray EscapeValue(const QString& text) {
    QString out;
    if (text.startsWith(u'@')) out += u'@';
    for (QChar c : text) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '"': out += QLatin1String("\\\""); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default:
            if (c.unicode() < 0x20)
                out += QString::asprintf("\\%03o", c.unicode());
            else
                out += c;
        }
    }
    if (out.startsWith(u' ') || out.endsWith(u' ')) out = u'"' + out + u'"';
    return out.toUtf8();
}

// ---- The file --------------------------------------------------------------

// A settings file is a few hundred bytes. One larger than this, or one that
// is not a regular file (a FIFO, a device), is not read and never
// rewritten: the store then counts as unreadable.
constexpr qsizetype kMaxStoreBytes = qsizetype(1) << 20;

// A line's text: UTF-8 when its bytes are UTF-8, otherwise Windows-1252
// (the program's own texts, as an editor saves them in Latin-1).
QString DecodeLine(const char* bytes, qsizetype size) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(bytes, size));
    return utf8.hasError() ? qt::FromCp1252(bytes, size) : text;
}

// One line of the file: where its bytes lie and what it says.
struct Line {
    enum Kind { Other, Section, Value };
    Kind kind = Other;
    qsizetype begin = 0;    // its first byte
    qsizetype content = 0;  // the end of its text, where its line end starts
    qsizetype end = 0;      // past its line end
    QString path;           // Section: the key path; Value: key path and name joined by '/'
    qsizetype sectionLength = -1;  // Value: the length of its section's path; -1 outside any section
    qsizetype valueBegin = 0;      // Value: the first byte after the '='
};

// Calls visit with every line in order. A line ends at LF, CR LF or CR;
// blanks in front of it are dropped. "[path]" opens a section; a line that
// holds a '=' and is no comment (';') is a value of the section it stands
// in; any other line is left to whoever wrote it. The signs that tell
// lines apart are ASCII in both encodings, so only names are decoded here.
template <typename Visit>
void ForEachLine(const QByteArray& data, Visit visit) {
    const char* bytes = data.constData();
    const qsizetype size = data.size();
    QString section;
    bool inSection = false;
    qsizetype pos = data.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (pos < size) {
        Line line;
        line.begin = pos;
        line.content = pos;
        while (line.content < size && bytes[line.content] != '\n' && bytes[line.content] != '\r') ++line.content;
        line.end = line.content;
        if (line.end < size) line.end += bytes[line.end] == '\r' && line.end + 1 < size && bytes[line.end + 1] == '\n' ? 2 : 1;
        pos = line.end;

        qsizetype first = line.begin;
        while (first < line.content && (bytes[first] == ' ' || bytes[first] == '\t')) ++first;
        const char* text = bytes + first;
        const qsizetype length = line.content - first;
        const char* equals = length > 0 ? static_cast<const char*>(std::memchr(text, '=', length)) : nullptr;
        if (length > 0 && text[0] == '[') {
            const char* close = static_cast<const char*>(::memrchr(text, ']', length));
            section = Canonical(UnescapeName(DecodeLine(text + 1, (close ? close - text : length) - 1)));
            inSection = true;
            line.kind = Line::Section;
            line.path = section;
        } else if (equals && text[0] != ';') {
            const QString name = Canonical(UnescapeName(DecodeLine(text, equals - text).trimmed()));
            line.kind = Line::Value;
            line.path = inSection ? section + u'/' + name : name;
            line.sectionLength = inSection ? section.size() : -1;
            line.valueBegin = equals + 1 - bytes;
        }
        visit(line);
    }
}

// The key path and the name of a value's path.
QString KeyOf(const QString& path) { return path.left(path.lastIndexOf(u'/')); }
QString NameOf(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

QByteArray ValueLine(const QString& name, const QString& text) { return EscapeKeyPath(name) + '=' + EscapeValue(text); }

// The text of a value; of two lines for one value the later counts.
bool FindValue(const QByteArray& data, const QString& path, QString* text) {
    bool found = false;
    Line counted;
    ForEachLine(data, [&](const Line& line) {
        if (line.kind != Line::Value || line.path != path) return;
        found = true;
        counted = line;
    });
    if (found)
        *text = UnescapeValue(DecodeLine(data.constData() + counted.valueBegin, counted.content - counted.valueBegin));
    return found;
}

// The file with one value set and every other byte as it was: the line
// that counts for the value is replaced; a new value goes after the last
// value of its key's section, or into a new section at the end.
QByteArray WithValue(const QByteArray& data, const QString& path, const QString& text) {
    const QString key = KeyOf(path);
    Line counted;
    bool found = false;
    qsizetype insertAt = -1;
    bool inKey = false;
    ForEachLine(data, [&](const Line& line) {
        if (line.kind == Line::Section) inKey = line.path == key;
        if (inKey && line.kind != Line::Other) insertAt = line.end;
        if (line.kind == Line::Value && line.path == path) {
            counted = line;
            found = true;
        }
    });
    if (found) {
        const QString name = counted.sectionLength < 0 ? path : path.mid(counted.sectionLength + 1);
        return data.left(counted.begin) + ValueLine(name, text) + data.mid(counted.content);
    }
    auto endsLine = [&](qsizetype at) { return at == 0 || data[at - 1] == '\n' || data[at - 1] == '\r'; };
    if (insertAt >= 0)
        return data.left(insertAt) + (endsLine(insertAt) ? "" : "\n") + ValueLine(NameOf(path), text) + '\n' +
               data.mid(insertAt);
    QByteArray out = data;
    if (!endsLine(out.size())) out += '\n';
    if (!out.isEmpty()) out += '\n';
    return out + '[' + EscapeKeyPath(key) + "]\n" + ValueLine(NameOf(path), text) + '\n';
}

// Reads the file when it is a regular file of at most kMaxStoreBytes,
// without ever waiting: a FIFO or a device in its place is not even opened
// for long (O_NONBLOCK), and what the descriptor turns out to be is checked
// before anything is read.
bool ReadFile(const QString& path, QByteArray* data) {
    const QByteArray name = QFile::encodeName(path);
    struct stat info;
    if (::stat(name.constData(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxStoreBytes) return false;
    const int file = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0) return false;
    bool ok = ::fstat(file, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxStoreBytes;
    data->clear();
    // The file may grow while it is read: what lies past the bound fails.
    char chunk[16384];
    while (ok) {
        const ssize_t got = ::read(file, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        data->append(chunk, got);
        ok = data->size() <= kMaxStoreBytes;
    }
    ::close(file);
    if (!ok) data->clear();
    return ok;
}

// The file and its folder come into existence at the first access.
bool EnsureStore(const QString& path) {
    if (QFileInfo::exists(path)) return true;
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
    return QFileInfo::exists(path);
}

// The lock that orders the writers: a descriptor of the lock file holding
// it, or -1 when the file cannot be made or another writer keeps the lock
// past the wait. The lock ends with the descriptor, also when its process
// dies, so a killed writer never leaves one behind.
int TakeLock(const QString& lockPath) {
    const int lock =
        ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (lock < 0) return -1;
    QElapsedTimer waited;
    waited.start();
    while (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || waited.elapsed() >= kLockWaitMs) {
            ::close(lock);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kLockPollMs));
    }
    return lock;
}

// Puts the file with the value changed in the old one's place. A file that
// cannot be read is left as it is, and so is one the change would take past
// the bound.
bool Rewrite(const QString& path, const QString& valuePath, const QString& text) {
    QByteArray data;
    if (!ReadFile(path, &data)) return false;
    const QByteArray content = WithValue(data, valuePath, text);
    if (content.size() > kMaxStoreBytes) return false;
    QSaveFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(content) == content.size() && out.commit();
}

}  // namespace

LSTATUS RegCreateKeyA(HKEY root, LPCSTR subKey, HKEY* result) {
    if (!result) return ERROR_ACCESS_DENIED;
    *result = nullptr;
    if (root != HKEY_CURRENT_USER || !subKey || !*subKey) return ERROR_ACCESS_DENIED;
    if (!EnsureStore(StorePath())) return ERROR_ACCESS_DENIED;
    *result = new KeyObject{Canonical(qt::FromCp1252(subKey))};
    return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size) {
    if (!key || reserved || (data && !size)) return ERROR_ACCESS_DENIED;
    QByteArray file;
    QString text;
    if (!ReadFile(StorePath(), &file) ||
        !FindValue(file, Canonical(key->path + u'/' + qt::FromCp1252(valueName ? valueName : "")), &text))
        return ERROR_FILE_NOT_FOUND;
    const QByteArray bytes = qt::ToCp1252(text);
    if (type) *type = REG_SZ;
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

LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD, const BYTE* data, DWORD size) {
    if (!key || reserved != 0 || (!data && size > 0)) return ERROR_ACCESS_DENIED;
    const QString valuePath = Canonical(key->path + u'/' + qt::FromCp1252(valueName ? valueName : ""));
    const QString text = qt::FromCp1252(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString path = StorePath();

    std::lock_guard guard(writeMutex);
    if (!EnsureStore(path)) return ERROR_ACCESS_DENIED;
    const int lock = TakeLock(path + QStringLiteral(".lock"));
    if (lock < 0) return ERROR_ACCESS_DENIED;
    const bool written = Rewrite(path, valuePath, text);
    ::close(lock);
    return written ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LSTATUS RegCloseKey(HKEY key) {
    if (!key || key == HKEY_CURRENT_USER) return ERROR_ACCESS_DENIED;
    delete key;
    return ERROR_SUCCESS;
}

void DescribeKeyLocation(HKEY, LPCSTR, LPSTR buffer, DWORD size) {
    if (!buffer || size == 0) return;
    const QByteArray place = qt::ToCp1252(StorePath());
    const DWORD count = std::min(size - 1, static_cast<DWORD>(place.size()));
    std::memcpy(buffer, place.constData(), count);
    buffer[count] = '\0';
}

}  // namespace plat
