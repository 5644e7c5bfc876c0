// Scenario reading: a TOML file checked key by key into a Scenario.
#include "scenario.h"

#include "route/route_paths.h"
#include "route/route_text.h"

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
// With NDEBUG lifted for the include, toml++ routes its checks through this macro, so defining it
// as a no-op drops both the assertion and the assumption form; NDEBUG is set again right after, so
// the rest of the file sees it as before.
#define TOML_ASSERT(expr) static_cast<void>(0)
#include <toml++/toml.h>
#ifdef ATS_RUN_NDEBUG_WAS_SET
#define NDEBUG
#undef ATS_RUN_NDEBUG_WAS_SET
#endif

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include "host/ats_api.h"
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
    // Both bounds are inclusive: first and last belong to the range.
    char32_t first, last;
};
// The ranges hold 1017, 1018 and 985 code points, 3020 in all, so the replacements fill U+E000 to
// U+EBCB.
constexpr CodeRange UnsafeRanges[] = {{0x00A1, 0x0499}, {0x2C5E, 0x3057}, {0xFB26, 0xFEFE}};
constexpr char32_t IdeographicSpace = 0x3000;  // inside a range, but answered safely
constexpr char32_t StandInBase = 0xE000;       // private-use area

// Sums the range sizes at compile time; each range takes last - first + 1 slots, 3020 together.
constexpr char32_t StandInCount() {
    char32_t n = 0;
    for (const CodeRange& r : UnsafeRanges) n += r.last - r.first + 1;
    return n;
}

// True for U+E000 up to U+EBCB; Shield refuses such a character in the input, so every one found
// in parsed strings came from StandInFor and OriginalOf can reverse it.
bool IsStandIn(char32_t c) { return c >= StandInBase && c < StandInBase + StandInCount(); }

// The stand-in of an unsafe code point, or 0 for a safe one.
char32_t StandInFor(char32_t c) {
    // U+3000 keeps its own character but still holds its slot in the second range, so the offsets
    // of U+3001 and later do not shift.
    if (c == IdeographicSpace) return 0;
    char32_t offset = 0;
    for (const CodeRange& r : UnsafeRanges) {
        // Ranges are laid out one after another from U+E000: U+3001 lies in the second, so it maps
        // to 0xE000 + 0x3F9 (the first range's size) + (0x3001 - 0x2C5E = 0x3A3) = U+E79C.
        if (c >= r.first && c <= r.last) return StandInBase + offset + (c - r.first);
        offset += r.last - r.first + 1;
    }
    // Code points outside all three ranges, ASCII among them, give 0 and are copied unchanged by
    // Replace.
    return 0;
}

// Inverse of StandInFor for the values IsStandIn accepts; it expects standIn to be at least
// StandInBase.
char32_t OriginalOf(char32_t standIn) {
    char32_t index = standIn - StandInBase;
    for (const CodeRange& r : UnsafeRanges) {
        // Walks the ranges, subtracting each size: U+E79C gives index 0x79C, past the first
        // range's 0x3F9 slots, which leaves 0x3A3 and returns 0x2C5E + 0x3A3 = U+3001.
        if (index <= r.last - r.first) return r.first + index;
        index -= r.last - r.first + 1;
    }
    // Reached only for an index past all three ranges, which IsStandIn excludes; the value then
    // comes back unchanged.
    return standIn;
}

// Decodes the UTF-8 sequence at text[i] into c; returns its length, or 0 for
// bytes that are not UTF-8 (left as they are, for the parser to refuse).
std::size_t DecodeUtf8(const std::string& text, std::size_t i, char32_t& c) {
    // Reads each byte as unsigned so the lead and continuation tests below work on 0x80 and above.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b = byte(i);
    // The lead byte sets the length: 0xxxxxxx one byte, 110xxxxx two, 1110xxxx three, 11110xxx
    // four; a continuation byte or 0xF8 and above gives 0.
    const std::size_t n = b < 0x80           ? 1
                          : (b >> 5) == 0x6  ? 2
                          : (b >> 4) == 0xE  ? 3
                          : (b >> 3) == 0x1E ? 4
                                             : 0;
    // A sequence cut off by the end of the text also counts as not UTF-8.
    if (n == 0 || i + n > text.size()) return 0;
    // Keeps the payload bits of the lead byte; for E3 80 81: 0xE3 gives 0x3, then 0x3<<6|0x00 =
    // 0xC0, then 0xC0<<6|0x01 = U+3001, length 3.
    c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < n; ++k) {
        // Any tail byte that is not 10xxxxxx rejects the whole sequence, and Replace then copies
        // only the lead byte.
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    return n;
}

