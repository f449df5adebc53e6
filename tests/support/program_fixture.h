// What the tests of the program share: the settings of a start that does
// nothing on its own, and a recorder that sees every message box.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/testing.h"

// Stores "ServerAktiv" and "AutoConnect" off: a start then fills the window
// and neither hosts a relay nor connects. The rest is the test's.
void StoreQuietStart();

// Records every message box, in order, from its construction to its end
// (then boxes show again); each is answered with IDOK. Boxes may come from
// any thread; the accessors copy under a lock.
class BoxRecorder {
public:
    BoxRecorder();
    ~BoxRecorder();
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;

    // action, when set, runs for each box once it is recorded, as if while
    // the box were open (on the thread that shows it).
    void WhileOpen(std::function<void(const plat::test::MessageBoxCall&)> action);

    std::vector<plat::test::MessageBoxCall> Calls() const;
    std::vector<std::string> Texts() const;
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    plat::test::MessageBoxCall operator[](std::size_t i) const;
    plat::test::MessageBoxCall front() const { return (*this)[0]; }
    plat::test::MessageBoxCall back() const;
    void clear();

private:
    mutable std::mutex lock;
    std::vector<plat::test::MessageBoxCall> calls;
    std::function<void(const plat::test::MessageBoxCall&)> whileOpen;
};

// A test of the program on a quiet start, its boxes recorded.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override { StoreQuietStart(); }

    BoxRecorder boxes;
};
