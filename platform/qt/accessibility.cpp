// What a screen reader hears of the dialogs: every control named from its
// caption, from the static text before it (the label of an edit or list box) or
// from the name its template gives; the menu items named without the "&"
// and without the key label, a grayed item offered as no action.
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleObject>
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include "platform/qt/backend.h"
#include "platform/qt/window_internal.h"

namespace plat::qt {
namespace {

// The widget that shows a menu action: its menu or the bar.
constexpr const char* kShownIn = "plaudoMenuItemShownIn";

// A caption without the "&" that underlines a letter ("&&" is an ampersand).
QString WithoutMnemonic(const QString& caption) {
    QString result;
    result.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == u'&') {
            if (i + 1 >= caption.size()) break;
            ++i;
        }
        result += caption[i];
    }
    return result;
}

QString FirstLine(const QString& text) { return text.section(u'\n', 0, 0); }

// A label as the name of the box it stands before: "Server:" names
// "Server".
QString NameFromLabel(const QString& label) {
    QString name = WithoutMnemonic(FirstLine(label)).trimmed();
    while (name.endsWith(u':')) name.chop(1);
    return name.trimmed();
}

QString MenuItemName(const QString& text) { return WithoutMnemonic(text.section(u'\t', 0, 0)).trimmed(); }
QString MenuKeyLabel(const QString& text) { return text.section(u'\t', 1); }

// A menu item of the program's menus: a QAction shown in a menu or on the
// bar.
class MenuItemAccessible : public QAccessibleObject, public QAccessibleActionInterface {
public:
    MenuItemAccessible(QAction* action, QWidget* shownIn) : QAccessibleObject(action), shownIn_(shownIn) {}

    bool isValid() const override { return QAccessibleObject::isValid() && shownIn_; }
    QWindow* window() const override { return shownIn_ ? shownIn_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(shownIn_.data()); }
    int childCount() const override { return Action()->menu() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 && Action()->menu() ? QAccessible::queryAccessibleInterface(Action()->menu()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && Action()->menu() && child->object() == Action()->menu() ? 0 : -1;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text kind) const override {
        switch (kind) {
        case QAccessible::Name: return MenuItemName(Action()->text());
        case QAccessible::Accelerator: return MenuKeyLabel(Action()->text());
        default: return {};
        }
    }
    QRect rect() const override {
        QRect place;
        if (auto* bar = qobject_cast<QMenuBar*>(shownIn_))
            place = bar->actionGeometry(Action());
        else if (auto* menu = qobject_cast<QMenu*>(shownIn_))
            place = menu->actionGeometry(Action());
        return place.isValid() ? QRect(shownIn_->mapToGlobal(place.topLeft()), place.size()) : QRect();
    }
    QAccessible::Role role() const override {
        if (Action()->isSeparator()) return QAccessible::Separator;
        // A grayed item on the bar that opens nothing is decoration.
        if (qobject_cast<QMenuBar*>(shownIn_) && !Action()->menu() && !Action()->isEnabled())
            return QAccessible::StaticText;
        return QAccessible::MenuItem;
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!shownIn_->isVisible()) state.invisible = true;
        if (!Action()->isEnabled()) {
            state.disabled = true;
        } else if (!Action()->isSeparator()) {
            state.focusable = true;
            QAction* active = nullptr;
            if (auto* bar = qobject_cast<QMenuBar*>(shownIn_)) active = bar->activeAction();
            if (auto* menu = qobject_cast<QMenu*>(shownIn_)) active = menu->activeAction();
            state.focused = state.selected = active == Action();
        }
        if (Action()->menu()) state.hasPopup = true;
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type != QAccessible::ActionInterface || actionNames().isEmpty()) return nullptr;
        return static_cast<QAccessibleActionInterface*>(this);
    }

    QStringList actionNames() const override {
        if (!Action()->isEnabled() || Action()->isSeparator()) return {};
        return {Action()->menu() ? showMenuAction() : pressAction()};
    }
    void doAction(const QString& name) override {
        if (!actionNames().contains(name)) return;
        QAction* action = Action();
        if (action->menu()) {
            if (auto* bar = qobject_cast<QMenuBar*>(shownIn_)) bar->setActiveAction(action);
            if (auto* menu = qobject_cast<QMenu*>(shownIn_)) menu->setActiveAction(action);
            return;
        }
        if (auto* menu = qobject_cast<QMenu*>(shownIn_)) menu->hide();
        action->trigger();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QAction* Action() const { return static_cast<QAction*>(object()); }

    QPointer<QWidget> shownIn_;
};

QAccessibleInterface* MenuItemFactory(const QString& className, QObject* object) {
    if (className != QLatin1String("QAction")) return nullptr;
    auto* action = qobject_cast<QAction*>(object);
    auto* shownIn = action ? qobject_cast<QWidget*>(action->property(kShownIn).value<QObject*>()) : nullptr;
    return shownIn ? new MenuItemAccessible(action, shownIn) : nullptr;
}

}  // namespace

void NameControl(WindowObject* control, const QString& text) {
    QWidget* widget = control->widget;
    if (!widget || control->namedByTemplate) return;
    switch (control->kind) {
    case WindowKind::PushButton:
    case WindowKind::CheckBox: {
        // A caption of several lines: the first names the control, the
        // rest describes it.
        widget->setAccessibleName(WithoutMnemonic(FirstLine(text)).trimmed());
        widget->setAccessibleDescription(text.section(u'\n', 1).trimmed());
        break;
    }
    case WindowKind::StaticText:
        widget->setAccessibleName((control->style & SS_NOPREFIX) ? text : WithoutMnemonic(text));
        break;
    default:
        break;
    }
}

void NameFromTemplate(WindowObject* control, const ControlTemplate& tmpl, WindowObject* previous) {
    QWidget* widget = control->widget;
    if (tmpl.accessibleName) {
        control->namedByTemplate = true;
        widget->setAccessibleName(FromCp1252(tmpl.accessibleName));
        return;
    }
    // An edit or list box is named by the static text that stands before it.
    bool labelled = control->kind == WindowKind::Edit || control->kind == WindowKind::MultiLineEdit ||
                    control->kind == WindowKind::ListBox;
    if (labelled && previous && previous->kind == WindowKind::StaticText)
        widget->setAccessibleName(NameFromLabel(FromCp1252(ControlText(previous))));
}

void ExposeMenuItem(QAction* action, QWidget* shownIn) {
    static bool installed = false;
    if (!installed) {
        QAccessible::installFactory(MenuItemFactory);
        installed = true;
    }
    action->setProperty(kShownIn, QVariant::fromValue(static_cast<QObject*>(shownIn)));
}

}  // namespace plat::qt