// Local to this file and separate from ats::route::AppendUtf8; Replace hands it only results of
// StandInFor or OriginalOf, so three bytes are enough.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // Two bytes for U+0080 to U+07FF: U+00E9 gives C3 A9.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {  // stand-ins and the unsafe code points are all below U+10000
        // Three bytes: U+E79C gives EE 9E 9C.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// `text` with every code point for which `map` gives a non-zero replacement
// replaced; every other byte as it was.
template <typename Map>
std::string Replace(const std::string& text, Map map) {
    std::string out;
    // Room to grow by half: a two-byte character in U+00A1 to U+0499 becomes a three-byte
    // replacement, the most any text can grow, while three-byte characters keep their length.
    out.reserve(text.size() + text.size() / 2);
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        const std::size_t n = DecodeUtf8(text, i, c);
        // Bytes that are not UTF-8 never reach map, so map sees only decoded code points.
        const char32_t replacement = n == 0 ? 0 : map(c);
        if (replacement != 0) {
            AppendUtf8(out, replacement);
        } else {
            // Unchanged code points are copied as their original bytes; an undecodable byte is
            // copied alone and the next byte is tried, leaving the parser to report it.
            out.append(text, i, n == 0 ? 1 : n);
        }
        i += n == 0 ? 1 : n;
    }
    return out;
}

std::string Unshield(const std::string& text) {
    // Maps every replacement back and leaves everything else; each string, key and message that
    // leaves the parser goes through it.
    return Replace(text, [](char32_t c) { return IsStandIn(c) ? OriginalOf(c) : char32_t{0}; });
}

}  // namespace

// A line of 0 or less leaves out the position, as when the file cannot be opened; otherwise it
// reads like "s.toml:12:3: vehicle.cars: value 0 must lie between 1 and 1000". Key and message are
// unshielded because both may carry text from the shielded parse.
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

