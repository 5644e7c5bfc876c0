// The station list a map file loads, read as route authors' spreadsheets save it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ats::route {

struct StationRow {
    std::string key;                     // as written; looked up without regard to case
    std::string name;                    // shown in the timetable
    std::optional<int32_t> arrival;      // s since midnight; none when not given
    bool pass = false;                   // arrival 'p': the train passes
    std::optional<int32_t> departure;    // s since midnight; none when not given
    bool terminal = false;               // departure 't'
    std::optional<double> stoppageTime;  // s
    std::optional<int32_t> defaultTime;  // clock after jumping to the station, s
    int32_t signalFlag = 0;              // 1: the departure signal stays at stop until departure
    int line = 0;
};

struct StationListWarning {
    int line = 0;
    std::string message;
};

struct StationList {
    std::vector<StationRow> rows;  // in file order; a later row of the same key replaces one
    std::vector<StationListWarning> warnings;

    // The row of `key` (any case), or nullptr.
    const StationRow* Find(std::string_view key) const;
    // Adds a row, or replaces the row of the same key (any case) and returns that row's line;
    // 0 when added.
    int Add(const StationRow& row);
};

// Reads the rows of a station list. `text` is the file's text after its header line, already
// decoded to UTF-8; `firstLine` is the line number of text[0] (2 after a header).
StationList ReadStationRows(std::string_view text, int firstLine);

// "9:12:00", "09:12", or a plain number of seconds; nullopt for anything else.
std::optional<int32_t> ParseStationTime(std::string_view text);

}  // namespace ats::route
