// The loader given relative paths: a relative library, a relative parent folder and a relative
// temporary folder load as absolute ones do, although the load changes the current folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "loader/plugin_loader.h"
#include "support/files.h"

namespace ats::test {
namespace {

namespace fs = std::filesystem;

const fs::path Library = fs::absolute(ATS_LIBRARY_PATH);

// Each test starts in a fresh folder that holds a copy of the library in "lib/"; the previous
// current folder comes back afterwards.
class RelativePaths : public ::testing::Test {
  protected:
    RelativePaths() {
        fs::create_directories(work_.path() / "lib");
        fs::create_directories(work_.path() / "tmp");
        fs::copy_file(Library, work_.path() / "lib" / Library.filename());
        fs::current_path(work_.path());
    }
    ~RelativePaths() override { fs::current_path(previous_); }

    // The copy's path from the test's folder.
    static fs::path RelativeLibrary() { return fs::path("lib") / Library.filename(); }

    // Loads and checks that the copy answers and that its folder is absolute, under `parent`.
    void LoadsUnder(const fs::path& library, const loader::LoadOptions& options,
                    const fs::path& parent) {
        loader::PluginLibrary plugin(library, options);
        EXPECT_EQ(plugin.GetPluginVersion(), ATS_INTERFACE_VERSION);
        EXPECT_TRUE(plugin.folder().is_absolute()) << plugin.folder();
        EXPECT_TRUE(fs::equivalent(plugin.folder().parent_path(), work_.path() / parent));
        EXPECT_TRUE(fs::equivalent(fs::current_path(), work_.path()));
    }

    fs::path previous_ = fs::current_path();
    TempFolder work_;
};

TEST_F(RelativePaths, LibraryAndParentFolder) {
    LoadsUnder(RelativeLibrary(), loader::LoadOptions{.parent = "tmp"}, "tmp");
    LoadsUnder("./" / RelativeLibrary(), loader::LoadOptions{.parent = "./lib/../tmp"}, "tmp");
}

#ifndef _WIN32
// TMPDIR set for the life of the object, then as it was.
class TemporaryFolderSet {
  public:
    explicit TemporaryFolderSet(const char* value) {
        if (const char* old = std::getenv("TMPDIR")) saved_ = old;
        setenv("TMPDIR", value, 1);
    }
    ~TemporaryFolderSet() {
        if (saved_) {
            setenv("TMPDIR", saved_->c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }
    TemporaryFolderSet(const TemporaryFolderSet&) = delete;
    TemporaryFolderSet& operator=(const TemporaryFolderSet&) = delete;

  private:
    std::optional<std::string> saved_;
};

// As `TMPDIR=tmp ats-run SCENARIO` loads.
TEST_F(RelativePaths, TemporaryFolder) {
    const TemporaryFolderSet tmpdir("tmp");
    LoadsUnder(RelativeLibrary(), loader::LoadOptions{}, "tmp");
}
#endif

}  // namespace
}  // namespace ats::test