// Signed milliseconds as hh:mm:ss.mmm: -3723004 gives "-01:02:03.004" and 90000000 gives
// "25:00:00.000", since hours do not wrap at 24.
std::string FormatClock(int32_t ms) {
    // Widened before negating, since negating INT32_MIN would overflow a 32-bit int.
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

constexpr int64_t Int32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t Int32Max = std::numeric_limits<int32_t>::max();
// Four hours, 14400000 ms: the run limit when [run] gives no limit_time.
constexpr int32_t DefaultLimitMs = 4 * 3600 * 1000;

// One TOML table being read: every key read is remembered, so Finish() can
// reject the keys nobody asked for.
class Table {
  public:
    // Holds references to the file name and the TOML table, so a Table must not outlive either;
    // Build keeps each Table inside a block or loop scope.
    Table(const std::string& file, const toml::table& table, std::string prefix)
        : file_(file), table_(table), prefix_(std::move(prefix)) {}

    [[noreturn]] void Fail(const toml::source_region& src, const std::string& key,
                           const std::string& message) const {
        const int line = src.begin.line == 0 ? 1 : static_cast<int>(src.begin.line);
        const int column = src.begin.column == 0 ? 1 : static_cast<int>(src.begin.column);
        throw ScenarioError(file_, line, column, key, message);
    }
    [[noreturn]] void FailKey(const char* key, const std::string& message) const {
        // Points at the key's value when present, else at the table itself, as for a key that is
        // missing.
        const toml::node* node = table_.get(key);
        Fail(node != nullptr ? node->source() : table_.source(), Name(key), message);
    }
    [[noreturn]] void FailMissing(const std::string& key) const {
        Fail(table_.source(), Name(key), "missing key");
    }
    [[noreturn]] void FailTable(const std::string& message) const {
        Fail(table_.source(), prefix_, message);
    }

    // Qualifies keys with the table path for messages: prefix "beacon[2]" and key "type" give
    // "beacon[2].type"; top-level keys stay bare.
    std::string Name(const std::string& key) const {
        return prefix_.empty() ? key : prefix_ + "." + key;
    }

    // Records the key as known even when it is absent, so every key that was ever queried is
    // allowed by Finish.
    const toml::node* Get(const char* key) {
        known_.insert(key);
        return table_.get(key);
    }
    // Also marks the key known; ReadVehicle calls it after Int32 to tell a missing key apart from
    // the value_or default.
    bool Has(const char* key) {
        known_.insert(key);
        return table_.contains(key);
    }

    std::optional<int64_t> Integer(const char* key) {
        const toml::node* n = Get(key);
        if (n == nullptr) return std::nullopt;
        // FailKey throws, so as_integer() below is reached only for an integer.
        if (!n->is_integer()) FailKey(key, "expected an integer, found " + TypeName(*n));
        return n->as_integer()->get();
    }

    std::optional<int32_t> Int32(const char* key, int64_t lo = Int32Min, int64_t hi = Int32Max) {
        const auto v = Integer(key);
        if (!v) return std::nullopt;
        // Checked before the caller's bounds, so a value outside 32 bits gets a range message of
        // its own.
        if (*v < Int32Min || *v > Int32Max) {
            FailKey(key, "value " + std::to_string(*v) + " is out of the 32-bit integer range");
        }
        // Inclusive at both ends; cars = 0 with lo 1 fails as "value 0 must lie between 1 and
        // 1000".
        if (*v < lo || *v > hi) {
            FailKey(key, "value " + std::to_string(*v) + " must lie between " + std::to_string(lo) +
                             " and " + std::to_string(hi));
        }
        return static_cast<int32_t>(*v);
    }

    std::optional<double> Number(const char* key) {
        const toml::node* n = Get(key);
        if (n == nullptr) return std::nullopt;
        double v = 0.0;
        if (n->is_integer()) {
            // Integers count as numbers too, so "length = 120" and "length = 120.0" read alike.
            v = static_cast<double>(n->as_integer()->get());
        } else if (n->is_floating_point()) {
            v = n->as_floating_point()->get();
        } else {
            FailKey(key, "expected a number, found " + TypeName(*n));
        }
        // TOML allows inf and nan floats; both are refused here, so the comparisons in
        // NumberAtLeast work on ordinary values.
        if (!std::isfinite(v)) FailKey(key, "expected a finite number");
        return v;
    }

    std::optional<double> NumberAtLeast(const char* key, double lo, bool strict = false) {
        const auto v = Number(key);
        // strict requires v > lo, otherwise v >= lo: length = 0 with strict fails "must be greater
        // than 0", coast_deceleration = 0 without it passes.
        if (v && (strict ? !(*v > lo) : !(*v >= lo))) {
            FailKey(key, std::string("must be ") + (strict ? "greater than " : "at least ") +
                             ShortNumber(lo));
        }
        return v;
    }

    // A duration in seconds, 0 to a million.
    std::optional<double> Seconds(const char* key) {
        // A negative duration fails in NumberAtLeast before the upper bound is looked at.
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

    std::optional<std::string> String(const char* key) {
        const toml::node* n = Get(key);
        if (n == nullptr) return std::nullopt;
        if (!n->is_string()) FailKey(key, "expected a string, found " + TypeName(*n));
        // Strings come back with their original characters; only the parser saw the replacements.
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
            // The fraction of a TOML local time is truncated to whole milliseconds: 08:00:00.9999
            // gives 28800999.
            ms =
                ((int64_t{t.hour} * 60 + t.minute) * 60 + t.second) * 1000 + t.nanosecond / 1000000;
        } else if (n->is_string()) {
            const std::string s = n->as_string()->get();
            unsigned h = 0, m = 0, sec = 0, frac = 0;
            int consumed = 0;
            char fracText[8] = {};
            // %u takes any number of hour digits, minutes and seconds at most two each, and %n
            // records how far that got so the rest can be checked; 60 minutes or 60 seconds fail.
            if (std::sscanf(s.c_str(), "%u:%2u:%2u%n", &h, &m, &sec, &consumed) != 3 || m > 59 ||
                sec > 59) {
                FailKey(key, "expected a clock as \"hh:mm:ss\", \"hh:mm:ss.mmm\" or milliseconds");
            }
            const char* rest = s.c_str() + consumed;
            if (*rest == '.') {
                int n2 = 0;
                // One to three fraction digits and nothing after them; a fourth digit or trailing
                // text fails.
                if (std::sscanf(rest + 1, "%3[0-9]%n", fracText, &n2) != 1 ||
                    rest[1 + n2] != '\0') {
                    FailKey(key,
                            "expected a clock as \"hh:mm:ss\", \"hh:mm:ss.mmm\" or milliseconds");
                }
                frac = static_cast<unsigned>(std::atoi(fracText));
                // Pads the fraction to milliseconds: ".5" has n2 = 1 and becomes 5 * 10 * 10 =
                // 500, so "01:02:03.5" gives ((1*60+2)*60+3)*1000+500 = 3723500.
                for (int i = n2; i < 3; ++i) frac *= 10;
            } else if (*rest != '\0') {
                FailKey(key, "expected a clock as \"hh:mm:ss\", \"hh:mm:ss.mmm\" or milliseconds");
            }
            // Computed in 64 bits so a large hour count reaches the range check below instead of
            // overflowing.
            ms = ((int64_t{h} * 60 + m) * 60 + sec) * 1000 + frac;
        } else {
            FailKey(key, "expected a clock (\"hh:mm:ss\" or milliseconds), found " + TypeName(*n));
        }
        // All three forms pass this one check; "600:00:00" is 2160000000 ms and fails.
        if (ms < Int32Min || ms > Int32Max) {
            FailKey(key, "clock " + std::to_string(ms) + " ms is out of the 32-bit integer range");
        }
        return static_cast<int32_t>(ms);
    }

    // An absent key gives an empty vector; callers that need values check the count themselves.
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
                // An error about an element points at that element, not at the array.
                Fail(e.source(), Name(key), "expected a finite number, found " + TypeName(e));
            }
        }
        return out;
    }

    // A sub-table; `required` makes its absence an error.
    const toml::table* SubTable(const char* key, bool required) {
        const toml::node* n = Get(key);
        if (n == nullptr) {
            // A required table that is absent fails here, so Build dereferences a required
            // SubTable without a null check.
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
        // Accepts both [[key]] sections and an inline array of inline tables, since toml++ reads
        // both as an array of tables.
        if (arr == nullptr)
            FailKey(key, "expected [[" + Name(key) + "]] tables, found " + TypeName(*n));
        for (const toml::node& e : *arr) {
            if (!e.is_table())
                Fail(e.source(), Name(key), "expected a table, found " + TypeName(e));
            out.push_back(e.as_table());
        }
        return out;
    }

    // Call only after every read of this table: a key read later would already be refused. Known
    // keys are listed sorted, since known_ is a std::set.
    void Finish() const {
        for (auto&& [k, v] : table_) {
            // Each key in the table must have passed through Get or Has; one that did not stops
            // the parse, with the known keys in the message.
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

    // Words for messages such as "expected an integer, found a string".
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
                // A node of no type.
                return "nothing";
        }
    }

    // Default stream formatting: 0 prints as "0", with at most six significant digits.
    static std::string ShortNumber(double v) {
        std::ostringstream os;
        os << v;
        return os.str();
    }

  private:
    // A reference to the caller's string; only the prefix is copied.
    const std::string& file_;
    const toml::table& table_;
    std::string prefix_;
    // Keys queried so far; Finish checks the table against them.
    std::set<std::string> known_;
};

