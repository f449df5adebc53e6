// The login name from the user database: a buffer too small for it is left
// holding an empty text (Windows leaves it as it was).
#include "platform/login_name.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {

TEST(PosixLoginName, ABufferTooSmallHoldsAnEmptyText) {
    char tiny[1] = {'x'};
    DWORD tinySize = sizeof tiny;
    EXPECT_FALSE(GetUserNameA(tiny, &tinySize));
    EXPECT_EQ(tiny[0], '\0');
}

}  // namespace
