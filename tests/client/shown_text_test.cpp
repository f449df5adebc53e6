// What the input box shows is what goes out: a visible stand-in for a
// control character leaves as the character it is ('?' in Windows-1252),
// never as the control byte it stands for.

#include <QApplication>
#include <QClipboard>

#include <string>

#include "client/sending.h"
#include "client_fixture.h"
#include "ui/resource.h"

TEST_F(ClientTest, TheStandInForALoneCarriageReturnLeavesAsShown) {
    OpenWindow(false);
    ConnectToPeer();
    const QString standIn(QChar(0x240D));

    // Typed, pasted, and shown for a lone CR that the program put there.
    Type(IDC_INPUT, "a" + standIn + "b");
    Command(IDC_SEND);
    QApplication::clipboard()->setText("c" + standIn + "d");
    Key(IDC_INPUT, Qt::Key_V, Qt::ControlModifier);
    Command(IDC_SEND);
    SetText(IDC_INPUT, "e\rf");
    Command(IDC_SEND);

    const std::string expected = std::string("anna: a?b") + '\0' + "anna: c?d" + '\0' + "anna: e?f" + '\0';
    ASSERT_TRUE(PumpUntilReceived(expected.size()));
    EXPECT_EQ(server.received, expected);
    EXPECT_TRUE(boxes.empty());
}