// Writes the field only when the key was given, so otherwise the field keeps its own default.
template <typename T>
void Assign(T& field, const std::optional<T>& v) {
    if (v) field = *v;
}

void ReadVehicle(Table& t, Vehicle& v) {
    // A present but invalid value fails inside Int32 first; an absent one gives 0 here and the Has
    // check below reports it missing.
    v.brakeNotches = t.Int32("brake_notches", 1, 1000).value_or(0);
    if (!t.Has("brake_notches")) t.FailMissing("brake_notches");
    v.powerNotches = t.Int32("power_notches", 1, 1000).value_or(0);
    if (!t.Has("power_notches")) t.FailMissing("power_notches");
    // Allowed from 0 to one past brake_notches, default 1; the bound needs brake_notches read
    // first.
    v.confirmNotch = t.Int32("confirm_notch", 0, v.brakeNotches + 1).value_or(1);
    v.cars = t.Int32("cars", 1, 1000).value_or(1);
    // The default scales with the car count: 6 cars give 120.0.
    v.length = t.NumberAtLeast("length", 0.0, true).value_or(20.0 * v.cars);
    v.acceleration = t.Numbers("acceleration");
    // One value per power notch; an absent array is empty and always fails here, since there is at
    // least one notch.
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
    // Signs are checked only once the counts match, so a wrong count is reported first.
    for (double a : v.acceleration) {
        if (a < 0.0) t.FailKey("acceleration", "values must not be negative");
    }
    for (double d : v.deceleration) {
        // Written as !(d > 0) so 0 fails: every service notch must decelerate.
        if (!(d > 0.0)) t.FailKey("deceleration", "values must be greater than 0");
    }
    const auto ed = t.NumberAtLeast("emergency_deceleration", 0.0, true);
    // FailMissing throws, so the dereference below only runs with a value; top_speed follows the
    // same pattern.
    if (!ed) t.FailMissing("emergency_deceleration");
    v.emergencyDeceleration = *ed;
    v.coastDeceleration = t.NumberAtLeast("coast_deceleration", 0.0).value_or(0.0);
    const auto top = t.NumberAtLeast("top_speed", 0.0, true);
    if (!top) t.FailMissing("top_speed");
    v.topSpeed = *top;
    // Only after all reads, so any other key in [vehicle] is refused.
    t.Finish();
}

