// WSAAsyncSelect on the toolkit's event loop: socket notifiers on the UI
// thread post the window message through the posted-message queue, once
// per readiness. A notifier is switched off when it has posted; the socket
// call that uses the readiness up (a recv that returned data, a send that
// would block) switches it on again. A recv that would block switches the
// read notifier on as well, so that a notification which found nothing to
// read cannot leave the socket silent for good. The end of a connect under
// way is the first write readiness after it, with the socket's pending
// error as the result.
#include "platform/qt/backend.h"
#include "platform/qt/sockets_posix.h"
#include "platform/sockets.h"
#include "platform/window.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <functional>
#include <mutex>
#include <unordered_map>

namespace plat {
namespace {

struct Registration {
    HWND window = nullptr;
    UINT message = 0;
    long events = 0;
    QSocketNotifier* reader = nullptr;  // FD_READ
    QSocketNotifier* writer = nullptr;  // FD_WRITE, FD_CONNECT
    bool connecting = false;            // the writer reports the end of a connect
};

// Changed on the UI thread only; looked up from any thread under the lock.
// The notifiers themselves are touched on the UI thread only.
std::mutex registrationsMutex;
std::unordered_map<SOCKET, Registration> registrations;
std::atomic<int> registeredCount{0};

void RunOnUiThread(const std::function<void()>& work) {
    if (qt::IsUiThread())
        work();
    else
        QMetaObject::invokeMethod(QCoreApplication::instance(), work, Qt::BlockingQueuedConnection);
}

bool IsRegistered(SOCKET s) {
    std::lock_guard lock(registrationsMutex);
    return registrations.count(s) != 0;
}

// The WinSock code of the error a connect ended with; 0 when connected.
WORD ConnectResult(SOCKET s) {
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(static_cast<int>(s), SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    return static_cast<WORD>(qt::WsaErrorFromErrno(error));
}

// A notifier fired: switch it off and post the event once. The writer of a
// connect under way posts its end first, then, when connected, FD_WRITE if
// that is asked for too.
void Notify(SOCKET s, long event) {
    HWND window;
    UINT message;
    LPARAM posts[2];
    int count = 0;
    {
        std::lock_guard lock(registrationsMutex);
        auto it = registrations.find(s);
        if (it == registrations.end()) return;
        Registration& entry = it->second;
        QSocketNotifier* notifier = event == FD_READ ? entry.reader : entry.writer;
        if (!notifier) return;
        notifier->setEnabled(false);
        window = entry.window;
        message = entry.message;
        WORD error = 0;
        if (event == FD_WRITE && entry.connecting) {
            entry.connecting = false;
            error = ConnectResult(s);
            if (error == 0) qt::NoteConnected(s);
            posts[count++] = MAKELPARAM(static_cast<WORD>(FD_CONNECT), error);
        }
        if ((entry.events & event) && error == 0) posts[count++] = MAKELPARAM(static_cast<WORD>(event), 0);
    }
    for (int i = 0; i < count; ++i) PostMessageA(window, message, static_cast<WPARAM>(s), posts[i]);
}

enum class Readiness { Read, Write, ConnectEnd };

void Rearm(SOCKET s, Readiness wanted) {
    if (registeredCount.load() == 0) return;
    if (!qt::IsUiThread()) {
        if (IsRegistered(s))
            QMetaObject::invokeMethod(QCoreApplication::instance(), [s, wanted] { Rearm(s, wanted); });
        return;
    }
    std::lock_guard lock(registrationsMutex);
    auto it = registrations.find(s);
    if (it == registrations.end()) return;
    Registration& entry = it->second;
    if (wanted == Readiness::ConnectEnd) {
        if (!(entry.events & FD_CONNECT)) return;
        entry.connecting = true;
    }
    QSocketNotifier* notifier = wanted == Readiness::Read ? entry.reader : entry.writer;
    if (notifier && !notifier->isEnabled()) notifier->setEnabled(true);
}

// UI thread. Drops the registration; with dropPosted also the
// notifications already waiting in the queue.
void Cancel(SOCKET s, bool dropPosted) {
    Registration old;
    {
        std::lock_guard lock(registrationsMutex);
        auto it = registrations.find(s);
        if (it == registrations.end()) return;
        old = it->second;
        registrations.erase(it);
        registeredCount.fetch_sub(1);
    }
    delete old.reader;
    delete old.writer;
    if (dropPosted) qt::RemovePostedMessages(old.window, old.message, static_cast<WPARAM>(s));
}

void ReceivedData(SOCKET s) { Rearm(s, Readiness::Read); }
void SendWouldBlock(SOCKET s) { Rearm(s, Readiness::Write); }
void Connecting(SOCKET s) { Rearm(s, Readiness::ConnectEnd); }
void Closing(SOCKET s) {
    if (registeredCount.load() == 0 || !IsRegistered(s)) return;
    RunOnUiThread([s] { Cancel(s, true); });
}

const qt::AsyncSelectHooks hooks{ReceivedData, SendWouldBlock, Connecting, Closing};

QSocketNotifier* MakeNotifier(SOCKET s, QSocketNotifier::Type type, long event) {
    auto* notifier = new QSocketNotifier(static_cast<qintptr>(s), type);
    QObject::connect(notifier, &QSocketNotifier::activated, [s, event] { Notify(s, event); });
    return notifier;
}

}  // namespace

// FD_READ, FD_WRITE and FD_CONNECT are delivered; other event bits are
// accepted and have no effect. FD_CLOSE among them: the end of the stream
// and a reset make the socket readable, and come as FD_READ.
int WSAAsyncSelect(SOCKET s, HWND hwnd, UINT msg, long lEvent) {
    struct stat info;
    if (s < 0 || s > INT_MAX || ::fstat(static_cast<int>(s), &info) != 0 || !S_ISSOCK(info.st_mode)) {
        WSASetLastError(WSAENOTSOCK);
        return SOCKET_ERROR;
    }
    if (lEvent == 0) {
        if (registeredCount.load() != 0 && IsRegistered(s)) RunOnUiThread([s] { Cancel(s, true); });
        return 0;
    }
    if (!hwnd || !QCoreApplication::instance()) {
        WSASetLastError(WSAEINVAL);
        return SOCKET_ERROR;
    }
    const int fd = static_cast<int>(s);
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (!(flags & O_NONBLOCK) && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)) {
        WSASetLastError(qt::WsaErrorFromErrno(errno));
        return SOCKET_ERROR;
    }
    qt::SetAsyncSelectHooks(&hooks);
    RunOnUiThread([=] {
        // A new registration replaces the old one; what the old one has
        // posted is still delivered, as WinSock does.
        Cancel(s, false);
        Registration entry{hwnd, msg, lEvent};
        if (lEvent & FD_READ) entry.reader = MakeNotifier(s, QSocketNotifier::Read, FD_READ);
        if (lEvent & (FD_WRITE | FD_CONNECT)) {
            entry.writer = MakeNotifier(s, QSocketNotifier::Write, FD_WRITE);
            // Without FD_WRITE the writer waits for a connect to start.
            entry.writer->setEnabled((lEvent & FD_WRITE) != 0);
        }
        std::lock_guard lock(registrationsMutex);
        registrations[s] = entry;
        registeredCount.fetch_add(1);
    });
    return 0;
}

}  // namespace plat
