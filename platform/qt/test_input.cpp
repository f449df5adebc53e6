// Input for tests, given as the toolkit gives the user's: key events sent to
// the control (the main window's catch them for the message queue, so that
// the accelerator table sees them first), clicks, menu actions, the close
// box and the clipboard.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

#include <cctype>

#include "platform/qt/backend.h"
#include "platform/qt/window_internal.h"
#include "platform/testing.h"

namespace plat {
namespace qt {
namespace {

Qt::Key KeyOf(UINT virtualKey, bool shift) {
    if (virtualKey >= 'A' && virtualKey <= 'Z') return static_cast<Qt::Key>(Qt::Key_A + (virtualKey - 'A'));
    if (virtualKey >= '0' && virtualKey <= '9') return static_cast<Qt::Key>(Qt::Key_0 + (virtualKey - '0'));
    if (virtualKey >= 0x70 && virtualKey <= 0x87) return static_cast<Qt::Key>(Qt::Key_F1 + (virtualKey - 0x70));
    switch (virtualKey) {
    case VK_BACK: return Qt::Key_Backspace;
    case VK_TAB: return shift ? Qt::Key_Backtab : Qt::Key_Tab;
    case VK_RETURN: return Qt::Key_Return;
    case VK_SHIFT: return Qt::Key_Shift;
    case VK_CONTROL: return Qt::Key_Control;
    case VK_MENU: return Qt::Key_Alt;
    case VK_ESCAPE: return Qt::Key_Escape;
    case VK_SPACE: return Qt::Key_Space;
    case VK_END: return Qt::Key_End;
    case VK_HOME: return Qt::Key_Home;
    case VK_LEFT: return Qt::Key_Left;
    case VK_UP: return Qt::Key_Up;
    case VK_RIGHT: return Qt::Key_Right;
    case VK_DOWN: return Qt::Key_Down;
    case VK_DELETE: return Qt::Key_Delete;
    default: return Qt::Key_unknown;
    }
}

// The text a keyboard gives with the key: Ctrl+letter its control
// character, a letter in its case, the control keys their characters.
QString TextOf(UINT virtualKey, UINT modifiers) {
    bool shift = modifiers & MOD_SHIFT;
    if (virtualKey >= 'A' && virtualKey <= 'Z') {
        if (modifiers & MOD_CONTROL) return QString(QChar(static_cast<char16_t>(virtualKey - 'A' + 1)));
        return QString(QChar(static_cast<char16_t>(shift ? virtualKey : virtualKey - 'A' + 'a')));
    }
    if (virtualKey >= '0' && virtualKey <= '9' && !shift) return QString(QChar(static_cast<char16_t>(virtualKey)));
    switch (virtualKey) {
    case VK_BACK: return QStringLiteral("\b");
    case VK_TAB: return QStringLiteral("\t");
    case VK_RETURN: return QStringLiteral("\r");
    case VK_ESCAPE: return QStringLiteral("\x1b");
    case VK_SPACE: return QStringLiteral(" ");
    case VK_DELETE: return QStringLiteral("\x7f");
    default: return {};
    }
}

void Send(QWidget* target, QEvent::Type type, Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text) {
    QKeyEvent event(type, key, modifiers, text);
    QCoreApplication::sendEvent(target, &event);
}

// The control that takes the keystrokes, focused first as the user's would be.
QWidget* KeyTarget(HWND control) {
    QWidget* widget = WidgetOf(control);
    if (widget && GetFocus() != control) SetFocus(control);
    return widget;
}

// A key down and up with the modifier keys pressed around it, in the order
// a keyboard gives them.
void Stroke(QWidget* target, Qt::Key key, UINT modifiers, const QString& text) {
    struct Modifier {
        UINT flag;
        Qt::Key key;
        Qt::KeyboardModifier modifier;
    };
    const Modifier order[] = {{MOD_SHIFT, Qt::Key_Shift, Qt::ShiftModifier},
                              {MOD_CONTROL, Qt::Key_Control, Qt::ControlModifier},
                              {MOD_ALT, Qt::Key_Alt, Qt::AltModifier}};
    QPointer<QWidget> guarded(target);
    Qt::KeyboardModifiers held;
    for (const Modifier& m : order) {
        if (!(modifiers & m.flag)) continue;
        held |= m.modifier;
        if (guarded) Send(guarded, QEvent::KeyPress, m.key, held, {});
    }
    if (guarded) Send(guarded, QEvent::KeyPress, key, held, text);
    if (guarded) Send(guarded, QEvent::KeyRelease, key, held, text);
    for (int i = 2; i >= 0; --i) {
        if (!(modifiers & order[i].flag)) continue;
        held &= ~Qt::KeyboardModifiers(order[i].modifier);
        if (guarded) Send(guarded, QEvent::KeyRelease, order[i].key, held, {});
    }
}

// Finds the action of a command in a menu bar or one of its pop-ups; also
// tells whether the way to it is enabled.
QAction* FindCommand(const QList<QAction*>& actions, int commandId, bool* enabled) {
    for (QAction* action : actions) {
        if (QMenu* popup = action->menu()) {
            if (QAction* found = FindCommand(popup->actions(), commandId, enabled)) {
                *enabled = *enabled && action->isEnabled();
                return found;
            }
        } else if (!action->isSeparator() && action->data().toInt() == commandId) {
            *enabled = action->isEnabled();
            return action;
        }
    }
    return nullptr;
}

// The action of a command in a window's menu bar.
QAction* MenuCommand(HWND window, int commandId, bool* enabled) {
    QWidget* frame = WidgetOf(window);
    QMenuBar* bar = frame ? frame->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    return bar ? FindCommand(bar->actions(), commandId, enabled) : nullptr;
}

}  // namespace
}  // namespace qt

using namespace qt;

namespace test {

void TypeText(HWND control, const char* text) {
    QWidget* target = KeyTarget(control);
    if (!target || !text) return;
    QString characters = FromCp1252(text);
    QPointer<QWidget> guarded(target);
    for (qsizetype i = 0; i < characters.size() && guarded; ++i) {
        QChar c = characters[i];
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < characters.size() && characters[i + 1] == u'\n') ++i;
            Stroke(guarded, Qt::Key_Return, 0, QStringLiteral("\r"));
        } else if (c == u'\t') {
            Stroke(guarded, Qt::Key_Tab, 0, QStringLiteral("\t"));
        } else {
            // A printable ASCII character has a key of its own; others come
            // as the text of a key the layout gives them.
            char16_t code = c.unicode();
            bool ascii = code > 0x20 && code < 0x7F;
            Qt::Key key = ascii ? static_cast<Qt::Key>(std::toupper(static_cast<unsigned char>(code)))
                                : (code == u' ' ? Qt::Key_Space : Qt::Key_unknown);
            bool shift = ascii && std::isupper(static_cast<unsigned char>(code));
            Stroke(guarded, key, shift ? MOD_SHIFT : 0, QString(c));
        }
    }
}

