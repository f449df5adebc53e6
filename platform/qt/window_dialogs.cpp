// Dialogs built from the templates: the main window (modeless, a top-level
// window with a menu bar) and modal dialogs; handles, geometry, focus and
// the messages a dialog answers itself.
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "platform/qt/backend.h"
#include "platform/qt/window_internal.h"
#include "platform/testing.h"

namespace plat {
namespace qt {
namespace {

// How long a window restored without activation refuses the focus, so that
// a window manager that focuses restored windows lets it be.
constexpr int kRestoreWithoutFocusMs = 500;

// The wParam values that go out with WM_SIZE; MainFrame and ClientArea below both send them.
constexpr WPARAM kSizeRestored = 0;
constexpr WPARAM kSizeMinimized = 1;
constexpr WPARAM kSizeMaximized = 2;

// Owns the window objects in the order they were made. Nothing is erased, so a handle keeps
// pointing at valid memory after its widget is gone, and its address is not given to another
// window.
std::vector<std::unique_ptr<WindowObject>> allWindows;
// The handles that Live accepts, looked up by address alone, so that a handle can be tested before
// it is dereferenced.
std::unordered_set<const WindowObject*> knownWindows;
// Leads from a widget back to its window object. An entry goes when the widget is destroyed, while
// the object itself stays in allWindows.
std::unordered_map<const void*, WindowObject*> windowOfWidget;
// Set through test::SetMoveWindowObserver; MoveWindow calls it before it changes the geometry.
std::function<void(HWND, int, int, int, int)> moveObserver;

// What the window frame adds to the inner size, and nothing for a child widget. A window that has
// not been shown may not know its frame yet, which is why MainFrame compares this value again on
// later events.
QSize FrameExtra(QWidget* window) {
    if (!window->isWindow()) return {0, 0};
    return window->frameGeometry().size() - window->geometry().size();
}

// Asks the dialog procedure for the smallest outer size (the WM_SIZING rule
// applied to an empty rectangle) and makes it the window's minimum.
void UpdateMinimumSize(WindowObject* dialog) {
    QWidget* window = dialog->widget;
    // No procedure is attached while the controls are being built, so there is nobody to ask yet.
    if (!dialog->proc || !window) return;
    RECT rect{0, 0, 0, 0};
    // The answer is read from the rectangle, not from the return value. If the procedure widens it
    // to 400 by 300 and the frame adds 8 by 30, the minimum inner size becomes 392 by 270. An
    // untouched rectangle gives 0 by 0, which means no minimum.
    dialog->proc(dialog, WM_SIZING, WMSZ_BOTTOMRIGHT, reinterpret_cast<LPARAM>(&rect));
    QSize extra = FrameExtra(window);
    int width = std::max(0, static_cast<int>(rect.right - rect.left) - extra.width());
    int height = std::max(0, static_cast<int>(rect.bottom - rect.top) - extra.height());
    window->setMinimumSize(width, height);
}

// The main window's frame: its close box asks the procedure (WM_CLOSE) and
// never closes the window itself.
class MainFrame : public QMainWindow {
public:
    // Null until CreateDialogParamA has made the window object; the handlers below must cope with
    // events that arrive before that.
    WindowObject* dialog = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override {
        // Ignoring the event keeps the window open whatever the procedure answers. To go away, the
        // procedure has to act itself, for example through EndDialog, which hides the window.
        e->ignore();
        // A disabled window cannot be closed by the user; a held one can.
        if (dialog && Live(dialog) && !dialog->inputDisabled) SendMessageA(dialog, WM_CLOSE, 0, 0);
    }
    bool event(QEvent* e) override {
        // The base class goes first, so that the geometry read below is already the new one.
        bool handled = QMainWindow::event(e);
        switch (e->type()) {
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize:
            if (dialog && FrameExtra(this) != knownExtra_) {
                // Stored before the minimum is updated: setting a minimum can resize the window
                // and bring a nested Resize event here, which must find the frame unchanged and
                // not ask the procedure again.
                knownExtra_ = FrameExtra(this);
                UpdateMinimumSize(dialog);
            }
            if (dialog) NoteNormalPlace(dialog);
            break;
        default:
            break;
        }
        return handled;
    }
    void changeEvent(QEvent* e) override {
        QMainWindow::changeEvent(e);
        // The client is assigned only after the menu bar is built; until then there is no size to
        // report.
        if (e->type() != QEvent::WindowStateChange || !dialog || !dialog->client) return;
        auto* change = static_cast<QWindowStateChangeEvent*>(e);
        // The old state is needed to tell a real change to or from the icon from other state
        // changes, such as maximising.
        bool wasMinimized = change->oldState() & Qt::WindowMinimized;
        // A minimised window reports an empty client area, and its restore
        // reports the size again.
        if (isMinimized() && !wasMinimized) {
            SendMessageA(dialog, WM_SIZE, kSizeMinimized, 0);
        } else if (!isMinimized() && wasMinimized) {
            // The client's size is reported, without the menu bar. Width goes into the low word
            // and height into the high one, so 640 by 480 arrives as MAKELPARAM(640, 480).
            QSize size = dialog->client->size();
            SendMessageA(dialog, WM_SIZE, isMaximized() ? kSizeMaximized : kSizeRestored,
                         MAKELPARAM(static_cast<WORD>(size.width()), static_cast<WORD>(size.height())));
        }
    }

private:
    // The frame size for which the minimum was last computed.
    QSize knownExtra_{0, 0};
};

// The area below the menu bar that holds the controls at absolute places.
class ClientArea : public QWidget {
public:
    explicit ClientArea(QWidget* parent) : QWidget(parent) {}
    WindowObject* dialog = nullptr;

protected:
    // Reports a new client size to the procedure. While the dialog is being built it has no
    // procedure, so SendMessageA falls through to the default answer and nothing happens.
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        if (!dialog || !Live(dialog)) return;
        QWidget* window = dialog->widget;
        // The state is the top-level window's, not this widget's. Minimised is tested first
        // because Qt can have the minimised and maximised states set together.
        WPARAM kind = window->isMinimized() ? kSizeMinimized : window->isMaximized() ? kSizeMaximized : kSizeRestored;
        SendMessageA(dialog, WM_SIZE, kind,
                     MAKELPARAM(static_cast<WORD>(e->size().width()), static_cast<WORD>(e->size().height())));
    }
};

// A modal dialog: Esc and the close box send IDCANCEL to the procedure; only
// EndDialog ends it.
class ModalDialog : public QDialog {
public:
    explicit ModalDialog(QWidget* parent) : QDialog(parent) {}
    WindowObject* dialog = nullptr;

