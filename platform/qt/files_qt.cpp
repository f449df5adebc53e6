// The save dialog (the toolkit's file dialog, or the desktop's own where
// the toolkit hands it on) and text files in the system's form: UTF-8 with
// LF line ends, written beside the target and renamed over it.
//
// Paths reach the program as Windows-1252 texts, which cannot hold every
// name a Linux file may have: the path the dialog last gave is kept as it
// was, and a write to its Windows-1252 form goes to it.
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "platform/qt/backend.h"
#include "platform/qt/window_internal.h"
#include "platform/save_dialog_recorder.h"
#include "platform/threads.h"

namespace plat {
namespace {

QString lastChosenPath;  // UI thread

// The filter pairs as the toolkit's name filters: "Name (*.txt)"; "*.*"
// stands for every file, as on Windows.
QStringList NameFilters(LPCSTR filter) {
    QStringList filters;
    while (filter && filter[0]) {
        QString name = qt::FromCp1252(filter);
        filter += std::strlen(filter) + 1;
        if (!filter[0]) break;
        QString patterns = qt::FromCp1252(filter).replace(u';', u' ');
        filter += std::strlen(filter) + 1;
        if (patterns == QStringLiteral("*.*")) patterns = QStringLiteral("*");
        filters << name.section(u'(', 0, 0).trimmed() + QStringLiteral(" (") + patterns + u')';
    }
    return filters;
}

bool Hand(OPENFILENAMEA* dialog, const QByteArray& path) {
    if (path.isEmpty() || path.size() >= static_cast<qsizetype>(dialog->nMaxFile)) return false;
    std::memcpy(dialog->lpstrFile, path.constData(), path.size());
    dialog->lpstrFile[path.size()] = '\0';
    return true;
}

// The program's text in the form of this system's text files.
QByteArray SystemText(const char* text, DWORD length) {
    QString unicode = qt::FromCp1252(text, length);
    unicode.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return unicode.toUtf8();
}

DWORD ErrorOf(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case ENOENT:
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    default:
        return 0x10000 + static_cast<DWORD>(error);
    }
}

BOOL Fail(int error) {
    SetLastError(ErrorOf(error));
    return FALSE;
}

bool WriteAll(int fd, const QByteArray& bytes) {
    const char* next = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        ssize_t written = ::write(fd, next, static_cast<std::size_t>(left));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        next += written;
        left -= written;
    }
    return true;
}

}  // namespace

BOOL GetSaveFileNameA(OPENFILENAMEA* dialog) {
    if (!dialog || !dialog->lpstrFile || dialog->nMaxFile == 0) return FALSE;
    std::string recorded;
    if (test::RecordedSaveDialog(*dialog, &recorded)) return Hand(dialog, QByteArray::fromStdString(recorded)) ? TRUE : FALSE;
    if (!qApp || !qt::IsUiThread()) return FALSE;

    qt::EnsureBackend();
    WindowObject* ownerObject = qt::Live(dialog->hwndOwner);
    WindowObject* ownerDialog = ownerObject ? ownerObject->dialog : nullptr;
    QWidget* parent = ownerDialog && ownerDialog->widget ? ownerDialog->widget->window() : nullptr;
    QFileDialog chooser(parent, dialog->lpstrTitle ? qt::FromCp1252(dialog->lpstrTitle) : QString());
    chooser.setAcceptMode(QFileDialog::AcceptSave);
    chooser.setFileMode(QFileDialog::AnyFile);
    if (!(dialog->Flags & OFN_OVERWRITEPROMPT)) chooser.setOption(QFileDialog::DontConfirmOverwrite);
    QStringList filters = NameFilters(dialog->lpstrFilter);
    if (!filters.isEmpty()) {
        chooser.setNameFilters(filters);
        qsizetype index = dialog->nFilterIndex > 0 ? dialog->nFilterIndex - 1 : 0;
        if (index < filters.size()) chooser.selectNameFilter(filters[index]);
    }
    if (dialog->lpstrDefExt) chooser.setDefaultSuffix(qt::FromCp1252(dialog->lpstrDefExt));
    if (dialog->lpstrFile[0]) chooser.selectFile(qt::FromCp1252(dialog->lpstrFile));
    chooser.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    int result;
    {
        qt::ModalScope scope(ownerDialog);
        result = chooser.exec();
    }
    if (result != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return FALSE;
    lastChosenPath = chooser.selectedFiles().first();
    return Hand(dialog, qt::ToCp1252(lastChosenPath)) ? TRUE : FALSE;
}

BOOL WriteTextFileA(LPCSTR path, const char* text, DWORD length) {
    if (!path || !path[0] || (!text && length)) return Fail(EINVAL);
    QString target = qt::FromCp1252(path);
    if (qt::IsUiThread() && !lastChosenPath.isEmpty() && qt::ToCp1252(lastChosenPath) == path)
        target = lastChosenPath;
    const QByteArray file = QFile::encodeName(target);
    const QByteArray bytes = SystemText(text ? text : "", length);

    // Beside the target, so that the rename stays on its file system.
    QByteArray temporary = QFile::encodeName(QFileInfo(target).absolutePath()) + "/.plaudo-XXXXXX";
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return Fail(errno);
    // The target's permissions where it exists, else the usual ones.
    struct stat existing;
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, ::stat(file.constData(), &existing) == 0 ? (existing.st_mode & 07777) : (0666 & ~mask));

    bool written = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    int error = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && ::rename(temporary.constData(), file.constData()) == 0) return TRUE;
    if (written) error = errno;
    ::unlink(temporary.constData());
    return Fail(error);
}

}  // namespace plat
