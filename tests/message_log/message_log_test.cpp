// The message log keeps everything that arrives: an edit box takes only
// 32,767 characters by default, also from the program's own appends.
#include <gtest/gtest.h>

#include <string>

#include "app/program.h"
#include "client/connection.h"
#include "client/receiving.h"
#include "platform/sockets.h"
#include "platform/testing.h"
#include "platform/window.h"
#include "support/program_fixture.h"
#include "ui/main_window.h"
#include "ui/resource.h"

using namespace plat;

namespace {

TEST(MessageLog, HoldsFarMoreThanAnEditBoxTakesByDefault) {
    StoreQuietStart();

    SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

    ASSERT_NE(CreateDialogParamA(instanceHandle, MAKEINTRESOURCEA(IDD_MAIN), nullptr, MainDialogProc, 0), nullptr);
    test::PumpMessages(100);  // the typing limits are posted
    SetDlgItemTextA(mainWindow, IDC_SERVER, "127.0.0.1");
    SetDlgItemTextA(mainWindow, IDC_PORT, std::to_string(ntohs(address.sin_port)).c_str());
    ConnectToServer();
    ASSERT_NE(clientSocket, INVALID_SOCKET);
    SOCKET relay = accept(listener, nullptr, nullptr);
    ASSERT_NE(relay, INVALID_SOCKET);

    // 100 texts of 999 characters: about three times the default.
    std::string expected;
    for (int i = 0; i < 100; ++i) {
        std::string text = std::to_string(i) + ": " + std::string(995, static_cast<char>('a' + i % 26));
        text.resize(999, '.');
        if (!expected.empty()) expected += "\r\n";
        expected += text;
        ASSERT_EQ(send(relay, text.c_str(), static_cast<int>(text.size()) + 1, 0), static_cast<int>(text.size()) + 1);
    }
    const auto shown = [] {
        return static_cast<int>(SendDlgItemMessageA(mainWindow, IDC_LOG, WM_GETTEXTLENGTH, 0, 0));
    };
    test::PumpMessages(20000, [&] { return logLength == static_cast<int>(expected.size()) + 1; });
    test::PumpMessages(100);
    EXPECT_EQ(shown(), static_cast<int>(expected.size()));
    std::string log(expected.size() + 16, '\0');
    log.resize(GetDlgItemTextA(mainWindow, IDC_LOG, log.data(), static_cast<int>(log.size())));
    EXPECT_TRUE(log == expected) << "the log holds " << log.size() << " of " << expected.size() << " characters";

    closesocket(relay);
    closesocket(listener);
    DisconnectFromServer();
}

}  // namespace
