// The settings dialog, driven as a user would: clicks and keys into the
// real dialog while its modal loop runs, the store and popUpEnabled checked
// afterwards, every message box caught by the recorder.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/program.h"
#include "client/notification.h"
#include "client/receiving.h"
#include "client/reconnect.h"
#include "client/sending.h"
#include "platform/testing.h"
#include "platform/window.h"
#include "settings/settings_dialog.h"
#include "settings/settings_store.h"
#include "ui/resource.h"

using namespace plat;

namespace {

const std::string REFUSAL = "Bitte eine Zahl zwischen 1024 und 65535 f\xFCr den Port eingeben!";
const std::string RESTART_NOTICE = "\xC4nderungen am Server-Port werden erst nach einem Neustart des Plaudos wirksam.";
const char* const DIALOG_VALUES[] = {"AutoConnect", "ServerAktiv", "ServerPort"};

inline constexpr INT_PTR LEFT_OPEN = -100;

std::string Stored(const char* name) {
    char text[SETTING_SIZE];
    ReadSetting(name, text);
    return text;
}

std::map<std::string, std::string> StoredDialogValues() {
    std::map<std::string, std::string> values;
    for (const char* name : DIALOG_VALUES) values[name] = Stored(name);
    return values;
}

struct Box {
    std::string text;
    UINT icon;
    std::string storedPort;  // "ServerPort" when the box came
};

class SettingsDialog : public ::testing::Test {
protected:
    void SetUp() override {
        test::SetMessageBoxRecorder([this](const test::MessageBoxCall& box) {
            boxes.push_back({box.text, box.style & MB_ICONMASK, Stored("ServerPort")});
            return IDOK;
        });
    }
    void TearDown() override { test::SetMessageBoxRecorder({}); }

    // Opens the dialog and runs steps on it once it is up. Gives the
    // dialog's result, or LEFT_OPEN when the steps left it open (it is then
    // ended so that the test goes on).
    INT_PTR Run(const std::function<void()>& steps) {
        ActOnceItIsUp(steps, 500);
        return ShowSettingsDialog();
    }

    // Looks for the dialog every 10 ms (a modal dialog shows itself once
    // its loop has nothing else to do), at most tries times.
    void ActOnceItIsUp(const std::function<void()>& steps, int tries) {
        test::RunLater(10, [this, steps, tries] {
            dialog = FindWindowA(nullptr, "Plaudo Einstellungen");
            if (!dialog || !IsWindowVisible(dialog)) {
                if (tries > 1) return ActOnceItIsUp(steps, tries - 1);
                ADD_FAILURE() << "no modal dialog";
                if (dialog) EndDialog(dialog, LEFT_OPEN);
                return;
            }
            // Served once, so that the posted typing limit is in force.
            Serve();
            steps();
            if (IsWindowVisible(dialog)) EndDialog(dialog, LEFT_OPEN);
        });
    }

    // Lets the dialog's loop handle the keys given so far.
    void Serve() { test::PumpMessages(20); }
    HWND Item(int id) { return GetDlgItem(dialog, id); }
    void Click(int id) { EXPECT_TRUE(test::ClickButton(Item(id))) << id; }
    void Key(HWND control, UINT virtualKey) {
        test::PressKey(control, virtualKey);
        Serve();
    }
    bool Ticked(int id) { return SendDlgItemMessageA(dialog, id, BM_GETCHECK, 0, 0) == 1; }
    bool Enabled(int id) { return IsWindowEnabled(Item(id)) != FALSE; }
    std::string Text(int id) {
        char text[SETTING_SIZE];
        GetDlgItemTextA(dialog, id, text, sizeof text);
        return text;
    }
    bool Open() { return IsWindowVisible(dialog) != FALSE; }
    // Replaces the port box's text by typing.
    void TypePort(const char* text) {
        SetDlgItemTextA(dialog, IDC_SERVER_PORT, "");
        test::TypeText(Item(IDC_SERVER_PORT), text);
        Serve();
    }
    int FocusId() { return GetDlgCtrlID(GetFocus()); }

