// Station list rows: cells split at commas outside quotes, comments dropped, times read.
#include "route/map/station_list.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "route/text/ascii.h"

namespace ats::route {

namespace {

// Splits one row into cells. A cell may be wrapped in " or ' (a doubled quote inside stands for
// itself, as spreadsheets write it), so that a comma or '#' inside quotes belongs to the cell.
// '#' or "//" outside quotes ends the row.
std::vector<std::string> SplitCells(std::string_view row) {
    std::vector<std::string> cells;
    std::string cell;
    size_t i = 0;
    // Each pass reads one cell: leading blanks skipped, an optional quoted part, then the text up
    // to the next comma or comment.
    while (true) {
        while (i < row.size() && IsSpace(row[i])) ++i;
        cell.clear();
        bool quoted = false;
        // A quote opens a quoted cell only as the cell's first non-blank character; a quote later
        // in a cell is kept as ordinary text.
        if (i < row.size() && (row[i] == '"' || row[i] == '\'')) {
            const char quote = row[i++];
            quoted = true;
            while (i < row.size()) {
                // A doubled quote stands for one, so 'it''s' gives it's; a quote left open takes
                // the rest of the row into the cell.
                if (row[i] == quote && i + 1 < row.size() && row[i + 1] == quote) {
                    cell += quote;
                    i += 2;
                } else if (row[i] == quote) {
                    ++i;
                    break;
                } else {
                    cell += row[i++];
                }
            }
        }
        // Text after a closing quote is still scanned to find where the cell ends, but a quoted
        // cell keeps only what stood inside the quotes.
        size_t start = i;
        while (i < row.size() && row[i] != ',' && row[i] != '#' && row.substr(i, 2) != "//") ++i;
        const std::string_view rest = Trim(row.substr(start, i - start));
        if (!quoted) cell = std::string(rest);
        cells.push_back(cell);
        // Only a comma leads to another cell; the end of the row or a comment stops the split.
        if (i >= row.size() || row[i] != ',') break;
        ++i;
    }
    while (!cells.empty() && cells.back().empty()) cells.pop_back();
    return cells;
}

bool ParseInt(std::string_view s, int32_t& out) {
    if (s.empty()) return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    // The whole cell must be used, so '1x' and ' 1' fail, as does a value out of int32 range.
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool ParseReal(std::string_view s, double& out) {
    if (s.empty()) return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    // Also whole-cell only; infinities and NaN, which from_chars can read, are refused.
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(out);
}

// True only for a one-character cell, in either case: 'P' marks a pass, but 'pass' is read as a
// time and warned about.
bool IsLetter(std::string_view cell, char lower) {
    return cell.size() == 1 && LowerAscii(cell[0]) == lower;
}

// Each row gets its own reader and a fresh StationRow, so no field carries over from the row
// before.
class RowReader {
  public:
    RowReader(StationList& list, int line) : list_(list), line_(line) {}

    void Read(const std::vector<std::string>& cells) {
        row_.line = line_;
        row_.key = Cell(cells, 0);
        row_.name = Cell(cells, 1);
        if (row_.key.empty() || row_.name.empty()) {
            Warn(row_.key.empty() ? "the row has no station key; skipped"
                                  : "station '" + row_.key + "' has no name; skipped");
            return;
        }
        ReadArrival(Cell(cells, 2));
        ReadDeparture(Cell(cells, 3));
        ReadNumbers(cells);
        Store();
    }

  private:
    static std::string Cell(const std::vector<std::string>& cells, size_t i) {
        return i < cells.size() ? cells[i] : std::string();
    }

    // Column 2: 'p' marks a pass and leaves arrival unset; any other non-empty text must be a
    // time.
    void ReadArrival(const std::string& cell) {
        if (IsLetter(cell, 'p')) {
            row_.pass = true;
        } else if (!cell.empty()) {
            row_.arrival = Time(cell, "arrival");
        }
    }

    // Column 3: 't' marks a terminal and leaves departure unset; any other non-empty text must be
    // a time.
    void ReadDeparture(const std::string& cell) {
        if (IsLetter(cell, 't')) {
            row_.terminal = true;
        } else if (!cell.empty()) {
            row_.departure = Time(cell, "departure");
        }
    }

    void ReadNumbers(const std::vector<std::string>& cells) {
        if (const std::string cell = Cell(cells, 4); !cell.empty()) {
            double seconds = 0.0;
            // A negative or unreadable stop time leaves stoppageTime unset rather than zero.
            if (ParseReal(cell, seconds) && seconds >= 0.0) {
                row_.stoppageTime = seconds;
            } else {
                Warn("stop time '" + cell + "' is not a number of seconds; ignored");
            }
        }
        if (const std::string cell = Cell(cells, 5); !cell.empty()) {
            row_.defaultTime = Time(cell, "clock after a jump");
        }
        if (const std::string cell = Cell(cells, 6); !cell.empty()) {
            // ParseInt writes into signalFlag before its end check, so '1x' would leave 1 behind;
            // the reset keeps every rejected cell at 0.
            if (!ParseInt(cell, row_.signalFlag) || row_.signalFlag < 0 || row_.signalFlag > 1) {
                Warn("signal flag '" + cell + "' is neither 0 nor 1; 0 taken");
                row_.signalFlag = 0;
            }
        }
    }

    // An unreadable time warns and yields nullopt, so the field stays as if the cell were empty.
    std::optional<int32_t> Time(const std::string& cell, const char* what) {
        std::optional<int32_t> time = ParseStationTime(cell);
        if (!time) Warn(std::string(what) + " time '" + cell + "' is not a time; ignored");
        return time;
    }

    void Store() {
        if (const int replaced = list_.Add(row_); replaced != 0) {
            Warn("station '" + row_.key + "' again; replaces the row of line " +
                 std::to_string(replaced));
        }
    }

    void Warn(std::string message) { list_.warnings.push_back({line_, std::move(message)}); }

    StationList& list_;
    int line_;
    StationRow row_;
};

}  // namespace

// Case-insensitive linear search; Add keeps keys unique in that sense, so at most one row matches.
const StationRow* StationList::Find(std::string_view key) const {
    for (const StationRow& row : rows) {
        if (EqualsNoCase(row.key, key)) return &row;
    }
    return nullptr;
}

int StationList::Add(const StationRow& row) {
    for (StationRow& earlier : rows) {
        if (EqualsNoCase(earlier.key, row.key)) {
            const int line = earlier.line;
            earlier = row;
            return line;
        }
    }
    rows.push_back(row);
    return 0;
}

std::optional<int32_t> ParseStationTime(std::string_view text) {
    text = Trim(text);
    int32_t parts[3] = {0, 0, 0};
    int count = 0;
    while (true) {
        const size_t colon = text.find(':');
        const std::string_view part = text.substr(0, colon);
        // At most three parts of one to six digits each; an empty part ('9:' or '::') or a fourth
        // part fails, and six digits keep each part within int32.
        if (count == 3 || part.empty() || part.size() > 6) return std::nullopt;
        for (char c : part) {
            if (c < '0' || c > '9') return std::nullopt;
        }
        // The digits were checked above, so the result of from_chars needs no check.
        std::from_chars(part.data(), part.data() + part.size(), parts[count++]);
        if (colon == std::string_view::npos) break;
        text.remove_prefix(colon + 1);
    }
    // A single part is plain seconds, up to 999999; with two parts the first is hours, so '9:12'
    // is 9 h 12 min.
    if (count == 1) return parts[0];  // plain seconds
    if (parts[1] > 59 || parts[2] > 59) return std::nullopt;
    if (parts[0] > 9999) return std::nullopt;
    // '9:12:00' gives 9*3600 + 12*60 + 0 = 33120; the hour limit keeps the largest result,
    // 35999999, within int32.
    return parts[0] * 3600 + parts[1] * 60 + parts[2];
}

StationList ReadStationRows(std::string_view text, int firstLine) {
    StationList list;
    int line = firstLine;
    size_t start = 0;
    // '<=' also reads a last line without a line break; a text ending in '\n' yields one more
    // empty line, which splits to no cells.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::vector<std::string> cells = SplitCells(text.substr(start, end - start));
        if (!cells.empty()) RowReader(list, line).Read(cells);
        // Every line counts, empty or comment-only ones too, so warnings carry the file's line
        // numbers.
        ++line;
        start = end + 1;
    }
    return list;
}

}  // namespace ats::route
