// Splits CSV and RW expressions into commands: "Name args", "Name(args)", "Name(index).Suffix
// args".
#include "route/csv/csv_commands.h"

#include <string_view>

#include "route/text/ascii.h"

namespace ats::route {

namespace {

// The whole text and each piece are trimmed, and every ';' ends a piece, so empty pieces stay as
// empty strings: "1; ;2" gives "1", "", "2". Only an all-blank text gives no arguments. The loop
// runs to i == size so that the last piece is emitted.
std::vector<std::string> SplitArgs(std::string_view text) {
    std::vector<std::string> args;
    text = Trim(text);
    if (text.empty()) return args;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ';') {
            args.emplace_back(Trim(text.substr(start, i - start)));
            start = i + 1;
        }
    }
    return args;
}

// "Name args", "Name(args)" (the text between the first '(' and the last
// ')'), "Name(index) args" and "Name(index).Suffix args".
Command ParseCommand(std::string_view text) {
    Command c;
    size_t end = 0;
    while (end < text.size() && text[end] != '(' && !IsSpace(text[end])) ++end;
    c.name = std::string(text.substr(0, end));
    const size_t dot = c.name.find('.');
    // Only the first '.' splits: "Track.Beacon" gives space "track" and verb "beacon". A name with
    // no dot keeps an empty space and the whole name as its verb.
    c.space = dot == std::string::npos ? std::string() : LowerAscii(c.name.substr(0, dot));
    c.verb = LowerAscii(dot == std::string::npos ? c.name : c.name.substr(dot + 1));
    std::string_view rest = Trim(text.substr(end));
    if (!rest.empty() && rest.front() == '(') {
        const size_t close = rest.rfind(')');
        // With no ')' the arguments run from after '(' to the end. rfind keeps any inner
        // parentheses inside the arguments.
        rest = close == std::string_view::npos ? rest.substr(1) : rest.substr(1, close - 1);
    }
    c.args = SplitArgs(rest);
    return c;
}

bool LooksLikePosition(std::string_view t) {
    if (t.empty()) return false;
    // A position starts with a digit, or with '-', '+' or '.' followed by a digit: "100", "-5" and
    // ".5" are positions, while "-" and "+x" are not.
    if (IsDigit(t[0])) return true;
    return t.size() > 1 && (t[0] == '-' || t[0] == '+' || t[0] == '.') && IsDigit(t[1]);
}

}  // namespace

std::vector<Command> SplitCommands(const Preprocessed& pre) {
    std::vector<Command> out;
    out.reserve(pre.expressions.size());
    std::string prefix;
    for (const Expression& e : pre.expressions) {
        const std::string_view t = Trim(e.text);
        // The text is trimmed, so a size above 5 with a blank at index 4 leaves a non-blank
        // prefix. "With Track" sets the prefix "Track" and adds no command.
        if (t.size() > 5 && StartsWithNoCase(t, "with") && IsSpace(t[4])) {
            prefix = std::string(Trim(t.substr(5)));
            continue;
        }
        Command c;
        if (LooksLikePosition(t)) {
            c.isPosition = true;
            c.args = {std::string(t)};
        } else {
            // An expression starting with '.' is joined to the last With prefix: after "With
            // Track", ".Beacon 1" parses as "Track.Beacon 1". Before any With, the name keeps its
            // leading dot.
            c = ParseCommand(t.front() == '.' ? prefix + std::string(t) : std::string(t));
        }
        c.file = e.file;
        c.line = e.line;
        c.offset = e.offset;
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace ats::route
