// "Verlauf speichern...": the log as it stands, in the file the user picks
// in the save dialog, in the system's form for text files; a file that
// cannot be written is reported and nothing is lost.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "client_fixture.h"
#include "platform/files.h"
#include "platform/testing.h"
#include "platform/window.h"
#include "report/report_error.h"
#include "ui/resource.h"

using namespace plat;

namespace {

// The log: umlauts, the euro sign, a text of two lines.
const std::string LOG = "anna: gr\xFC\xDF Gott\r\nbert: 5 \x80 f\xFCr \xC4pfel\r\nzweite Zeile\r\ncarl: ende";
#ifdef _WIN32
// Windows-1252 with CR LF, as the log holds it.
const std::string FILE_BYTES = LOG;
#else
// UTF-8 with LF.
const std::string FILE_BYTES =
    "anna: gr\xC3\xBC\xC3\x9F Gott\nbert: 5 \xE2\x82\xAC f\xC3\xBCr \xC3\x84pfel\nzweite Zeile\ncarl: ende";
#endif

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace

class History : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        OpenWindow(true);
        SetText(IDC_LOG, LOG);
        folder = std::string("history-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directory(folder);
    }
    void TearDown() override {
        test::SetSaveDialogRecorder({});
        std::filesystem::remove_all(folder);
        ClientTest::TearDown();
    }
    // Datei > Verlauf speichern..., the user picking path (empty: Abbrechen).
    void SaveAs(const std::string& path) {
        test::SetSaveDialogRecorder([this, path](const test::SaveDialogCall& call) {
            dialogs.push_back(call);
            return path;
        });
        ASSERT_TRUE(test::ChooseMenuItem(window, IDM_SAVE_HISTORY));
        Pump(20);
    }
    std::size_t FilesInFolder() {
        std::size_t count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
        return count;
    }

    std::string folder;
    std::vector<test::SaveDialogCall> dialogs;
};

TEST_F(History, TheFileHoldsTheLogInTheSystemsFormForText) {
    const std::string path = folder + "/verlauf.txt";
    SaveAs(path);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].owner, window);
    EXPECT_EQ(dialogs[0].suggestedName, "Plaudo-Verlauf.txt");
    EXPECT_EQ(dialogs[0].filter, "Textdateien (*.txt)|*.txt|Alle Dateien (*.*)|*.*");
    EXPECT_EQ(dialogs[0].defaultExtension, "txt");
    EXPECT_TRUE(dialogs[0].flags & OFN_OVERWRITEPROMPT);
    EXPECT_EQ(FileBytes(path), FILE_BYTES);
    EXPECT_TRUE(boxes.empty());

    // Again, over the file: it is replaced whole, and nothing else is left.
    SetText(IDC_LOG, "kurz");
    SaveAs(path);
    EXPECT_EQ(FileBytes(path), "kurz");
    EXPECT_EQ(FilesInFolder(), 1u);
    EXPECT_EQ(Text(IDC_LOG), "kurz");
}

TEST_F(History, CancelWritesNothing) {
    SaveAs("");
    EXPECT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(FilesInFolder(), 0u);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(History, AFileThatCannotBeWrittenIsReportedAndNothingIsLost) {
    struct {
        std::string path;
        const char* reason;
    } rows[] = {
        {folder + "/nirgends/verlauf.txt", "Den Ordner gibt es nicht."},
        // A folder where the file should be: it stays as it was.
        {folder + "/ordner", "Dort darf Plaudo nicht schreiben."},
    };
    std::filesystem::create_directory(folder + "/ordner");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        boxes.clear();
        SaveAs(row.path);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "FEHLER: Der Verlauf konnte nicht gespeichert werden.\n\n" + row.path + "\n\n" +
                                     row.reason + "\n\nIm Fenster bleibt er erhalten.");
        EXPECT_EQ(boxes[0].style, ReportStyle(ReportLevel::Warning));
        EXPECT_EQ(Text(IDC_LOG), LOG);
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/ordner"));
    EXPECT_TRUE(std::filesystem::is_empty(folder + "/ordner"));
    EXPECT_EQ(FilesInFolder(), 1u);
}
