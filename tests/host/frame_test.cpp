#include <gtest/gtest.h>

#include "host/plugin.h"

namespace ats {
namespace {

TEST(FrameDistance, IsTheSinglePrecisionProductWidened) {
    EXPECT_EQ(FrameDistance(100.0f, 100), 2.777777910232544);
    EXPECT_EQ(FrameDistance(-72.0f, 1000), -20.0);
    EXPECT_EQ(FrameDistance(36.0f, 36000000), 360000.0);
}

}  // namespace
}  // namespace ats