    // QDialog calls this for Esc and for the close box. The base version is not called, so the
    // dialog stays open unless the procedure answers IDCANCEL with EndDialog.
    void reject() override {
        if (dialog && Live(dialog))
            SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(IDCANCEL), BN_CLICKED), 0);
    }
};

// Turns the flat list of items into a bar with one level of menus. A popup item opens a menu, the
// items after it go into that menu, and the one flagged MF_END is its last. With File (popup),
// Open, Exit (MF_END), Help (popup), both Open and Exit land under File, and Help starts a new
// menu.
QMenuBar* BuildMenuBar(WindowObject* dialog, const MenuTemplate& menu, QWidget* parent) {
    auto* bar = new QMenuBar(parent);
    QMenu* popup = nullptr;
    for (int i = 0; i < menu.itemCount; ++i) {
        const MenuItemTemplate& item = menu.items[i];
        QString text = FromCp1252(item.text ? item.text : "");
        if (item.flags & MF_POPUP) {
            popup = bar->addMenu(text);
            popup->menuAction()->setEnabled(!(item.flags & MF_GRAYED));
            ExposeMenuItem(popup->menuAction(), bar);
            // Skips the MF_END test at the bottom of the loop: on a popup heading that flag must
            // not close the menu that was just opened, or its items would land on the bar.
            continue;
        }
        QAction* action = nullptr;
        // A separator outside a menu is dropped. It still reaches the MF_END test below, so it may
        // be the last item of a menu.
        if (item.flags & MF_SEPARATOR) {
            if (popup) popup->addSeparator();
        } else {
            action = popup ? popup->addAction(text) : bar->addAction(text);
            action->setEnabled(!(item.flags & MF_GRAYED));
            ExposeMenuItem(action, popup ? static_cast<QWidget*>(popup) : bar);
            int id = item.id;
            action->setData(id);
            // The bar is the connection's context, so the connection ends with it. The dialog is
            // captured as a bare pointer and therefore checked with Live when the action fires. A
            // high word of 0 is what marks a WM_COMMAND as coming from a menu.
            QObject::connect(action, &QAction::triggered, bar, [dialog, id] {
                if (Live(dialog)) SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0);
            });
        }
        if ((item.flags & MF_END) && popup) popup = nullptr;
    }
    return bar;
}

// Decides what InputBlocker swallows. Mouse moves, focus, paint and close events are not in the
// list and still reach a blocked window; MainFrame::closeEvent makes its own decision about
// closing.
bool IsInputEvent(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
        return true;
    default:
        return false;
    }
}

// Keeps the user's input from the widgets of a top-level window that
// EnableWindow has disabled or HoldUserInput holds. The window is not disabled in the toolkit's
// sense: it keeps its look, its focus and its controls' own states, and
// boxes it owns stay usable.
class InputBlocker : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        // The filter sits on the application and so sees events for other objects too, including
        // ones that are not widgets. The type test must come before the cast below.
        if (!IsInputEvent(e->type()) || !watched->isWidgetType()) return false;
        // The lookup uses the top-level window of the widget. A dialog owned by a blocked window
        // is a top-level window of its own, so its input is judged by its own flags.
        auto found = windowOfWidget.find(static_cast<QWidget*>(watched)->window());
        if (found == windowOfWidget.end() || !(found->second->inputDisabled || found->second->inputHeld)) return false;
        // Taken: no shortcut acts on the key either.
        if (e->type() == QEvent::ShortcutOverride) e->accept();
        // Returning true ends the delivery here, so the widget does not see the event.
        return true;
    }
};

