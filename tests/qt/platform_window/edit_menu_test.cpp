// The edit boxes' own menus: the toolkit's items in German, and none that
// offers a key the main window's accelerators take for something else
// (Ctrl+A is AutoSenden there, not "Alles auswählen").
#include <QAbstractScrollArea>
#include <QContextMenuEvent>
#include <QKeySequence>
#include <QMenu>

#include "window_fixture.h"

using namespace window_test;

namespace {

// Opens the box's menu as a right click would and gives its items, "&"
// taken out; the menu is closed again.
QList<QAction*> MenuOf(QWidget* box, QStringList* texts) {
    // A multi-line box gets the click in its viewport.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(box)) box = area->viewport();
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), box->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(box, &click);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return {};
    QList<QAction*> actions = menu->actions();
    for (QAction* action : actions)
        if (!action->isSeparator()) texts->append(action->text().remove(u'&').section(u'\t', 0, 0));
    menu->close();
    return actions;
}

}  // namespace

TEST_F(MainWindowTest, EditMenusAreGermanAndOfferNoKeyTheProgramTakes) {
    for (int id : {IDC_INPUT, IDC_SERVER, IDC_LOG}) {
        SCOPED_TRACE(id);
        QStringList texts;
        QList<QAction*> actions = MenuOf(Control(id), &texts);
        ASSERT_FALSE(actions.isEmpty());
        EXPECT_TRUE(texts.contains(QString::fromUtf8("Alles ausw\u00e4hlen"))) << texts.join(", ").toStdString();
        if (id != IDC_LOG) {
            for (const char* item : {"R\u00fcckg\u00e4ngig", "Ausschneiden", "Kopieren", "Einf\u00fcgen"})
                EXPECT_TRUE(texts.contains(QString::fromUtf8(item))) << item << ": " << texts.join(", ").toStdString();
        } else {
            EXPECT_TRUE(texts.contains("Kopieren")) << texts.join(", ").toStdString();
        }
        // A key shows after a tab in an item's text; the others' keys stay.
        QStringList keys;
        for (QAction* action : actions) {
            keys << action->text().section(u'\t', 1);
            for (QKeySequence key : {action->shortcut(), QKeySequence::fromString(action->text().section(u'\t', 1),
                                                                                  QKeySequence::NativeText)})
                for (Qt::Key letter : {Qt::Key_A, Qt::Key_L, Qt::Key_S})
                    EXPECT_NE(key, QKeySequence(Qt::CTRL | letter)) << action->text().toStdString();
        }
        if (id != IDC_LOG) {
            EXPECT_TRUE(keys.contains(QKeySequence(Qt::CTRL | Qt::Key_V).toString(QKeySequence::NativeText)));
        }
    }
}
