// Splits route files into expressions and applies includes, conditions and text directives
// deterministically.
#include "route/csv/route_preprocess.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string_view>

#include "route/beacon_file.h"
#include "route/text/ascii.h"
#include "route/text/route_numbers.h"
#include "route/text/route_text.h"

namespace ats::route {

namespace {

// Splits at `sep` outside parentheses.
std::vector<std::string_view> SplitTopLevel(std::string_view s, char sep) {
    // The result always has at least one part, so an empty input gives one empty part. The depth
    // test is "<= 0" so a stray ')' that drives the depth negative does not stop splitting.
    // Example: "a(b,c),d" split at ',' gives "a(b,c)" and "d".
    std::vector<std::string_view> parts;
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '(') {
            ++depth;
        } else if (s[i] == ')') {
            --depth;
        } else if (s[i] == sep && depth <= 0) {
            parts.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    parts.push_back(s.substr(start));
    return parts;
}

// Chr stands for both $ChrUnicode and $Chr. Include, If, ElseIf, Else and EndIf are statements;
// the rest are replaced inline by Expand.
enum class Directive : uint8_t { Include, ChrAscii, Chr, Rnd, Sub, ElseIf, Else, EndIf, If };

// The match is a case-insensitive prefix test and the first entry that matches wins. That is why
// "chrascii" and "chrunicode" come before "chr", and "elseif" and "else" come before "if".
struct DirectiveName {
    std::string_view name;
    Directive directive;
};
// Longer names before the names they start with.
constexpr std::array<DirectiveName, 10> Directives = {{
    {"include", Directive::Include},
    {"chrascii", Directive::ChrAscii},
    {"chrunicode", Directive::Chr},
    {"chr", Directive::Chr},
    {"rnd", Directive::Rnd},
    {"sub", Directive::Sub},
    {"elseif", Directive::ElseIf},
    {"else", Directive::Else},
    {"endif", Directive::EndIf},
    {"if", Directive::If},
}};

// A directive whose '$' stands at `pos`: its kind, where its argument text
// starts (after the '(') and the index of its ')'.
struct Found {
    Directive directive;
    std::string_view name;
    size_t open;
    size_t close;  // npos when the parenthesis is not closed
};

// Finds the first name that follows the '$' at pos and is followed, after any spaces, by '('. When
// a name matches but no '(' follows, the later, shorter names are still tried. Returns nullopt
// when none fits, and the caller then keeps the '$' as plain text.
std::optional<Found> DirectiveAt(std::string_view s, size_t pos) {
    for (const DirectiveName& d : Directives) {
        if (!StartsWithNoCase(s.substr(pos + 1), d.name)) continue;
        size_t i = pos + 1 + d.name.size();
        while (i < s.size() && IsSpace(s[i])) ++i;
        if (i >= s.size() || s[i] != '(') continue;
        int depth = 0;
        size_t close = std::string_view::npos;
        // The scan starts on the '(' itself, so depth becomes 1 there and close is the ')' that
        // balances it. Nested parentheses in the argument are skipped over.
        for (size_t k = i; k < s.size(); ++k) {
            if (s[k] == '(') ++depth;
            if (s[k] == ')' && --depth == 0) {
                close = k;
                break;
            }
        }
        return Found{d.directive, d.name, i + 1, close};
    }
    return std::nullopt;
}

// These directives must start their expression. Expand hands them to Statement instead of
// replacing them in the text.
bool IsStatement(Directive d) {
    return d == Directive::Include || d == Directive::If || d == Directive::ElseIf ||
           d == Directive::Else || d == Directive::EndIf;
}

// What is left of one expression once its inline directives are applied.
struct Expanded {
    // Skip means the expression is dropped, usually after a warning. SubAssign stores text under
    // subIndex. Statement carries the argument text to Statement.
    enum class Kind : uint8_t { Text, Statement, SubAssign, Skip } kind = Kind::Text;
    std::string text;       // Text: the expression; Statement: the argument text
    Directive directive{};  // Statement
    int subIndex = 0;       // SubAssign
};

Expanded Skipped() {
    Expanded e;
    e.kind = Expanded::Kind::Skip;
    return e;
}

// One level of $If nesting.
struct Condition {
    bool parentActive;
    bool active;
    bool taken;  // a branch of this $If was already kept
    bool sawElse;
};

// Shared across all files, so a [section] opened in an included file continues after the include
// returns, and the reverse.
struct Rw {
    bool started = false;  // the description before the first [section] is over
    std::string space;     // command namespace of the current [section]; empty: skip
};

// One instance reads one route. Run moves out_ out, so it is meant to be called only once.
class Preprocessor {
  public:
    Preprocessor(RouteBuilder& builder, const std::string& mainPath, RouteSyntax syntax,
                 const LegacyEncoding& legacy)
        : builder_(builder), mainPath_(mainPath), syntax_(syntax), legacy_(legacy) {}