// Every key the plug-in reads, named as in its settings file without the
// padding; a key left out keeps the plug-in's default.
void ReadSettings(Table& t, Settings& s) {
    // Only Integer and Floating keys are read; a key of another format is never marked known, so
    // Finish refuses it if written.
    for (const SettingsKey& key : SettingsKeys) {
        std::string name = key.text;
        // find_last_not_of gives npos for a text of spaces only; npos + 1 wraps to 0 and the whole
        // name is erased.
        name.erase(name.find_last_not_of(' ') + 1);
        // Reads through pointers to members, so each SettingsKeys entry writes its own field of
        // Settings.
        if (key.format == KeyFormat::Integer) Assign(s.*key.integer, t.Int32(name.c_str()));
        if (key.format == KeyFormat::Floating) Assign(s.*key.floating, t.Number(name.c_str()));
    }
    t.Finish();
}

bool ReadDoors(Table& t, const char* key, bool fallbackOpen) {
    const auto s = t.String(key);
    if (!s) return fallbackOpen;
    if (*s == "open") return true;
    // "close" is accepted as well as "closed".
    if (*s == "closed" || *s == "close") return false;
    // FailKey throws, so the function never falls off its end.
    t.FailKey(key, "expected \"open\" or \"closed\", found \"" + *s + "\"");
}

void ReadStart(Table& t, const Vehicle& v, Start& s) {
    Assign(s.time, t.Clock("time"));
    Assign(s.position, t.Number("position"));
    Assign(s.speed, t.Number("speed"));
    // Brake may go up to the vehicle's EmergencyNotch() and power up to power_notches; the
    // reverser defaults to 1.
    s.brake = t.Int32("brake", 0, v.EmergencyNotch()).value_or(0);
    s.power = t.Int32("power", 0, v.powerNotches).value_or(0);
    s.reverser = t.Int32("reverser", -1, 1).value_or(1);
    // The doors default to closed, since the fallback is "not open".
    s.doorsClosed = !ReadDoors(t, "doors", false);
    // fabs bounds a negative start speed the same way as a positive one.
    if (std::fabs(s.speed) > v.topSpeed) t.FailKey("speed", "exceeds the vehicle's top_speed");
    t.Finish();
}

Trigger ReadTrigger(Table& t) {
    Trigger trig;
    // Both are read before the check, so both keys count as known whichever one is given.
    trig.time = t.Clock("time");
    trig.position = t.Number("position");
    // Fails when both or neither are given; the table's other keys are left for the caller's
    // Finish.
    if (trig.time.has_value() == trig.position.has_value()) {
        t.FailTable("give exactly one of time and position");
    }
    return trig;
}

