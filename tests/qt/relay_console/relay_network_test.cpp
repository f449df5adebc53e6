// plaudo-relay for an office network: who may connect, how many from one
// address, how many in all, on several addresses. Each test runs in a
// network namespace of its own (it needs root), with the addresses of
// several hosts on one end of a veth pair; clients bind their source
// address.
#include "console_support.h"  // before the system headers

#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>

using namespace relayconsole;
using namespace relaytest;

namespace {

constexpr const char* RELAY = "10.0.0.1";
constexpr const char* SECOND_RELAY = "10.0.1.1";

// The hosts, each an address of its own (no network of them has a
// broadcast address): the relay's two addresses, neighbours, and the edges
// of the networks the tests allow.
const char* const ADDRESSES[] = {
    "10.0.0.1",    "10.0.0.7",      "10.0.0.8",    "10.0.1.1",   "192.168.0.255",
    "192.168.1.0", "192.168.1.255", "192.168.2.0", "172.16.5.8", "172.16.5.9",
};

class RelayNetwork : public ::testing::Test {
protected:
    void SetUp() override {
        // Only this thread, and what it starts, moves into the namespace.
        if (::unshare(CLONE_NEWNET) != 0)
            GTEST_SKIP() << "no network namespace of its own: " << std::strerror(errno);
        std::string setup =
            "ip link set lo up && ip link add plaudo0 type veth peer name plaudo1 && "
            "ip link set plaudo0 up && ip link set plaudo1 up";
        for (const char* address : ADDRESSES) setup += std::string(" && ip addr add ") + address + "/32 dev plaudo0";
        ASSERT_EQ(std::system(setup.c_str()), 0) << setup;
    }

    // The relay with these options on RELAY, on a port the system picks.
    int Start(std::vector<std::string> options) {
        options.insert(options.begin(), {"--port", "0"});
        if (std::find(options.begin(), options.end(), "--bind") == options.end())
            options.insert(options.begin(), {"--bind", RELAY});
        relay.emplace(options);
        return relay->Port();
    }

    // Its refusal lines, in order.
    std::vector<std::string> Refusals() {
        std::vector<std::string> lines;
        const std::string errors = relay->Errors();
        for (std::size_t at = 0; (at = errors.find("Refused: ", at)) != std::string::npos;) {
            const std::size_t end = errors.find('\n', at);
            lines.push_back(errors.substr(at, end - at));
            at = end;
        }
        return lines;
    }