    Preprocessed Run(const std::vector<std::string>& extraIncludes) {
        const std::string& main = builder_.MainLabel();
        const auto bytes = builder_.ReadFile(main);
        // Only the main file throws when it cannot be read. An unreadable included file only
        // warns.
        if (!bytes) throw RouteError(mainPath_, 0, "cannot read the route file");
        builder_.OpenFile(main);
        int line = ReadText(*bytes, 0.0);
        const RouteFormat format = syntax_ == RouteSyntax::Csv ? RouteFormat::Csv : RouteFormat::Rw;
        // Each extra include is read as a further line of file 0, numbered past the main file's
        // last line. It passes through ReadLine, so it gets the same splitting and directive
        // handling as any written line.
        for (const std::string& name : extraIncludes)
            ReadLine(IncludeLine(format, name), 0, ++line, 0.0);
        builder_.CloseFile();
        // An unclosed $If only warns. Lines inside a branch that was not kept have already been
        // dropped.
        if (!conditions_.empty()) {
            Warn(0, 0, "$If without $EndIf at the end of the route");
        }
        return std::move(out_);
    }

  private:
    void Warn(int32_t file, int line, std::string message) {
        builder_.Warn(out_.At(file, line), std::move(message));
    }

    // The bytes of the innermost open file; returns the number of lines read.
    int ReadText(const std::string& bytes, double offset) {
        // Each read of a file gets a new index, even when the same file is included twice.
        // Expressions from this read refer to that index.
        const int32_t file = static_cast<int32_t>(out_.files.size());
        out_.files.push_back(builder_.Here(0));
        const DecodedText text = DecodeText(bytes, legacy_);
        if (text.replaced > 0) {
            builder_.WarnReplacedBytes(builder_.Here(0), text.replaced, legacy_.name);
        }
        std::string_view rest = text.utf8;
        int line = 0;
        while (!rest.empty() || line == 0) {
            ++line;
            const size_t nl = rest.find('\n');
            std::string_view raw = rest.substr(0, nl);
            rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
            ReadLine(raw, file, line, offset);
            if (rest.empty()) break;
        }
        return line;
    }

    void ReadLine(std::string_view raw, int32_t file, int line, double offset) {
        if (syntax_ == RouteSyntax::Csv) {
            // CSV is split into expressions before any directive is expanded. A ',' produced later
            // by $Chr therefore never splits an expression.
            for (std::string_view e : SplitTopLevel(Trim(raw), ',')) {
                e = Trim(e);
                if (!e.empty() && e.front() != ';') Unit(std::string(e), file, line, offset);
            }
            return;
        }
        const std::string_view text = Trim(RwStripComment(raw));
        // In RW, lines before the first line that starts with '[' or '$' are the route's
        // description and are dropped.
        if (!rw_.started && (text.starts_with('[') || text.starts_with('$'))) rw_.started = true;
        if (rw_.started && !text.empty()) Unit(std::string(text), file, line, offset);
    }

