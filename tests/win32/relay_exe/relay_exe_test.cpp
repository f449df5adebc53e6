// plaudo-relay.exe, the console relay, under Wine, in what is its own: it
// relays while nobody reads its standard error or its reader has gone,
// and it carries a version resource as plaudo.exe does. The cases that
// every host of the relay shares are in tests/relay.
#include "support/relay_client.h"  // before the system headers

#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

#include "support/win32/relay_process.h"

using namespace relaytest;

namespace {

// Newcomers that arrive and leave, which the observer sees one by one,
// then a text from the observer that reaches it: the relay serves on.
void ComeAndGo(int port, RelayClient& observer, int times) {
    for (int i = 0; i < times; ++i) {
        RelayClient passing(port);
        ASSERT_TRUE(passing.Connected()) << i;
        ASSERT_EQ(passing.Read(), ARRIVED) << i;
        ASSERT_EQ(observer.Read(), ARRIVED) << i;
        passing.Close();
        ASSERT_EQ(observer.Read(), CLOSED) << i;
    }
    ASSERT_TRUE(observer.SendText("noch da"));
    ASSERT_EQ(observer.Read(), "noch da");
}

// Both executables carry the one version, as numbers and as the program's
// texts show it, each with a description and file name of its own.
TEST(RelayExe, CarriesTheVersionAsPlaudoExeDoes) {
    const struct {
        const char* path;
        const char* description;
        const char* fileName;
    } files[] = {
        {PLAUDO_RELAY_PATH, "Plaudo-Server f\xFCr die Konsole", "plaudo-relay.exe"},
        {PLAUDO_PROGRAM_PATH, "Plaudo: Plaudern im lokalen Netz", "plaudo.exe"},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.fileName);
        DWORD handle = 0;
        const DWORD size = GetFileVersionInfoSizeA(file.path, &handle);
        ASSERT_GT(size, 0u) << "no version resource";
        std::vector<char> data(size);
        ASSERT_TRUE(GetFileVersionInfoA(file.path, 0, size, data.data()));

        void* found = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueA(data.data(), "\\", &found, &length));
        const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(found);
        const DWORD high = MAKELONG(PLAUDO_VERSION_MINOR, PLAUDO_VERSION_MAJOR);
        const DWORD low = MAKELONG(0, PLAUDO_VERSION_PATCH);
        EXPECT_EQ(fixed->dwFileVersionMS, high);
        EXPECT_EQ(fixed->dwFileVersionLS, low);
        EXPECT_EQ(fixed->dwProductVersionMS, high);
        EXPECT_EQ(fixed->dwProductVersionLS, low);

        auto text = [&](const char* name) -> std::string {
            const std::string key = std::string("\\StringFileInfo\\040704E4\\") + name;
            if (!VerQueryValueA(data.data(), key.c_str(), &found, &length)) return "(none)";
            return static_cast<const char*>(found);
        };
        EXPECT_EQ(text("FileDescription"), file.description);
        EXPECT_EQ(text("OriginalFilename"), file.fileName);
        EXPECT_EQ(text("FileVersion"), PLAUDO_VERSION_TEXT);
        EXPECT_EQ(text("ProductVersion"), PLAUDO_VERSION_TEXT);
        EXPECT_EQ(text("ProductName"), "Plaudo");
    }
}

// Its log waits in a buffer of its own: a standard error that takes
// nothing holds nothing up, and once it is read again a warning says how
// many lines were dropped. A reader that has gone changes nothing either.
TEST(RelayExe, ItsStandardErrorNeverHoldsItUp) {
    for (const bool readerGone : {false, true}) {
        SCOPED_TRACE(readerGone ? "reader gone" : "nobody reads");
        RelayProcess relay("--port 0 --bind 127.0.0.1 --verbose");
        const int port = relay.Port();
        ASSERT_NE(port, 0) << relay.Errors();
        if (readerGone) relay.CloseErrorPipe();
        RelayClient observer(port);
        ASSERT_TRUE(observer.Connected());
        EXPECT_EQ(observer.Read(), ARRIVED);
        // More lines than the pipe and the log's buffer hold (about 1,800).
        ASSERT_NO_FATAL_FAILURE(ComeAndGo(port, observer, readerGone ? 100 : 1200));
        if (!readerGone) {
            EXPECT_TRUE(relay.WaitForError(" log lines dropped\n")) << relay.Errors().substr(0, 2000);
        }
        EXPECT_TRUE(relay.Running());
    }
}

}  // namespace