// Installs the one application-wide filter the first time a window is disabled or held. It is not
// taken out again: with both flags of a window clear, eventFilter lets its input through.
void InstallInputBlocker() {
    static InputBlocker* blocker = nullptr;
    if (blocker || !qApp) return;
    blocker = new InputBlocker(qApp);
    qApp->installEventFilter(blocker);
}

// The control offered for the first focus, searched in the order of dialog->controls. It is called
// before the dialog is shown, so the test is isHidden, meaning explicitly hidden; isVisible would
// still be false for every control. isEnabledTo likewise leaves out the state of anything above
// the dialog.
WindowObject* FirstTabStop(WindowObject* dialog) {
    for (WindowObject* control : dialog->controls)
        if ((control->style & WS_TABSTOP) && control->widget && control->widget->isEnabledTo(dialog->widget) &&
            !control->widget->isHidden())
            return control;
    return nullptr;
}

void CentreOnScreen(QWidget* window) {
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    // The available area leaves out space the desktop reserves, such as a task bar. An 800 by 600
    // window in an area of 1920 by 1040 starting at 0, 0 goes to 560, 220.
    QRect area = screen->availableGeometry();
    QSize size = window->frameGeometry().size();
    window->move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
}

// Builds the controls; the procedure is attached afterwards, so building
// sends it nothing.
void BuildControls(WindowObject* dialog, const DialogTemplate& tmpl, const DialogUnits& units) {
    for (int i = 0; i < tmpl.controlCount; ++i) CreateControl(dialog, tmpl.controls[i], units);
    // The tab order and label letters below are set up for modal dialogs only. This reads
    // dialog->modal, so the flag has to be set before the controls are built.
    if (!dialog->modal) return;
    // Tab moves through the tab stops in template order.
    QWidget* previous = nullptr;
    for (WindowObject* control : dialog->controls) {
        if (!(control->style & WS_TABSTOP)) continue;
        // setTabOrder links just two widgets, so the chain is made pair by pair, skipping controls
        // that are not tab stops.
        if (previous) QWidget::setTabOrder(previous, control->widget);
        previous = control->widget;
    }
    // A label's underlined letter takes the focus to the control after it.
    for (std::size_t i = 0; i + 1 < dialog->controls.size(); ++i) {
        // The loop stops one short of the end because the last control has none after it. With
        // SS_NOPREFIX an ampersand is ordinary text and marks no letter.
        auto* label = qobject_cast<QLabel*>(dialog->controls[i]->widget.data());
        if (label && dialog->controls[i]->kind == WindowKind::StaticText && !(dialog->controls[i]->style & SS_NOPREFIX) &&
            label->text().contains(u'&'))
            label->setBuddy(dialog->controls[i + 1]->widget);
    }
}

// The system's request to close came before any main window existed.
bool closeForTheSystemPending = false;

// True for the modeless dialogs of CreateDialogParamA, visible or not, as long as their widget
// exists.
bool IsMainWindow(const WindowObject& object) {
    return object.kind == WindowKind::Dialog && !object.modal && object.widget && object.widget->isWindow();
}

}  // namespace

// Asks the main windows to close when the system wants the program to end. The message is posted,
// not sent, so the procedures can refuse or do their work later, outside this loop over
// allWindows.
void CloseForTheSystem() {
    if (QuitPosted()) return;
    bool any = false;
    for (const auto& object : allWindows) {
        if (!IsMainWindow(*object) || !Live(object.get())) continue;
        PostMessageA(object.get(), WM_CLOSE, 0, 0);
        any = true;
    }
    // No main window is there to ask, so the request is kept; CreateDialogParamA repeats it once
    // it has built one.
    if (!any) closeForTheSystemPending = true;
}

// The check the handle functions start with. The address is looked up before anything is read
// through it, so an unknown pointer is turned away without being touched. A known object whose
// widget is gone counts as dead as well. Code that runs a procedure or an observer must call this
// again afterwards, since either may have destroyed the window.
WindowObject* Live(HWND window) {
    if (!window || !knownWindows.count(window)) return nullptr;
    return window->widget ? window : nullptr;
}

WindowObject* NewWindowObject(WindowKind kind, QWidget* widget) {
    allWindows.push_back(std::make_unique<WindowObject>());
    WindowObject* object = allWindows.back().get();
    object->kind = kind;
    object->widget = widget;
    // A dialog is its own dialog, so code that starts from some handle can use this field without
    // asking for the kind. A control has none at this point.
    object->dialog = kind == WindowKind::Dialog ? object : nullptr;
    knownWindows.insert(object);
    windowOfWidget[widget] = object;
    // Without this, a later widget at the same address could be taken for the old window. Only the
    // address is used here, as the widget is already being destroyed.
    QObject::connect(widget, &QObject::destroyed, [widget](QObject*) { windowOfWidget.erase(widget); });
    return object;
}

// Climbs from a widget to the nearest one that has a window object, so that the inner parts of a
// compound control count as the control. The map is asked before isWindow, or a registered
// top-level window would be missed.
WindowObject* OwningWindow(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        auto found = windowOfWidget.find(w);
        if (found != windowOfWidget.end()) return found->second;
        // A menu bar or an unregistered top-level window, such as an open menu, belongs to no
        // handle; the climb must not go on to the window behind it.
        if (qobject_cast<QMenuBar*>(w) || w->isWindow()) return nullptr;
    }
    return nullptr;
}

