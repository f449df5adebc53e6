// Shared by the window backend's files only: the objects behind window,
// icon and accelerator handles, and the calls between the files.
#pragma once

#include <QAction>
#include <QIcon>
#include <QKeySequence>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <string>
#include <vector>

#include "platform/resources.h"
#include "platform/types.h"
#include "platform/window.h"

namespace plat {

enum class WindowKind { Dialog, Edit, MultiLineEdit, PushButton, CheckBox, StaticText, StaticIcon, ListBox };

// One per dialog and per control. Never freed while the process runs, so a
// stale handle is recognised (widget gone) instead of being a dangling
// pointer.
struct WindowObject {
    WindowKind kind = WindowKind::Dialog;
    QPointer<QWidget> widget;  // dialog: the top-level window; control: the control
    QPointer<QWidget> client;  // dialog: the widget its controls live in
    WindowObject* dialog = nullptr;  // the dialog a control belongs to; a dialog: itself
    WindowObject* owner = nullptr;   // dialogs: the window given as owner
    int id = 0;
    bool namedByTemplate = false;  // its accessible name is the template's, whatever its text
    DWORD style = 0;
    DWORD exStyle = 0;
    // Dialogs only.
    DLGPROC proc = nullptr;
    bool modal = false;
    bool ended = false;  // EndDialog was called
    INT_PTR result = 0;
    int blockedByModal = 0;  // modal loops open with this window as owner
    bool inputDisabled = false;  // a top-level window disabled by EnableWindow
    bool inputHeld = false;      // a top-level window whose input HoldUserInput holds
    HICON smallIcon = nullptr;
    LONG_PTR messageResult = 0;  // DWLP_MSGRESULT
    // A top-level window's last place shown normally: where its frame
    // starts, and its size inside the frame (window_places.cpp).
    QRect normalPlace;
    bool hasNormalPlace = false;
    HICON bigIcon = nullptr;
    std::vector<WindowObject*> controls;  // template order
};

struct IconObject {
    int id = 0;
    QIcon icon;
};

struct AcceleratorObject {
    const AcceleratorTableTemplate* table = nullptr;
};

namespace qt {

// The number of a resource named by MAKEINTRESOURCEA; 0 for a name given as
// text, which no resource of the program has.
inline int ResourceNumber(LPCSTR name) {
    return name && IS_INTRESOURCE(name) ? static_cast<int>(reinterpret_cast<std::uintptr_t>(name)) : 0;
}

// Every window object ever made; null for anything else or for a window
// whose widget is gone.
WindowObject* Live(HWND window);
WindowObject* NewWindowObject(WindowKind kind, QWidget* widget);
// The nearest registered window at or above widget (null when none).
WindowObject* OwningWindow(QWidget* widget);

// Sets up what the backend needs once, on the UI thread (event filter,
// application settings).
void EnsureBackend();

// Dialog units of the dialog font.
struct DialogUnits {
    int baseWidth;   // average character width in pixels
    int baseHeight;  // character height in pixels
    int X(int du) const { return du * baseWidth / 4; }
    int Y(int du) const { return du * baseHeight / 8; }
};
QFont DialogFont(const DialogTemplate& tmpl);
DialogUnits DialogUnitsOf(const QFont& font);

// Controls (window_controls.cpp).
WindowObject* CreateControl(WindowObject* dialog, const ControlTemplate& tmpl, const DialogUnits& units);
LRESULT ControlMessage(WindowObject* control, UINT message, WPARAM wParam, LPARAM lParam);
QByteArray ControlText(WindowObject* control);
void SetControlText(WindowObject* control, const char* text);
QIcon IconFromTemplate(int iconId);

// Notes a top-level window's place while it is shown normally
// (window_places.cpp).
void NoteNormalPlace(WindowObject* dialog);

// The keys of the accelerator tables loaded: Ctrl with a letter.
QList<QKeySequence> AcceleratorKeys();

// Sends WM_COMMAND with a notification to a control's dialog.
void Notify(WindowObject* control, WORD code);

// Accessible names (accessibility.cpp): from a control's text, set again
// whenever its text changes; from its template (a name of its own, or the
// static text before an edit box); for the items of a menu.
void NameControl(WindowObject* control, const QString& text);
void NameFromTemplate(WindowObject* control, const ControlTemplate& tmpl, WindowObject* previous);
void ExposeMenuItem(QAction* action, QWidget* shownIn);

// Message loop (message_loop.cpp).
struct ModalScope {
    explicit ModalScope(WindowObject* owner);
    ~ModalScope();
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;
    WindowObject* owner;
};
bool InModalLoop();
// Whether the quit message has been posted and not yet taken.
bool QuitPosted();

// The system asks the program to end (a signal that ends a process, the
// session's end): every main window (a modeless dialog) is sent a posted
// WM_CLOSE, as its close box would; one made later gets it as soon as it
// exists. Nothing once the quit message is posted.
void CloseForTheSystem();

}  // namespace qt
}  // namespace plat
