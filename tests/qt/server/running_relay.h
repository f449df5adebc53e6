// A relay thread started for each test, with chatters and paced readers at
// hand; everybody leaves before it stops, since a stop waits for each
// client to end its side.
#pragma once

#include "chatters.h"
#include "relay_support.h"

#include "server/relay_server.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace relaytest {

class RunningRelay : public ::testing::Test {
protected:
    void SetUp() override {
        InstallRecorder();
        serverState = ServerState::Running;
        port = StartRelay();
        ASSERT_NE(port, 0);
    }
    void TearDown() override {
        readers.clear();
        chatters.Leave();
        EXPECT_TRUE(StopRelay());
    }

    // A client read at bytesPerSecond from its arrival on.
    PacedReader& Reader(RelayClient client, long bytesPerSecond) {
        return *readers.emplace_back(std::make_unique<PacedReader>(std::move(client), bytesPerSecond));
    }

    int port = 0;
    Chatters chatters;
    std::vector<std::unique_ptr<PacedReader>> readers;
};

}  // namespace relaytest
