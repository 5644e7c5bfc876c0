// Scenario reading: a TOML file checked key by key into a Scenario.
#include "scenario/scenario.h"

#include "route/text/ascii.h"
#include "route/text/route_paths.h"
#include "route/text/route_text.h"

// toml++ checks its own invariants with assert(), and under NDEBUG turns the
// same checks into optimiser assumptions (__builtin_assume under clang).
// Malformed text reaches some of them in toml++ 3.3 (for instance "[{" or a
// broken date followed by another line): an assertion would abort the runner
// on a bad file, an assumption would be undefined behaviour. Neither stands
// here: the checks are compiled out, and the parser goes on to report the
// error, as a release build with g++ always did.
#ifdef NDEBUG
#define ATS_RUN_NDEBUG_WAS_SET
#undef NDEBUG
#endif
// Defining TOML_ASSERT as a no-op before the include makes toml++ use it in place of its own
// assert, and NDEBUG is off during the include, so the checks become neither aborts nor
// assumptions; NDEBUG is restored just below for the rest of the file.
#define TOML_ASSERT(expr) static_cast<void>(0)
#include <toml++/toml.h>
#ifdef ATS_RUN_NDEBUG_WAS_SET
#define NDEBUG
#undef ATS_RUN_NDEBUG_WAS_SET
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include "abi/ats_api.h"
#include "loader/utf8_path.h"
#include "settings/settings_file.h"

namespace ats::run {

namespace {

// ---- Text the TOML library cannot read safely ----
//
// toml++ 3.3 tests characters for non-ASCII whitespace wherever whitespace or
// the end of a token may come, also inside malformed values. For the code
// points U+00A1 to U+0499, U+2C5E to U+3057 (but U+3000) and U+FB26 to U+FEFE
// that test reaches __builtin_unreachable(), which is undefined behaviour: an
// accented letter or U+3001 where a key or a value should begin was enough.
// Before parsing, each of those code points is replaced by a private-use code
// point that the test answers safely; strings read from the result, and error
// messages, get the original characters back. A text that holds one of those
// private-use code points itself is refused.

struct CodeRange {
    // Both bounds are inclusive, so a range covers last - first + 1 code points.
    char32_t first, last;
};
constexpr CodeRange UnsafeRanges[] = {{0x00A1, 0x0499}, {0x2C5E, 0x3057}, {0xFB26, 0xFEFE}};
// StandInFor returns 0 for it first, so it passes through Shield unchanged even though it lies
// inside the second range.
constexpr char32_t IdeographicSpace = 0x3000;  // inside a range, but answered safely
constexpr char32_t StandInBase = 0xE000;       // private-use area

constexpr char32_t StandInCount() {
    char32_t n = 0;
    for (const CodeRange& r : UnsafeRanges) n += r.last - r.first + 1;
    return n;
}

// A half-open test: U+E000 up to, but not including, U+E000 plus the total count.
bool IsStandIn(char32_t c) { return c >= StandInBase && c < StandInBase + StandInCount(); }

// The stand-in of an unsafe code point, or 0 for a safe one.
char32_t StandInFor(char32_t c) {
    if (c == IdeographicSpace) return 0;
    char32_t offset = 0;
    for (const CodeRange& r : UnsafeRanges) {
        if (c >= r.first && c <= r.last) return StandInBase + offset + (c - r.first);
        offset += r.last - r.first + 1;
    }
    return 0;
}

// The inverse of StandInFor, meant only for values IsStandIn accepts: U+E3FB gives index 1019,
// which is past the first range's last index 1016, so 1017 is subtracted, leaving 2, and the
// result is U+2C5E + 2 = U+2C60.
char32_t OriginalOf(char32_t standIn) {
    char32_t index = standIn - StandInBase;
    for (const CodeRange& r : UnsafeRanges) {
        if (index <= r.last - r.first) return r.first + index;
        index -= r.last - r.first + 1;
    }
    return standIn;
}

// Decodes the UTF-8 sequence at text[i] into c; returns its length, or 0 for
// bytes that are not UTF-8 (left as they are, for the parser to refuse).
std::size_t DecodeUtf8(const std::string& text, std::size_t i, char32_t& c) {
    // The cast to unsigned char keeps the bit tests below right whether plain char is signed or
    // not.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b = byte(i);
    // The lead byte gives the length: 0xxxxxxx is one byte, 110xxxxx two, 1110xxxx three, 11110xxx
    // four; a continuation byte (10xxxxxx) or 11111xxx as lead gives 0.
    const std::size_t n = b < 0x80           ? 1
                          : (b >> 5) == 0x6  ? 2
                          : (b >> 4) == 0xE  ? 3
                          : (b >> 3) == 0x1E ? 4
                                             : 0;
    // A sequence cut off by the end of the text counts as not UTF-8, so the tail bytes are copied
    // one by one.
    if (n == 0 || i + n > text.size()) return 0;
    // Only the payload bits of the lead byte are kept; the length marker bits are masked off.
    c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    // Each continuation byte adds six bits: for C3 A9 the lead gives 0x03, then (0x03 << 6) | 0x29
    // = 0xE9, which is é.
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    return n;
}

// `text` with every code point for which `map` gives a non-zero replacement
// replaced; every other byte as it was.
template <typename Map>
std::string Replace(const std::string& text, Map map) {
    // The extra half covers the worst growth: a two-byte code point from the first range becomes a
    // three-byte private-use sequence; a longer output just reallocates.
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        const std::size_t n = DecodeUtf8(text, i, c);
        // Bytes that do not decode are never shown to map, so Shield's line and column counting
        // skips them.
        const char32_t replacement = n == 0 ? 0 : map(c);
        if (replacement != 0) {
            route::AppendUtf8(out, replacement);
        } else {
            // A byte that does not decode is copied alone, and decoding starts again at the next
            // byte.
            out.append(text, i, n == 0 ? 1 : n);
        }
        i += n == 0 ? 1 : n;
    }
    return out;
}

std::string Unshield(const std::string& text) {
    return Replace(text, [](char32_t c) { return IsStandIn(c) ? OriginalOf(c) : char32_t{0}; });
}

}  // namespace

// The text reads "file:line:column: key: message", for instance "a.toml:3:5: run.fps: ..."; a line
// of 0 or less drops the position and an empty key drops the key part, and key and message are
// unshielded both in the text and in the stored fields, while the column only appears in the text.
ScenarioError::ScenarioError(const std::string& file, int line, int column, const std::string& key,
                             const std::string& message)
    : std::runtime_error(
          file +
          (line > 0 ? ":" + std::to_string(line) + ":" + std::to_string(column) : std::string()) +
          ": " + (key.empty() ? std::string() : Unshield(key) + ": ") + Unshield(message)),
      file_(file),
      line_(line),
      key_(Unshield(key)),
      message_(Unshield(message)) {}