    // RW: a ';' outside parentheses ends the line, unless a top-level '='
    // came before it.
    static std::string_view RwStripComment(std::string_view s) {
        // Example: "Key = a;b" keeps "a;b" because the '=' came first, while "Foo(1);note" becomes
        // "Foo(1)". Characters inside parentheses neither end the line nor count as the '='.
        int depth = 0;
        bool equals = false;
        for (size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '(') ++depth;
            if (s[i] == ')') --depth;
            if (depth > 0) continue;
            if (s[i] == '=') equals = true;
            if (s[i] == ';' && !equals) return s.substr(0, i);
        }
        return s;
    }

    bool Active() const { return conditions_.empty() || conditions_.back().active; }

    // Inside a branch that is not kept only the nesting counts, and no
    // condition is evaluated. Returns false for an $ElseIf, $Else or $EndIf
    // that decides the innermost branch, which is then read as usual.
    bool SkipInactive(const std::string& text) {
        // The text is never empty here, because ReadLine passes only non-empty units. A text that
        // starts with '$' but is no known directive is simply skipped.
        const auto f = text.front() == '$' ? DirectiveAt(text, 0) : std::nullopt;
        if (!f) return true;
        if (f->directive == Directive::If) {
            // An $If inside a skipped branch gets parentActive false. Its own $ElseIf and $Else
            // can then never turn on, and only its $EndIf matters, to pop it.
            conditions_.push_back(Condition{false, false, true, false});
            return true;
        }
        const bool closing = f->directive == Directive::ElseIf || f->directive == Directive::Else ||
                             f->directive == Directive::EndIf;
        if (!closing) return true;
        // Example: in "$If(0) … $Else", the $Else reaches this point with the outer parentActive
        // true. Returning false sends it through Expand and Statement, which switch the branch on.
        if (conditions_.back().parentActive) return false;
        if (f->directive == Directive::EndIf) conditions_.pop_back();
        return true;
    }

    // One expression (CSV) or line (RW), in file order.
    void Unit(std::string text, int32_t file, int line, double offset) {
        // Conditions are checked before expansion, so directives in a skipped branch are neither
        // expanded nor warned about.
        if (!Active() && SkipInactive(text)) return;
        Expanded e = Expand(std::move(text), file, line);
        switch (e.kind) {
            case Expanded::Kind::Skip:
                return;
            case Expanded::Kind::SubAssign:
                // Later assignments replace earlier ones, and the stored values are shared across
                // every file. Because Expand works right to left, "$Sub(1) = $Chr(65)" stores the
                // character that $Chr(65) gives, not the directive text.
                subs_[e.subIndex] = std::move(e.text);
                return;
            case Expanded::Kind::Statement:
                Statement(e.directive, e.text, file, line, offset);
                return;
            case Expanded::Kind::Text:
                break;
        }
        const std::string_view t = Trim(e.text);
        if (t.empty() || t.front() == ';') return;  // $Chr(59) first makes a comment
        if (syntax_ == RouteSyntax::Csv) {
            Emit(std::string(t), file, line, offset);
        } else {
            RwEmit(t, file, line, offset);
        }
    }

    void Emit(std::string text, int32_t file, int line, double offset) {
        out_.expressions.push_back(Expression{std::move(text), file, line, offset});
    }

