// What a screen reader hears, read through the toolkit's accessibility
// interface: the name of every control of the four windows, the menu
// items, and the grayed decoration that offers no action.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QMenuBar>
#include <QTimer>
#include <QWidget>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/qt/backend.h"
#include "platform/resources.h"
#include "platform/window.h"
#include "ui/resource.h"

using namespace plat;

// Readable failures.
void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

// What a control is expected to announce. ExpectNames compares both parts on their own, so an
// empty description asserts that the control gives none, not that the description goes unchecked.
struct Spoken {
    QString name;
    QString description;
};

// The command ids that reached QuietProc, in order of arrival. The list outlives a single test, so
// a test that compares it has to clear it first.
std::vector<UINT> commands;

// Notes the id from the low word of each WM_COMMAND and answers FALSE to every message, so the
// dialog runs without any of the program's own handling.
INT_PTR CALLBACK QuietProc(HWND, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_COMMAND) commands.push_back(LOWORD(wParam));
    return FALSE;
}

// Looks up the interface that Qt keeps for the object. Qt's accessibility cache owns it, so
// callers use the pointer and never delete it.
QAccessibleInterface* Accessible(QObject* object) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
    EXPECT_NE(face, nullptr);
    return face;
}

QString NameOf(HWND window) { return Accessible(qt::WidgetOf(window))->text(QAccessible::Name); }

// Every control of the template has the name the table gives, and the
// window its caption.
void ExpectNames(HWND dialog, int templateId, const QString& caption, const std::map<int, Spoken>& expected) {
    // The window's own name is checked first, then the loop walks the controls of the template,
    // not the table. A control added to the template without a row in the table therefore fails
    // the test instead of being passed over.
    EXPECT_EQ(NameOf(dialog), caption);
    const DialogTemplate* tmpl = FindDialogTemplate(templateId);
    ASSERT_NE(tmpl, nullptr);
    for (int i = 0; i < tmpl->controlCount; ++i) {
        int id = tmpl->controls[i].id;
        // Adds the control's id to each failure message of this round; the texts alone would not
        // say which control was meant.
        SCOPED_TRACE(id);
        auto row = expected.find(id);
        ASSERT_NE(row, expected.end()) << "a control without an expected name";
        QAccessibleInterface* face = Accessible(qt::WidgetOf(GetDlgItem(dialog, id)));
        EXPECT_EQ(face->text(QAccessible::Name), row->second.name);
        EXPECT_EQ(face->text(QAccessible::Description), row->second.description);
    }
}

// Opens a modal dialog from its template and checks it once it is up.
void WithModalDialog(int templateId, std::function<void(HWND)> check) {
    // A DLGPROC is a plain function pointer, so the lambda that becomes one may not capture
    // anything. The check reaches it through this static object, which holds one check at a time:
    // a second call from inside a check would replace the first.
    struct Context {
        std::function<void(HWND)> check;
    };
    static Context context;
    context.check = std::move(check);
    DLGPROC proc = [](HWND dialog, UINT message, WPARAM, LPARAM) -> INT_PTR {
        if (message != WM_INITDIALOG) return FALSE;
        // The check waits for the dialog's event loop, so it runs after WM_INITDIALOG has
        // returned. A failed ASSERT inside ExpectNames leaves only that function, so EndDialog
        // still follows and the modal loop ends.
        QTimer::singleShot(0, [dialog] {
            context.check(dialog);
            EndDialog(dialog, IDOK);
        });
        return TRUE;
    };
    // Blocks until the timer's EndDialog. The IDOK given there comes back as the result, which
    // shows that the dialog opened and the check ran to its end.
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(templateId), nullptr, proc, 0), IDOK);
}

}  // namespace