// The value is widened to 64 bits before it is negated, since the negation of the lowest 32-bit
// value does not fit in 32 bits; 3723004 gives "01:02:03.004" and -1500 gives "-00:00:01.500", and
// hours are not wrapped at 24, so the largest 32-bit value gives "596:31:23.647".
std::string FormatClock(int32_t ms) {
    int64_t v = ms;
    const char* sign = v < 0 ? "-" : "";
    if (v < 0) v = -v;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%02lld:%02lld:%02lld.%03lld", sign,
                  static_cast<long long>(v / 3600000), static_cast<long long>(v / 60000 % 60),
                  static_cast<long long>(v / 1000 % 60), static_cast<long long>(v % 1000));
    return buf;
}

namespace {

// "hh:mm:ss[.f[f[f]]]" in ms, or nothing for any other text.
std::optional<int64_t> ClockFromText(const std::string& s) {
    // Hours take any number of digits, minutes and seconds at most two each, and %n records where
    // the seconds end; %n is not counted in sscanf's result, hence the test for 3, and "1:2:3" is
    // accepted as 3723000 ms.
    unsigned h = 0, m = 0, sec = 0, frac = 0;
    int consumed = 0;
    char fracText[8] = {};
    if (std::sscanf(s.c_str(), "%u:%2u:%2u%n", &h, &m, &sec, &consumed) != 3 || m > 59 ||
        sec > 59) {
        return std::nullopt;
    }
    const char* rest = s.c_str() + consumed;
    if (*rest == '.') {
        int n = 0;
        // "%3[0-9]" reads one to three digits, so a fourth digit or any other trailing character
        // leaves rest[1 + n] non-zero and the text is refused; fracText has room for three digits
        // and the terminator.
        if (std::sscanf(rest + 1, "%3[0-9]%n", fracText, &n) != 1 || rest[1 + n] != '\0') {
            return std::nullopt;
        }
        frac = static_cast<unsigned>(std::atoi(fracText));
        // Scales the fraction to milliseconds by its digit count: ".5" gives 5 × 10 × 10 = 500,
        // ".05" gives 5 × 10 = 50.
        for (int i = n; i < 3; ++i) frac *= 10;
    } else if (*rest != '\0') {
        return std::nullopt;
    }
    // Every field is unsigned and the sum is built in 64 bits, so the result is never negative and
    // a huge hour count cannot overflow.
    return ((int64_t{h} * 60 + m) * 60 + sec) * 1000 + frac;
}

}  // namespace

// The text form never gives a negative value, so only the upper 32-bit bound needs checking.
std::optional<int32_t> ParseClock(const std::string& text) {
    const auto ms = ClockFromText(text);
    if (!ms || *ms > std::numeric_limits<int32_t>::max()) return std::nullopt;
    return static_cast<int32_t>(*ms);
}

namespace {

constexpr int64_t Int32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t Int32Max = std::numeric_limits<int32_t>::max();
// Four hours, 14,400,000 ms, past the start clock: the default limit of a run.
constexpr int32_t DefaultLimitMs = 4 * 3600 * 1000;

// One TOML table being read: every key read is remembered, so Finish() can
// reject the keys nobody asked for.
class Table {
  public:
    // The Table keeps references to file and table, which must outlive it; prefix is the dotted
    // name, with array indices, used in messages, and each reader makes its own Table and ends
    // with Finish.
    Table(const std::string& file, const toml::table& table, std::string prefix)
        : file_(file), table_(table), prefix_(std::move(prefix)) {}

    // toml++ reports 0 for an unknown line or column; both are raised to 1 so ScenarioError still
    // prints a position (it drops the position only for a line of 0 or less).
    [[noreturn]] void Fail(const toml::source_region& src, const std::string& key,
                           const std::string& message) const {
        const int line = src.begin.line == 0 ? 1 : static_cast<int>(src.begin.line);
        const int column = src.begin.column == 0 ? 1 : static_cast<int>(src.begin.column);
        throw ScenarioError(file_, line, column, key, message);
    }
    // Points at the value's own position when the key is there, else at the table's.
    [[noreturn]] void FailKey(const char* key, const std::string& message) const {
        const toml::node* node = table_.get(key);
        Fail(node != nullptr ? node->source() : table_.source(), Name(key), message);
    }
    // The key is absent, so the error can only point at the table that lacks it.
    [[noreturn]] void FailMissing(const std::string& key) const {
        Fail(table_.source(), Name(key), "missing key");
    }
    // For a fault of the table as a whole: the key shown is the table's own name.
    [[noreturn]] void FailTable(const std::string& message) const {
        Fail(table_.source(), prefix_, message);
    }

    // "file:line:column: table.key" of a key that is there.
    std::string Where(const char* key) const {
        const toml::node* node = table_.get(key);
        const auto& src = node != nullptr ? node->source() : table_.source();
        return file_ + ":" + std::to_string(src.begin.line) + ":" +
               std::to_string(src.begin.column) + ": " + Name(key);
    }

    std::string Name(const std::string& key) const {
        return prefix_.empty() ? key : prefix_ + "." + key;
    }

    // The key is marked known even when it is absent, so Finish's list holds every key the reader
    // asks for, given or not.
    const toml::node* Get(const char* key) {
        known_.insert(key);
        return table_.get(key);
    }
    // Also marks the key known, which matters where a reader tests presence before or instead of
    // reading.
    bool Has(const char* key) {
        known_.insert(key);
        return table_.contains(key);
    }

    // Only a TOML integer is accepted; 3.0 is refused with its type named.
    std::optional<int64_t> Integer(const char* key) {
        const toml::node* n = Get(key);
        if (n == nullptr) return std::nullopt;
        if (!n->is_integer()) FailKey(key, "expected an integer, found " + TypeName(*n));
        return n->as_integer()->get();
    }

    // The 32-bit check comes before the caller's bounds, so a huge value gets the range message;
    // with the default bounds the second check never fails, and brake_notches = 0 against 1 to
    // 1000 gives "value 0 must lie between 1 and 1000".
    std::optional<int32_t> Int32(const char* key, int64_t lo = Int32Min, int64_t hi = Int32Max) {
        const auto v = Integer(key);
        if (!v) return std::nullopt;
        if (*v < Int32Min || *v > Int32Max) {
            FailKey(key, "value " + std::to_string(*v) + " is out of the 32-bit integer range");
        }
        if (*v < lo || *v > hi) {
            FailKey(key, "value " + std::to_string(*v) + " must lie between " + std::to_string(lo) +
                             " and " + std::to_string(hi));
        }
        return static_cast<int32_t>(*v);
    }

    // Integers are accepted and converted to double; TOML's nan and inf are refused, so callers
    // never see a non-finite value.
    std::optional<double> Number(const char* key) {
        const toml::node* n = Get(key);
        if (n == nullptr) return std::nullopt;
        double v = 0.0;
        if (n->is_integer()) {
            v = static_cast<double>(n->as_integer()->get());
        } else if (n->is_floating_point()) {
            v = n->as_floating_point()->get();
        } else {
            FailKey(key, "expected a number, found " + TypeName(*n));
        }
        if (!std::isfinite(v)) FailKey(key, "expected a finite number");
        return v;
    }

