// The log's sink: switched on only by an existing file, lines stamped with
// the clock and speed, a bounded buffer that counts the lines it drops, and
// a file capped with one closing line.
#include "log/diag_log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace ats {
namespace {

namespace fs = std::filesystem;

// Each test gets its own folder under the system temporary folder, named from the run's random
// seed and the test's name, and its own DiagLog, so no test sees another's file.
class DiagLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("ats-diaglog-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = (dir_ / "ats.log").string();
    }
    void TearDown() override {
        log_->Close();
        fs::remove_all(dir_);
    }
    void OpenExisting() {
        // The log switches on only for a file that already exists, so one is made first; its 8
        // bytes, "earlier" and a newline, stay at the head of every expected text, which shows
        // that Open appends rather than truncating.
        std::ofstream(path_, std::ios::binary) << "earlier\n";
        log_->Open(path_.c_str());
        ASSERT_TRUE(log_->on);
    }
    std::string Contents() const {
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path dir_;
    std::string path_;
    std::unique_ptr<DiagLog> log_ = std::make_unique<DiagLog>();
};

TEST_F(DiagLogTest, OffWithoutItsFileAndCreatesNone) {
    log_->Open(path_.c_str());
    EXPECT_FALSE(log_->on);
    log_->Begin(0, 0.0).Text("x").End();
    log_->Flush();
    EXPECT_FALSE(fs::exists(path_));
    // A folder of that name does not switch it on either.
    fs::create_directories(path_);
    log_->Open(path_.c_str());
    EXPECT_FALSE(log_->on);
}

TEST_F(DiagLogTest, AppendsStampedLinesOnlyWhenFlushed) {
    OpenExisting();
    // 36000000 ms is 10 h and 61 * 1000 + 5 ms is 1 min 1 s 5 ms, so the stamp reads 10:01:01.005;
    // the speed 80.04 prints with one decimal as 80.0.
    log_->Begin(36000000 + 61 * 1000 + 5, 80.04).Text("first ").Int(-12).End();
    log_->Begin(DiagLog::NoClock, 0.0).Text("before any frame ").Fixed(2.6, 6).End();
    EXPECT_EQ(Contents(), "earlier\n");
    log_->Flush();
    EXPECT_EQ(Contents(),
              "earlier\n"
              "10:01:01.005   80.0 km/h  first -12\n"
              "--:--:--.---             before any frame 2.600000\n");
    log_->Flush();  // nothing pending: nothing written
    // 8 + 36 + 51 is the byte length of the earlier line and the two stamped lines above, so this
    // size check alone catches any extra byte.
    EXPECT_EQ(Contents().size(), 8u + 36u + 51u);
}

TEST_F(DiagLogTest, ClockStamps) {
    // Hours are not wrapped at 24, and negatives take a leading minus: INT32_MAX ms is 2147483 s
    // and 647 ms, that is 596 h, 31 min and 23 s; INT32_MIN has one more millisecond, hence .648.
    const struct {
        int64_t ms;
        const char* text;
    } cases[] = {
        {0, "00:00:00.000"},          {999, "00:00:00.999"},         {-1500, "-00:00:01.500"},
        {INT32_MAX, "596:31:23.647"}, {INT32_MIN, "-596:31:23.648"},
    };
    OpenExisting();
    std::string expected = "earlier\n";
    for (const auto& c : cases) {
        log_->Begin(c.ms, 0.0).End();
        expected += std::string(c.text) + "    0.0 km/h  \n";
    }
    log_->Flush();
    EXPECT_EQ(Contents(), expected);
}

TEST_F(DiagLogTest, ABufferFullOfLinesDropsTheRestAndSaysSo) {
    OpenExisting();
    const std::string text(100, 'x');
    // Once stamped, each line is about 127 bytes (12 for the clock, 14 for the speed field, 100 of
    // text and the newline), and 1000 of them go in before one Flush.
    for (int i = 0; i < 1000; ++i) log_->Begin(0, 0.0).Text(text.c_str()).End();
    log_->Flush();
    const std::string written = Contents();
    EXPECT_LE(written.size(), 8 + DiagLog::BufferBytes);
    EXPECT_NE(written.find(" more lines not logged"), std::string::npos);
    // Every line that made it is whole.
    EXPECT_EQ(written.back(), '\n');
    // The first spot where a line of x's is followed by a line starting with "(" must also be the
    // last line start with "(", so the dropped-lines notice comes once, after the last kept line.
    EXPECT_EQ(written.find("xx\n(") + 2, written.rfind("\n(")) << "dropped lines counted once";
}

TEST_F(DiagLogTest, StopsAtItsCapWithOneClosingLine) {
    OpenExisting();
    const std::string text(1000, 'y');
    int frames = 0;
    // Each round buffers ten 1000-byte lines and flushes them; the 20000-round bound ends the loop
    // if the log never switches itself off.
    while (log_->on && frames < 20000) {
        for (int i = 0; i < 10; ++i) log_->Begin(0, 0.0).Text(text.c_str()).End();
        log_->Flush();
        ++frames;
    }
    EXPECT_FALSE(log_->on);
    const auto size = fs::file_size(path_);
    EXPECT_LE(size, DiagLog::CapBytes);
    EXPECT_GT(size, DiagLog::CapBytes - 2 * DiagLog::BufferBytes);
    const std::string written = Contents();
    const std::string closing = "log stopped: the file has reached its size limit of 10 MB";
    EXPECT_EQ(written.find(closing), written.rfind(closing));
    // rfind from size - 2 skips the final newline and lands on the one before it, so this reads
    // the file's last line.
    EXPECT_EQ(written.substr(written.rfind('\n', written.size() - 2) + 1, closing.size()), closing);
    // Switched off, it writes nothing more, and a later load finds the file
    // full and leaves it off.
    log_->Begin(0, 0.0).Text("after").End();
    log_->Flush();
    EXPECT_EQ(fs::file_size(path_), size);
    log_->Close();
    log_->Open(path_.c_str());
    EXPECT_FALSE(log_->on);
}

}  // namespace
}  // namespace ats
