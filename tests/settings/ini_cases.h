// Cases of the INI services that both implementations of the platform layer
// must pass: our POSIX reader and writer, and the Windows services (run the
// same table there through ini_platform_test.cpp). Every row is a whole file
// and one call; a row's name says what it checks.
//
// Rows here hold only what the Windows services were measured to do. Where
// our layer does something of its own (bytes the Windows services would
// normalise when they rewrite a file), the case lives in the POSIX-only
// tests instead, with the reason. Where the services under Wine write other
// bytes than our layer, the row holds both and says which one our layer
// follows and why.
#pragma once

#include <cstdint>
#include <string_view>

namespace ats::test {

using namespace std::string_view_literals;

// The text default passed with every read, so that a row can tell "the
// default" from an empty value.
inline constexpr const char* TextFallback = "<default>";
inline constexpr int32_t IntegerFallback = -77;

struct IniReadCase {
    const char* name;
    std::string_view file;  // whole file; may hold any bytes
    const char* key;        // looked up in section "DATA" unless `section` is set
    int32_t integer;        // expected integer read (fallback IntegerFallback)
    const char* text;       // expected text read (fallback TextFallback)
    const char* section = "DATA";
};

inline constexpr IniReadCase IniReadCases[] = {
    {"Plain", "[DATA]\r\nK=12\r\n"sv, "K", 12, "12"},
    {"BlanksAroundValue", "[DATA]\r\nK= 12 \r\n"sv, "K", 12, "12"},
    {"TabsAroundValue", "[DATA]\r\nK=\t12\t\r\n"sv, "K", 12, "12"},
    {"TrailingLetters", "[DATA]\r\nK=12abc\r\n"sv, "K", 12, "12abc"},
    {"Letters", "[DATA]\r\nK=abc\r\n"sv, "K", 0, "abc"},
    {"Minus", "[DATA]\r\nK=-5\r\n"sv, "K", -5, "-5"},
    {"Plus", "[DATA]\r\nK=+5\r\n"sv, "K", 5, "+5"},
    {"HexLowerX", "[DATA]\r\nK=0x1F\r\n"sv, "K", 31, "0x1F"},
    {"HexUpperXIsNotHex", "[DATA]\r\nK=0X1f\r\n"sv, "K", 0, "0X1f"},
    {"LeadingZeroIsDecimal", "[DATA]\r\nK=010\r\n"sv, "K", 10, "010"},
    {"EmptyValue", "[DATA]\r\nK=\r\n"sv, "K", IntegerFallback, ""},
    {"BlanksOnlyValue", "[DATA]\r\nK=   \r\n"sv, "K", IntegerFallback, ""},
    {"WrapsModulo2To32", "[DATA]\r\nK=99999999999\r\n"sv, "K", 1215752191, "99999999999"},
    {"DecimalPointStopsInteger", "[DATA]\r\nK=2.6\r\n"sv, "K", 2, "2.6"},
    {"NegativeDecimal", "[DATA]\r\nK=-2.6\r\n"sv, "K", -2, "-2.6"},
    {"MissingKey", "[DATA]\r\nOther=1\r\n"sv, "K", IntegerFallback, nullptr},
    {"MissingSection", "[OTHER]\r\nK=1\r\n"sv, "K", IntegerFallback, nullptr},
    {"EmptyFile", ""sv, "K", IntegerFallback, nullptr},
    {"PaddedKeyInFile", "[DATA]\r\nSnEnabled        =7\r\n"sv, "SnEnabled", 7, "7"},
    {"PaddedKeyInQuery", "[DATA]\r\nSnEnabled=7\r\n"sv, "SnEnabled        ", 7, "7"},
    {"LeadingBlanksOnKey", "[DATA]\r\n   K=7\r\n"sv, "K", 7, "7"},
    {"KeyOtherCase", "[DATA]\r\nsnenabled=3\r\n"sv, "SNENABLED", 3, "3"},
    {"SectionOtherCase", "[data]\r\nK=3\r\n"sv, "K", 3, "3"},
    {"FirstOfTwoKeysWins", "[DATA]\r\nK=1\r\nK=2\r\n"sv, "K", 1, "1"},
    {"SecondSectionBlockNotSearched", "[DATA]\r\nA=1\r\n[X]\r\n[DATA]\r\nK=2\r\n"sv, "K",
     IntegerFallback, nullptr},
    {"SemicolonLineIsNotAComment", "[DATA]\r\n;K=8\r\n"sv, "K", IntegerFallback, nullptr},
    {"SemicolonLineIsAKey", "[DATA]\r\n;K=8\r\n"sv, ";K", 8, "8"},
    {"HashLineIsAKey", "[DATA]\r\n#K=9\r\n"sv, "#K", 9, "9"},
    {"InlineCommentKept", "[DATA]\r\nK=4 ; comment\r\n"sv, "K", 4, "4 ; comment"},
    {"DoubleQuotesRemoved", "[DATA]\r\nK=\"5\"\r\n"sv, "K", 5, "5"},
    {"SingleQuotesRemoved", "[DATA]\r\nK='6'\r\n"sv, "K", 6, "6"},
    {"LfLineEnds", "[DATA]\nA=1\nK=2\n"sv, "K", 2, "2"},
    {"CrLineEnds", "[DATA]\rA=1\rK=2\r"sv, "K", 2, "2"},
    {"ByteOrderMark", "\xEF\xBB\xBF[DATA]\r\nK=2\r\n"sv, "K", 2, "2"},
    {"TextAfterSectionHeader", "[DATA] junk\r\nK=2\r\n"sv, "K", 2, "2"},
    {"UnclosedSectionHeader", "[DATA\r\nK=2\r\n"sv, "K", IntegerFallback, nullptr},
    {"NoLineEndAtEnd", "[DATA]\r\nK=2"sv, "K", 2, "2"},
    {"OtherSectionFirst", "[A]\r\nK=1\r\n[DATA]\r\nK=2\r\n"sv, "K", 2, "2"},
};

struct IniWriteCase {
    const char* name;
    bool fileExists;
    std::string_view before;  // the file's bytes before the write
    const char* key;          // written in section "DATA"
    const char* value;
    std::string_view after;  // the file's bytes after the write
    // Where the Windows services (measured under Wine 8.0) write other bytes
    // than our layer: those bytes, and why our layer keeps its own.
    const char* windowsAfter = nullptr;
    const char* whyOurs = nullptr;
};

inline constexpr IniWriteCase IniWriteCases[] = {
    {"NewFile", false, ""sv, "K", "1", "[DATA]\r\nK=1\r\n"sv},
    {"NewFileKeepsTrailingBlanksOfKey", false, ""sv, "SnEnabled        ", "1",
     "[DATA]\r\nSnEnabled        =1\r\n"sv},
    {"NewFileDropsLeadingBlanksOfKeyAndTrimsValue", false, ""sv, "  K", " 5 ",
     "[DATA]\r\nK=5\r\n"sv, "[DATA]\r\nK=5 \r\n",
     "Windows keeps the value's trailing blanks; every read trims them, so both files read the "
     "same, and the plug-in writes no value with blanks."},
    {"AddsKeyAtEndOfSection", true, "[DATA]\r\nA=1\r\n"sv, "B", "2", "[DATA]\r\nA=1\r\nB=2\r\n"sv},
    {"AddsKeyBeforeNextSection", true, "[DATA]\r\nA=1\r\n[X]\r\nq=1\r\n"sv, "B", "2",
     "[DATA]\r\nA=1\r\nB=2\r\n[X]\r\nq=1\r\n"sv},
    {"AddsSectionAtEnd", true, "[X]\r\nq=1\r\n"sv, "A", "1", "[X]\r\nq=1\r\n[DATA]\r\nA=1\r\n"sv},
    {"ReplacesValue", true, "[DATA]\r\nA=1\r\nB=2\r\n"sv, "A", "3", "[DATA]\r\nA=3\r\nB=2\r\n"sv},
    {"ReplacesValueKeepsPaddedKey", true, "[DATA]\r\nSnEnabled        =1\r\n"sv,
     "SnEnabled        ", "0", "[DATA]\r\nSnEnabled        =0\r\n"sv, "[DATA]\r\nSnEnabled=0\r\n",
     "Windows drops the key's padding when it replaces a value, though it keeps it when it adds "
     "the key; both files read the same, and keeping the padding keeps the values of a file the "
     "plug-in wrote aligned, as the padded key texts intend."},
    {"KeepsCommentLines", true, "; note\r\n[DATA]\r\nA=1\r\n"sv, "A", "2",
     "; note\r\n[DATA]\r\nA=2\r\n"sv},
    {"SameValueChangesNothing", true, "[DATA]\r\nA=1\r\n"sv, "A", "1", "[DATA]\r\nA=1\r\n"sv},
};

}  // namespace ats::test
