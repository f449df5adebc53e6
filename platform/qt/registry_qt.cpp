// The settings store: one INI file per user,
// $XDG_CONFIG_HOME/Plaudo/PlaudoWin32.ini, or ~/.config/Plaudo/... when the
// variable is unset or not an absolute path (the XDG rules ignore a
// relative one).
//
// Each key path is a section, [Software\PlaudoWin32], and each of its
// values a line Name=value. A value is the Unicode text that its
// Windows-1252 bytes stand for, in UTF-8, so that a person can read and
// edit the file. Written escapes: \\ \" \n \r \t, any other control
// character as three octal digits (\001); quotes around a value that
// begins or ends with a blank; one more @ in front of a value that begins
// with @. Names keep letters, digits and harmless signs ("PopUp!") and
// write the rest as %XX (%UXXXX above U+00FF). Every value reads back as
// REG_SZ holding the bytes that were stored, whatever the type given.
//
// The reader also takes what the earlier store of this program wrote:
// quotes anywhere in a value, \a \b \f \v, \x with any number of hex
// digits, octal escapes of one to three digits, names such as PopUp%21,
// and key paths split between section and name ([Software] with
// PlaudoWin32\Server=...). A backslash and a slash both separate the parts
// of a key path.
//
// Every call reads the file anew, so another program's change is seen at
// the next read. A write reads the file's values, changes the one and puts
// a whole new file made of them in the old one's place (no torn file if the
// writer dies; lines that hold no value, comments among them, are dropped),
// holding an advisory lock on PlaudoWin32.ini.lock that orders the writers
// of all processes. A lock that cannot be made fails the write at once;
// one that another writer holds is waited for at most a second.
#include "platform/registry.h"
#include "platform/qt/backend.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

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

// One value: its key path and name joined by '/', and its text.
struct Value {
    QString path;
    QString text;
};

// The key path and the name of a value's path that holds a '/'.
QString KeyOf(const QString& path) { return path.left(path.lastIndexOf(u'/')); }
QString NameOf(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

// Sets a value, in the place of an earlier one of that path.
void Set(std::vector<Value>& values, const QString& path, const QString& text) {
    for (Value& value : values)
        if (value.path == path) {
            value.text = text;
            return;
        }
    values.push_back({path, text});
}

const Value* Find(const std::vector<Value>& values, const QString& path) {
    for (const Value& value : values)
        if (value.path == path) return &value;
    return nullptr;
}

// The values of a file. Lines that are neither a [section] nor hold a '='
// are skipped, as are comments (';'); of two lines for one value the
// later counts.
std::vector<Value> Parse(const QByteArray& data) {
    const QString text = QString::fromUtf8(data.startsWith("\xEF\xBB\xBF") ? data.mid(3) : data);
    std::vector<Value> values;
    bool inSection = false;
    QString section;
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype end = pos;
        while (end < text.size() && text[end] != u'\n' && text[end] != u'\r') ++end;
        qsizetype first = pos;
        while (first < end && IsBlank(text[first])) ++first;
        const QString line = text.mid(first, end - first);
        pos = end + 1;

        if (line.startsWith(u'[')) {
            qsizetype close = line.lastIndexOf(u']');
            if (close < 0) close = line.size();
            section = Canonical(UnescapeName(line.mid(1, close - 1)));
            inSection = true;
        } else if (!line.startsWith(u';') && line.contains(u'=')) {
            const qsizetype equals = line.indexOf(u'=');
            const QString name = Canonical(UnescapeName(line.left(equals).trimmed()));
            Set(values, inSection ? section + u'/' + name : name, UnescapeValue(line.mid(equals + 1)));
        }
    }
    return values;
}

// The file for a set of values: those outside any key first, then one
// section per key path, in the order in which the paths first appear.
QByteArray Serialize(const std::vector<Value>& values) {
    auto line = [](const QString& name, const QString& text) { return EscapeName(name) + '=' + EscapeValue(text) + '\n'; };
    QByteArray out;
    QStringList keys;
    for (const Value& value : values) {
        if (!value.path.contains(u'/'))
            out += line(value.path, value.text);
        else if (!keys.contains(KeyOf(value.path)))
            keys += KeyOf(value.path);
    }
    for (const QString& key : keys) {
        out += (out.isEmpty() ? "[" : "\n[") + EscapeKeyPath(key) + "]\n";
        for (const Value& value : values)
            if (value.path.contains(u'/') && KeyOf(value.path) == key) out += line(NameOf(value.path), value.text);
    }
    return out;
}

QByteArray ReadFile(const QString& path, bool* ok) {
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly);
    return *ok ? file.readAll() : QByteArray();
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
    const int lock = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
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

// Puts the file with the value changed in the old one's place.
bool Rewrite(const QString& path, const QString& valuePath, const QString& text) {
    bool ok = false;
    std::vector<Value> values = Parse(ReadFile(path, &ok));
    if (!ok) return false;
    Set(values, valuePath, text);
    const QByteArray content = Serialize(values);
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
    bool ok = false;
    const std::vector<Value> values = Parse(ReadFile(StorePath(), &ok));
    const Value* value = Find(values, Canonical(key->path + u'/' + qt::FromCp1252(valueName ? valueName : "")));
    if (!ok || !value) return ERROR_FILE_NOT_FOUND;
    const QByteArray bytes = qt::ToCp1252(value->text);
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
