// The settings store: one INI file in Qt's INI format,
// $XDG_CONFIG_HOME/Plaudo/PlaudoWin32.ini (~/.config/... when the variable
// is unset or empty). A key path is a group of the file, its values are
// entries of that group, texts stored as the Unicode text their
// Windows-1252 bytes stand for, so that a person can read the file.
#include "platform/system.h"
#include "platform/qt/backend.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace plat {

struct KeyObject {
    QString group;  // the key path with '/' between its parts
};

namespace {

constexpr DWORD kRegNone = 0;
constexpr DWORD kRegMultiSz = 7;
constexpr DWORD kRegQword = 11;

// One access at a time within the process, so that a write by one thread
// never merges onto another thread's half-done one.
std::mutex storeMutex;

QString StorePath() {
    QString base = QString::fromLocal8Bit(std::getenv("XDG_CONFIG_HOME"));
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/Plaudo/PlaudoWin32.ini");
}

// The file and its folder come into existence at the first access.
bool EnsureStore(const QString& path) {
    if (QFileInfo::exists(path)) return true;
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
    file.close();
    return QFileInfo::exists(path);
}

void AppendLittleEndian(QByteArray& out, unsigned long long value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A value of the file as the bytes and type that a registry read gives.
// Texts are REG_SZ (their Windows-1252 bytes, no terminator); what the file
// holds in another form reads as the raw bytes of the registry type that
// stands for it: a byte array as REG_BINARY, a list as REG_MULTI_SZ (each
// text with its NUL, one more NUL at the end), a whole number as REG_DWORD
// or REG_QWORD (little-endian), anything else as REG_BINARY holding its
// text form.
QByteArray ValueBytes(const QVariant& value, DWORD* type) {
    QByteArray bytes;
    switch (value.metaType().id()) {
    case QMetaType::QString:
        *type = REG_SZ;
        return qt::ToCp1252(value.toString());
    case QMetaType::QByteArray:
        *type = REG_BINARY;
        return value.toByteArray();
    case QMetaType::QStringList:
        *type = kRegMultiSz;
        for (const QString& item : value.toStringList()) bytes += qt::ToCp1252(item) + '\0';
        bytes += '\0';
        return bytes;
    case QMetaType::Bool:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
        *type = REG_DWORD;
        AppendLittleEndian(bytes, static_cast<unsigned long long>(value.toLongLong()), 4);
        return bytes;
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        *type = kRegQword;
        AppendLittleEndian(bytes, value.toULongLong(), 8);
        return bytes;
    default:
        if (value.canConvert<QString>()) {
            *type = REG_BINARY;
            return qt::ToCp1252(value.toString());
        }
        *type = kRegNone;
        return bytes;
    }
}

}  // namespace

LSTATUS RegCreateKeyA(HKEY root, const char* subKey, HKEY* result) {
    if (!result) return ERROR_ACCESS_DENIED;
    *result = nullptr;
    if (root != HKEY_CURRENT_USER || !subKey || !*subKey) return ERROR_ACCESS_DENIED;
    std::lock_guard lock(storeMutex);
    if (!EnsureStore(StorePath())) return ERROR_ACCESS_DENIED;
    QString group = qt::FromCp1252(subKey).replace(QLatin1Char('\\'), QLatin1Char('/'));
    *result = new KeyObject{group};
    return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExA(HKEY key, const char* valueName, DWORD* reserved, DWORD* type, std::uint8_t* data,
                         DWORD* size) {
    if (!key || reserved || (data && !size)) return ERROR_ACCESS_DENIED;
    QVariant value;
    {
        std::lock_guard lock(storeMutex);
        QSettings settings(StorePath(), QSettings::IniFormat);
        value = settings.value(key->group + QLatin1Char('/') + qt::FromCp1252(valueName ? valueName : ""));
    }
    if (!value.isValid()) return ERROR_FILE_NOT_FOUND;
    DWORD kind = kRegNone;
    QByteArray bytes = ValueBytes(value, &kind);
    if (type) *type = kind;
    DWORD needed = static_cast<DWORD>(bytes.size());
    if (!size) return ERROR_SUCCESS;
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
    const char* bytes = reinterpret_cast<const char*>(data);
    // Texts go in as readable text; every other type as its bytes.
    QVariant value = type == REG_SZ ? QVariant(qt::FromCp1252(bytes, static_cast<qsizetype>(size)))
                                    : QVariant(QByteArray(bytes, static_cast<qsizetype>(size)));
    std::lock_guard lock(storeMutex);
    QSettings settings(StorePath(), QSettings::IniFormat);
    settings.setValue(key->group + QLatin1Char('/') + qt::FromCp1252(valueName ? valueName : ""), value);
    settings.sync();
    return settings.status() == QSettings::NoError ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LSTATUS RegCloseKey(HKEY key) {
    if (!key || key == HKEY_CURRENT_USER) return ERROR_ACCESS_DENIED;
    delete key;
    return ERROR_SUCCESS;
}

}  // namespace plat
