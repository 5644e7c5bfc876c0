#include <dlfcn.h>
#include <gtest/gtest.h>

#include "host/ats_api.h"

namespace {

TEST(Abi, LoadsAndReportsVersion) {
    void* lib = dlopen(ATS_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto version = reinterpret_cast<int32_t (*)()>(dlsym(lib, "GetPluginVersion"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version(), 131072);
    dlclose(lib);
}

}  // namespace