TEST(ScreenReader, MainWindowControlsAndTheirNamesWhenTheCaptionChanges) {
    HWND window = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(IDD_MAIN), nullptr, QuietProc, 0);
    ASSERT_NE(window, nullptr);
    // The static labels keep their colon, while the edit boxes beside them carry the same word
    // without it: "Server:" is the label, "Server" the box.
    ExpectNames(window, IDD_MAIN, "Plaudo V1.0.01",
                {
                    {IDC_INPUT, {"Neue Nachricht", ""}},
                    {IDC_SEND, {"Senden", ""}},
                    {IDC_AUTOSEND, {"AutoSenden", ""}},
                    {IDC_LOG, {"Nachrichtenverlauf", ""}},
                    {IDC_SERVER_LABEL, {"Server:", ""}},
                    {IDC_SERVER, {"Server", ""}},
                    {IDC_PORT_LABEL, {"Port:", ""}},
                    {IDC_PORT, {"Port", ""}},
                    {IDC_CONNECT, {"Verbinden", ""}},
                    {IDC_CLEAR, {QString::fromUtf8("L\u00f6schen"), ""}},
                });

    // The name follows the caption; what the user types names nothing.
    SetDlgItemTextA(window, IDC_CONNECT, "&Trennen");
    // A box that took its name from its content would now be called "host". The button's ampersand
    // only marks the key, so "&Trennen" is announced as "Trennen".
    SetDlgItemTextA(window, IDC_SERVER, "&host");
    EXPECT_EQ(NameOf(GetDlgItem(window, IDC_CONNECT)), "Trennen");
    EXPECT_EQ(NameOf(GetDlgItem(window, IDC_SERVER)), "Server");
}

TEST(ScreenReader, MenuItemsAreNamedWithoutKeyLabelAndTheDecorationIsNoAction) {
    // Cleared before the window exists, so the exact comparison further down also covers commands
    // sent while it is being created.
    commands.clear();
    HWND window = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(IDD_MAIN), nullptr, QuietProc, 0);
    ASSERT_NE(window, nullptr);
    QAccessibleInterface* bar = Accessible(qt::WidgetOf(window)->findChild<QMenuBar*>());
    ASSERT_EQ(bar->childCount(), 3);

    // An entry of the bar offers showing its menu as its one action, not a press. The menu is a
    // level of its own below the entry, so the items are reached through the entry's single child.
    QAccessibleInterface* file = bar->child(0);
    EXPECT_EQ(file->text(QAccessible::Name), "Datei");
    EXPECT_EQ(file->role(), QAccessible::MenuItem);
    ASSERT_NE(file->actionInterface(), nullptr);
    EXPECT_EQ(file->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::showMenuAction()});
    EXPECT_EQ(bar->child(1)->text(QAccessible::Name), "?");

    ASSERT_EQ(file->childCount(), 1);
    QAccessibleInterface* menu = file->child(0);
    // The separator counts as a child: three items at 0 to 2, the separator at 3 and the quit item
    // at 4.
    ASSERT_EQ(menu->childCount(), 5);
    EXPECT_EQ(menu->child(0)->text(QAccessible::Name), "Server suchen...");
    EXPECT_EQ(menu->child(1)->text(QAccessible::Name), "Verlauf speichern...");
    EXPECT_EQ(menu->child(2)->text(QAccessible::Name), "Einstellungen...");
    EXPECT_EQ(menu->child(3)->role(), QAccessible::Separator);
    QAccessibleInterface* quit = menu->child(4);
    EXPECT_EQ(quit->text(QAccessible::Name), "Beenden");
    // The key is reported apart from the name, so the name is the bare "Beenden". The next two
    // checks make sure that the way up to the menu and back down to index 4 agree.
    EXPECT_EQ(quit->text(QAccessible::Accelerator), "ALT+F4");
    EXPECT_EQ(quit->parent(), menu);
    EXPECT_EQ(menu->indexOfChild(quit), 4);
    ASSERT_NE(quit->actionInterface(), nullptr);
    // Pressing through the interface has to arrive as WM_COMMAND before doAction returns, since
    // nothing pumps messages in between. Comparing the whole list also rules out a second command.
    quit->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(commands, std::vector<UINT>{IDM_QUIT});

    // The decoration sits in the bar beside the real entries but is exposed as disabled static
    // text. Without an action interface a screen reader has nothing to trigger on it.
    QAccessibleInterface* decoration = bar->child(2);
    EXPECT_EQ(decoration->text(QAccessible::Name), "> > > > > > > > > > > > > > > > .....Cool");
    EXPECT_EQ(decoration->role(), QAccessible::StaticText);
    EXPECT_TRUE(decoration->state().disabled);
    EXPECT_EQ(decoration->actionInterface(), nullptr);
}

