// The UI thread's message loop on top of the toolkit's event loop: one queue
// of posted messages, keystrokes for the main window queued as WM_KEYDOWN /
// WM_KEYUP (WM_SYSKEYDOWN / WM_SYSKEYUP with Alt) so that the loop can
// translate accelerators and keys of its own before a control sees them,
// the key state of the keystroke last taken, timers, and modal loops that
// keep delivering posted messages.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QTranslator>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "platform/qt/backend.h"
#include "platform/qt/window_internal.h"
#include "platform/testing.h"

namespace plat {
namespace qt {
namespace {

std::mutex queueMutex;
std::deque<MSG> postedMessages;  // guarded by queueMutex
bool quitPosted = false;         // guarded by queueMutex
int quitCode = 0;                // guarded by queueMutex

int modalDepth = 0;  // UI thread

// Keystrokes taken from the toolkit, waiting to be dispatched: the queued
// message's lParam names its entry.
struct HeldKey {
    QPointer<QWidget> target;
    std::unique_ptr<QKeyEvent> event;
};
std::unordered_map<LPARAM, HeldKey> heldKeys;  // UI thread
LPARAM nextKeyId = 1;
const QEvent* redelivering = nullptr;

const QEvent::Type kDrainEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Delivers posted messages while a modal loop runs, where no GetMessageA
// takes them.
class Drainer : public QObject {
public:
    using QObject::QObject;
    ~Drainer() override;
    std::atomic<bool> pending{false};

protected:
    bool event(QEvent* e) override;
};
std::atomic<Drainer*> drainer{nullptr};

Drainer::~Drainer() { drainer = nullptr; }

// The application's thread, noted when the application object is made, so
// that other threads never touch that object (which may be going away).
std::atomic<QThread*> uiThread{nullptr};

void NoteUiThread() { uiThread = QThread::currentThread(); }

QThread* UiThread() {
    if (QThread* thread = uiThread.load()) return thread;
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread() ? QThread::currentThread() : nullptr;
}

void RequestDrain() {
    Drainer* target = drainer.load();
    if (target && !target->pending.exchange(true)) QCoreApplication::postEvent(target, new QEvent(kDrainEvent));
    QThread* thread = UiThread();
    if (QAbstractEventDispatcher* dispatcher = thread ? QAbstractEventDispatcher::instance(thread) : nullptr)
        dispatcher->wakeUp();
}

bool Matches(const MSG& msg, HWND window, UINT filterMin, UINT filterMax) {
    if (window && msg.hwnd != window) {
        WindowObject* object = Live(msg.hwnd);
        if (!object || object->dialog != window) return false;
    }
    if (filterMin == 0 && filterMax == 0) return true;
    return msg.message >= filterMin && msg.message <= filterMax;
}

bool IsKeyMessage(UINT message) {
    return message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN || message == WM_SYSKEYUP;
}

// The keys held down (and the toggle of each) as of the keystroke last
// taken from the queue: what GetKeyState answers.
std::bitset<256> keyDown;     // UI thread
std::bitset<256> keyToggled;  // UI thread

void NoteKeyState(const MSG& msg);

bool TakeQueued(MSG* msg, HWND window, UINT filterMin, UINT filterMax, bool remove, bool quitToo) {
    std::lock_guard<std::mutex> lock(queueMutex);
    for (auto it = postedMessages.begin(); it != postedMessages.end(); ++it) {
        if (!Matches(*it, window, filterMin, filterMax)) continue;
        *msg = *it;
        if (remove) postedMessages.erase(it);
        return true;
    }
    bool quitWanted = (filterMin == 0 && filterMax == 0) || (WM_QUIT >= filterMin && WM_QUIT <= filterMax);
    if (quitToo && quitPosted && quitWanted) {
        *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(quitCode), 0};
        if (remove) quitPosted = false;
        return true;
    }
    return false;
}

bool TakeMessage(MSG* msg, HWND window, UINT filterMin, UINT filterMax, bool remove, bool quitToo) {
    if (!TakeQueued(msg, window, filterMin, filterMax, remove, quitToo)) return false;
    if (remove && IsKeyMessage(msg->message)) NoteKeyState(*msg);
    return true;
}

// As on Windows, the quit message ends the modal loops it meets once the
// messages posted before it have been delivered: the dialogs and boxes open
// on the UI thread close, and the quit goes on to the main loop.
void EndModalLoops() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog && dialog->isVisible() && dialog->windowModality() != Qt::NonModal) dialog->done(0);
    }
}

