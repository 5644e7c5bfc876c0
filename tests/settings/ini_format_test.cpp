// Our INI reader and writer (the POSIX layer) beyond the shared case table:
// hostile input, lines of any length, and the bytes our writer keeps where
// the Windows services would normalise the whole file.
#include "settings/ini_format.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "settings/ini_cases.h"
#include "settings/ini_platform.h"
#include "support/files.h"
#include "support/ordinary_user.h"

namespace ats::test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// One lookup's outcome. The text is left empty when nothing was found, so two results compare
// equal whatever bytes a failed lookup left in its buffer.
struct Found {
    bool found;
    std::string text;
};

// Runs the whole file through LookupInText in one call. The buffer is prefilled with '#', so a
// lookup that wrote no terminator would show as trailing '#' characters up to std::string's own
// NUL at index size. The default size of 256 matches the 255-character cut in the hostile cases;
// ValueIsCutToAnySmallBuffer passes smaller sizes.
Found Whole(std::string_view file, const char* key, std::size_t size = 256) {
    std::string out(size, '#');
    const bool found = ini::LookupInText(file, "DATA", key, out.data(), size);
    return {found, found ? std::string(out.c_str()) : ""};
}

// Feeds the incremental Lookup one byte per Feed call before Finish. Any state the reader carries
// between chunks is therefore crossed at every byte boundary, and its result must equal Whole's.
Found ByteByByte(std::string_view file, const char* key) {
    ini::Lookup lookup("DATA", key);
    for (char c : file) lookup.Feed(&c, 1);
    char out[256];
    const bool found = lookup.Finish(out, sizeof out);
    return {found, found ? std::string(out) : ""};
}

// Only rows searching section DATA are compared, because both helpers always look up "DATA".
TEST(IniReader, ChunkingDoesNotChangeResults) {
    for (const IniReadCase& c : IniReadCases) {
        if (std::string_view(c.section) != "DATA") continue;
        const Found whole = Whole(c.file, c.key);
        const Found bytes = ByteByByte(c.file, c.key);
        EXPECT_EQ(whole.found, bytes.found) << c.name;
        EXPECT_EQ(whole.text, bytes.text) << c.name;
    }
}

// The file is a std::string rather than a const char*, so the NUL bytes built with the "s" literal
// stay part of the file.
struct HostileCase {
    const char* name;
    std::string file;
    bool found;
    std::string text;
};

std::vector<HostileCase> HostileCases() {
    // 10 × 1024 × 1024 = 10,485,760 bytes, far past the 256-byte buffer. A found value of this
    // length must come back cut to 255 characters plus the terminator.
    const std::string big(10 * 1024 * 1024, 'x');
    const std::string blanks(10 * 1024 * 1024, ' ');
    return {
        {"NulEndsValue", "[DATA]\r\nK=1\0002\r\n"s, true, "1"},
        {"NulInKeyNeverMatches", "[DATA]\r\nK\0=5\r\n"s, false, ""},
        {"NulBeforeSection", "\0\0\0\r\n[DATA]\r\nK=3\r\n"s, true, "3"},
        {"BinaryGarbage", "\xFF\xFE\x01\x80[[]]==\r\x1A\n[DATA]\r\n\xC3\xA9=1\r\nK=4\r\n"s, true,
         "4"},
        {"TenMegabyteLineBefore", "[DATA]\r\nJunk=" + big + "\r\nK=5\r\n", true, "5"},
        {"TenMegabyteKeyLine", "[DATA]\r\n" + big + "K=6\r\nK=7\r\n", true, "7"},
        {"TenMegabyteValueIsCut", "[DATA]\r\nK=" + big + "\r\n", true, std::string(255, 'x')},
        {"TenMegabyteBlanksAroundValue", "[DATA]\r\nK=" + blanks + "8" + blanks + "\r\n", true,
         "8"},
        {"TenMegabyteQuotedValue", "[DATA]\r\nK=\"" + big + "\"\r\n", true, std::string(255, 'x')},
        {"BlanksInsideSectionName", "[" + blanks + "DATA" + blanks + "]\r\nK=9\r\n", true, "9"},
        {"LongSectionNameNeverMatches", "[" + big + "DATA]\r\nK=9\r\n", false, ""},
        {"NoDataSection", "K=1\r\n[OTHER]\r\nK=2\r\n", false, ""},
        {"KeyBeforeAnySection", "K=1\r\n[DATA]\r\n", false, ""},
        {"KeyWithoutEquals", "[DATA]\r\nK\r\n", true, ""},
        {"LoneQuote", "[DATA]\r\nK=\"\r\n", true, "\""},
        {"MismatchedQuotes", "[DATA]\r\nK=\"5'\r\n", true, "\"5'"},
        {"OnlyAByteOrderMark", "\xEF\xBB\xBF", false, ""},
        {"PartOfAByteOrderMarkIsText", "\xEF\xBB[DATA]\r\nK=1\r\n", false, ""},
    };
}

