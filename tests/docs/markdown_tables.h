// Reads the marked tables of the guides in docs/.
//
// A guide marks each table that mirrors the code with an HTML comment on its
// own line, which Markdown renders as nothing:
//
//     <!-- table: distance-bands -->
//     | Distance | ... |
//     |---|---|
//     | more than 21 | ... |
//
// The table starts at the first line after the marker that begins with '|'
// (blank lines may come between) and ends at the first line that does not.
// Cells are trimmed; a table whose rows do not all have the header's number of
// cells is reported as malformed.
#pragma once

#include <cctype>
#include <fstream>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace ats::test {

struct MarkedTable {
    std::string name;   // the text after "table:" in the marker
    std::string where;  // file and line of the marker, for messages
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;

    // Index of the header cell that starts with `prefix` (letter case ignored).
    std::size_t Column(const std::string& prefix) const;
};

// How a failing test names a table.
inline void PrintTo(const MarkedTable& table, std::ostream* out) {
    *out << "table '" << table.name << "' at " << table.where;
}

inline std::string Trim(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

inline std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

inline std::size_t MarkedTable::Column(const std::string& prefix) const {
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (Lower(header[i]).rfind(Lower(prefix), 0) == 0) return i;
    }
    throw std::runtime_error(where + ": table '" + name + "' has no column '" + prefix + "'");
}

// The cells of one table line "| a | b |".
inline std::vector<std::string> SplitRow(const std::string& line) {
    std::vector<std::string> cells;
    std::string body = Trim(line);
    if (!body.empty() && body.front() == '|') body.erase(0, 1);
    if (!body.empty() && body.back() == '|') body.pop_back();
    std::stringstream in(body);
    std::string cell;
    while (std::getline(in, cell, '|')) cells.push_back(Trim(cell));
    if (!body.empty() && body.back() == '|') cells.push_back("");
    return cells;
}

inline bool IsSeparatorRow(const std::vector<std::string>& cells) {
    for (const std::string& cell : cells) {
        if (cell.empty() || cell.find_first_not_of("-: ") != std::string::npos) return false;
    }
    return true;
}

// Every marked table of the Markdown file at `path`, in the order they appear.
inline std::vector<MarkedTable> ReadMarkedTables(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);

    static const std::string open = "<!-- table:";
    static const std::string close = "-->";
    std::vector<MarkedTable> tables;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string marker = Trim(lines[i]);
        if (marker.rfind(open, 0) != 0) continue;
        MarkedTable table;
        table.where = path + ":" + std::to_string(i + 1);
        const std::size_t end = marker.find(close);
        if (end == std::string::npos) throw std::runtime_error(table.where + ": unclosed marker");
        table.name = Trim(marker.substr(open.size(), end - open.size()));

        std::size_t row = i + 1;
        while (row < lines.size() && Trim(lines[row]).empty()) ++row;
        if (row + 1 >= lines.size() || Trim(lines[row]).rfind('|', 0) != 0 ||
            !IsSeparatorRow(SplitRow(lines[row + 1]))) {
            throw std::runtime_error(table.where + ": marker is not followed by a table");
        }
        table.header = SplitRow(lines[row]);
        for (row += 2; row < lines.size() && Trim(lines[row]).rfind('|', 0) == 0; ++row) {
            std::vector<std::string> cells = SplitRow(lines[row]);
            if (cells.size() != table.header.size()) {
                throw std::runtime_error(path + ":" + std::to_string(row + 1) + ": row has " +
                                         std::to_string(cells.size()) + " cells, header " +
                                         std::to_string(table.header.size()));
            }
            table.rows.push_back(std::move(cells));
        }
        tables.push_back(std::move(table));
        i = row - 1;
    }
    return tables;
}

// The one table named `name` in the file at `path`.
inline MarkedTable ReadMarkedTable(const std::string& path, const std::string& name) {
    std::vector<MarkedTable> found;
    for (MarkedTable& table : ReadMarkedTables(path)) {
        if (table.name == name) found.push_back(std::move(table));
    }
    if (found.size() != 1) {
        throw std::runtime_error(path + ": expected one table '" + name + "', found " +
                                 std::to_string(found.size()));
    }
    return found.front();
}

}  // namespace ats::test
