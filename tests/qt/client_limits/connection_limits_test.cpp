// A connect whose socket cannot be made, because the process has no file
// descriptor left: one box with the explanation, and nothing else changes.
#include "client_fixture.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "client/connection.h"
#include "platform/sockets.h"
#include "report/report_error.h"
#include "ui/resource.h"

using namespace plat;

TEST_F(ClientTest, ConnectWithoutAFreeDescriptorReportsTheSocketStep) {
    OpenWindow(true);
    SetText(IDC_SERVER, "127.0.0.1");
    SetText(IDC_PORT, std::to_string(server.port));
    const ControlSnapshot before = Snapshot();

    int lowestFree = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit saved;
    ::getrlimit(RLIMIT_NOFILE, &saved);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    ConnectToServer();
    ::setrlimit(RLIMIT_NOFILE, &saved);
    Pump(20);

    EXPECT_EQ(clientSocket, INVALID_SOCKET);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, ExpectedReport("FEHLER: Es konnte keine Netzwerkverbindung aktiviert werden%s", WSAEMFILE));
    EXPECT_EQ(boxes[0].style, ReportStyle(ReportLevel::Error));
    EXPECT_EQ(boxes[0].owner, window);
    EXPECT_EQ(Snapshot(), before);
}