    // The negated comparisons spell out the refused side; with strict, lo itself is refused, so
    // length = 0 fails "must be greater than 0".
    std::optional<double> NumberAtLeast(const char* key, double lo, bool strict = false) {
        const auto v = Number(key);
        if (v && (strict ? !(*v > lo) : !(*v >= lo))) {
            FailKey(key, std::string("must be ") + (strict ? "greater than " : "at least ") +
                             ShortNumber(lo));
        }
        return v;
    }

    // A duration in seconds, 0 to a million.
    std::optional<double> Seconds(const char* key) {
        const auto v = NumberAtLeast(key, 0.0);
        if (v && *v > 1e6) FailKey(key, "must be at most 1000000 s");
        return v;
    }

    std::optional<bool> Bool(const char* key) {
        const toml::node* n = Get(key);
        if (n == nullptr) return std::nullopt;
        if (!n->is_boolean()) FailKey(key, "expected true or false, found " + TypeName(*n));
        return n->as_boolean()->get();
    }

    // The result is unshielded, so callers compare against and report the characters of the file.
    std::optional<std::string> String(const char* key) {
        const toml::node* n = Get(key);
        if (n == nullptr) return std::nullopt;
        if (!n->is_string()) FailKey(key, "expected a string, found " + TypeName(*n));
        return Unshield(n->as_string()->get());
    }

    // A clock: integer milliseconds, "hh:mm:ss[.fff]" or a TOML local time.
    std::optional<int32_t> Clock(const char* key) {
        const toml::node* n = Get(key);
        if (n == nullptr) return std::nullopt;
        int64_t ms = 0;
        if (n->is_integer()) {
            ms = n->as_integer()->get();
        } else if (n->is_time()) {
            const toml::time t = n->as_time()->get();
            ms =
                ((int64_t{t.hour} * 60 + t.minute) * 60 + t.second) * 1000 + t.nanosecond / 1000000;
        } else if (n->is_string()) {
            const auto parsed = ClockFromText(n->as_string()->get());
            if (!parsed) {
                FailKey(key, "expected a clock as \"hh:mm:ss\", \"hh:mm:ss.mmm\" or milliseconds");
            }
            ms = *parsed;
        } else {
            FailKey(key, "expected a clock (\"hh:mm:ss\" or milliseconds), found " + TypeName(*n));
        }
        if (ms < Int32Min || ms > Int32Max) {
            FailKey(key, "clock " + std::to_string(ms) + " ms is out of the 32-bit integer range");
        }
        return static_cast<int32_t>(ms);
    }

    // An absent key gives an empty vector, so callers cannot tell it from []; each element is
    // checked on its own, and an error points at that element, not at the array.
    std::vector<double> Numbers(const char* key) {
        const toml::node* n = Get(key);
        if (n == nullptr) return {};
        const toml::array* arr = n->as_array();
        if (arr == nullptr) FailKey(key, "expected an array of numbers, found " + TypeName(*n));
        std::vector<double> out;
        for (const toml::node& e : *arr) {
            if (e.is_integer()) {
                out.push_back(static_cast<double>(e.as_integer()->get()));
            } else if (e.is_floating_point() && std::isfinite(e.as_floating_point()->get())) {
                out.push_back(e.as_floating_point()->get());
            } else {
                Fail(e.source(), Name(key), "expected a finite number, found " + TypeName(e));
            }
        }
        return out;
    }

    // A sub-table; `required` makes its absence an error.
    const toml::table* SubTable(const char* key, bool required) {
        const toml::node* n = Get(key);
        if (n == nullptr) {
            if (required) Fail(table_.source(), Name(key), "missing table [" + Name(key) + "]");
            return nullptr;
        }
        if (!n->is_table()) FailKey(key, "expected a table, found " + TypeName(*n));
        return n->as_table();
    }

    // An array of tables ([[key]]); empty when absent.
    std::vector<const toml::table*> TableArray(const char* key) {
        const toml::node* n = Get(key);
        std::vector<const toml::table*> out;
        if (n == nullptr) return out;
        const toml::array* arr = n->as_array();
        if (arr == nullptr)
            FailKey(key, "expected [[" + Name(key) + "]] tables, found " + TypeName(*n));
        for (const toml::node& e : *arr) {
            if (!e.is_table())
                Fail(e.source(), Name(key), "expected a table, found " + TypeName(e));
            out.push_back(e.as_table());
        }
        return out;
    }

    // Runs after the last read of the table, since a key asked for after Finish would already have
    // been reported unknown; the list of known keys comes out in alphabetical order, the order of
    // the std::set.
    void Finish() const {
        for (auto&& [k, v] : table_) {
            if (known_.count(std::string(k.str())) == 0) {
                std::string list;
                for (const auto& name : known_) list += (list.empty() ? "" : ", ") + name;
                Fail(k.source(), Name(std::string(k.str())),
                     "unknown key (known keys: " + list + ")");
            }
        }
    }

    const toml::table& table() const { return table_; }
    const std::string& file() const { return file_; }

    // The default case covers a node of no type.
    static std::string TypeName(const toml::node& n) {
        switch (n.type()) {
            case toml::node_type::table:
                return "a table";
            case toml::node_type::array:
                return "an array";
            case toml::node_type::string:
                return "a string";
            case toml::node_type::integer:
                return "an integer";
            case toml::node_type::floating_point:
                return "a floating-point number";
            case toml::node_type::boolean:
                return "a boolean";
            case toml::node_type::date:
                return "a date";
            case toml::node_type::time:
                return "a time";
            case toml::node_type::date_time:
                return "a date-time";
            default:
                return "nothing";
        }
    }

    // Default stream formatting, six significant digits: 1500.0 prints "1500", 0.1 prints "0.1",
    // 1234567.0 prints "1.23457e+06".
    static std::string ShortNumber(double v) {
        std::ostringstream os;
        os << v;
        return os.str();
    }