void ReadRun(Table& t, const Start& start, Run& r) {
    const auto frame = t.Number("frame_ms");
    const auto fps = t.Number("fps");
    // Neither given leaves r.frameMs at the value Run starts with.
    if (frame && fps) t.FailKey("fps", "give frame_ms or fps, not both");
    if (frame) {
        if (!(*frame > 0.0)) t.FailKey("frame_ms", "the frame length must be greater than 0");
        // Together with the 1000 fps cap below, the frame is never shorter than 1 ms; fps = 60
        // gives 16.666... ms.
        if (*frame < 1.0) t.FailKey("frame_ms", "the frame length must be at least 1 ms");
        r.frameMs = *frame;
    }
    if (fps) {
        if (!(*fps > 0.0)) t.FailKey("fps", "the frame rate must be greater than 0");
        if (*fps > 1000.0) t.FailKey("fps", "the frame rate must be at most 1000");
        r.frameMs = 1000.0 / *fps;
    }
    r.endTime = t.Clock("end_time");
    r.endPosition = t.Number("end_position");
    r.endStandstill = t.Bool("end_standstill").value_or(false);
    r.standstillSeconds = t.Seconds("standstill_s").value_or(0.0);
    const auto limit = t.Clock("limit_time");
    // At least one end condition is needed; standstill_s alone is not an end.
    if (!r.endTime && !r.endPosition && !r.endStandstill) {
        t.FailTable("the run needs an end: end_time, end_position or end_standstill");
    }
    // Compares with the start time, so [start] must be read first, as Build does.
    if (r.endTime && *r.endTime <= start.time) {
        t.FailKey("end_time", "the end " + FormatClock(*r.endTime) + " is not after the start " +
                                  FormatClock(start.time) + ": it can never be reached");
    }
    // Only exact equality is refused.
    if (r.endPosition && *r.endPosition == start.position) {
        t.FailKey("end_position", "the end position is the start position: it can never be passed");
    }
    if (limit) {
        if (*limit <= start.time) t.FailKey("limit_time", "the limit is not after the start");
        r.limitTime = *limit;
    } else {
        // A start of 08:00:00 (28800000) gives a limit of 43200000, 12:00:00; the clamp keeps a
        // late start inside 32 bits.
        const int64_t l = int64_t{start.time} + DefaultLimitMs;
        r.limitTime = static_cast<int32_t>(std::min<int64_t>(l, Int32Max));
    }
    // An earlier end time also caps the limit: with end_time 09:00:00 the 12:00:00 limit above
    // becomes 32400000.
    if (r.endTime) r.limitTime = std::min(r.limitTime, *r.endTime);
    t.Finish();
}

void ReadDriver(Table& t, const Vehicle& v, Driver& d) {
    // A [driver] table, even an empty one, turns the driver on.
    d.enabled = true;
    d.targetSpeed = t.NumberAtLeast("target_speed", 0.0).value_or(0.0);
    // Defaults: full power to drive, the lowest service notch to brake, and below the highest
    // service notch to stop.
    d.powerNotch = t.Int32("power_notch", 1, v.powerNotches).value_or(v.powerNotches);
    d.brakeNotch = t.Int32("brake_notch", 1, v.brakeNotches).value_or(1);
    d.reactToBell = t.Bool("react_to_bell").value_or(false);
    d.confirmDelay = t.Seconds("confirm_delay_s").value_or(1.0);
    // silence_chime_s and dwell_s stay optional with no default, unlike the other durations.
    d.silenceChime = t.Seconds("silence_chime_s");
    d.resetAfterStop = t.Bool("reset_after_stop").value_or(false);
    d.resetDelay = t.Seconds("reset_delay_s").value_or(2.0);
    d.keyHold = t.Seconds("key_hold_s").value_or(0.2);
    d.stopAt = t.Numbers("stop_at");
    d.stopBrake = t.Int32("stop_brake", 1, v.brakeNotches).value_or(v.brakeNotches);
    d.dwell = t.Seconds("dwell_s");
    d.inattentive = t.Bool("inattentive").value_or(false);
    t.Finish();
}

Beacon ReadBeacon(Table& t) {
    Beacon b;
    const auto pos = t.Number("position");
    // position and type are required; signal and parameter default to 0.
    if (!pos) t.FailMissing("position");
    b.position = *pos;
    const auto type = t.Int32("type");
    if (!type) t.FailMissing("type");
    b.type = *type;
    b.signal = t.Int32("signal").value_or(0);
    b.parameter = t.Int32("parameter").value_or(0);
    const auto dist = t.Number("distance");
    if (dist) {
        // distance is stored as a float, so values beyond its range are refused before the
        // conversion below.
        if (std::fabs(*dist) > std::numeric_limits<float>::max()) {
            t.FailKey("distance", "out of the single-precision range");
        }
        b.distance = static_cast<float>(*dist);
    }
    // The line where this beacon's table begins.
    b.line = static_cast<int>(t.table().source().begin.line);
    t.Finish();
    return b;
}