TEST(IniReader, HostileInputHasADefinedOutcome) {
    for (const HostileCase& c : HostileCases()) {
        const Found whole = Whole(c.file, "K");
        EXPECT_EQ(whole.found, c.found) << c.name;
        EXPECT_EQ(whole.text, c.text) << c.name;
        // The byte-by-byte run is limited to the small files. The ten-megabyte cases are checked
        // through the one-call reader only.
        if (c.file.size() < 4096) {
            const Found bytes = ByteByByte(c.file, "K");
            EXPECT_EQ(bytes.found, c.found) << c.name;
            EXPECT_EQ(bytes.text, c.text) << c.name;
        }
    }
}

TEST(IniReader, ValueIsCutToAnySmallBuffer) {
    // A buffer of 1 holds only the terminator, so the text is empty. A buffer of 4 holds "123"
    // plus NUL. The quoted row gives the same "123", so the removed quotes take no room in the
    // buffer.
    EXPECT_EQ(Whole("[DATA]\r\nK=12345\r\n", "K", 1).text, "");
    EXPECT_EQ(Whole("[DATA]\r\nK=12345\r\n", "K", 4).text, "123");
    EXPECT_EQ(Whole("[DATA]\r\nK=\"12345\"\r\n", "K", 4).text, "123");
}

// before and after are std::string so that NulBytesKept can carry a NUL byte.
struct KeepCase {
    const char* name;
    std::string before;
    const char* key;
    const char* value;
    std::string after;
};

// Where the Windows services rewrite the whole file (CRLF everywhere, no
// blank lines, "k=v"), our writer changes only the line it must: a hand-made
// file keeps its look.
TEST(IniWriter, KeepsEveryOtherByteOfTheFile) {
    // Added lines always end in CRLF, even in an LF file. A missing final line end is supplied
    // before the new line. A new key goes straight after the section's last key, ahead of blank
    // lines, and only into the first DATA block.
    const KeepCase cases[] = {
        {"LfLinesKept", "[DATA]\nA=1\n", "B", "2", "[DATA]\nA=1\nB=2\r\n"},
        {"BlankLinesKept", "[DATA]\r\nA=1\r\n\r\n[X]\r\n", "B", "2",
         "[DATA]\r\nA=1\r\nB=2\r\n\r\n[X]\r\n"},
        {"NoLineEndAtEnd", "[DATA]\r\nA=1", "B", "2", "[DATA]\r\nA=1\r\nB=2\r\n"},
        {"HeaderWithoutLineEnd", "[DATA]", "B", "2", "[DATA]\r\nB=2\r\n"},
        {"BlanksAroundValueKept", "[DATA]\r\nA = 1 \r\n", "A", "2", "[DATA]\r\nA = 2 \r\n"},
        {"EmptyValueFilled", "[DATA]\r\nA=\r\n", "A", "2", "[DATA]\r\nA=2\r\n"},
        {"KeyWithoutEquals", "[DATA]\r\nA\r\n", "A", "2", "[DATA]\r\nA=2\r\n"},
        {"FirstOfTwoKeys", "[DATA]\r\nA=1\r\nA=5\r\n", "A", "2", "[DATA]\r\nA=2\r\nA=5\r\n"},
        {"FirstOfTwoSections", "[DATA]\r\nA=1\r\n[DATA]\r\n", "B", "2",
         "[DATA]\r\nA=1\r\nB=2\r\n[DATA]\r\n"},
        {"ByteOrderMarkKept", "\xEF\xBB\xBF", "A", "1", "\xEF\xBB\xBF[DATA]\r\nA=1\r\n"},
        {"NoLineEndBeforeNewSection", "[X]\r\nq=1", "A", "1", "[X]\r\nq=1\r\n[DATA]\r\nA=1\r\n"},
        {"NulBytesKept", "\0\r\n[DATA]\r\nA=1\r\n"s, "A", "2", "\0\r\n[DATA]\r\nA=2\r\n"s},
    };
    for (const KeepCase& c : cases) {
        std::string file = c.before;
        // ApplyWrite changes a string in memory, so these cases check exact bytes without any
        // file.
        ini::ApplyWrite(file, "DATA", c.key, c.value);
        EXPECT_EQ(file, c.after) << c.name;
    }
}