    std::optional<RelayProcess> relay;
};

// Reads client's texts until text, which must come.
::testing::AssertionResult ReadsUntil(RelayClient& client, const std::string& text) {
    if (client.ReadUntil(text)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no " << text;
}

// Reads what has come for a client, then closes its connection: an
// orderly end, which the others hear of (unread bytes would reset it).
void Leave(RelayClient& joined) {
    while (joined.Read(200)) {
    }
    joined.Close();
}

std::string Arrived(const std::string& address) { return "Verbindung von " + address + " erhalten."; }
std::string Closed(const std::string& address) { return "Verbindung von " + address + " geschlossen."; }

// What a connection from source to host gets: nothing but its end, or
// the text for too many and the end.
std::optional<std::string> Refused(const char* source, const char* host, int port) {
    RelayClient client;
    if (!client.ConnectFrom(source, host, port)) return "no connection";
    std::optional<std::string> text = client.Read();
    const bool ended = client.ReadsEnd();
    if (!ended) return "no end";
    return text;
}

// Networks, one host, every address, host bits in a network, no list: a
// connection from outside is closed without a text and logged once; one
// from inside is served. An observer inside sees only those served.
TEST_F(RelayNetwork, TheAllowListDecidesWhoIsServed) {
    const struct {
        std::vector<std::string> allow;
        std::vector<const char*> served;  // the first stays and observes
        std::vector<const char*> refused;
    } cases[] = {
        {{"192.168.1.0/24", "10.0.0.7", "172.16.5.9/32"},
         {"10.0.0.7", "192.168.1.0", "192.168.1.255", "172.16.5.9"},
         {"192.168.0.255", "192.168.2.0", "10.0.0.8", "172.16.5.8"}},
        {{"0.0.0.0/0"}, {"192.168.2.0", "172.16.5.8", "10.0.0.8"}, {}},
        {{"192.168.1.77/24"}, {"192.168.1.0", "192.168.1.255"}, {"192.168.2.0", "10.0.0.7"}},
        {{}, {"10.0.0.8", "172.16.5.9"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.allow.empty() ? "no list" : c.allow[0]);
        std::vector<std::string> options;
        for (const std::string& network : c.allow) options.insert(options.end(), {"--allow", network});
        const int port = Start(options);
        ASSERT_GT(port, 0) << relay->Errors();

        RelayClient observer;
        ASSERT_NO_FATAL_FAILURE(JoinFrom(observer, c.served[0], RELAY, port));
        std::vector<std::string> expected;
        for (const char* source : c.refused) {
            EXPECT_EQ(Refused(source, RELAY, port), std::nullopt) << source;
            expected.push_back(std::string("Refused: ") + source + " (not allowed)");
        }
        for (std::size_t i = 1; i < c.served.size(); ++i) {
            {
                RelayClient served;
                ASSERT_NO_FATAL_FAILURE(JoinFrom(served, c.served[i], RELAY, port));
            }
            EXPECT_EQ(observer.Read(), Arrived(c.served[i]));
            EXPECT_EQ(observer.Read(), Closed(c.served[i]));
        }
        ExpectStopped(*relay, {&observer});
        EXPECT_EQ(Refusals(), expected);
    }
}

// An address that holds its limit is turned away like the connection that
// finds the relay full; other addresses are served as before, and a slot
// the address frees is its own again.
TEST_F(RelayNetwork, ThePerAddressLimitLeavesOtherAddressesAlone) {
    const int port = Start({"--max-per-address", "2"});
    ASSERT_GT(port, 0) << relay->Errors();
    std::deque<RelayClient> clients(4);
    ASSERT_NO_FATAL_FAILURE(JoinFrom(clients[0], "10.0.0.7", RELAY, port));
    ASSERT_NO_FATAL_FAILURE(JoinFrom(clients[1], "10.0.0.7", RELAY, port));
    EXPECT_EQ(Refused("10.0.0.7", RELAY, port), TOO_MANY);
    ASSERT_NO_FATAL_FAILURE(JoinFrom(clients[2], "10.0.0.8", RELAY, port));
    ASSERT_NO_FATAL_FAILURE(JoinFrom(clients[3], "10.0.0.8", RELAY, port));
    EXPECT_EQ(Refused("10.0.0.8", RELAY, port), TOO_MANY);

    Leave(clients[0]);
    ASSERT_TRUE(ReadsUntil(clients[3], Closed("10.0.0.7")));
    RelayClient again;
    ASSERT_NO_FATAL_FAILURE(JoinFrom(again, "10.0.0.7", RELAY, port));
    EXPECT_EQ(Refused("10.0.0.7", RELAY, port), TOO_MANY);
    ExpectStopped(*relay, {&clients[1], &clients[2], &clients[3], &again});
    const std::string tooMany = " (too many from this address)";
    EXPECT_EQ(Refusals(), (std::vector<std::string>{"Refused: 10.0.0.7" + tooMany, "Refused: 10.0.0.8" + tooMany,
                                                    "Refused: 10.0.0.7" + tooMany}));
}

// Two addresses on one port, one relay: the clients of both chat with each
// other, and the client limit counts them all.
TEST_F(RelayNetwork, TwoAddressesShareTheClientsAndTheirLimit) {
    const int port = Start({"--bind", RELAY, "--bind", SECOND_RELAY, "--max-clients", "3"});
    ASSERT_GT(port, 0) << relay->Errors();
    const std::string listening = "Info: listening on 10.0.0.1:" + std::to_string(port) +
                                  "\nInfo: listening on 10.0.1.1:" + std::to_string(port) + "\n";
    ASSERT_TRUE(relay->WaitForError(listening, READ_MS)) << relay->Errors();

    RelayClient first, second, third;
    ASSERT_NO_FATAL_FAILURE(JoinFrom(first, "10.0.0.7", RELAY, port));
    ASSERT_NO_FATAL_FAILURE(JoinFrom(second, "10.0.0.8", SECOND_RELAY, port));
    ASSERT_NO_FATAL_FAILURE(JoinFrom(third, "172.16.5.9", SECOND_RELAY, port));
    EXPECT_EQ(Refused("172.16.5.8", RELAY, port), TOO_MANY);
    EXPECT_EQ(Refused("172.16.5.8", SECOND_RELAY, port), TOO_MANY);

    EXPECT_TRUE(second.SendText("ueber beide"));
    for (RelayClient* joined : {&first, &second, &third}) EXPECT_TRUE(ReadsUntil(*joined, "ueber beide"));
    Leave(third);
    ASSERT_TRUE(ReadsUntil(first, Closed("172.16.5.9")));
    RelayClient fourth;
    ASSERT_NO_FATAL_FAILURE(JoinFrom(fourth, "172.16.5.8", RELAY, port));
    EXPECT_TRUE(ReadsUntil(second, Arrived("172.16.5.8")));
    ExpectStopped(*relay, {&first, &second, &fourth});
    EXPECT_EQ(Refusals(), (std::vector<std::string>{"Refused: 172.16.5.8 (full)", "Refused: 172.16.5.8 (full)"}));
}

}  // namespace