bool Drainer::event(QEvent* e) {
    if (e->type() != kDrainEvent) return QObject::event(e);
    pending = false;
    MSG msg;
    while (modalDepth > 0 && TakeMessage(&msg, nullptr, 0, 0, true, false)) DispatchMessageA(&msg);
    if (modalDepth > 0 && QuitPosted()) EndModalLoops();
    return true;
}

WPARAM VirtualKeyOf(const QKeyEvent* e) {
    int key = e->key();
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<WPARAM>('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<WPARAM>('0' + (key - Qt::Key_0));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return static_cast<WPARAM>(0x70 + (key - Qt::Key_F1));
    switch (key) {
    case Qt::Key_Backspace: return 0x08;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Escape: return 0x1B;
    case Qt::Key_Space: return 0x20;
    case Qt::Key_PageUp: return 0x21;
    case Qt::Key_PageDown: return 0x22;
    case Qt::Key_End: return 0x23;
    case Qt::Key_Home: return 0x24;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Down: return 0x28;
    case Qt::Key_Insert: return 0x2D;
    case Qt::Key_Delete: return 0x2E;
    default: return 0;
    }
}

// The control character a keystroke produces: Ctrl+A to Ctrl+Z give 1 to
// 26 whatever Shift does; 0 for anything else, and with Alt.
unsigned short ControlCharacterOf(const QKeyEvent* e) {
    Qt::KeyboardModifiers modifiers = e->modifiers();
    if (!(modifiers & Qt::ControlModifier) || (modifiers & Qt::AltModifier)) return 0;
    int key = e->key();
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<unsigned short>(key - Qt::Key_A + 1);
    return 0;
}

// The message a keystroke makes: with Alt held (and not Ctrl), or for Alt
// and F10 themselves, a system key.
UINT KeyMessageOf(const QKeyEvent* e, WPARAM virtualKey) {
    bool press = e->type() == QEvent::KeyPress;
    Qt::KeyboardModifiers modifiers = e->modifiers();
    bool system = ((modifiers & Qt::AltModifier) && !(modifiers & Qt::ControlModifier)) || virtualKey == VK_MENU ||
                  virtualKey == VK_F10;
    if (system) return press ? WM_SYSKEYDOWN : WM_SYSKEYUP;
    return press ? WM_KEYDOWN : WM_KEYUP;
}

// Takes keystrokes aimed at the controls of a modeless dialog (the main
// window) out of the toolkit's delivery and queues them, while no modal
// loop runs.
class KeyCatcher : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease) return false;
        if (e == redelivering || modalDepth > 0 || !watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        WindowObject* window = OwningWindow(widget);
        if (!window || !window->dialog || window->dialog->modal || !window->dialog->widget ||
            widget->window() != window->dialog->widget)
            return false;
        auto* key = static_cast<QKeyEvent*>(e);
        LPARAM id = nextKeyId++;
        heldKeys[id] = HeldKey{widget, std::unique_ptr<QKeyEvent>(key->clone())};
        WPARAM virtualKey = VirtualKeyOf(key);
        PostMessageA(window, KeyMessageOf(key, virtualKey), virtualKey, id);
        e->accept();
        return true;
    }
};

// The style draws the focus frame of buttons and check boxes only in a
// window that the keyboard has been used in, as Windows shows its focus
// cues: the main window's keys go through the queue, not through the
// toolkit's own focus keys, so the loop marks its window on each keystroke.
void ShowFocusMarks(QWidget* target) {
    QWidget* window = target ? target->window() : nullptr;
    if (!window || window->testAttribute(Qt::WA_KeyboardFocusChange)) return;
    window->setAttribute(Qt::WA_KeyboardFocusChange);
    if (QWidget* focus = window->focusWidget()) focus->update();
}

