// Station lists as spreadsheets save them.
#include "route/map/station_list.h"

#include <gtest/gtest.h>

namespace ats::route {
namespace {

// One pass over a text holding every cell and row form the reader must accept, checking each kept
// row cell by cell, the two warnings and lookup by key.
TEST(StationList, EverySpreadsheetQuirk) {
    // After the header line: a comment row, a blank row, padded and quoted cells, a quoted comma,
    // one-digit hours, pass and terminal marks in both cases, trailing commas, a row of commas
    // only, a trailing comment, a row without a name, a later duplicate key in another case.
    const char* text =
        "# key, name, arrival, departure, stop, default, signal\n"
        "\n"
        "sta1,Minato,,9:00:00,30,8:55:00,1,,,,,,,,\r\n"
        "  'sta2' ,\t\"Kita, East\" , 9:12:00 , 09:12:30 , 20 ,,0 ,,,,\n"
        "sta3,Nishi,P,,,,,,,\n"
        ",,,,,,,,,,,,\n"
        "sta4,Higashi,p,\n"
        "STA5,Owari,10:01:00,t,,,   // last stop\n"
        "sta6,,10:00:00,10:01:00\n"
        "sta5,Terminus,10:02:00,T,15,,,,\n"
        "\"sta7\",\"He said \"\"hi\"\"\",7200,\n";
    const StationList list = ReadStationRows(text, 2);

    // One row's expected cells; times are seconds after midnight, so 9:00:00 is 32400 and 8:55:00
    // is 31500.
    struct Expected {
        const char* key;
        const char* name;
        std::optional<int32_t> arrival;
        bool pass;
        std::optional<int32_t> departure;
        bool terminal;
        std::optional<double> stop;
        std::optional<int32_t> defaultTime;
        int32_t signal;
        int line;
    };
    const Expected expected[] = {
        {"sta1", "Minato", std::nullopt, false, 9 * 3600, false, 30.0, 8 * 3600 + 55 * 60, 1, 4},
        {"sta2", "Kita, East", 9 * 3600 + 12 * 60, false, 9 * 3600 + 12 * 60 + 30, false, 20.0,
         std::nullopt, 0, 5},
        {"sta3", "Nishi", std::nullopt, true, std::nullopt, false, std::nullopt, std::nullopt, 0,
         6},
        {"sta4", "Higashi", std::nullopt, true, std::nullopt, false, std::nullopt, std::nullopt, 0,
         8},
        {"sta5", "Terminus", 10 * 3600 + 120, false, std::nullopt, true, 15.0, std::nullopt, 0, 11},
        {"sta7", "He said \"hi\"", 7200, false, std::nullopt, false, std::nullopt, std::nullopt, 0,
         12},
    };
    ASSERT_EQ(list.rows.size(), std::size(expected));
    for (size_t i = 0; i < list.rows.size(); ++i) {
        const StationRow& r = list.rows[i];
        const Expected& e = expected[i];
        SCOPED_TRACE(e.key);
        EXPECT_EQ(r.key, e.key);
        EXPECT_EQ(r.name, e.name);
        EXPECT_EQ(r.arrival, e.arrival);
        EXPECT_EQ(r.pass, e.pass);
        EXPECT_EQ(r.departure, e.departure);
        EXPECT_EQ(r.terminal, e.terminal);
        EXPECT_EQ(r.stoppageTime, e.stop);
        EXPECT_EQ(r.defaultTime, e.defaultTime);
        EXPECT_EQ(r.signalFlag, e.signal);
        EXPECT_EQ(r.line, e.line);
    }
    // Only the nameless row and the duplicate warn; quotes, padding, tabs, trailing commas and the
    // trailing comment raise nothing.
    ASSERT_EQ(list.warnings.size(), 2u);
    EXPECT_EQ(list.warnings[0].line, 10);
    EXPECT_EQ(list.warnings[0].message, "station 'sta6' has no name; skipped");
    EXPECT_EQ(list.warnings[1].line, 11);
    EXPECT_EQ(list.warnings[1].message, "station 'sta5' again; replaces the row of line 9");
    // Keys match without regard to case: "Sta5" finds the row keyed "sta5".
    ASSERT_NE(list.Find("Sta5"), nullptr);
    EXPECT_EQ(list.Find("Sta5")->name, "Terminus");
    EXPECT_EQ(list.Find("nowhere"), nullptr);
}

TEST(StationList, BadCellsWarnAndKeepTheRow) {
    // Each bad cell is dropped or defaulted on its own while the row survives: 25 hours is allowed
    // but 61 minutes is not, a negative stop time is refused, and a signal flag other than 0 or 1
    // becomes 0.
    const StationList list = ReadStationRows("a,A,9:7x,25:61:00,-3,,2\n", 2);
    ASSERT_EQ(list.rows.size(), 1u);
    EXPECT_FALSE(list.rows[0].arrival);
    EXPECT_FALSE(list.rows[0].departure);
    EXPECT_FALSE(list.rows[0].stoppageTime);
    EXPECT_EQ(list.rows[0].signalFlag, 0);
    std::vector<std::string> messages;
    for (const StationListWarning& w : list.warnings) messages.push_back(w.message);
    // One warning per bad cell, in column order, each quoting the cell as written.
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "arrival time '9:7x' is not a time; ignored",
                            "departure time '25:61:00' is not a time; ignored",
                            "stop time '-3' is not a number of seconds; ignored",
                            "signal flag '2' is neither 0 nor 1; 0 taken",
                        }));
}

TEST(StationList, Times) {
    // Hours may be one digit and pass 23, seconds may be left out ("9:12" is 9 * 3600 + 12 * 60 =
    // 33120), a bare integer is seconds, and surrounding spaces are trimmed. Empty text, a minute
    // of 60, an empty or a fourth field, a sign and a decimal point give nullopt.
    const std::pair<const char*, std::optional<int32_t>> cases[] = {
        {"9:12:00", 33120},
        {"09:12:00", 33120},
        {"9:12", 33120},
        {"25:00:00", 90000},
        {" 0:00:05 ", 5},
        {"600", 600},
        {"", std::nullopt},
        {"9:60:00", std::nullopt},
        {"9::00", std::nullopt},
        {"1:2:3:4", std::nullopt},
        {"-5", std::nullopt},
        {"9.12", std::nullopt},
        {"99999999:00", std::nullopt},
    };
    // The last case, 99999999 hours, is about 3.6e11 seconds, more than int32_t holds, and also
    // gives nullopt.
    for (const auto& [text, seconds] : cases) EXPECT_EQ(ParseStationTime(text), seconds) << text;
}

}  // namespace
}  // namespace ats::route
