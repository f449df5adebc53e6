// Test entry: the backend starts the process (window system, a private
// settings store) and runs the tests in it.
#include <gtest/gtest.h>

#include "platform/testing.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no window system.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    return plat::test::StartTestProcess(argc, argv, [] { return RUN_ALL_TESTS(); });
}
