#include <gtest/gtest.h>

#include "host/plugin.h"

namespace ats {
namespace {

TEST(BarValue, DefaultScale) {
    Settings cfg;
    EXPECT_EQ(BarValue(cfg, 0.0), 0);
    EXPECT_EQ(BarValue(cfg, 70.0), 30);
    EXPECT_EQ(BarValue(cfg, 140.0), 60);
}

}  // namespace
}  // namespace ats