// A template without a font name or with a size of zero or less falls back to Tahoma at 8 points.
QFont DialogFont(const DialogTemplate& tmpl) {
    QFont font(QString::fromLatin1(tmpl.fontName ? tmpl.fontName : "Tahoma"));
    font.setPointSize(tmpl.fontPointSize > 0 ? tmpl.fontPointSize : 8);
    return font;
}

// The window object of a dialog built from a template: its font, caption
// and styles; the dialog units of its font for placing the controls.
WindowObject* NewDialogObject(QWidget* window, int templateId, const DialogTemplate& tmpl, DialogUnits* units) {
    const QFont font = DialogFont(tmpl);
    window->setFont(font);
    window->setWindowTitle(FromCp1252(tmpl.caption ? tmpl.caption : ""));
    *units = DialogUnitsOf(font);
    WindowObject* dialog = NewWindowObject(WindowKind::Dialog, window);
    dialog->id = templateId;
    dialog->style = tmpl.style;
    dialog->exStyle = tmpl.exStyle;
    return dialog;
}

DialogUnits DialogUnitsOf(const QFont& font) {
    QFontMetrics metrics(font);
    // The average width of the Latin letters, rounded.
    int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // There are 52 letters, so dividing by 26 gives twice the average, and adding 1 before halving
    // rounds it. A total of 338 gives 13, then 14 / 2 = 7, for an average of 6.5.
    DialogUnits units{(letters / 26 + 1) / 2, metrics.height()};
    // Both units are kept at 1 or more, even for a font that reports no size.
    if (units.baseWidth <= 0) units.baseWidth = 1;
    if (units.baseHeight <= 0) units.baseHeight = 1;
    return units;
}

QWidget* WidgetOf(HWND window) {
    WindowObject* object = Live(window);
    return object ? object->widget.data() : nullptr;
}

HWND HandleOf(QWidget* widget) { return OwningWindow(widget); }

}  // namespace qt

using namespace qt;

namespace {

// The answers for messages the dialog procedure did not take. SendMessageA calls it only after
// checking that the window is still alive, so the widget can be used directly.
LRESULT DefaultDialogMessage(WindowObject* dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    QWidget* window = dialog->widget;
    switch (message) {
    case WM_SETICON: {
        HICON& slot = wParam == ICON_SMALL ? dialog->smallIcon : dialog->bigIcon;
        HICON previous = slot;
        slot = reinterpret_cast<HICON>(lParam);
        // The window shows one icon, the small one if set, otherwise the big one. Clearing the
        // small icon with a null lParam therefore brings the big one back.
        HICON shown = dialog->smallIcon ? dialog->smallIcon : dialog->bigIcon;
        window->setWindowIcon(shown ? shown->icon : QIcon());
        return reinterpret_cast<LRESULT>(previous);
    }
    case WM_SETTEXT:
        SetControlText(dialog, reinterpret_cast<const char*>(lParam));
        return TRUE;
    case WM_GETTEXTLENGTH:
        // Counts bytes in code page 1252, without a terminating null, since that is the form in
        // which callers receive text.
        return ToCp1252(window->windowTitle()).size();
    default:
        // WM_CLOSE ends here too, so a window whose procedure ignores it stays open.
        return 0;
    }
}

}  // namespace

// Builds the main window in a fixed order: window object, menu bar, client area, controls, size
// and place, and only then the procedure and WM_INITDIALOG. Returns null for an unknown template,
// a missing procedure, a missing application object, or a window that did not survive its
// initialisation.
HWND CreateDialogParamA(HINSTANCE, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM param) {
    EnsureBackend();
    const int templateId = ResourceNumber(templateName);
    const DialogTemplate* tmpl = FindDialogTemplate(templateId);
    if (!tmpl || !proc || !qApp) return nullptr;

    QWidget* ownerWidget = WidgetOf(owner);
    auto* frame = new MainFrame();
    // Qt::Window keeps the frame a top-level window although it has a parent. The parent also owns
    // it and deletes it along with itself.
    if (ownerWidget) frame->setParent(ownerWidget->window(), Qt::Window);
    DialogUnits units;
    WindowObject* dialog = NewDialogObject(frame, templateId, *tmpl, &units);
    dialog->owner = Live(owner);
    frame->dialog = dialog;

    const MenuTemplate* menu = tmpl->menuId ? FindMenuTemplate(tmpl->menuId) : nullptr;
    if (menu) frame->setMenuBar(BuildMenuBar(dialog, *menu, frame));
    auto* client = new ClientArea(frame);
    client->dialog = dialog;
    frame->setCentralWidget(client);
    // From here on GetClientRect measures this area and not the whole frame.
    dialog->client = client;
    BuildControls(dialog, *tmpl, units);

    // The template's size is meant for the client area, but in a QMainWindow the menu bar takes
    // its height from the same space. For a client of 300 pixels and a bar of 22, the frame is
    // made 322 high.
    int menuHeight = menu ? frame->menuBar()->sizeHint().height() : 0;
    frame->resize(units.X(tmpl->cx), units.Y(tmpl->cy) + menuHeight);
    if (tmpl->style & DS_CENTER)
        CentreOnScreen(frame);
    else
        frame->move(units.X(tmpl->x), units.Y(tmpl->y));

    // Attached only when the window is complete, so WM_INITDIALOG is the first message the
    // procedure gets.
    dialog->proc = proc;
    WindowObject* focus = FirstTabStop(dialog);
    // A nonzero answer asks for the focus to be set to the proposed control; zero means the
    // procedure has dealt with the focus itself. The control is checked again because the
    // procedure may have destroyed it.
    if (proc(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), param) && focus && Live(focus))
        focus->widget->setFocus(Qt::OtherFocusReason);
    if (!Live(dialog)) return nullptr;
    // Asked after WM_INITDIALOG, when the procedure has had the chance to set up what its answer
    // depends on.
    UpdateMinimumSize(dialog);
    // If the procedure called EndDialog during WM_INITDIALOG, the window stays hidden, but its
    // handle is still returned.
    if ((tmpl->style & WS_VISIBLE) && !dialog->ended) frame->show();
    if (closeForTheSystemPending) {
        // Cleared first, because CloseForTheSystem may set the flag again.
        closeForTheSystemPending = false;
        CloseForTheSystem();
    }
    return dialog;
}