class TempDir : public ::testing::Test {
  protected:
    // Each test gets its own TempFolder; At names a path inside it.
    std::string At(const char* name) const { return folder_.At(name); }
    TempFolder folder_;
};

using PosixIni = TempDir;

TEST_F(PosixIni, DanglingLinkIsNeitherFollowedNorReplaced) {
    // The link's target does not exist. Both calls must refuse, and afterwards target.ini is still
    // absent and the link is still a link, neither followed nor replaced.
    fs::create_symlink(At("target.ini"), At("link.ini"));
    EXPECT_FALSE(platform::SettingsFileExists(At("link.ini").c_str()));
    EXPECT_FALSE(platform::WriteIniText(At("link.ini").c_str(), "DATA", "K", "1"));
    EXPECT_FALSE(fs::exists(At("target.ini")));
    EXPECT_TRUE(fs::is_symlink(At("link.ini")));
}

TEST_F(PosixIni, FifoIsNotASettingsFile) {
    // mkfifo creates the pipe with owner read and write. The existence check must still reject it
    // as not a regular file.
    ASSERT_EQ(mkfifo(At("fifo.ini").c_str(), 0600), 0);
    EXPECT_FALSE(platform::SettingsFileExists(At("fifo.ini").c_str()));
    // Neither call may block on the pipe.
    EXPECT_EQ(platform::ReadIniInteger(At("fifo.ini").c_str(), "DATA", "K", 5), 5);
    EXPECT_FALSE(platform::WriteIniText(At("fifo.ini").c_str(), "DATA", "K", "1"));
}

TEST_F(PosixIni, UnreadableFileReadsAsEmpty) {
    AsOrdinaryUser(folder_.path(), [&] {
        { std::ofstream(At("locked.ini")) << "[DATA]\r\nK=3\r\n"; }
        // With every permission bit cleared, the file still counts as existing, yet the read
        // yields the fallback 5 instead of the stored 3.
        fs::permissions(At("locked.ini"), fs::perms::none);
        EXPECT_TRUE(platform::SettingsFileExists(At("locked.ini").c_str()));
        EXPECT_EQ(platform::ReadIniInteger(At("locked.ini").c_str(), "DATA", "K", 5), 5);
    });
}

TEST_F(PosixIni, ReadOnlyFileIsNotWritten) {
    AsOrdinaryUser(folder_.path(), [&] {
        { std::ofstream(At("ro.ini")) << "[DATA]\r\nK=3\r\n"; }
        // Owner read only: the write reports failure and the bytes stay exactly as they were.
        fs::permissions(At("ro.ini"), fs::perms::owner_read);
        EXPECT_FALSE(platform::WriteIniText(At("ro.ini").c_str(), "DATA", "K", "4"));
        EXPECT_EQ(ReadBytes(At("ro.ini")), "[DATA]\r\nK=3\r\n");
    });
}

TEST_F(PosixIni, SameValueLeavesTheFileUntouched) {
    { std::ofstream(At("same.ini")) << "[DATA]\r\nK=3\r\n"; }
    const auto before = fs::last_write_time(At("same.ini"));
    // The time is first moved an hour back, so any rewrite would give a later time, even one
    // within the clock's resolution of the file's creation. Equality shows the file was not
    // written, while the call still returns true.
    fs::last_write_time(At("same.ini"), before - std::chrono::hours(1));
    EXPECT_TRUE(platform::WriteIniText(At("same.ini").c_str(), "DATA", "K", "3"));
    EXPECT_EQ(fs::last_write_time(At("same.ini")), before - std::chrono::hours(1));
}

TEST_F(PosixIni, ShorterValueShrinksTheFile) {
    { std::ofstream(At("shrink.ini")) << "[DATA]\r\nK=12345\r\nL=1\r\n"; }
    // The value drops from 5 characters to 1. The exact byte check shows the file was truncated,
    // with no tail left over from the longer old content.
    EXPECT_TRUE(platform::WriteIniText(At("shrink.ini").c_str(), "DATA", "K", "1"));
    EXPECT_EQ(ReadBytes(At("shrink.ini")), "[DATA]\r\nK=1\r\nL=1\r\n");
}

}  // namespace
}  // namespace ats::test