    HWND dialog = nullptr;
    std::vector<Box> boxes;
};

// What the dialog shows comes from memory (pop-up) and from the store (the
// other three), with exact "True" only; Abbrechen writes nothing, and no
// default is written for a missing value.
TEST_F(SettingsDialog, ShowsMemoryAndStoreAndCancelWritesNothing) {
    struct Case {
        bool popUp;
        const char* storedPopUp;
        const char* autoConnect;
        const char* serverActive;
        const char* serverPort;  // "": reads as missing
        bool ticked;
    } cases[] = {
        {true, "False", "True", "True", "4000", true},
        {false, "True", "true", "TRUE", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticked ? "ticked" : "unticked");
        popUpEnabled = c.popUp;
        WriteSetting("PopUp!", c.storedPopUp);
        WriteSetting("AutoConnect", c.autoConnect);
        WriteSetting("ServerAktiv", c.serverActive);
        WriteSetting("ServerPort", c.serverPort);
        auto before = StoredDialogValues();

        INT_PTR result = Run([&] {
            EXPECT_EQ(Ticked(IDC_POPUP), c.ticked);
            EXPECT_EQ(Ticked(IDC_AUTOCONNECT), c.ticked);
            EXPECT_EQ(Ticked(IDC_SERVER_ACTIVE), c.ticked);
            EXPECT_EQ(Text(IDC_SERVER_PORT), c.serverPort);
            EXPECT_EQ(Enabled(IDC_SERVER_PORT), c.ticked);
            EXPECT_EQ(FocusId(), IDC_POPUP);
            // Changes that Abbrechen drops.
            Click(IDC_POPUP);
            Click(IDC_AUTOCONNECT);
            Click(IDC_SERVER_ACTIVE);
            Click(IDCANCEL);
        });

        EXPECT_EQ(result, IDCANCEL);
        EXPECT_EQ(StoredDialogValues(), before);
        EXPECT_EQ(popUpEnabled, c.popUp);
        EXPECT_EQ(Stored("PopUp!"), c.storedPopUp);
        EXPECT_TRUE(boxes.empty());
    }
}

// OK with the relay ticked: the port check on the leading number of what
// was entered (at most five characters), the write exactly as entered only
// when the number differs, and the notice after the write.
struct PortCase {
    const char* name;
    const char* stored;
    const char* typed;  // null: left as the dialog shows it
    bool accepted;
    const char* storedAfter;
    bool notice;
};

void PrintTo(const PortCase& c, std::ostream* out) { *out << c.name; }

class PortEntry : public SettingsDialog, public ::testing::WithParamInterface<PortCase> {};

TEST_P(PortEntry, IsCheckedAndStoredAsEntered) {
    const PortCase& c = GetParam();
    WriteSetting("ServerPort", c.stored);
    WriteSetting("ServerAktiv", "True");
    WriteSetting("AutoConnect", "False");

    INT_PTR result = Run([&] {
        EXPECT_EQ(Text(IDC_SERVER_PORT), c.stored);  // shown whole, however long
        if (c.typed) TypePort(c.typed);
        std::string entered = Text(IDC_SERVER_PORT);
        Click(IDOK);
        if (!c.accepted) {
            // Refused: the dialog stays open with the entry as it was.
            EXPECT_TRUE(Open());
            EXPECT_TRUE(Enabled(IDC_SERVER_PORT));
            EXPECT_EQ(Text(IDC_SERVER_PORT), entered);
            Click(IDCANCEL);
        }
    });

    EXPECT_EQ(result, c.accepted ? IDOK : IDCANCEL);
    EXPECT_EQ(Stored("ServerPort"), c.storedAfter);
    EXPECT_EQ(Stored("ServerAktiv"), "True");
    EXPECT_EQ(Stored("AutoConnect"), "False");
    if (!c.accepted) {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, REFUSAL);
        EXPECT_EQ(boxes[0].icon, UINT(MB_ICONWARNING));
    } else if (c.notice) {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, RESTART_NOTICE);
        EXPECT_EQ(boxes[0].icon, UINT(MB_ICONWARNING));
        EXPECT_EQ(boxes[0].storedPort, c.storedAfter);  // written before the notice
    } else {
        EXPECT_TRUE(boxes.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Entries, PortEntry,
    ::testing::Values(PortCase{"Lowest", "2048", "1024", true, "1024", true},
                      PortCase{"Highest", "2048", "65535", true, "65535", true},
                      PortCase{"BelowLowest", "2048", "1023", false, "2048", false},
                      PortCase{"AboveHighest", "2048", "65536", false, "2048", false},
                      PortCase{"Zero", "2048", "0", false, "2048", false},
                      PortCase{"Letters", "2048", "abc", false, "2048", false},
                      PortCase{"Empty", "2048", "", false, "2048", false},
                      PortCase{"Negative", "2048", "-3000", false, "2048", false},
                      PortCase{"LeadingBlank", "3000", " 2048", true, " 2048", true},
                      PortCase{"TrailingLetter", "3000", "2048x", true, "2048x", true},
                      PortCase{"PlusSign", "3000", "+2048", true, "+2048", true},
                      PortCase{"SameNumberOtherText", "2048", "02048", true, "2048", false},
                      PortCase{"OtherNumber", "2048", "3000", true, "3000", true},
                      // typing stops at five characters
                      PortCase{"TypedTooLong", "2048", "204899", true, "20489", true},
                      // a longer stored text counts by its first five
                      PortCase{"StoredTooLong", "204800", nullptr, true, "20480", true},
                      PortCase{"StoredTooLongSameNumber", "2048 and more", nullptr, true, "2048 and more", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsDialog, RefusedOkKeepsWhatItDidAlsoAfterAbbrechen) {
    popUpEnabled = false;
    WriteSetting("AutoConnect", "False");
    WriteSetting("ServerAktiv", "False");
    WriteSetting("ServerPort", "2048");

    INT_PTR result = Run([&] {
        Click(IDC_POPUP);
        Click(IDC_AUTOCONNECT);
        Click(IDC_SERVER_ACTIVE);
        TypePort("99");
        Click(IDOK);
        EXPECT_TRUE(Open());
        Click(IDCANCEL);
    });

    EXPECT_EQ(result, IDCANCEL);
    EXPECT_TRUE(popUpEnabled);
    EXPECT_EQ(Stored("AutoConnect"), "True");
    EXPECT_EQ(Stored("ServerAktiv"), "True");
    EXPECT_EQ(Stored("ServerPort"), "2048");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, REFUSAL);
}

TEST_F(SettingsDialog, PortBoxFollowsTheRelayAndIsIgnoredWhenItIsOff) {
    popUpEnabled = true;
    WriteSetting("AutoConnect", "True");
    WriteSetting("ServerAktiv", "True");
    WriteSetting("ServerPort", "2048");

    INT_PTR result = Run([&] {
        ASSERT_TRUE(Enabled(IDC_SERVER_PORT));
        TypePort("abc");
        Click(IDC_SERVER_ACTIVE);
        EXPECT_FALSE(Enabled(IDC_SERVER_PORT));
        Click(IDC_SERVER_ACTIVE);
        EXPECT_TRUE(Enabled(IDC_SERVER_PORT));
        Click(IDC_SERVER_ACTIVE);
        EXPECT_FALSE(Enabled(IDC_SERVER_PORT));
        Click(IDC_POPUP);
        Click(IDC_AUTOCONNECT);
        Click(IDOK);
    });

    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(Stored("ServerAktiv"), "False");
    EXPECT_EQ(Stored("ServerPort"), "2048");
    EXPECT_EQ(Stored("AutoConnect"), "False");
    EXPECT_FALSE(popUpEnabled);
    EXPECT_EQ(Stored("PopUp!"), "");  // stored only at exit
    EXPECT_TRUE(boxes.empty());
}

TEST_F(SettingsDialog, TabOrderFollowsTheTemplate) {
    WriteSetting("ServerAktiv", "True");
    Run([&] {
        std::vector<int> order = {FocusId()};
        for (int i = 0; i < 11; ++i) {
            Key(GetFocus(), VK_TAB);
            order.push_back(FocusId());
        }
        EXPECT_EQ(order, (std::vector<int>{IDC_POPUP, IDC_AUTOCONNECT, IDC_SERVER_ACTIVE, IDC_SERVER_PORT, IDC_NAME,
                                           IDC_NOTIFY, IDC_SOUND, IDC_TIME_STAMPS, IDC_RECONNECT, IDOK, IDCANCEL,
                                           IDC_POPUP}));
        Click(IDCANCEL);
    });
}

TEST_F(SettingsDialog, EnterIsOkAndEscIsAbbrechen) {
    WriteSetting("ServerAktiv", "True");
    WriteSetting("ServerPort", "2048");
    WriteSetting("AutoConnect", "False");

    // Enter in the port box presses OK, the default button.
    INT_PTR result = Run([&] {
        TypePort("3000");
        Click(IDC_AUTOCONNECT);
        Key(Item(IDC_SERVER_PORT), VK_RETURN);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(Stored("ServerPort"), "3000");
    EXPECT_EQ(Stored("AutoConnect"), "True");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, RESTART_NOTICE);

    // Esc and the close box are Abbrechen.
    auto before = StoredDialogValues();
    result = Run([&] {
        Click(IDC_AUTOCONNECT);
        TypePort("4000");
        Key(GetFocus(), VK_ESCAPE);
    });
    EXPECT_EQ(result, IDCANCEL);
    result = Run([&] {
        Click(IDC_SERVER_ACTIVE);
        test::ClickCloseBox(dialog);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(StoredDialogValues(), before);
    EXPECT_EQ(boxes.size(), 1u);
}

}  // namespace

// The name, notification, sound, time stamps and connecting again: shown
// as they are in force (the name texts go out with), taken at once and
// stored on OK; Abbrechen changes nothing.
TEST_F(SettingsDialog, TheSettingsThatTakeEffectAtOnce) {
    std::strcpy(userName, "anna");
    std::strcpy(chatName, "");
    notifyEnabled = true;
    soundEnabled = timeStampsEnabled = reconnectEnabled = false;
    WriteSetting("ServerAktiv", FLAG_FALSE);

    EXPECT_EQ(Run([&] {
                  EXPECT_EQ(Text(IDC_NAME), "anna");
                  EXPECT_TRUE(Ticked(IDC_NOTIFY));
                  EXPECT_FALSE(Ticked(IDC_SOUND) || Ticked(IDC_TIME_STAMPS) || Ticked(IDC_RECONNECT));
                  SetDlgItemTextA(dialog, IDC_NAME, "J\xF6rg");
                  Click(IDC_NOTIFY);
                  Click(IDC_SOUND);
                  Click(IDC_TIME_STAMPS);
                  Click(IDC_RECONNECT);
                  Click(IDOK);
              }),
              IDOK);
    EXPECT_STREQ(chatName, "J\xF6rg");
    EXPECT_FALSE(notifyEnabled);
    EXPECT_TRUE(soundEnabled && timeStampsEnabled && reconnectEnabled);
    EXPECT_EQ(Stored("Name"), "J\xF6rg");
    EXPECT_EQ(Stored("Benachrichtigung"), "False");
    EXPECT_EQ(Stored("Ton"), "True");
    EXPECT_EQ(Stored("Zeitstempel"), "True");
    EXPECT_EQ(Stored("Wieder verbinden"), "True");

    // A name of blanks: the login name goes out, and the dialog shows it.
    EXPECT_EQ(Run([&] {
                  EXPECT_EQ(Text(IDC_NAME), "J\xF6rg");
                  SetDlgItemTextA(dialog, IDC_NAME, "   ");
                  Click(IDOK);
              }),
              IDOK);
    EXPECT_EQ(Stored("Name"), "   ");
    EXPECT_STREQ(SenderName(), "anna");
    Run([&] {
        EXPECT_EQ(Text(IDC_NAME), "anna");
        SetDlgItemTextA(dialog, IDC_NAME, "carl");
        Click(IDC_SOUND);
        Click(IDCANCEL);
    });
    EXPECT_EQ(Stored("Name"), "   ");
    EXPECT_TRUE(soundEnabled);
    EXPECT_TRUE(boxes.empty());
}

// Alt with an underlined letter ticks a check box or, for "Name:", goes to
// the box after it.
TEST_F(SettingsDialog, UnderlinedLettersReachTheNewControls) {
    timeStampsEnabled = false;
    Run([&] {
        test::PressKey(Item(IDC_POPUP), 'Z', MOD_ALT);
        test::PumpMessages(300);
        EXPECT_TRUE(Ticked(IDC_TIME_STAMPS));
        test::PressKey(Item(IDC_POPUP), 'N', MOD_ALT);
        test::PumpMessages(300);
        EXPECT_EQ(FocusId(), IDC_NAME);
        Click(IDCANCEL);
    });
}