// Runs a modal dialog and returns only when it is over, with the result given to EndDialog.
// Failure to start gives -1, unlike the null of CreateDialogParamA.
INT_PTR DialogBoxParamA(HINSTANCE, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM param) {
    EnsureBackend();
    const int templateId = ResourceNumber(templateName);
    const DialogTemplate* tmpl = FindDialogTemplate(templateId);
    if (!tmpl || !proc || !qApp) return -1;

    WindowObject* ownerObject = Live(owner);
    // The owner may be given as a control; its dialog is then the real owner.
    WindowObject* ownerDialog = ownerObject ? ownerObject->dialog : nullptr;
    QWidget* ownerWindow = ownerDialog && ownerDialog->widget ? ownerDialog->widget->window() : nullptr;

    auto* box = new ModalDialog(ownerWindow);
    // A modal frame: caption and close box only.
    box->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                        Qt::WindowCloseButtonHint);
    DialogUnits units;
    WindowObject* dialog = NewDialogObject(box, templateId, *tmpl, &units);
    // Must come before BuildControls, which sets up tab order and label letters only for modal
    // dialogs.
    dialog->modal = true;
    dialog->owner = ownerDialog;
    // There is no menu bar here, so the box itself is the client area.
    dialog->client = box;
    box->dialog = dialog;
    BuildControls(dialog, *tmpl, units);
    box->setFixedSize(units.X(tmpl->cx), units.Y(tmpl->cy));
    // Without DS_CENTER the template's place counts from the top left corner of the owner's inner
    // area. With no owner either, no place is set here.
    if (tmpl->style & DS_CENTER)
        CentreOnScreen(box);
    else if (ownerWindow)
        box->move(ownerWindow->geometry().topLeft() + QPoint(units.X(tmpl->x), units.Y(tmpl->y)));

    dialog->proc = proc;
    WindowObject* focus = FirstTabStop(dialog);
    if (proc(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), param) && focus && Live(focus))
        focus->widget->setFocus(Qt::OtherFocusReason);

    // If WM_INITDIALOG already called EndDialog, the loop must not start: the end it would wait
    // for has already come.
    if (Live(dialog) && !dialog->ended) {
        // With an owner only that window and its parents are blocked, without one the whole
        // application. The modality has to be set before exec shows the box.
        box->setWindowModality(ownerWindow ? Qt::WindowModal : Qt::ApplicationModal);
        ModalScope scope(ownerDialog);
        box->exec();
    }
    INT_PTR result = dialog->result;
    // Detached before the box is deleted, so that messages sent during its destruction no longer
    // reach the procedure. The result was read above; the window object itself remains, but Live
    // refuses it once the widget is gone.
    dialog->proc = nullptr;
    delete box;
    return result;
}

// Marks the dialog as ended and keeps the result for DialogBoxParamA to return. It destroys
// nothing: the modal box is deleted by DialogBoxParamA, and a modeless window is only hidden and
// keeps a live handle.
BOOL EndDialog(HWND window, INT_PTR result) {
    WindowObject* dialog = Live(window);
    if (!dialog || dialog->kind != WindowKind::Dialog) return FALSE;
    dialog->ended = true;
    dialog->result = result;
    if (auto* box = dynamic_cast<ModalDialog*>(dialog->widget.data())) {
        // A box that is not visible is still in WM_INITDIALOG, and there the ended flag alone
        // keeps exec from starting. The 0 given to done is not used; the caller gets
        // dialog->result.
        if (box->isVisible()) box->QDialog::done(0);
    } else {
        dialog->widget->hide();
    }
    return TRUE;
}

// Returns the first live control with the id, so of several controls sharing one id only the
// earliest can be reached this way.
HWND GetDlgItem(HWND window, int id) {
    WindowObject* dialog = Live(window);
    if (!dialog || dialog->kind != WindowKind::Dialog) return nullptr;
    for (WindowObject* control : dialog->controls)
        if (control->id == id && Live(control)) return control;
    return nullptr;
}