void NoteKeyState(const MSG& msg) {
    auto held = heldKeys.find(msg.lParam);
    if (held == heldKeys.end() || !held->second.event) return;
    const QKeyEvent* e = held->second.event.get();
    bool press = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
    ShowFocusMarks(held->second.target);
    Qt::KeyboardModifiers modifiers = e->modifiers();
    // Backtab is Shift+Tab, whatever the modifiers say.
    keyDown[VK_SHIFT] = (modifiers & Qt::ShiftModifier) || e->key() == Qt::Key_Backtab;
    keyDown[VK_CONTROL] = static_cast<bool>(modifiers & Qt::ControlModifier);
    keyDown[VK_MENU] = static_cast<bool>(modifiers & Qt::AltModifier);
    std::size_t key = msg.wParam & 0xFF;
    if (key == 0) return;
    if (press && !keyDown[key] && !e->isAutoRepeat()) keyToggled.flip(key);
    keyDown[key] = press;
}

// Opens the first menu that can be chosen on the window's menu bar.
void OpenMenuBar(QWidget* window) {
    auto* frame = qobject_cast<QMainWindow*>(window);
    QMenuBar* bar = frame ? frame->menuBar() : nullptr;
    if (!bar || !bar->isVisible()) return;
    for (QAction* action : bar->actions())
        if (action->isEnabled() && action->isVisible() && !action->isSeparator()) {
            bar->setActiveAction(action);
            return;
        }
}