PanelInput ReadPanel(Table& t) {
    PanelInput p;
    p.at = ReadTrigger(t);
    // The slot must lie from 0 to ATS_PANEL_SLOTS - 1 and is required.
    const auto slot = t.Int32("slot", 0, ATS_PANEL_SLOTS - 1);
    if (!slot) t.FailMissing("slot");
    p.slot = *slot;
    const auto value = t.Int32("value");
    if (!value) t.FailMissing("value");
    p.value = *value;
    t.Finish();
    return p;
}

Action ReadAction(Table& t, const Vehicle& v, const Driver& driver) {
    Action a;
    a.at = ReadTrigger(t);
    // Has marks doors known; doorsOpen stays empty unless the key is given, so the fallback is
    // never used here.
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
    // Every field is optional but at least one must be present; a trigger alone fails.
    if (!a.doorsOpen && !a.reverser && !a.power && !a.brake && !a.horn && !a.keyDown && !a.keyUp &&
        !a.key && !a.targetSpeed && !a.inattentive) {
        t.FailTable(
            "the action does nothing: give doors, reverser, power, brake, horn, key, "
            "key_down, key_up, target_speed or inattentive");
    }
    // Needs the driver read before the actions, as Build does; with both keys given, the message
    // names target_speed.
    if (!driver.enabled && (a.targetSpeed || a.inattentive)) {
        t.FailKey(a.targetSpeed ? "target_speed" : "inattentive",
                  "only the automatic driver has this: add a [driver] table");
    }
    t.Finish();
    return a;
}

SignalOverride ReadSignalOverride(Table& t) {
    SignalOverride o;
    // section and position must each be at least 0 when given.
    o.section = t.Int32("section", 0);
    o.position = t.NumberAtLeast("position", 0.0);
    if (o.section.has_value() == o.position.has_value()) {
        t.FailTable("give exactly one of section and position");
    }
    const auto aspect = t.String("aspect");
    if (!aspect) t.FailMissing("aspect");
    if (*aspect != "stop" && *aspect != "clear") {
        t.FailKey("aspect", "expected \"stop\" or \"clear\", found \"" + *aspect + "\"");
    }
    // Only "stop" and "clear" get this far, so clear is true only for "clear".
    o.clear = *aspect == "clear";
    o.line = static_cast<int>(t.table().source().begin.line);
    t.Finish();
    return o;
}