// A dialog also has an id, its template's number, but that is not a control id, so it answers 0.
int GetDlgCtrlID(HWND control) {
    WindowObject* object = Live(control);
    return object && object->kind != WindowKind::Dialog ? object->id : 0;
}

UINT GetDlgItemTextA(HWND dialog, int id, char* text, int maxCount) {
    if (!text || maxCount <= 0) return 0;
    WindowObject* control = Live(GetDlgItem(dialog, id));
    if (!control) {
        // A missing control leaves an empty string, so the caller can read its buffer either way.
        text[0] = '\0';
        return 0;
    }
    QByteArray bytes = ControlText(control);
    // maxCount includes the terminating null. With maxCount 5 the text "Hello!" is cut to "Hell",
    // and 4 is returned.
    qsizetype count = std::min<qsizetype>(bytes.size(), maxCount - 1);
    std::copy_n(bytes.constData(), count, text);
    text[count] = '\0';
    return static_cast<UINT>(count);
}

BOOL SetDlgItemTextA(HWND dialog, int id, const char* text) {
    WindowObject* control = Live(GetDlgItem(dialog, id));
    if (!control) return FALSE;
    SetControlText(control, text);
    return TRUE;
}

// Delivers a message at once and returns its answer. Controls answer through ControlMessage; a
// dialog's procedure is asked first, and the default answer is used only if it returns 0.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowObject* object = Live(window);
    if (!object) return 0;
    if (object->kind != WindowKind::Dialog) return ControlMessage(object, message, wParam, lParam);
    // A dialog has no procedure while it is being built and after a modal run has ended; its
    // messages then get the default answer.
    INT_PTR handled = object->proc ? object->proc(window, message, wParam, lParam) : FALSE;
    // The procedure may have destroyed the window, in which case the default handling must not
    // touch its widget.
    if (handled || !Live(window)) return handled;
    return DefaultDialogMessage(object, message, wParam, lParam);
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND control = GetDlgItem(dialog, id);
    return control ? SendMessageA(control, message, wParam, lParam) : 0;
}

// Returns whether the window was disabled before, not whether the call succeeded. Top-level
// windows only get a flag that InputBlocker obeys; controls and other child widgets are disabled
// in Qt itself.
BOOL EnableWindow(HWND window, BOOL enable) {
    WindowObject* object = Live(window);
    if (!object) return FALSE;
    if (object->kind == WindowKind::Dialog && object->widget->isWindow()) {
        BOOL wasDisabled = object->inputDisabled ? TRUE : FALSE;
        object->inputDisabled = enable == FALSE;
        if (object->inputDisabled) InstallInputBlocker();
        return wasDisabled;
    }
    // WA_ForceDisabled is set when a widget was disabled itself, not merely through a disabled
    // parent, so the answer is about this control alone.
    BOOL wasDisabled = object->widget->testAttribute(Qt::WA_ForceDisabled) ? TRUE : FALSE;
    object->widget->setEnabled(enable != FALSE);
    return wasDisabled;
}

// Blocks input like EnableWindow but through a separate flag, so the two do not undo each other. A
// held window still counts as enabled in IsWindowEnabled, and its close box still works.
BOOL HoldUserInput(HWND window, BOOL hold) {
    WindowObject* object = Live(window);
    if (!object || object->kind != WindowKind::Dialog || !object->widget->isWindow()) return FALSE;
    object->inputHeld = hold != FALSE;
    if (object->inputHeld) InstallInputBlocker();
    return TRUE;
}

BOOL IsWindowEnabled(HWND window) {
    WindowObject* object = Live(window);
    if (!object || object->widget->testAttribute(Qt::WA_ForceDisabled) || object->inputDisabled) return FALSE;
    // A dialog that is blocked by a modal one also reports itself as disabled, though its own flag
    // is clear.
    return object->kind == WindowKind::Dialog && object->blockedByModal > 0 ? FALSE : TRUE;
}

HWND GetFocus() { return OwningWindow(QApplication::focusWidget()); }

// Goes round the controls from the given one and returns the next that is a tab stop, not hidden
// and enabled, or null if there is none.
HWND GetNextDlgTabItem(HWND window, HWND control, BOOL previous) {
    WindowObject* dialog = Live(window);
    if (!dialog || dialog->kind != WindowKind::Dialog || dialog->controls.empty()) return nullptr;
    const std::vector<WindowObject*>& controls = dialog->controls;
    const int count = static_cast<int>(controls.size());
    auto at = std::find(controls.begin(), controls.end(), control);
    // Without a control to start from, the search starts at the end.
    int start = at != controls.end() ? static_cast<int>(at - controls.begin()) : previous ? 0 : count - 1;
    int step = previous ? -1 : 1;
    // Running up to count brings the search back to the starting control, so a lone tab stop finds
    // itself.
    for (int i = 1; i <= count; ++i) {
        // The extra count makes a negative remainder positive. With 5 controls, going back from 0
        // gives -1, then 4; going forward from 4 gives 5, then 0.
        WindowObject* candidate = controls[((start + step * i) % count + count) % count];
        if ((candidate->style & WS_TABSTOP) && Live(candidate) && !candidate->widget->isHidden() &&
            IsWindowEnabled(candidate))
            return candidate;
    }
    return nullptr;
}