// The explanation in parentheses below an option's first line is expected as its description, so
// the name stays short. The port box takes its label's text less the colon.
TEST(ScreenReader, SettingsDialogNamesItsBoxesByTheirFirstLineAndThePortByItsLabel) {
    WithModalDialog(IDD_SETTINGS, [](HWND dialog) {
        auto description = [](const char* utf8) { return QString::fromUtf8(utf8); };
        ExpectNames(dialog, IDD_SETTINGS, "Plaudo Einstellungen",
                    {
                        {IDC_SETTINGS_HEADING, {"Einstellungen:", ""}},
                        {IDC_POPUP,
                         {"PopUP!", description("(Sorgt daf\u00fcr, dass der Plaudo automatisch erscheint, wenn neuer "
                                                "Text eintrifft)")}},
                        {IDC_AUTOCONNECT,
                         {"AutoConnect", description("(Sorgt daf\u00fcr, dass der Plaudo beim Start automatisch mit "
                                                     "dem letzten Server verbindet)")}},
                        {IDC_SERVER_ACTIVE,
                         {"PlaudoServer im Hintergrund aktivieren",
                          "(Notwendig, damit sich jemand in den Plaudo aktuellen einklinken kann)"}},
                        {IDC_SERVER_PORT_LABEL, {"Aktiv auf Port:", ""}},
                        {IDC_SERVER_PORT, {"Aktiv auf Port", ""}},
                        {IDC_RESTART_NOTE,
                         {description("AutoConnect, PlaudoServer und Port wirken erst beim n\u00e4chsten Start von "
                                      "Plaudo."),
                          ""}},
                        {IDC_NAME_LABEL, {"Name:", ""}},
                        {IDC_NAME, {"Name", ""}},
                        {IDC_NOTIFY,
                         {"Benachrichtigung",
                          "(Zeigt neuen Text als Meldung des Desktops, wenn Plaudo nicht im Vordergrund ist)"}},
                        {IDC_SOUND,
                         {"Ton", "(Spielt einen kurzen Ton, wenn neuer Text eintrifft und Plaudo nicht im Vordergrund "
                                 "ist)"}},
                        {IDC_TIME_STAMPS,
                         {"Zeitstempel", "(Zeigt vor jedem Text im Verlauf die Uhrzeit, zu der er eintraf)"}},
                        {IDC_RECONNECT,
                         {"Wieder verbinden",
                          "(Verbindet von selbst neu, wenn die Verbindung zum Server abbricht)"}},
                        {IDOK, {"OK", ""}},
                        {IDCANCEL, {"Abbrechen", ""}},
                    });
    });
}

// The picture shows no text, yet must have a name. The text block keeps all its lines in the name,
// unlike the options of the settings dialog, which are split after the first.
TEST(ScreenReader, AboutBoxNamesItsPictureAndText) {
    WithModalDialog(IDD_ABOUT, [](HWND dialog) {
        ExpectNames(dialog, IDD_ABOUT, "Plaudo Info",
                    {
                        {IDC_ABOUT_ICON, {"Plaudo-Symbol", ""}},
                        {IDC_ABOUT_TEXT,
                         {QString::fromUtf8("Plaudo Win32 Version 1.0.01\n\nPlaudern im lokalen Netz\n\u00a9 2026 Plaudo"),
                          ""}},
                        {IDOK, {"OK", ""}},
                    });
    });
}

TEST(ScreenReader, RelaySearchNamesItsListByItsLabelAndItsStatusByItsText) {
    WithModalDialog(IDD_FIND_RELAYS, [](HWND dialog) {
        ExpectNames(dialog, IDD_FIND_RELAYS, "Server im Netzwerk",
                    {
                        {IDC_RELAY_LIST_LABEL, {"Gefundene Server:", ""}},
                        {IDC_RELAY_LIST, {"Gefundene Server", ""}},
                        {IDC_RELAY_STATUS, {"", ""}},
                        {IDOK, {"Verbinden", ""}},
                        {IDCANCEL, {"Abbrechen", ""}},
                    });
        // The status is empty when the dialog opens, and so is its name. Setting a text must
        // change the name at once, as it is read with no pumping in between.
        SetDlgItemTextA(dialog, IDC_RELAY_STATUS, "Kein Server gefunden.");
        EXPECT_EQ(NameOf(GetDlgItem(dialog, IDC_RELAY_STATUS)), "Kein Server gefunden.");
    });
}