    // Applies the inline directives from right to left. A statement
    // directive ($Include, $If ...) must start the expression.
    Expanded Expand(std::string s, int32_t file, int line) {
        // Working from the right means a directive's argument is already expanded when the
        // directive is reached. Example: with $Sub(2) set to "65", "$Chr($Sub(2))" first becomes
        // "$Chr(65)" and then that character.
        size_t searchEnd = s.size();
        while (searchEnd > 0) {
            const size_t pos = s.rfind('$', searchEnd - 1);
            if (pos == std::string::npos) break;
            // The search continues left of pos, so text just put in at pos is never scanned again
            // for '$'.
            searchEnd = pos;
            const auto f = DirectiveAt(s, pos);
            if (!f) continue;
            // The name is copied as written, in its original case, for the warnings.
            std::string name = "$";
            name.append(s, pos + 1, f->name.size());
            if (f->close == std::string::npos) {
                Warn(file, line, name + " has no closing parenthesis; expression skipped");
                return Skipped();
            }
            const std::string args = s.substr(f->open, f->close - f->open);
            if (IsStatement(f->directive)) {
                if (pos != 0) {
                    Warn(file, line, name + " must start its expression; expression skipped");
                    return Skipped();
                }
                // A statement at pos 0 is the last directive this loop finds. Any inline
                // directives in its argument have already been expanded, so "$If($Sub(0))" tests
                // the stored value.
                if (!Trim(std::string_view(s).substr(f->close + 1)).empty()) {
                    Warn(file, line, "text after " + name + "(...) ignored");
                }
                return {Expanded::Kind::Statement, args, f->directive, 0};
            }
            std::optional<std::string> replacement;
            if (f->directive == Directive::Sub) {
                const auto index = LooseInt32(args);
                if (!index) {
                    Warn(file, line,
                         "$Sub index '" + args + "' is not a number; expression skipped");
                    return Skipped();
                }
                const std::string_view after = Trim(std::string_view(s).substr(f->close + 1));
                // $Sub is an assignment only when it starts the expression and '=' follows its
                // ')'. Anywhere else it is read.
                if (pos == 0 && after.starts_with('=')) {
                    return {Expanded::Kind::SubAssign, std::string(Trim(after.substr(1))),
                            Directive::Sub, *index};
                }
                const auto it = subs_.find(*index);
                if (it == subs_.end())
                    Warn(file, line, "$Sub(" + args + ") was never set; empty text used");
                // An unset index reads as empty text but does not skip the expression.
                replacement = it == subs_.end() ? std::string() : it->second;
            } else {
                replacement = Inline(f->directive, name, args, file, line);
                if (!replacement) return Skipped();
            }
            // Replaces everything from the '$' through the matching ')'.
            s.replace(pos, f->close + 1 - pos, *replacement);
        }
        // The directive field is not read for Text.
        return {Expanded::Kind::Text, std::move(s), Directive::Include, 0};
    }

    std::optional<std::string> Inline(Directive d, const std::string& name, const std::string& args,
                                      int32_t file, int line) {
        if (d == Directive::Chr || d == Directive::ChrAscii) {
            const auto n = StrictNumber(args);
            const auto code = n ? RoundToInt32(*n) : std::nullopt;
            const int32_t limit = d == Directive::ChrAscii ? 127 : 0x10FFFF;
            // Zero, values above the limit and the UTF-16 surrogate range D800–DFFF are rejected.
            // Example: $ChrAscii(200) is above 127, so the whole expression is skipped.
            if (!code || *code < 1 || *code > limit || (*code >= 0xD800 && *code <= 0xDFFF)) {
                Warn(file, line,
                     name + "(" + args + ") is not a character code; expression skipped");
                return std::nullopt;
            }
            std::string c;
            AppendUtf8(c, static_cast<char32_t>(*code));
            return c;
        }
        // $Rnd(a;b): the runner is deterministic and takes the lower bound.
        const auto parts = SplitTopLevel(args, ';');
        // Anything but exactly two numbers separated by a top-level ';' is rejected. Example:
        // $Rnd(5;2) gives "2", the smaller value, whichever side it is written on.
        const auto a = parts.size() == 2 ? StrictNumber(parts[0]) : std::nullopt;
        const auto b = parts.size() == 2 ? StrictNumber(parts[1]) : std::nullopt;
        const auto ia = a ? RoundToInt32(*a) : std::nullopt;
        const auto ib = b ? RoundToInt32(*b) : std::nullopt;
        if (!ia || !ib) {
            Warn(file, line, name + "(" + args + ") needs two whole numbers; expression skipped");
            return std::nullopt;
        }
        const int32_t low = std::min(*ia, *ib);
        Warn(file, line,
             name + "(" + args + ") gives its lower bound " + std::to_string(low) +
                 " (the runner does not choose at random)");
        return std::to_string(low);
    }