RouteFile ReadRouteFile(Table& t, const std::string& scenarioFile) {
    RouteFile r;
    const auto file = t.String("file");
    // An empty string counts as missing too.
    if (!file || file->empty()) t.FailMissing("file");
    r.file = *file;
    // Resolved against the scenario file by ResolveRoutePath, while r.file keeps the name as
    // written.
    r.path = ats::route::ResolveRoutePath(scenarioFile, r.file);
    r.from = t.NumberAtLeast("from", 0.0);
    // to may not be less than from, or less than 0 when from is absent.
    r.to = t.NumberAtLeast("to", r.from.value_or(0.0));
    if (const auto enc = t.String("encoding")) {
        try {
            // Only the canonical name is stored; for an unknown name the invalid_argument message
            // becomes the error for this key.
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
    // Numbers each override for messages such as "route.signal[0].aspect".
    size_t i = 0;
    for (const toml::table* st : t.TableArray("signal")) {
        Table o(t.file(), *st, "route.signal[" + std::to_string(i++) + "]");
        r.signalOverrides.push_back(ReadSignalOverride(o));
    }
    t.Finish();
    return r;
}

// Whether anything can ever make the train move.
bool TrainCanMove(const Scenario& s) {
    // Any start speed, forward or backward in sign, counts as moving.
    if (s.start.speed != 0.0) return true;
    bool anyAcceleration = false;
    for (double a : s.vehicle.acceleration) anyAcceleration = anyAcceleration || a > 0.0;
    // Without a positive acceleration in some notch nothing can start the train, whatever the
    // driver or the actions do.
    if (!anyAcceleration) return false;
    // Start power or an attentive driver can start it: at rest with acceleration [0.5, 1.0] and a
    // [driver] table this gives true.
    if (s.start.power > 0 || (s.driver.enabled && !s.driver.inattentive)) return true;
    for (const Action& a : s.actions) {
        // Otherwise some action must give power above 0 or set inattentive to false.
        if ((a.power && *a.power > 0) || (a.inattentive && !*a.inattentive)) return true;
    }
    return false;
}

// Sections are read in a fixed order that the checks rely on: vehicle first for the notch bounds,
// start before run, driver before actions; their order in the file does not matter.
Scenario Build(const toml::table& root, const std::string& file) {
    Scenario s;
    s.file = file;
    Table top(file, root, "");
    s.name = top.String("name").value_or("");
    s.description = top.String("description").value_or("");

    {
        // With required set, SubTable throws when [vehicle] is absent, so the dereference only
        // runs on a table; [run] below works the same way.
        Table t(file, *top.SubTable("vehicle", true), "vehicle");
        ReadVehicle(t, s.vehicle);
    }
    if (const toml::table* st = top.SubTable("settings", false)) {
        Table t(file, *st, "settings");
        ReadSettings(t, s.settings);
    }
    if (const toml::table* st = top.SubTable("start", false)) {
        Table t(file, *st, "start");
        ReadStart(t, s.vehicle, s.start);
    }
    if (const toml::table* dt = top.SubTable("driver", false)) {
        Table t(file, *dt, "driver");
        ReadDriver(t, s.vehicle, s.driver);
    }
    // The counter names each table in messages, such as "beacon[0].position".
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
    if (const toml::table* rt = top.SubTable("route", false)) {
        Table t(file, *rt, "route");
        s.route = ReadRouteFile(t, file);
    }
    {
        Table t(file, *top.SubTable("run", true), "run");
        ReadRun(t, s.start, s.run);
        // Only when end_time is absent: a run with end_time always ends, so a train that never
        // moves is then allowed.
        if ((s.run.endPosition || s.run.endStandstill) && !s.run.endTime && !TrainCanMove(s)) {
            t.FailKey(s.run.endPosition ? "end_position" : "end_standstill",
                      "the train stands at the start and nothing ever gives it power: "
                      "this end can never be reached");
        }
    }
    // Last, so unknown top-level keys and sections are reported only after every section has been
    // read.
    top.Finish();
    return s;
}

// The text with the stand-ins in place of the code points that the TOML
// library cannot classify safely; refuses a text that holds a stand-in.
std::string Shield(const std::string& text, const std::string& file) {
    int line = 1;
    int column = 0;
    return Replace(text, [&](char32_t c) {
        // Counted before the check so the message points at the refused character; undecodable
        // bytes never reach this map and are not counted.
        ++column;
        if (IsStandIn(c)) {
            char hex[16];
            // U+E000 gives "private-use character U+E000 is not allowed".
            std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(c));
            throw ScenarioError(file, line, column, "",
                                std::string("private-use character ") + hex + " is not allowed");
        }
        // After a newline the column restarts, so the next character is column 1.
        if (c == '\n') {
            ++line;
            column = 0;
        }
        return StandInFor(c);
    });
}

}  // namespace

Scenario ParseScenarioText(const std::string& text, const std::string& file) {
    toml::table root;
    try {
        // Newlines are never replaced, so the shielded text keeps the lines of the original and
        // parse positions match it.
        root = toml::parse(Shield(text, file), file);
    } catch (const toml::parse_error& e) {
        // toml errors become ScenarioError, whose constructor restores the original characters in
        // the description.
        throw ScenarioError(file, static_cast<int>(e.source().begin.line),
                            static_cast<int>(e.source().begin.column), "",
                            std::string(e.description()));
    }
    // Every Table made in Build refers to root, which lives until Build returns.
    return Build(root, file);
}

Scenario ParseScenario(const std::string& path) {
    // Binary mode keeps the bytes as they are, CR LF included.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ScenarioError(path, 0, 0, "", "cannot open the scenario file");
    std::ostringstream text;
    // Reads the whole file into memory at once.
    text << in.rdbuf();
    return ParseScenarioText(text.str(), path);
}

}  // namespace ats::run