void DeliverHeldKey(HeldKey held) {
    QWidget* target = held.target;
    if (!target) return;
    QKeyEvent* e = held.event.get();
    // The main window has no dialog keyboard handling: Tab does not move
    // the focus; only an editable multi-line box takes it, as a character.
    bool isTab = (e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab) &&
                 !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (isTab) {
        auto* box = qobject_cast<QPlainTextEdit*>(target);
        if (!box || box->isReadOnly() || e->key() == Qt::Key_Backtab) return;
    }
    // F10 is the menu key: it opens the first menu of the window's bar, as
    // the desktop's other programs do.
    if (e->key() == Qt::Key_F10 && e->type() == QEvent::KeyPress &&
        !(e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) {
        OpenMenuBar(target->window());
        return;
    }
    // Alt with a key belongs to the menu bar, which has had its say: the
    // control types nothing for it.
    if ((e->modifiers() & Qt::AltModifier) && !(e->modifiers() & Qt::ControlModifier)) return;
    const QEvent* outer = redelivering;
    redelivering = e;
    QCoreApplication::sendEvent(target, e);
    redelivering = outer;
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(NoteUiThread)

void EnsureBackend() {
    static bool ready = false;
    if (ready || !qApp || !IsUiThread()) return;
    ready = true;
    // Closing a box or a dialog must never end a loop of the program.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // The toolkit's own texts (the edit boxes' menus, the file dialog) in
    // the program's language, from the system's translations of the toolkit.
    auto* translator = new QTranslator(qApp);
    if (translator->load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
    qApp->installEventFilter(new KeyCatcher(qApp));
    drainer = new Drainer(qApp);
}

bool IsUiThread() {
    QThread* thread = UiThread();
    return thread && QThread::currentThread() == thread;
}

void RemovePostedMessages(HWND window, UINT message, WPARAM wParam) {
    std::lock_guard<std::mutex> lock(queueMutex);
    std::erase_if(postedMessages,
                  [&](const MSG& m) { return m.hwnd == window && m.message == message && m.wParam == wParam; });
}

ModalScope::ModalScope(WindowObject* ownerWindow) : owner(ownerWindow) {
    ++modalDepth;
    if (owner) ++owner->blockedByModal;
    RequestDrain();
}

ModalScope::~ModalScope() {
    --modalDepth;
    if (owner && Live(owner)) --owner->blockedByModal;
}

bool InModalLoop() { return modalDepth > 0; }

bool QuitPosted() {
    std::lock_guard<std::mutex> lock(queueMutex);
    return quitPosted;
}

}  // namespace qt

using namespace qt;

BOOL GetMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax) {
    EnsureBackend();
    for (;;) {
        if (TakeMessage(msg, window, filterMin, filterMax, true, true)) return msg->message == WM_QUIT ? FALSE : TRUE;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
    EnsureBackend();
    bool remove = removeFlags & PM_REMOVE;
    if (TakeMessage(msg, window, filterMin, filterMax, remove, true)) return TRUE;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return TakeMessage(msg, window, filterMin, filterMax, remove, true) ? TRUE : FALSE;
}

SHORT GetKeyState(int virtualKey) {
    if (virtualKey < 0 || virtualKey > 0xFF) return 0;
    auto key = static_cast<std::size_t>(virtualKey);
    return static_cast<SHORT>((keyDown[key] ? 0x8000 : 0) | (keyToggled[key] ? 1 : 0));
}

int TranslateAcceleratorA(HWND window, HACCEL table, MSG* msg) {
    if (!msg || !table || !table->table || msg->message != WM_KEYDOWN || !Live(window)) return 0;
    auto held = heldKeys.find(msg->lParam);
    if (held == heldKeys.end() || !held->second.event) return 0;
    unsigned short character = ControlCharacterOf(held->second.event.get());
    if (!character) return 0;
    const AcceleratorTableTemplate& entries = *table->table;
    for (int i = 0; i < entries.entryCount; ++i) {
        if (entries.entries[i].key != character) continue;
        // The keystroke is used up: the control never sees it.
        heldKeys.erase(held);
        SendMessageA(window, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(entries.entries[i].command), 1), 0);
        return 1;
    }
    return 0;
}

BOOL TranslateMessage(const MSG*) {
    // A keystroke reaches its control with its text already attached.
    return FALSE;
}

LRESULT DispatchMessageA(const MSG* msg) {
    if (!msg) return 0;
    if (IsKeyMessage(msg->message)) {
        auto held = heldKeys.find(msg->lParam);
        if (held != heldKeys.end()) {
            HeldKey key = std::move(held->second);
            heldKeys.erase(held);
            DeliverHeldKey(std::move(key));
            return 0;
        }
    }
    if (!Live(msg->hwnd)) return 0;
    return SendMessageA(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void PostQuitMessage(int exitCode) {
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        quitPosted = true;
        quitCode = exitCode;
    }
    RequestDrain();
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (IsUiThread()) EnsureBackend();
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        postedMessages.push_back(MSG{window, message, wParam, lParam});
    }
    RequestDrain();
    return TRUE;
}

namespace {

// Timers by window and id; each posts its WM_TIMER unless one is still
// waiting in the queue. They go with the application object.
std::map<std::pair<HWND, UINT_PTR>, QPointer<QTimer>> timers;  // UI thread

bool TimerMessageWaiting(HWND window, UINT_PTR id) {
    std::lock_guard<std::mutex> lock(queueMutex);
    for (const MSG& m : postedMessages)
        if (m.hwnd == window && m.message == WM_TIMER && m.wParam == id) return true;
    return false;
}

}  // namespace

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    if (!Live(window) || proc || !IsUiThread()) return 0;
    EnsureBackend();
    QPointer<QTimer>& timer = timers[{window, id}];
    if (!timer) {
        timer = new QTimer(qApp);
        timer->setTimerType(Qt::PreciseTimer);  // a coarse timer may run out 5 % early
        QObject::connect(timer, &QTimer::timeout, [window, id] {
            if (!TimerMessageWaiting(window, id)) PostMessageA(window, WM_TIMER, id, 0);
        });
    }
    timer->start(static_cast<int>(std::min<UINT>(elapse, 0x7FFFFFFF)));
    return id ? id : 1;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
    auto found = timers.find({window, id});
    if (found == timers.end()) return FALSE;
    delete found->second.data();
    timers.erase(found);
    return TRUE;
}

namespace test {

void RunLater(int ms, std::function<void()> action) {
    if (!qApp || !action) return;
    QTimer::singleShot(ms, qApp, std::move(action));
}

bool PumpMessages(int ms, const std::function<bool()>& done, HACCEL accelerators, HWND acceleratorWindow,
                  int* quitCodeOut) {
    EnsureBackend();
    QElapsedTimer clock;
    clock.start();
    // Wakes the wait now and then to look at done() and the clock.
    QTimer tick;
    tick.start(5);
    for (;;) {
        MSG msg;
        while (TakeMessage(&msg, nullptr, 0, 0, true, true)) {
            if (msg.message == WM_QUIT) {
                if (quitCodeOut) *quitCodeOut = static_cast<int>(msg.wParam);
                return done ? done() : false;
            }
            if (accelerators && TranslateAcceleratorA(acceleratorWindow, accelerators, &msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (done && done()) return true;
        if (clock.elapsed() >= ms) return done ? done() : false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

}  // namespace test
}  // namespace plat