void PressKey(HWND control, UINT virtualKey, UINT modifiers) {
    QWidget* target = KeyTarget(control);
    if (!target) return;
    Stroke(target, KeyOf(virtualKey, modifiers & MOD_SHIFT), modifiers, TextOf(virtualKey, modifiers));
}

BOOL ClickButton(HWND button) {
    auto* widget = qobject_cast<QAbstractButton*>(WidgetOf(button));
    if (!widget || !widget->isEnabled() || !widget->isVisible()) return FALSE;
    // A click focuses what takes the focus by click, then presses.
    if (widget->focusPolicy() & Qt::ClickFocus) widget->setFocus(Qt::MouseFocusReason);
    widget->click();
    return TRUE;
}

BOOL DoubleClickButton(HWND button) {
    QPointer<QAbstractButton> widget = qobject_cast<QAbstractButton*>(WidgetOf(button));
    if (!widget || !widget->isEnabled() || !widget->isVisible()) return FALSE;
    // The toolkit's order: press, release, press, double-click, release.
    const QPointF centre = QRectF(widget->rect()).center();
    const QEvent::Type steps[] = {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonPress,
                                  QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease};
    for (QEvent::Type type : steps) {
        if (!widget) break;
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, centre, widget->mapToGlobal(centre), Qt::LeftButton, held, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &event);
    }
    return TRUE;
}

BOOL ChooseMenuItem(HWND window, int commandId) {
    bool enabled = false;
    QAction* action = MenuCommand(window, commandId, &enabled);
    if (!action || !enabled) return FALSE;
    action->trigger();
    return TRUE;
}

std::string MenuItemText(HWND window, int commandId) {
    bool enabled = false;
    QAction* action = MenuCommand(window, commandId, &enabled);
    return action ? ToCp1252(action->text()).toStdString() : std::string();
}

void ClickCloseBox(HWND window) {
    QWidget* widget = WidgetOf(window);
    if (widget && widget->isWindow()) widget->close();
}

void SetClipboardText(const char* text) { QGuiApplication::clipboard()->setText(FromCp1252(text ? text : "")); }

std::string ClipboardText() {
    QString text = QGuiApplication::clipboard()->text();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\n', QStringLiteral("\r\n"));
    return ToCp1252(text).toStdString();
}

}  // namespace test
}  // namespace plat