    void Statement(Directive d, const std::string& args, int32_t file, int line, double offset) {
        if (d == Directive::Include) {
            Include(args, file, line, offset);
            return;
        }
        if (d == Directive::If) {
            const bool parent = Active();
            // v becomes both active and taken, so a later $ElseIf or $Else of this $If stays off
            // when this branch is kept.
            const bool v = parent && Evaluate(args, file, line, "$If");
            conditions_.push_back(Condition{parent, v, v, false});
            return;
        }
        // A stray $ElseIf, $Else or $EndIf with no open $If changes nothing.
        if (conditions_.empty()) {
            std::string name = "$";
            name += d == Directive::EndIf ? "EndIf" : d == Directive::Else ? "Else" : "ElseIf";
            Warn(file, line, name + " without $If; ignored");
            return;
        }
        Condition& c = conditions_.back();
        if (d == Directive::EndIf) {
            conditions_.pop_back();
        } else if (c.sawElse) {
            Warn(file, line, "$Else or $ElseIf after $Else; ignored");
        } else if (d == Directive::Else) {
            c.sawElse = true;
            c.active = c.parentActive && !c.taken;
            c.taken = true;
        } else {
            // Because && short-circuits, an $ElseIf after a kept branch is never evaluated and so
            // cannot throw.
            c.active = c.parentActive && !c.taken && Evaluate(args, file, line, "$ElseIf");
            c.taken = c.taken || c.active;
        }
    }

    // A condition: a literal number, true when not 0. Anything else cannot
    // be decided without the host's expression engine.
    bool Evaluate(const std::string& args, int32_t file, int line, const char* name) {
        // Example: "$If(1)" keeps the branch, "$If(0)" skips it, and "$If(x)" stops the whole read
        // with a RouteError.
        const auto v = StrictNumber(args);
        if (!v) {
            throw RouteError(out_.files[static_cast<size_t>(file)].file, line,
                             std::string("cannot evaluate the condition of ") + name + "(" + args +
                                 "): only a literal number is understood");
        }
        return *v != 0.0;
    }

    void Include(const std::string& args, int32_t file, int line, double offset) {
        const auto parts = SplitTopLevel(args, ';');
        // The reported count is (parts + 1) / 2; for example, 4 parts report 2 files. Only the
        // first part is ever read.
        if (parts.size() > 2) {
            Warn(file, line,
                 "$Include chooses at random between " + std::to_string((parts.size() + 1) / 2) +
                     " files; the runner takes the first");
        }
        // parts[0] always exists because SplitTopLevel never returns an empty vector.
        std::string target(Trim(parts[0]));
        double extra = 0.0;
        // A trailing ":number" is an extra offset for the included file. Example: "sub.csv:100"
        // reads sub.csv with 100 added. When the text after the last ':' is not a number, as in
        // "C:/x", the colon stays in the path.
        const size_t colon = target.rfind(':');
        if (colon != std::string::npos) {
            if (const auto v = StrictNumber(std::string_view(target).substr(colon + 1))) {
                extra = *v;
                target = std::string(Trim(std::string_view(target).substr(0, colon)));
            }
        }
        std::replace(target.begin(), target.end(), '\\', '/');
        if (target.empty()) {
            Warn(file, line, "$Include names no file; skipped");
            return;
        }
        // Paths are relative to the main route file's folder, also inside
        // included files.
        const std::string label = builder_.Find(builder_.Label({}, target), out_.At(file, line));
        switch (builder_.CheckInclude(label)) {
            case RouteBuilder::Inclusion::IncludesItself:
                Warn(file, line, "'" + target + "' includes itself; skipped");
                return;
            case RouteBuilder::Inclusion::TooDeep:
                Warn(file, line, "includes nest too deeply; '" + target + "' skipped");
                return;
            case RouteBuilder::Inclusion::Allowed:
                break;
        }
        const auto bytes = builder_.ReadFile(label);
        if (!bytes) {
            Warn(file, line, "cannot read the included file '" + target + "'; skipped");
            return;
        }
        // Offsets add up along the chain of includes, because the included file gets offset +
        // extra and its own includes add to that.
        builder_.OpenFile(label, line);
        ReadText(*bytes, offset + extra);
        builder_.CloseFile();
    }

