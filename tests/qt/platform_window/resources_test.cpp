// The resources as data and the dialogs the backend builds from them.
#include <QFontMetrics>
#include <QLabel>

#include <set>
#include <string>

#include "platform/qt/window_internal.h"
#include "platform/resources.h"
#include "window_fixture.h"

using namespace window_test;

// Looks the resource templates up by id and compares them with fixed expectations, then has the
// backend build real dialogs from two of them. The text check measures with the font and dialog
// units the backend derives from the same template, so it judges the layout in pixels without
// opening a window. The last test does open the dialogs: DialogBoxParamA blocks in its modal loop,
// so a timer check set up beforehand inspects the controls and ends the dialog from inside that
// loop.
TEST(Resources, AcceleratorsMenuAndIcon) {
    const AcceleratorTableTemplate* table = FindAcceleratorTable(IDR_ACCELERATOR);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->entryCount, 3);
    std::set<std::pair<int, int>> entries;
    for (int i = 0; i < table->entryCount; ++i) entries.insert({table->entries[i].key, table->entries[i].command});
    EXPECT_EQ(entries, (std::set<std::pair<int, int>>{{1, 1007}, {12, 1005}, {19, 1006}}));

    const MenuTemplate* menu = FindMenuTemplate(IDR_MAINMENU);
    ASSERT_NE(menu, nullptr);
    const MenuItemTemplate& last = menu->items[menu->itemCount - 1];
    EXPECT_EQ(last.id, IDM_DECORATION);
    EXPECT_EQ(std::string(last.text), std::string(6, ' ') + [] {
        std::string arrows;
        for (int i = 0; i < 16; ++i) arrows += "> ";
        return arrows;
    }() + ".....Cool");
    EXPECT_TRUE(last.flags & MF_GRAYED);

    const IconTemplate* icon = FindIconTemplate(IDI_APPICON);
    ASSERT_NE(icon, nullptr);
    const int sizes[] = {16, 32, 48};
    ASSERT_EQ(icon->imageCount, 3);
    for (int i = 0; i < 3; ++i) {
        const IconImage& image = icon->images[i];
        EXPECT_EQ(image.width, sizes[i]);
        EXPECT_EQ(image.height, image.width);
        // A drawing on a transparent ground: clear corners, an opaque middle.
        EXPECT_EQ(image.pixels[image.width * image.height - 1] >> 24, 0u);
        EXPECT_EQ(image.pixels[image.width * (image.height / 2) + image.width / 2] >> 24, 0xFFu);
    }
    EXPECT_NE(LoadIconA(nullptr, MAKEINTRESOURCEA(IDI_APPICON)), nullptr);
    EXPECT_EQ(LoadIconA(nullptr, MAKEINTRESOURCEA(4711)), nullptr);
    EXPECT_EQ(FindDialogTemplate(4711), nullptr);
}

