// The relay search dialog as a test drives it: opened through the main
// window's menu, acted on once it is up (from inside its modal loop), read
// as the user sees it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/testing.h"
#include "platform/window.h"
#include "ui/find_relays.h"
#include "ui/resource.h"

namespace relay_test {

using namespace plat;

class RelayDialog {
public:
    static constexpr INT_PTR LEFT_OPEN = -100;

    // Opens the dialog through window's menu and runs steps on it once it
    // is up (looking for it every 10 ms); ends it if the steps leave it
    // open. Returns once the dialog and what it set going are over.
    void Run(HWND window, const std::function<void()>& steps) {
        ran = false;
        ActOnceItIsUp(steps, 500);
        ASSERT_TRUE(test::ChooseMenuItem(window, IDM_FIND_RELAYS));
        EXPECT_TRUE(ran) << "the relay search dialog did not open";
    }

    bool IsOpen() { return IsWindow(dialog) && IsWindowVisible(dialog); }

    std::vector<std::string> Listed() {
        std::vector<std::string> texts;
        const LRESULT count = SendDlgItemMessageA(dialog, IDC_RELAY_LIST, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            char text[RELAY_ENTRY_SIZE];
            SendDlgItemMessageA(dialog, IDC_RELAY_LIST, LB_GETTEXT, static_cast<WPARAM>(i),
                                      reinterpret_cast<LPARAM>(text));
            texts.push_back(text);
        }
        return texts;
    }
    bool Lists(const std::string& entry) {
        for (const std::string& listed : Listed())
            if (listed == entry) return true;
        return false;
    }
    LRESULT Selected() { return SendDlgItemMessageA(dialog, IDC_RELAY_LIST, LB_GETCURSEL, 0, 0); }
    bool ConnectEnabled() { return IsWindowEnabled(GetDlgItem(dialog, IDOK)) != FALSE; }
    std::string Status() {
        char text[256];
        GetDlgItemTextA(dialog, IDC_RELAY_STATUS, text, sizeof text);
        return text;
    }
    HWND List() { return GetDlgItem(dialog, IDC_RELAY_LIST); }

    HWND dialog = nullptr;

private:
    bool ran = false;  // the steps ran on the open dialog

    void ActOnceItIsUp(const std::function<void()>& steps, int tries) {
        test::RunLater(10, [this, steps, tries] {
            dialog = FindWindowA(nullptr, "Server im Netzwerk");
            if (!dialog || !IsWindowVisible(dialog)) {
                if (tries > 1) return ActOnceItIsUp(steps, tries - 1);
                ADD_FAILURE() << "no relay search dialog";
                return;
            }
            ran = true;
            steps();
            if (IsOpen()) EndDialog(dialog, LEFT_OPEN);
        });
    }
};

}  // namespace relay_test