  private:
    const std::string& file_;
    const toml::table& table_;
    std::string prefix_;
    // Ordered, so Finish lists names alphabetically, and a key asked for twice is kept once.
    std::set<std::string> known_;
};

// ---- The names a scenario may use ----
//
// Every table's keys, checked over the whole file before any value is read,
// so a misspelt key or table is named before the key it was meant to be is
// reported missing.

struct TableKeys {
    // Nested tables are named by dotted path: "route.signal" holds the keys of each
    // [[route.signal]] table.
    const char* table;  // "" for the top level
    std::vector<std::string> keys;
};

// Only Integer and Floating keys go into the schema, as ReadSettings reads no other format.
std::vector<std::string> SettingsNames() {
    std::vector<std::string> names;
    for (const SettingsKey& key : SettingsKeys) {
        if (key.format != KeyFormat::Integer && key.format != KeyFormat::Floating) continue;
        std::string name = key.text;
        // The settings names are padded with trailing spaces; the padding is cut so the TOML key
        // is the bare name.
        name.erase(name.find_last_not_of(' ') + 1);
        names.push_back(name);
    }
    return names;
}

// Shared by [vehicle] and each [[check.vehicle]], so the two accept the same keys.
std::vector<std::string> VehicleKeys() {
    return {"brake_notches", "power_notches", "confirm_notch",          "cars",
            "acceleration",  "deceleration",  "emergency_deceleration", "coast_deceleration",
            "top_speed",     "length"};
}

std::vector<std::string> NamedVehicleKeys() {
    std::vector<std::string> keys = VehicleKeys();
    // A check vehicle may also be named; "name" leads the list.
    keys.insert(keys.begin(), "name");
    return keys;
}

// Built once, on the first call; CheckNames rejects any name missing here before a reader asks for
// it, so a key added to a reader must be added here too.
const std::vector<TableKeys>& Schema() {
    static const std::vector<TableKeys> schema = {
        {"",
         {"name", "description", "vehicle", "settings", "start", "driver", "beacon", "panel",
          "action", "route", "run", "expect", "check"}},
        {"vehicle", VehicleKeys()},
        {"settings", SettingsNames()},
        {"start", {"time", "position", "speed", "brake", "power", "reverser", "doors"}},
        {"driver",
         {"target_speed", "power_notch", "brake_notch", "react_to_bell", "confirm_delay_s",
          "silence_chime_s", "reset_after_stop", "reset_delay_s", "key_hold_s", "stop_at",
          "stop_brake", "dwell_s", "inattentive", "careful"}},
        {"beacon", {"position", "type", "signal", "parameter", "distance"}},
        {"panel", {"time", "position", "slot", "value"}},
        {"action",
         {"time", "position", "doors", "reverser", "power", "brake", "horn", "key_down", "key_up",
          "key", "target_speed", "inattentive"}},
        {"route", {"file", "from", "to", "encoding", "signals", "signal"}},
        {"route.signal", {"section", "position", "aspect"}},
        {"run",
         {"frame_ms", "fps", "end_time", "end_position", "end_standstill", "standstill_s",
          "limit_time"}},
        {"expect", {"stop_before", "at", "max_speed", "until"}},
        {"check", {"entry_distance", "speed_step", "lowest_speed", "highest_speed", "vehicle"}},
        {"check.vehicle", NamedVehicleKeys()},
    };
    return schema;
}

// Edits (insert, delete, replace a character) that turn a into b.
size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t up = row[j];
            const size_t same = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
            row[j] = std::min({same, up + 1, row[j - 1] + 1});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// The known name closest to `name`: at most two edits away (letter case
// aside), or one that begins with it; empty when none is close.
std::string Closest(const std::string& name, const std::vector<std::string>& known) {
    const std::string lower = route::LowerAscii(name);
    std::string best;
    size_t bestDistance = 3;
    for (const std::string& k : known) {
        const std::string lk = route::LowerAscii(k);
        size_t d = EditDistance(lower, lk);
        // rfind with position 0 can only match at the start, so this is a starts-with test.
        if (d >= 3 && lower.size() >= 3 && lk.rfind(lower, 0) == 0) d = 2;
        if (d < bestDistance) {
            bestDistance = d;
            best = k;
        }
    }
    return best;
}

// Keeps the schema's order, unlike Finish's alphabetical list.
std::string KnownList(const std::vector<std::string>& known) {
    std::string list;
    for (const std::string& k : known) list += (list.empty() ? "" : ", ") + k;
    return list;
}

// nullptr for a path the schema has no entry for; CheckInner then does not look inside that value.
const std::vector<std::string>* KeysOf(const std::string& table) {
    for (const TableKeys& t : Schema()) {
        if (table == t.table) return &t.keys;
    }
    return nullptr;
}

// Tables and arrays of tables are named in brackets: a [vehicel] table gives "unknown table
// [vehicel]; did you mean [vehicle]?", and the position is raised from 0 as in Table::Fail.
[[noreturn]] void FailUnknown(const std::string& file, const toml::key& key,
                              const std::string& prefix, const toml::node& value,
                              const std::vector<std::string>& known) {
    const std::string name = std::string(key.str());
    const std::string closest = Closest(name, known);
    const bool table = value.is_table() || value.is_array_of_tables();
    std::string message = table ? "unknown table [" + name + "]" : std::string("unknown key");
    if (!closest.empty()) {
        message += table ? "; did you mean [" + closest + "]?" : "; did you mean " + closest + "?";
    }
    message += " (known " + std::string(prefix.empty() ? "tables and keys" : "keys") + ": " +
               KnownList(known) + ")";
    const auto& src = key.source();
    throw ScenarioError(file, src.begin.line == 0 ? 1 : static_cast<int>(src.begin.line),
                        src.begin.column == 0 ? 1 : static_cast<int>(src.begin.column),
                        prefix.empty() ? name : prefix + "." + name, message);
}

// Fails on the first key of the table that is not in known, in the table's iteration order.
void CheckKeysOf(const std::string& file, const toml::table& table, const std::string& prefix,
                 const std::vector<std::string>& known) {
    for (auto&& [k, v] : table) {
        if (std::find(known.begin(), known.end(), std::string(k.str())) == known.end()) {
            FailUnknown(file, k, prefix, v, known);
        }
    }
}

// The tables and arrays of tables inside `table` (named `name` in the
// schema, `prefix` in messages) against the names above, and theirs.
void CheckInner(const std::string& file, const toml::table& table, const std::string& name,
                const std::string& prefix) {
    for (auto&& [k, v] : table) {
        const std::string inner =
            name.empty() ? std::string(k.str()) : name + "." + std::string(k.str());
        const std::string shown =
            prefix.empty() ? std::string(k.str()) : prefix + "." + std::string(k.str());
        const std::vector<std::string>* keys = KeysOf(inner);
        // An empty key would give the path "" at the top level, the top-level entry's own name;
        // such keys are skipped, as are values whose path is not in the schema.
        if (keys == nullptr || k.str().empty()) continue;
        if (const toml::table* t = v.as_table()) {
            CheckKeysOf(file, *t, shown, *keys);
            CheckInner(file, *t, inner, shown);
        }
        // A value is either a table or an array, so only one of the two branches can apply; array
        // elements that are not tables are left to the readers.
        if (const toml::array* a = v.as_array()) {
            size_t i = 0;
            for (const toml::node& e : *a) {
                const std::string element = shown + "[" + std::to_string(i++) + "]";
                if (const toml::table* t = e.as_table()) {
                    CheckKeysOf(file, *t, element, *keys);
                    CheckInner(file, *t, inner, element);
                }
            }
        }
    }
}

// Every table and key of the file against the names above.
void CheckNames(const std::string& file, const toml::table& root) {
    CheckKeysOf(file, root, "", *KeysOf(""));
    CheckInner(file, root, "", "");
}

// An absent value leaves the field at its default.
template <typename T>
void Assign(T& field, const std::optional<T>& v) {
    if (v) field = *v;
}

// The order of reads matters: brake_notches bounds confirm_notch, power_notches and brake_notches
// fix the lengths of the two arrays, and cars gives the default length.
void ReadVehicle(Table& t, Vehicle& v) {
    v.brakeNotches = t.Int32("brake_notches", 1, 1000).value_or(0);
    // Int32 returns nothing only when the key is absent, as every other fault throws, so this Has
    // test after the read reports a missing key.
    if (!t.Has("brake_notches")) t.FailMissing("brake_notches");
    v.powerNotches = t.Int32("power_notches", 1, 1000).value_or(0);
    if (!t.Has("power_notches")) t.FailMissing("power_notches");
    // Bounded by the brake notch count plus one, so it depends on brakeNotches read just above;
    // absent, it is 1.
    v.confirmNotch = t.Int32("confirm_notch", 0, v.brakeNotches + 1).value_or(1);
    v.cars = t.Int32("cars", 1, 1000).value_or(1);
    // Absent, the length is 20 m per car: 8 cars give 160 m.
    v.length = t.NumberAtLeast("length", 0.0, true).value_or(20.0 * v.cars);
    v.acceleration = t.Numbers("acceleration");
    // An absent array is empty and fails here with "found 0"; power_notches = 4 with three values
    // gives "expected 4 values ..., found 3".
    if (v.acceleration.size() != static_cast<size_t>(v.powerNotches)) {
        t.FailKey("acceleration", "expected " + std::to_string(v.powerNotches) +
                                      " values (km/h per s for each power position), found " +
                                      std::to_string(v.acceleration.size()));
    }
    v.deceleration = t.Numbers("deceleration");
    if (v.deceleration.size() != static_cast<size_t>(v.brakeNotches)) {
        t.FailKey("deceleration",
                  "expected " + std::to_string(v.brakeNotches) +
                      " values (km/h per s for each service brake position), found " +
                      std::to_string(v.deceleration.size()));
    }
    for (double a : v.acceleration) {
        if (a < 0.0) t.FailKey("acceleration", "values must not be negative");
    }
    for (double d : v.deceleration) {
        // Written as !(d > 0.0) so that 0 is refused as well as negative values.
        if (!(d > 0.0)) t.FailKey("deceleration", "values must be greater than 0");
    }
    const auto ed = t.NumberAtLeast("emergency_deceleration", 0.0, true);
    if (!ed) t.FailMissing("emergency_deceleration");
    v.emergencyDeceleration = *ed;
    v.coastDeceleration = t.NumberAtLeast("coast_deceleration", 0.0).value_or(0.0);
    const auto top = t.NumberAtLeast("top_speed", 0.0, true);
    if (!top) t.FailMissing("top_speed");
    v.topSpeed = *top;
    // Every key of the vehicle has been asked for by now, so any other key is unknown.
    t.Finish();
}

// Every key the plug-in reads, named as in its settings file without the
// padding; a key left out keeps the plug-in's default.
void ReadSettings(Table& t, Settings& s, std::vector<std::string>& given) {
    for (const SettingsKey& key : SettingsKeys) {
        std::string name = key.text;
        name.erase(name.find_last_not_of(' ') + 1);
        if (key.format == KeyFormat::Integer) {
            const auto v = t.Int32(name.c_str());
            if (v) given.push_back(name);
            Assign(s.*key.integer, v);
        }
        if (key.format == KeyFormat::Floating) {
            const auto v = t.Number(name.c_str());
            if (v) given.push_back(name);
            Assign(s.*key.floating, v);
        }
    }
    t.Finish();
}

// "close" is accepted as well as "closed"; FailKey never returns, so no value follows it.
bool ReadDoors(Table& t, const char* key, bool fallbackOpen) {
    const auto s = t.String(key);
    if (!s) return fallbackOpen;
    if (*s == "open") return true;
    if (*s == "closed" || *s == "close") return false;
    t.FailKey(key, "expected \"open\" or \"closed\", found \"" + *s + "\"");
}

// The vehicle must be read first: the brake bound is its emergency notch and the power bound its
// notch count.
void ReadStart(Table& t, const Vehicle& v, Start& s) {
    Assign(s.time, t.Clock("time"));
    Assign(s.position, t.Number("position"));
    Assign(s.speed, t.Number("speed"));
    s.brake = t.Int32("brake", 0, v.EmergencyNotch()).value_or(0);
    s.power = t.Int32("power", 0, v.powerNotches).value_or(0);
    s.reverser = t.Int32("reverser", -1, 1).value_or(1);
    // Absent doors give the fallback false, not open, so the train starts with doors closed.
    s.doorsClosed = !ReadDoors(t, "doors", false);
    // The absolute value bounds a backward start speed too; when speed is absent the Start default
    // is what gets checked.
    if (std::fabs(s.speed) > v.topSpeed) t.FailKey("speed", "exceeds the vehicle's top_speed");
    t.Finish();
}

// Comparing the two has_value results refuses both the case where neither is given and the case
// where both are.
Trigger ReadTrigger(Table& t) {
    Trigger trig;
    trig.time = t.Clock("time");
    trig.position = t.Number("position");
    if (trig.time.has_value() == trig.position.has_value()) {
        t.FailTable("give exactly one of time and position");
    }
    return trig;
}

// The clock at which a run with no limit_time stops.
int32_t DefaultLimit(const Start& start) {
    // Added in 64 bits and clamped, so a start near the largest clock cannot overflow: a start of
    // 07:00:00 (25,200,000 ms) gives 39,600,000, which is 11:00:00.
    const int64_t l = int64_t{start.time} + DefaultLimitMs;
    return static_cast<int32_t>(std::min<int64_t>(l, Int32Max));
}

// Both keys are read before any check, so Finish counts both as known whichever is given.
void ReadRun(Table& t, const Start& start, Run& r, bool needsEnd) {
    const auto frame = t.Number("frame_ms");
    const auto fps = t.Number("fps");
    if (frame && fps) t.FailKey("fps", "give frame_ms or fps, not both");
    if (frame) {
        // The first test catches 0 and negative lengths, the second lengths between 0 and 1 ms.
        if (!(*frame > 0.0)) t.FailKey("frame_ms", "the frame length must be greater than 0");
        if (*frame < 1.0) t.FailKey("frame_ms", "the frame length must be at least 1 ms");
        r.frameMs = *frame;
    }
    if (fps) {
        if (!(*fps > 0.0)) t.FailKey("fps", "the frame rate must be greater than 0");
        if (*fps > 1000.0) t.FailKey("fps", "the frame rate must be at most 1000");
        // fps = 60 gives a frame of 16.667 ms; the bound of 1000 fps matches frame_ms's lower
        // bound of 1 ms.
        r.frameMs = 1000.0 / *fps;
    }
    r.endTime = t.Clock("end_time");
    r.endPosition = t.Number("end_position");
    r.endStandstill = t.Bool("end_standstill").value_or(false);
    r.standstillSeconds = t.Seconds("standstill_s").value_or(0.0);
    const auto limit = t.Clock("limit_time");
    // Only a run that is to be carried out needs an end; for other uses the [run] table may lack
    // one.
    if (needsEnd && !r.endTime && !r.endPosition && !r.endStandstill) {
        t.FailTable("the run needs an end: end_time, end_position or end_standstill");
    }
    if (r.endTime && *r.endTime <= start.time) {
        t.FailKey("end_time", "the end " + FormatClock(*r.endTime) + " is not after the start " +
                                  FormatClock(start.time) + ": it can never be reached");
    }
    if (r.endPosition && *r.endPosition == start.position) {
        t.FailKey("end_position", "the end position is the start position: it can never be passed");
    }
    if (limit) {
        if (*limit <= start.time) t.FailKey("limit_time", "the limit is not after the start");
        r.limitTime = *limit;
    } else {
        r.limitTime = DefaultLimit(start);
    }
    // The limit is never later than the end time: an end of 08:00:00 with the default limit of
    // 11:00:00 gives 08:00:00.
    if (r.endTime) r.limitTime = std::min(r.limitTime, *r.endTime);
    t.Finish();
}

// The driver is enabled by the presence of [driver] alone; absent, power_notch is full power,
// stop_brake the highest service notch, and silence_chime_s and dwell_s stay empty.
void ReadDriver(Table& t, const Vehicle& v, Driver& d) {
    d.enabled = true;
    d.targetSpeed = t.NumberAtLeast("target_speed", 0.0).value_or(0.0);
    d.powerNotch = t.Int32("power_notch", 1, v.powerNotches).value_or(v.powerNotches);
    d.brakeNotch = t.Int32("brake_notch", 1, v.brakeNotches).value_or(1);
    d.reactToBell = t.Bool("react_to_bell").value_or(false);
    d.confirmDelay = t.Seconds("confirm_delay_s").value_or(1.0);
    d.silenceChime = t.Seconds("silence_chime_s");
    d.resetAfterStop = t.Bool("reset_after_stop").value_or(false);
    d.resetDelay = t.Seconds("reset_delay_s").value_or(2.0);
    d.keyHold = t.Seconds("key_hold_s").value_or(0.2);
    d.stopAt = t.Numbers("stop_at");
    d.stopBrake = t.Int32("stop_brake", 1, v.brakeNotches).value_or(v.brakeNotches);
    d.dwell = t.Seconds("dwell_s");
    d.inattentive = t.Bool("inattentive").value_or(false);
    d.careful = t.Bool("careful").value_or(true);
    t.Finish();
}

// position and type are required; signal and parameter default to 0.
Beacon ReadBeacon(Table& t) {
    Beacon b;
    const auto pos = t.Number("position");
    if (!pos) t.FailMissing("position");
    b.position = *pos;
    const auto type = t.Int32("type");
    if (!type) t.FailMissing("type");
    b.type = *type;
    b.signal = t.Int32("signal").value_or(0);
    b.parameter = t.Int32("parameter").value_or(0);
    const auto dist = t.Number("distance");
    if (dist) {
        // A distance beyond the float range, such as 1e39, is refused rather than converted to
        // infinity.
        if (std::fabs(*dist) > std::numeric_limits<float>::max()) {
            t.FailKey("distance", "out of the single-precision range");
        }
        b.distance = static_cast<float>(*dist);
    }
    // The table's line is kept with the beacon for reports made after reading.
    b.line = static_cast<int>(t.table().source().begin.line);
    t.Finish();
    return b;
}

PanelInput ReadPanel(Table& t) {
    PanelInput p;
    p.at = ReadTrigger(t);
    // The slot must index the panel: 0 to ATS_PANEL_SLOTS - 1.
    const auto slot = t.Int32("slot", 0, ATS_PANEL_SLOTS - 1);
    if (!slot) t.FailMissing("slot");
    p.slot = *slot;
    const auto value = t.Int32("value");
    if (!value) t.FailMissing("value");
    p.value = *value;
    t.Finish();
    return p;
}

// The driver must be read before the actions, as target_speed and inattentive depend on whether it
// exists.
Action ReadAction(Table& t, const Vehicle& v, const Driver& driver) {
    Action a;
    a.at = ReadTrigger(t);
    // Testing presence first leaves doorsOpen empty when doors is absent, instead of taking the
    // fallback of false.
    if (t.Has("doors")) a.doorsOpen = ReadDoors(t, "doors", false);
    a.reverser = t.Int32("reverser", -1, 1);
    a.power = t.Int32("power", 0, v.powerNotches);
    a.brake = t.Int32("brake", 0, v.EmergencyNotch());
    a.horn = t.Int32("horn");
    a.keyDown = t.Int32("key_down");
    a.keyUp = t.Int32("key_up");
    a.key = t.Int32("key");
    a.targetSpeed = t.NumberAtLeast("target_speed", 0.0);
    a.inattentive = t.Bool("inattentive");
    // Every field is optional; an action that sets none of them has no effect, so it is refused.
    if (!a.doorsOpen && !a.reverser && !a.power && !a.brake && !a.horn && !a.keyDown && !a.keyUp &&
        !a.key && !a.targetSpeed && !a.inattentive) {
        t.FailTable(
            "the action does nothing: give doors, reverser, power, brake, horn, key, "
            "key_down, key_up, target_speed or inattentive");
    }
    // When both keys are given, target_speed is the one named.
    if (!driver.enabled && (a.targetSpeed || a.inattentive)) {
        t.FailKey(a.targetSpeed ? "target_speed" : "inattentive",
                  "only the automatic driver has this: add a [driver] table");
    }
    t.Finish();
    return a;
}

SignalOverride ReadSignalOverride(Table& t) {
    SignalOverride o;
    // The lower bound of 0 refuses negative section numbers.
    o.section = t.Int32("section", 0);
    o.position = t.NumberAtLeast("position", 0.0);
    // As with triggers, neither key or both keys are refused.
    if (o.section.has_value() == o.position.has_value()) {
        t.FailTable("give exactly one of section and position");
    }
    const auto aspect = t.String("aspect");
    if (!aspect) t.FailMissing("aspect");
    if (*aspect != "stop" && *aspect != "clear") {
        t.FailKey("aspect", "expected \"stop\" or \"clear\", found \"" + *aspect + "\"");
    }
    o.clear = *aspect == "clear";
    o.line = static_cast<int>(t.table().source().begin.line);
    t.Finish();
    return o;
}

RouteFile ReadRouteFile(Table& t, const std::string& scenarioFile) {
    RouteFile r;
    const auto file = t.String("file");
    // An empty file name counts as missing.
    if (!file || file->empty()) t.FailMissing("file");
    r.file = *file;
    // The scenario file's path is passed along with the name as written, so the route path can be
    // worked out from both.
    r.path = ats::route::ResolveRoutePath(scenarioFile, r.file);
    r.from = t.NumberAtLeast("from", 0.0);
    // to may not lie before from, or before 0 when from is absent.
    r.to = t.NumberAtLeast("to", r.from.value_or(0.0));
    if (const auto enc = t.String("encoding")) {
        // The lookup throws invalid_argument for a name it does not know; its message becomes the
        // key's error.
        try {
            r.encoding = ats::route::FindLegacyEncoding(*enc).name;
        } catch (const std::invalid_argument& e) {
            t.FailKey("encoding", e.what());
        }
    }
    if (const auto mode = t.String("signals")) {
        if (*mode == "route") {
            r.signals = SignalMode::Route;
        } else if (*mode == "stop") {
            r.signals = SignalMode::Stop;
        } else if (*mode == "clear") {
            r.signals = SignalMode::Clear;
        } else {
            t.FailKey("signals",
                      "expected \"route\", \"stop\" or \"clear\", found \"" + *mode + "\"");
        }
    }
    // Counts the [[route.signal]] tables so errors name the right one, starting at
    // route.signal[0].
    size_t i = 0;
    for (const toml::table* st : t.TableArray("signal")) {
        Table o(t.file(), *st, "route.signal[" + std::to_string(i++) + "]");
        r.signalOverrides.push_back(ReadSignalOverride(o));
    }
    t.Finish();
    return r;
}

Expect ReadExpect(Table& t) {
    Expect e;
    e.stopBefore = t.Number("stop_before");
    e.at = t.Number("at");
    // max_speed is read before the checks so Finish counts it as known, whichever form of point is
    // given.
    const auto maxSpeed = t.NumberAtLeast("max_speed", 0.0, true);
    if (e.stopBefore.has_value() == e.at.has_value()) {
        t.FailTable("give stop_before = <m>, or at = <m> with max_speed = <km/h>");
    }
    if (e.stopBefore && maxSpeed) {
        t.FailKey("max_speed", "a stop_before point has no max_speed: the train must stand");
    }
    if (e.at && !maxSpeed) {
        // Fail is called directly, as FailMissing's message cannot say why the key is needed.
        t.Fail(t.table().source(), t.Name("max_speed"),
               "missing key: an at point needs max_speed = <km/h>");
    }
    e.maxSpeed = maxSpeed.value_or(0.0);
    e.until = t.Number("until");
    // until needs an at point, so the dereference of at below only runs when it is set.
    if (e.until && !e.at) t.FailKey("until", "until ends the limit of an at point");
    // until must lie past at: at = 1000 with until = 900 gives "900 m is not beyond at = 1000 m".
    if (e.until && *e.until <= *e.at) {
        t.FailKey("until", Table::ShortNumber(*e.until) +
                               " m is not beyond at = " + Table::ShortNumber(*e.at) + " m");
    }
    e.line = static_cast<int>(t.table().source().begin.line);
    t.Finish();
    return e;
}

// A point the check can reach: ahead of the start, where the train runs.
void CheckExpect(Table& t, const Scenario& s, const Expect& e) {
    const char* key = e.stopBefore ? "stop_before" : "at";
    const double position = e.stopBefore ? *e.stopBefore : *e.at;
    if (position <= s.start.position) {
        t.FailKey(key, Table::ShortNumber(position) + " m is not ahead of the start at " +
                           Table::ShortNumber(s.start.position) +
                           " m: no run of the check can reach it");
    }
}

// Defaults are an entry distance of 1500 m, a speed step of 5 and a lowest speed of 10;
// highest_speed stays empty when absent but may not be below the lowest speed.
void ReadCheck(Table& t, CheckOptions& c) {
    c.entryDistance = t.NumberAtLeast("entry_distance", 0.0, true).value_or(1500.0);
    c.speedStep = t.NumberAtLeast("speed_step", 0.0, true).value_or(5.0);
    c.lowestSpeed = t.NumberAtLeast("lowest_speed", 0.0, true).value_or(10.0);
    c.highestSpeed = t.NumberAtLeast("highest_speed", c.lowestSpeed);
    size_t i = 0;
    for (const toml::table* vt : t.TableArray("vehicle")) {
        Table v(t.file(), *vt, "check.vehicle[" + std::to_string(i++) + "]");
        NamedVehicle named;
        // Each [[check.vehicle]] gets a default name when it gives none.
        named.name = v.String("name").value_or("vehicle " + std::to_string(i + 1));
        ReadVehicle(v, named.vehicle);
        c.vehicles.push_back(std::move(named));
    }
    t.Finish();
}

// Whether anything can ever give the train power: the vehicle has some, and
// the start, the driver or a scripted action applies it.
bool PowerPossible(const Scenario& s) {
    bool anyAcceleration = false;
    for (double a : s.vehicle.acceleration) anyAcceleration = anyAcceleration || a > 0.0;
    if (!anyAcceleration) return false;
    if (s.start.power > 0 || (s.driver.enabled && !s.driver.inattentive)) return true;
    for (const Action& a : s.actions) {
        if ((a.power && *a.power > 0) || (a.inattentive && !*a.inattentive)) return true;
    }
    return false;
}

// Whether the train can ever run in direction `dir` (1 forwards, -1
// backwards): it starts that way, or power meets a reverser set that way.
// Braking and coasting never reverse a train.
bool CanRun(const Scenario& s, int dir) {
    if (s.start.speed * dir > 0.0) return true;
    if (!PowerPossible(s)) return false;
    if (s.start.reverser == dir) return true;
    for (const Action& a : s.actions) {
        if (a.reverser && *a.reverser == dir) return true;
    }
    return false;
}

// A position is passed forwards when it lies ahead of the start, backwards
// when it lies at or behind it.
int DirectionTo(const Scenario& s, double position) { return position > s.start.position ? 1 : -1; }

std::string Metres(double v) { return Table::ShortNumber(v) + " m"; }

// Stops are taken in order, in the direction the driver sets out.
void CheckStops(Table& t, const Scenario& s) {
    const double dir = s.start.reverser < 0 ? -1.0 : 1.0;
    double last = s.start.position;
    for (size_t i = 0; i < s.driver.stopAt.size(); ++i) {
        const double stop = s.driver.stopAt[i];
        if ((stop - last) * dir > 0.0) {
            last = stop;
            continue;
        }
        const std::string what = "stop_at[" + std::to_string(i) + "] = " + Metres(stop);
        t.FailKey("stop_at", i == 0 ? what + " is not ahead of the start at " +
                                          Metres(s.start.position) + ": the driver would pass it by"
                                    : what + " is not beyond the stop before it (" + Metres(last) +
                                          "): stops are taken in order");
    }
}

// A panel input or action placed where the train never runs.
void CheckReachable(Table& t, const Scenario& s, const Trigger& at, const char* what) {
    if (!at.position) return;
    const int dir = DirectionTo(s, *at.position);
    if (CanRun(s, dir)) return;
    t.FailKey("position", Metres(*at.position) + (dir > 0 ? " lies ahead of" : " is not ahead of") +
                              " the start at " + Metres(s.start.position) +
                              " and the train never runs " + (dir > 0 ? "forwards" : "backwards") +
                              ": the " + what + " would never be taken");
}

// An end position the train can never pass.
void CheckEnd(Table& t, const Scenario& s) {
    const Run& run = s.run;
    if (run.endTime) return;
    if (!CanRun(s, 1) && !CanRun(s, -1)) {
        // Names end_position when one is given, else end_standstill.
        t.FailKey(run.endPosition ? "end_position" : "end_standstill",
                  "the train stands at the start and nothing ever drives it: "
                  "this end can never be reached");
    }
    // A train that can run one way only cannot reach an end position lying the other way.
    if (run.endPosition && !CanRun(s, DirectionTo(s, *run.endPosition))) {
        t.FailKey("end_position",
                  Metres(*run.endPosition) + " lies " +
                      (*run.endPosition > s.start.position ? "ahead of" : "behind") +
                      " the start and the train never runs that way: "
                      "this end can never be reached");
    }
}

// Settings the plug-in takes but that make it act in a way a route author
// would not expect: a warning that says what will happen; the run goes on.
void WarnSettings(Table& t, const Settings& settings, std::vector<std::string>& warnings) {
    if (settings.PsEnabled == 0) return;
    if (settings.PsMaxspeed <= 0) {
        warnings.push_back(t.Where("PsMaxspeed") +
                           ": warning: " + std::to_string(settings.PsMaxspeed) +
                           " km/h permits no speed at all: the Ps brake latches as soon as Ps is "
                           "in service, at a standstill");
    }
    if (!(settings.Psdecelerate > 0.0)) {
        warnings.push_back(t.Where("Psdecelerate") +
                           ": warning: " + Table::ShortNumber(settings.Psdecelerate) +
                           " km/h per s turns every limit curve into a step: the permitted speed "
                           "drops to a limit as soon as its beacon is passed, so the Ps brake acts "
                           "far ahead of the limit");
    }
}

// The tables, each on its own, in the order their values depend on each
// other (the vehicle before the start, the driver before the actions).
void ReadParts(Table& top, const std::string& file, Scenario& s) {
    s.name = top.String("name").value_or("");
    s.description = top.String("description").value_or("");
    {
        // SubTable with required true throws when the table is absent, so the dereference holds.
        Table t(file, *top.SubTable("vehicle", true), "vehicle");
        ReadVehicle(t, s.vehicle);
    }
    if (const toml::table* st = top.SubTable("settings", false)) {
        Table t(file, *st, "settings");
        ReadSettings(t, s.settings, s.settingsGiven);
        WarnSettings(t, s.settings, s.warnings);
    }
    if (const toml::table* st = top.SubTable("start", false)) {
        Table t(file, *st, "start");
        ReadStart(t, s.vehicle, s.start);
    }
    if (const toml::table* dt = top.SubTable("driver", false)) {
        Table t(file, *dt, "driver");
        ReadDriver(t, s.vehicle, s.driver);
    }
    // i counts the entries of each array in turn so messages name beacon[0], panel[0] and so on.
    size_t i = 0;
    for (const toml::table* bt : top.TableArray("beacon")) {
        Table t(file, *bt, "beacon[" + std::to_string(i++) + "]");
        s.beacons.push_back(ReadBeacon(t));
    }
    i = 0;
    for (const toml::table* pt : top.TableArray("panel")) {
        Table t(file, *pt, "panel[" + std::to_string(i++) + "]");
        s.panel.push_back(ReadPanel(t));
    }
    i = 0;
    for (const toml::table* at : top.TableArray("action")) {
        Table t(file, *at, "action[" + std::to_string(i++) + "]");
        s.actions.push_back(ReadAction(t, s.vehicle, s.driver));
    }
    // Absent, the route is left at its default.
    if (const toml::table* rt = top.SubTable("route", false)) {
        Table t(file, *rt, "route");
        s.route = ReadRouteFile(t, file);
    }
}

// What the whole scenario decides: where the train can run, so which inputs,
// stops, ends and points it can reach; then the layout check's tables.
void ReadWhole(Table& top, const std::string& file, Scenario& s, ScenarioUse use) {
    const auto panelTables = top.TableArray("panel");
    for (size_t i = 0; i < panelTables.size(); ++i) {
        Table t(file, *panelTables[i], "panel[" + std::to_string(i) + "]");
        CheckReachable(t, s, s.panel[i].at, "panel input");
    }
    const auto actionTables = top.TableArray("action");
    for (size_t i = 0; i < actionTables.size(); ++i) {
        Table t(file, *actionTables[i], "action[" + std::to_string(i) + "]");
        CheckReachable(t, s, s.actions[i].at, "action");
    }
    if (const toml::table* dt = top.SubTable("driver", false)) {
        Table t(file, *dt, "driver");
        CheckStops(t, s);
    }
    // Only a carried-out run needs [run]; other uses get the default limit when it is absent.
    const bool forRun = use == ScenarioUse::Run;
    if (const toml::table* rt = top.SubTable("run", forRun)) {
        Table t(file, *rt, "run");
        ReadRun(t, s.start, s.run, forRun);
        if (forRun) CheckEnd(t, s);
    } else {
        s.run.limitTime = DefaultLimit(s.start);
    }
    size_t i = 0;
    // Each point is read and at once checked against the start position read in ReadParts.
    for (const toml::table* et : top.TableArray("expect")) {
        Table t(file, *et, "expect[" + std::to_string(i++) + "]");
        s.expects.push_back(ReadExpect(t));
        CheckExpect(t, s, s.expects.back());
    }
    if (const toml::table* ct = top.SubTable("check", false)) {
        Table t(file, *ct, "check");
        ReadCheck(t, s.check);
    }
}

Scenario Build(const toml::table& root, const std::string& file, ScenarioUse use) {
    if (root.empty()) {
        throw ScenarioError(file, 0, 0, "",
                            "the file holds no scenario (it is empty or only comments): a "
                            "scenario needs at least a [vehicle] and a [run] table");
    }
    CheckNames(file, root);
    Scenario s;
    s.file = file;
    Table top(file, root, "");
    ReadParts(top, file, s);
    ReadWhole(top, file, s, use);
    top.Finish();
    return s;
}

// The text with the stand-ins in place of the code points that the TOML
// library cannot classify safely; refuses a text that holds a stand-in.
std::string Shield(const std::string& text, const std::string& file) {
    int line = 1;
    int column = 0;
    return Replace(text, [&](char32_t c) {
        ++column;
        if (IsStandIn(c)) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(c));
            throw ScenarioError(file, line, column, "",
                                std::string("private-use character ") + hex + " is not allowed");
        }
        if (c == '\n') {
            ++line;
            column = 0;
        }
        return StandInFor(c);
    });
}

}  // namespace