// For a dialog this is its owner, for a control the dialog it sits in; null if that window is
// gone.
HWND GetParent(HWND window) {
    WindowObject* object = Live(window);
    if (!object) return nullptr;
    return object->kind == WindowKind::Dialog ? Live(object->owner) : Live(object->dialog);
}

// Knows only this program's windows: while another program is active, Qt reports no active window
// and the answer is null.
HWND GetForegroundWindow() { return OwningWindow(QApplication::activeWindow()); }

// Returns the window that had the focus before, which is null if there was none. A null window
// takes the focus away from whatever has it; a dead handle changes nothing.
HWND SetFocus(HWND window) {
    HWND previous = GetFocus();
    if (!window) {
        if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
        return previous;
    }
    WindowObject* object = Live(window);
    if (!object) return nullptr;
    object->widget->setFocus(Qt::OtherFocusReason);
    return previous;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
    WindowObject* object = Live(window);
    if (!object) return FALSE;
    // The observer sees the values as the caller gave them, before negative sizes are raised to 0.
    if (moveObserver) moveObserver(window, x, y, width, height);
    // The observer is outside code and may have destroyed the window.
    if (!Live(window)) return FALSE;
    width = std::max(0, width);
    height = std::max(0, height);
    QWidget* widget = object->widget;
    if (widget->isWindow()) {
        // The caller's size includes the frame, while resize sets the inner size: 800 by 600 with
        // a frame of 8 by 30 becomes 792 by 570. Qt's move already places the frame, so x and y
        // need no correction.
        QSize extra = FrameExtra(widget);
        widget->move(x, y);
        widget->resize(std::max(0, width - extra.width()), std::max(0, height - extra.height()));
    } else {
        widget->setGeometry(x, y, width, height);
    }
    if (repaint) widget->update();
    return TRUE;
}

BOOL GetClientRect(HWND window, RECT* rect) {
    WindowObject* object = Live(window);
    if (!object || !rect) return FALSE;
    // For a dialog this is the area that holds the controls, without the menu bar; the corner is
    // 0, 0 in either case.
    QWidget* area = object->kind == WindowKind::Dialog && object->client ? object->client.data() : object->widget.data();
    *rect = RECT{0, 0, area->width(), area->height()};
    return TRUE;
}

BOOL GetWindowRect(HWND window, RECT* rect) {
    WindowObject* object = Live(window);
    if (!object || !rect) return FALSE;
    QWidget* widget = object->widget;
    // Screen coordinates for both kinds. The right and bottom edges are computed from the size
    // because QRect::right() is one less: from 100 with a width of 50 the result must be 150, not
    // 149.
    QRect outer = widget->isWindow() ? widget->frameGeometry() : QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    *rect = RECT{outer.left(), outer.top(), outer.left() + outer.width(), outer.top() + outer.height()};
    return TRUE;
}

// Returns whether the window was visible before the call.
BOOL ShowWindow(HWND window, int command) {
    WindowObject* object = Live(window);
    if (!object) return FALSE;
    QWidget* widget = object->widget;
    BOOL wasVisible = widget->isVisible() ? TRUE : FALSE;
    if (!widget->isWindow()) {
        // A child widget is only shown or hidden; the other commands have no further meaning for
        // it.
        widget->setVisible(command != SW_HIDE);
        return wasVisible;
    }
    switch (command) {
    case SW_HIDE:
        widget->hide();
        break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
        widget->showMinimized();
        break;
    case SW_SHOWNOACTIVATE: {
        // Remembered and put back after show, so that a later plain show can activate the window
        // again.
        bool before = widget->testAttribute(Qt::WA_ShowWithoutActivating);
        widget->setAttribute(Qt::WA_ShowWithoutActivating, true);
        // A window manager may focus a window that comes back from its
        // icon: while it does, the window takes no focus; afterwards it
        // takes it again when the user asks for it.
        QWindow* handle = widget->windowHandle();
        // Only a window coming back from its icon needs the lock. If the flag is already set, for
        // example by a call moments ago, it is left alone and no second timer is started.
        if (handle && widget->isMinimized() && !(handle->flags() & Qt::WindowDoesNotAcceptFocus)) {
            handle->setFlag(Qt::WindowDoesNotAcceptFocus, true);
            QPointer<QWindow> guarded(handle);
            QTimer::singleShot(kRestoreWithoutFocusMs, handle, [guarded] {
                if (guarded) guarded->setFlag(Qt::WindowDoesNotAcceptFocus, false);
            });
        }
        // Only the minimised state is cleared, so a window that was maximised before comes back
        // maximised; showNormal would lose that.
        if (widget->isMinimized()) widget->setWindowState(widget->windowState() & ~Qt::WindowMinimized);
        widget->show();
        widget->setAttribute(Qt::WA_ShowWithoutActivating, before);
        break;
    }
    case SW_SHOWNORMAL:
    case SW_RESTORE:
        widget->showNormal();
        widget->activateWindow();
        break;
    default:
        widget->show();
        break;
    }
    return wasVisible;
}

