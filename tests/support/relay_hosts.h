// The hosts of the relay loop behind one face, so that one table of cases
// runs against each: the chat program's relay thread in the test's own
// process, and the console relay as a process of its own. Each backend
// lists the hosts it has and what a test can do with each.
#pragma once

#include "support/relay_client.h"  // before the system headers

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace relaytest {

// How a relay ended.
enum class Ending {
    Stopped,  // it was asked to stop
    Failed,   // it stopped on its own after a failure
};

class RelayHost {
public:
    virtual ~RelayHost() = default;  // a relay still running is stopped, or ended at once

    // Starts the relay on 127.0.0.1 (the relay thread: on every local
    // interface) on a port the system picks; the port it listens on, 0
    // when its start failed.
    virtual int Start() = 0;
    // Asks it to stop as its user does: the stop of the program's quit, or
    // SIGTERM.
    virtual void AskToStop() = 0;
    // Success once the relay has ended as expected within ms: its thread
    // gone with the table empty, or its process gone with the exit code for
    // that ending.
    virtual ::testing::AssertionResult Ended(Ending ending, int ms = 10000) = 0;

    // The relay's reports so far, in order, in the form the host shows them
    // (the boxes' texts, the lines of standard error).
    virtual std::vector<std::string> Reports() = 0;
    // What a report of message and code looks like among them.
    virtual std::string Shown(const char* message, int code) = 0;
    // True once at least count reports have come within ms.
    virtual bool WaitForReports(std::size_t count, int ms = 10000) = 0;
    // From now on the lines that count repeated reports are kept for
    // Repeats (the relay thread's window writes them to the process's
    // standard error, which this takes over while the host lives).
    virtual void CatchRepeats() {}
    // The count the line of repeats of message and code gives, 0 when
    // there is none.
    virtual int Repeats(const char* message, int code) = 0;

    // The relay's slots where the host can tell them (in the test's own
    // process): bit n set when slot n is occupied, bit 0 the listener.
    // False when it cannot.
    virtual bool Slots(std::uint64_t* occupied, int* clientCount) = 0;
    // The number of clients' connections the relay holds, where the host
    // can tell it (from outside the relay's process too). False when it
    // cannot.
    virtual bool Connections(int* count) = 0;
    // Makes the relay's listener stop listening under it: it turns
    // readable and accept fails with WSAEINVAL. False when it cannot.
    virtual bool BreakListener() = 0;
};

// The console relay as a process of its own, whose reports are the lines
// of its standard error; each backend starts it and ends it.
class ConsoleHost : public RelayHost {
public:
    std::vector<std::string> Reports() override { return Lines("Error: "); }
    std::string Shown(const char* message, int code) override;
    bool WaitForReports(std::size_t count, int ms) override;
    int Repeats(const char* message, int code) override;
    bool Slots(std::uint64_t*, int*) override { return false; }
    bool Connections(int*) override { return false; }

protected:
    virtual std::string Log() = 0;  // its standard error so far

private:
    // The whole lines of the log that start with kind, without it.
    std::vector<std::string> Lines(const std::string& kind);
};

// What a test can do with a host beyond starting it, serving clients
// through it and reading its reports.
enum HostAbility : unsigned {
    CAN_STOP = 1,            // AskToStop
    CAN_BREAK_LISTENER = 2,  // BreakListener
};

struct HostKind {
    const char* name;  // for the test's name
    unsigned abilities;
    std::unique_ptr<RelayHost> (*make)();
};
inline void PrintTo(const HostKind& kind, std::ostream* out) { *out << kind.name; }

// The hosts of this build that have every one of these abilities.
std::vector<HostKind> RelayHosts(unsigned abilities = 0);

// The chat program's relay thread, on every backend.
std::unique_ptr<RelayHost> MakeThreadHost();

// The mask of these slots, as Slots gives them.
std::uint64_t SlotMask(std::initializer_list<int> slots);

// A host and its clients, in the order they joined. The clients go before
// the host: a stop waits for each connected client to end its side.
class RelayClients {
protected:
    // Connects a new client. Its first text, and the next text of every
    // client connected before, is its arrival notice.
    RelayClient& Join(int receiveBuffer = 0);
    // Every connected client reads these texts next.
    void EveryoneReads(const std::vector<std::string>& texts);
    // The stop as every connected client sees it: the notice, then the end
    // of its connection, which it then ends on its side as a client does.
    void EveryoneIsToldOfTheStop();
    // The relay publishes its table at the end of each pass: success once
    // it is this; where the host cannot tell its table, once the relay
    // holds clientCount connections, and at once where it cannot tell
    // that either.
    ::testing::AssertionResult TableIs(std::uint64_t occupied, int clientCount);

    std::unique_ptr<RelayHost> host;
    int port = 0;
    std::deque<RelayClient> clients;
};

}  // namespace relaytest
