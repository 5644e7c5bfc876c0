#include <gtest/gtest.h>

#include "support/plugin_library.h"

namespace ats::test {
namespace {

TEST(Abi, LoadsAndReportsVersion) {
    PluginLibrary lib;
    EXPECT_EQ(lib.GetPluginVersion(), 131072);
}

}  // namespace
}  // namespace ats::test