    // RW: a [section] line, a [Railway] line of '@' pieces, or "Key = Value".
    void RwEmit(std::string_view t, int32_t file, int line, double offset) {
        // An unknown section clears rw_.space. Every line after it is then dropped without further
        // warnings until a known section appears.
        if (t.front() == '[' && t.back() == ']') {
            rw_.space = RwSpace(Trim(t.substr(1, t.size() - 2)));
            if (rw_.space.empty())
                Warn(file, line, "unknown section " + std::string(t) + "; its lines are skipped");
            return;
        }
        if (rw_.space.empty()) return;
        if (rw_.space == "Track") {
            // Example: "1000@Beacon(3,-1,1,0)" emits "1000" and then "Track.Beacon(3;-1;1;0)".
            const auto pieces = SplitTopLevel(t, '@');
            for (size_t k = 0; k < pieces.size(); ++k) {
                const std::string_view p = Trim(pieces[k]);
                if (p.empty()) continue;
                Emit(k == 0 ? std::string(p) : "Track." + RwArguments(p), file, line, offset);
            }
            return;
        }
        const auto kv = SplitTopLevel(t, '=');
        if (kv.size() >= 2) {
            // The value is everything after the first top-level '=', so any further '=' stays in
            // it. Example: under [Options], "UnitOfLength = 1609.344,20.1168" becomes
            // "Options.UnitOfLength 1609.344;20.1168".
            const std::string_view value = Trim(t.substr(kv[0].size() + 1));
            Emit(rw_.space + "." + std::string(Trim(kv[0])) + " " + Commas(value), file, line,
                 offset);
        } else {
            Emit(rw_.space + "." + RwArguments(t), file, line, offset);
        }
    }

    // RW separates arguments with ',' or ';': the argument text gets ';'.
    static std::string RwArguments(std::string_view piece) {
        // The command name ends at the first '(' or space. Only the part after it has its commas
        // changed.
        size_t i = 0;
        while (i < piece.size() && piece[i] != '(' && !IsSpace(piece[i])) ++i;
        return std::string(piece.substr(0, i)) + Commas(piece.substr(i));
    }
    static std::string Commas(std::string_view s) {
        std::string out(s);
        std::replace(out.begin(), out.end(), ',', ';');
        return out;
    }

    static std::string RwSpace(std::string_view name) {
        static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> Spaces = {{
            {"options", "Options"},
            {"route", "Route"},
            {"train", "Train"},
            {"object", "Structure"},
            {"structure", "Structure"},
            {"cycle", "Cycle"},
            {"signal", "Signal"},
            {"railway", "Track"},
        }};
        for (const auto& [rw, space] : Spaces) {
            // Checking the size first turns the prefix test into a case-insensitive exact match.
            // "object" and "structure" both map to Structure, and "railway" maps to Track.
            if (name.size() == rw.size() && StartsWithNoCase(name, rw)) return std::string(space);
        }
        return std::string();
    }

    // Held by reference, so the builder must outlive the Preprocessor.
    RouteBuilder& builder_;
    std::string mainPath_;
    RouteSyntax syntax_;
    LegacyEncoding legacy_;
    Preprocessed out_;
    // One stack shared by all files, so an $If opened in an included file can be closed after the
    // include returns.
    std::vector<Condition> conditions_;
    std::map<int, std::string> subs_;
    Rw rw_;
};

}  // namespace

Preprocessed Preprocess(RouteBuilder& builder, const std::string& mainPath, RouteSyntax syntax,
                        const LegacyEncoding& legacy,
                        const std::vector<std::string>& extraIncludes) {
    // A temporary Preprocessor per call keeps the $Sub values, conditions and section state from
    // carrying over between routes.
    return Preprocessor(builder, mainPath, syntax, legacy).Run(extraIncludes);
}

}  // namespace ats::route