// Guards edits to the about text: longer wording or a smaller field in the template can make it
// fail.
TEST(Resources, AboutTextStartsWithTheVersionAndFitsItsFieldWithItsFirstLineOnOne) {
    const DialogTemplate* about = FindDialogTemplate(IDD_ABOUT);
    ASSERT_NE(about, nullptr);
    const ControlTemplate* text = nullptr;
    for (int i = 0; i < about->controlCount; ++i)
        if (about->controls[i].id == IDC_ABOUT_TEXT) text = &about->controls[i];
    ASSERT_NE(text, nullptr);
    std::string content = text->text;
    // With a start position of 0, rfind can match only at index 0, so this is a prefix test: 0 if
    // the text starts so, npos otherwise.
    EXPECT_EQ(content.rfind("Plaudo Win32 Version 1.0.01\n\n", 0), 0u);
    EXPECT_EQ(content.find('\r'), std::string::npos);
    // Without SS_NOPREFIX a static control takes an ampersand in its text as a mnemonic mark
    // instead of showing it.
    EXPECT_TRUE(text->style & SS_NOPREFIX);

    QFont font = qt::DialogFont(*about);
    qt::DialogUnits units = qt::DialogUnitsOf(font);
    // cx and cy are dialog units, which scale with the font, so they must be converted before they
    // can be compared with pixel sizes.
    QRect field(0, 0, units.X(text->cx), units.Y(text->cy));
    // The text wraps at the field's width but may grow past its height, so text that is too long
    // shows up as excess height, and excess width means a piece that could not be wrapped.
    QRect needed = QFontMetrics(font).boundingRect(field, Qt::TextWordWrap | Qt::AlignLeft, qt::FromCp1252(text->text));
    EXPECT_LE(needed.height(), field.height());
    EXPECT_LE(needed.width(), field.width());
    // The first line, the program's name and version, on one line.
    const QString first = qt::FromCp1252(content.substr(0, content.find('\n')).c_str());
    // If the line wrapped, its rectangle would be at least two lines high.
    EXPECT_EQ(QFontMetrics(font).boundingRect(field, Qt::TextWordWrap | Qt::AlignLeft, first).height(),
              QFontMetrics(font).height())
        << QFontMetrics(font).horizontalAdvance(first) << " pixels wide, the field " << field.width();
}

TEST(Resources, TheSettingsAndAboutDialogsHaveTheirControlsInTemplateOrder) {
    struct Expected {
        int templateId;
        std::vector<int> ids;
    };
    const Expected dialogs[] = {
        {IDD_SETTINGS,
         {IDC_SETTINGS_HEADING, IDC_POPUP, IDC_AUTOCONNECT, IDC_SERVER_ACTIVE, IDC_SERVER_PORT_LABEL, IDC_SERVER_PORT,
          IDOK, IDCANCEL}},
        {IDD_ABOUT, {IDC_ABOUT_ICON, IDC_ABOUT_TEXT, IDOK}},
    };
    for (const Expected& expected : dialogs) {
        SCOPED_TRACE(expected.templateId);
        std::vector<int> ids;
        std::vector<std::string> texts;
        QString aboutText;
        bool iconShown = false;
        // Must be set up before DialogBoxParamA, which does not return until EndDialog is called.
        // While no modal widget is active the check returns false and is tried again at the next
        // tick.
        Whenever([&] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (!dialog) return false;
            HWND handle = qt::HandleOf(dialog);
            // A missing control is skipped, which leaves ids shorter than expected and fails the
            // comparison below. texts grows in step with ids.
            for (int id : expected.ids) {
                HWND control = GetDlgItem(handle, id);
                if (!control) continue;
                ids.push_back(id);
                char text[512];
                GetDlgItemTextA(handle, id, text, sizeof text);
                texts.push_back(text);
            }
            if (auto* icon = qobject_cast<QLabel*>(qt::WidgetOf(GetDlgItem(handle, IDC_ABOUT_ICON))))
                iconShown = !icon->pixmap().isNull();
            // 3 is neither IDOK (1) nor IDCANCEL (2), so getting it back shows that this call
            // ended the dialog, not a button.
            EndDialog(handle, 3);
            return true;
        });
        EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(expected.templateId), nullptr,
                                  [](HWND, UINT message, WPARAM, LPARAM) -> INT_PTR { return message == WM_INITDIALOG; },
                                  0),
                  3);
        EXPECT_EQ(ids, expected.ids);
        if (expected.templateId == IDD_SETTINGS) {
            // Texts come back in code page 1252, where \xFC is the u umlaut; the escape ends
            // before the r, which is no hex digit. Index 1 is IDC_POPUP and index 7 IDCANCEL in
            // the list above.
            EXPECT_EQ(texts[1], "PopUP!\n(Sorgt daf\xFCr, dass der Plaudo automatisch erscheint, wenn neuer Text eintrifft)");
            EXPECT_EQ(texts[7], "Abbrechen");
        } else {
            EXPECT_TRUE(iconShown);
        }
    }
}
