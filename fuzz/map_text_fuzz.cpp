// Fuzz target for the text of map files and station lists, without files: the header line, the
// statement reader, the statement shapes, the expressions and the station list rows.
//
// Input: the text. Every statement is classified; distances, assignments and every argument and
// key of a call are evaluated with the variables the text has set so far. Checks that statements
// come in line order, that refusals are SyntaxError and nothing else, that a number is finite,
// and that every station row has a key, a name and sane times.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "route/map/map_syntax.h"
#include "route/map/station_list.h"

namespace {

using namespace ats::route;

void Check(bool condition) {
    if (!condition) std::abort();
}

void CheckValue(const Value& v) {
    if (const double* d = std::get_if<double>(&v)) Check(std::isfinite(*d));
}

void EvaluateRange(const Statement& s, TokenRange range, Variables& vars, double distance) {
    if (range.empty()) return;
    Check(range.begin < range.end && range.end <= s.tokens.size());
    try {
        CheckValue(Evaluate(s.tokens, range, vars, distance, nullptr));
    } catch (const SyntaxError&) {
    }
}

void RunStatement(const Statement& s, Variables& vars, double& distance) {
    StatementShape shape;
    try {
        shape = ClassifyStatement(s);
    } catch (const SyntaxError&) {
        return;
    }
    try {
        if (const auto* d = std::get_if<DistanceStatement>(&shape)) {
            const Value v = Evaluate(s.tokens, d->value, vars, distance, nullptr);
            if (const double* n = std::get_if<double>(&v)) distance = *n;
        } else if (const auto* a = std::get_if<AssignStatement>(&shape)) {
            vars[a->variable] = Evaluate(s.tokens, a->value, vars, distance, nullptr);
        } else if (const auto* i = std::get_if<IncludeStatement>(&shape)) {
            EvaluateRange(s, i->path, vars, distance);
        } else {
            const auto& call = std::get<CallStatement>(shape);
            Check(!call.names.empty() && !call.keys.empty());
            for (const TokenRange& key : call.keys) EvaluateRange(s, key, vars, distance);
            for (const TokenRange& arg : call.args) EvaluateRange(s, arg, vars, distance);
        }
    } catch (const SyntaxError&) {
    }
    Check(std::isfinite(distance));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const size_t lineEnd = text.find('\n');
    if (const auto header = ParseFileHeader(text.substr(0, lineEnd))) Check(!header->kind.empty());

    Variables vars;
    double distance = 0.0;
    StatementReader reader(text, 1);
    Statement s;
    int lastLine = 0;
    while (reader.Next(s)) {
        Check(!s.tokens.empty() || !s.error.empty());
        Check(s.line >= lastLine);
        lastLine = s.line;
        for (const Token& t : s.tokens) Check(t.line >= s.line);
        if (s.error.empty()) RunStatement(s, vars, distance);
    }

    const StationList list = ReadStationRows(text, 2);
    for (const StationRow& row : list.rows) {
        Check(!row.key.empty() && !row.name.empty());
        if (row.arrival) Check(*row.arrival >= 0);
        if (row.departure) Check(*row.departure >= 0);
        Check(row.signalFlag == 0 || row.signalFlag == 1);
        Check(list.Find(row.key) == &row);
    }
    return 0;
}