BOOL IsWindow(HWND window) { return Live(window) ? TRUE : FALSE; }

BOOL IsWindowVisible(HWND window) {
    WindowObject* object = Live(window);
    return object && object->widget->isVisible() ? TRUE : FALSE;
}

// Finds one of this program's top-level dialogs by its exact title, compared in code page 1252. A
// search by class name finds nothing.
HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
    if (className || !windowName) return nullptr;
    // The newest first: the one most likely on top.
    for (auto it = allWindows.rbegin(); it != allWindows.rend(); ++it) {
        WindowObject* object = Live(it->get());
        if (object && object->kind == WindowKind::Dialog && object->widget->isWindow() &&
            ToCp1252(object->widget->windowTitle()) == windowName)
            return object;
    }
    return nullptr;
}

BOOL IsIconic(HWND window) {
    WindowObject* object = Live(window);
    return object && object->widget->isWindow() && object->widget->isMinimized() ? TRUE : FALSE;
}

BOOL OpenIcon(HWND window) {
    WindowObject* object = Live(window);
    if (!object || !object->widget->isWindow()) return FALSE;
    QWidget* widget = object->widget;
    // Clears only the minimised state, so a maximised window keeps its size, and marks the window
    // to be activated.
    widget->setWindowState((widget->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    widget->show();
    widget->activateWindow();
    return TRUE;
}

BOOL SetForegroundWindow(HWND window) {
    WindowObject* object = Live(window);
    if (!object) return FALSE;
    // For a control the window around it is brought to the front.
    QWidget* top = object->widget->window();
    top->show();
    top->raise();
    top->activateWindow();
    return TRUE;
}

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    WindowObject* object = Live(window);
    if (!object) return FALSE;
    QWidget* widget = object->widget;
    if (!(flags & SWP_NOMOVE)) widget->move(x, y);
    if (!(flags & SWP_NOSIZE)) {
        // cx and cy are outer sizes. For a control FrameExtra is zero, so they apply unchanged.
        QSize extra = FrameExtra(widget);
        widget->resize(std::max(0, cx - extra.width()), std::max(0, cy - extra.height()));
    }
    if (insertAfter == HWND_TOP) widget->raise();
    if (!(flags & SWP_NOACTIVATE) && widget->isWindow()) widget->activateWindow();
    return TRUE;
}

// Returns whether the window was active before. QApplication::alert has no effect on a window that
// is already active.
BOOL FlashWindow(HWND window, BOOL) {
    WindowObject* object = Live(window);
    if (!object) return FALSE;
    QWidget* top = object->widget->window();
    BOOL wasActive = top->isActiveWindow() ? TRUE : FALSE;
    QApplication::alert(top);
    return wasActive;
}

HICON LoadIconA(HINSTANCE, LPCSTR iconName) {
    const int iconId = ResourceNumber(iconName);
    // Owns the icons for the rest of the program, so the same id gives the same handle and callers
    // have nothing to free.
    static std::map<int, std::unique_ptr<IconObject>> icons;
    auto found = icons.find(iconId);
    if (found != icons.end()) return found->second.get();
    // A failure is not stored, so a call made before the application object exists can succeed
    // when repeated later.
    if (!FindIconTemplate(iconId) || !qApp) return nullptr;
    auto icon = std::make_unique<IconObject>();
    icon->id = iconId;
    icon->icon = IconFromTemplate(iconId);
    // Taken before the move below empties the pointer; the object itself stays where it is.
    HICON handle = icon.get();
    icons.emplace(iconId, std::move(icon));
    return handle;
}

namespace {
std::map<int, std::unique_ptr<AcceleratorObject>> acceleratorTables;  // every table loaded
}  // namespace

QList<QKeySequence> qt::AcceleratorKeys() {
    QList<QKeySequence> keys;
    for (const auto& [id, table] : acceleratorTables)
        for (int i = 0; i < table->table->entryCount; ++i) {
            unsigned short key = table->table->entries[i].key;
            // The values 1 to 26 are the control characters of the letters, so 3 becomes Ctrl+C:
            // Key_A + 3 - 1 is Key_C. Entries with other values are left out of the list.
            if (key >= 1 && key <= 26) keys << QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_A + key - 1));
        }
    return keys;
}

HACCEL LoadAcceleratorsA(HINSTANCE, LPCSTR tableName) {
    const int tableId = ResourceNumber(tableName);
    auto& tables = acceleratorTables;
    auto found = tables.find(tableId);
    // A table is made once per number; loading it again returns the same handle, and the map keeps
    // owning it.
    if (found != tables.end()) return found->second.get();
    const AcceleratorTableTemplate* table = FindAcceleratorTable(tableId);
    if (!table) return nullptr;
    auto object = std::make_unique<AcceleratorObject>();
    object->table = table;
    HACCEL handle = object.get();
    tables.emplace(tableId, std::move(object));
    return handle;
}

namespace test {

// Replaces the previous observer; an empty function turns the observation off.
void SetMoveWindowObserver(std::function<void(HWND, int x, int y, int w, int h)> observer) {
    moveObserver = std::move(observer);
}

}  // namespace test
}  // namespace plat
