// Message boxes: modal, plain text, one OK button; shown by the UI thread
// for whichever thread asks, the asking thread waiting until it is closed.
#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/qt/backend.h"
#include "platform/qt/window_internal.h"
#include "platform/testing.h"

namespace plat {
namespace {

// Shows a message box on the UI thread and hands its result to the caller. A recorder, when set,
// answers in place of the box on whichever thread called. Otherwise the UI thread runs the box
// directly, while another thread queues a request and sleeps until it is finished, either with the
// box's result or with 0 when it is dropped.
std::mutex recorderMutex;
std::function<int(const test::MessageBoxCall&)> recorder;  // guarded by recorderMutex

QMessageBox::Icon IconOf(UINT style) {
    switch (style & MB_ICONMASK) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case 0x20: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

int ShowOnUiThread(HWND owner, const QString& text, const QString& caption, UINT style) {
    qt::EnsureBackend();
    WindowObject* ownerObject = qt::Live(owner);
    WindowObject* ownerDialog = ownerObject ? ownerObject->dialog : nullptr;
    // The box belongs to the top-level window of the owner's dialog; without one it has no parent
    // and blocks the whole application instead.
    QWidget* parent = ownerDialog && ownerDialog->widget ? ownerDialog->widget->window() : nullptr;
    QMessageBox box(IconOf(style), caption, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    // Has to stay alive until exec returns, as it covers the time the box is open.
    qt::ModalScope scope(ownerDialog);
    box.exec();
    return IDOK;
}

// A box asked for by another thread. The asking thread waits for done; if
// the request is dropped unshown (the UI thread's loop is gone), it is
// finished with 0 so that nobody waits for ever.
struct BoxRequest {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    int result = 0;

    // The first call wins: after a box was shown, FinishOnDrop still calls this with 0, which must
    // not replace the result.
    void Finish(int value) {
        std::lock_guard<std::mutex> lock(mutex);
        if (done) return;
        done = true;
        result = value;
        finished.notify_all();
    }
};

// Held through a shared_ptr, so the destructor runs once, when the last copy of the queued call is
// gone, whether it ran or not.
struct FinishOnDrop {
    std::shared_ptr<BoxRequest> request;
    ~FinishOnDrop() {
        if (request) request->Finish(0);
    }
};

}  // namespace

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT style) {
    std::function<int(const test::MessageBoxCall&)> record;
    {
        std::lock_guard<std::mutex> lock(recorderMutex);
        // Copied so that the recorder runs without the lock and may itself call MessageBoxA or
        // SetMessageBoxRecorder.
        record = recorder;
    }
    if (record)
        return record(test::MessageBoxCall{owner, text ? text : "", caption ? caption : "", style, qt::IsUiThread()});

    QString shownText = qt::FromCp1252(text ? text : "");
    QString shownCaption = qt::FromCp1252(caption ? caption : "");
    if (!QCoreApplication::instance()) return 0;
    // Queuing from the UI thread would make it wait for a call that only it can run.
    if (qt::IsUiThread()) return ShowOnUiThread(owner, shownText, shownCaption, style);

    auto request = std::make_shared<BoxRequest>();
    auto guard = std::make_shared<FinishOnDrop>();
    guard->request = request;
    bool queued = QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard, owner, shownText, shownCaption, style] {
            guard->request->Finish(ShowOnUiThread(owner, shownText, shownCaption, style));
        },
        Qt::QueuedConnection);
    // The queued call must hold the only reference left. If this thread kept one while waiting,
    // dropping the call would not finish the request.
    guard.reset();
    if (!queued) return 0;
    std::unique_lock<std::mutex> lock(request->mutex);
    // Testing done also covers a box that was closed before this wait began.
    request->finished.wait(lock, [&] { return request->done; });
    return request->result;
}

BOOL MessageBeep(UINT) {
    if (!qApp || !qt::IsUiThread()) return FALSE;
    QApplication::beep();
    return TRUE;
}

namespace test {

// An empty function brings the real boxes back.
void SetMessageBoxRecorder(std::function<int(const MessageBoxCall&)> newRecorder) {
    std::lock_guard<std::mutex> lock(recorderMutex);
    recorder = std::move(newRecorder);
}

}  // namespace test
}  // namespace plat