Scenario ParseScenarioText(const std::string& text, const std::string& file, ScenarioUse use) {
    toml::table root;
    try {
        // The parser sees only the shielded text; the file name goes with it so toml++ can name
        // its source.
        root = toml::parse(Shield(text, file), file);
    } catch (const toml::parse_error& e) {
        // The parse error's description is unshielded by ScenarioError, so any character quoted in
        // it is the one from the file.
        throw ScenarioError(file, static_cast<int>(e.source().begin.line),
                            static_cast<int>(e.source().begin.column), "",
                            std::string(e.description()));
    }
    return Build(root, file, use);
}

Scenario ParseScenario(const std::string& path, ScenarioUse use) {
    std::error_code ec;
    // The error_code form does not throw: a failed test counts as not a folder, and opening the
    // file below reports the failure.
    if (std::filesystem::is_directory(Utf8Path(path), ec)) {
        throw ScenarioError(path, 0, 0, "", "this is a folder; give a scenario file (.toml)");
    }
    // Binary mode keeps the bytes as they are, with no newline translation, before shielding and
    // parsing.
    std::ifstream in(Utf8Path(path), std::ios::binary);
    if (!in) throw ScenarioError(path, 0, 0, "", "cannot open the scenario file");
    std::ostringstream text;
    text << in.rdbuf();
    return ParseScenarioText(text.str(), path, use);
}

}  // namespace ats::run
