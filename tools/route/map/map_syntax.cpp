// Header line, statement split, statement shapes and expressions of map files.
#include "route/map/map_syntax.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "route/text/ascii.h"
#include "route/text/route_numbers.h"

namespace ats::route {

namespace {

// Letters, digits, '_' and every byte of a multi-byte character: authors name variables in
// their own script.
bool IsNameChar(char c) {
    // Casting to unsigned makes every byte of a UTF-8 sequence (0x80 to 0xFF) pass the last test,
    // where a signed char would be negative.
    const auto u = static_cast<unsigned char>(c);
    return IsDigit(c) || (LowerAscii(c) >= 'a' && LowerAscii(c) <= 'z') || c == '_' || u >= 0x80;
}

// Splits on spaces and tabs only, so runs of blanks give no empty words: "Abc  Map 2.02" gives
// three words.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// A version starts with a digit and has only digits and dots: "2.02" passes, ".5" and "2a" do not.
bool IsVersion(std::string_view word) {
    if (word.empty() || !IsDigit(word.front())) return false;
    for (char c : word) {
        if (!IsDigit(c) && c != '.') return false;
    }
    return true;
}

}  // namespace

// Trace of "Abc Map 2.02:utf-8": the colon in the last word gives encoding "utf-8" and leaves
// "2.02". With three words and a version, version becomes "2.02", word becomes "Abc" and kind
// becomes "map". The first word keeps its case, while the kind words are lower-cased.
std::optional<FileHeader> ParseFileHeader(std::string_view line) {
    // Drops the UTF-8 byte-order mark if present.
    if (line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
    // Spreadsheets save a list's header with the row's empty cells after it
    // ("...:shift_jis,,,,"); those commas belong to no word.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t' ||
                             line.back() == ',')) {
        line.remove_suffix(1);
    }
    std::vector<std::string_view> words = Words(line);
    if (words.size() < 2) return std::nullopt;
    FileHeader header;
    std::string_view last = words.back();
    // The encoding is everything after the first colon of the last word. In "Abc Map 2.02 :utf-8"
    // that word becomes empty and is dropped.
    if (const size_t colon = last.find(':'); colon != std::string_view::npos) {
        header.encoding = std::string(last.substr(colon + 1));
        last = last.substr(0, colon);
        words.back() = last;
        if (last.empty()) words.pop_back();
    }
    // A version is taken only when a word and a kind still come before it, so "Abc 2.02" is
    // refused. A last word that starts with a digit but is not a version also refuses the line, as
    // in "Abc Map 2.x".
    if (words.size() >= 3 && IsVersion(words.back())) {
        header.version = std::string(words.back());
        words.pop_back();
    } else if (!words.empty() && IsDigit(words.back().front())) {
        return std::nullopt;
    }
    if (words.size() < 2) return std::nullopt;
    header.word = std::string(words.front());
    // Kind words are lower-cased and joined by single spaces: "Abc  Station   List" gives "station
    // list".
    for (size_t i = 1; i < words.size(); ++i) {
        if (i > 1) header.kind += ' ';
        header.kind += LowerAscii(words[i]);
    }
    return header;
}

// ---- Statement split ----

StatementReader::StatementReader(std::string_view text, int firstLine)
    : text_(text), line_(firstLine) {}

// The position and line count carry over between calls, so each call resumes after the last ';'.
// At the end of the text, a call that gathered nothing returns false. A call that gathered tokens
// or an error without a closing ';' still returns them, with an error.
bool StatementReader::Next(Statement& out) {
    out_ = &out;
    out.tokens.clear();
    out.error.clear();
    out.line = 0;
    ready_ = false;
    while (i_ < text_.size() && !ready_) Step();
    if (ready_) return true;
    if (out.tokens.empty() && out.error.empty()) return false;
    if (out.error.empty()) out.error = "the statement has no ';' at its end";
    return true;
}

void StatementReader::Step() {
    // The order of the tests matters. The wide space starts with a byte IsNameChar accepts, so it
    // is tested before names. "//" is tested before the '/' symbol, and a comment stops before its
    // '\n', so that line is still counted.
    const char c = text_[i_];
    if (c == '\n') {
        ++line_;
        ++i_;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
        ++i_;
    } else if (text_.substr(i_, 3) == "\xE3\x80\x80") {  // U+3000, the wide space
        i_ += 3;
    } else if (c == '#' || text_.substr(i_, 2) == "//") {
        while (i_ < text_.size() && text_[i_] != '\n') ++i_;
    } else if (c == ';') {
        // An empty statement, such as ";;", is dropped because Close needs tokens or an error.
        ++i_;
        Close();
    } else if (c == '\'') {
        ReadString();
    } else if (IsDigit(c) || (c == '.' && i_ + 1 < text_.size() && IsDigit(text_[i_ + 1]))) {
        // A '.' starts a number only when a digit follows, so ".5" is a number while the '.' in
        // "a.b" stays a symbol.
        ReadNumber();
    } else if (c == '$') {
        ++i_;
        const std::string name = ReadName();
        // The empty-named Variable token is still pushed, so the statement comes back with its
        // error rather than vanishing.
        if (name.empty()) Fail("'$' without a variable name");
        Push(TokenKind::Variable, name);
    } else if (IsNameChar(c)) {
        Push(TokenKind::Name, ReadName());
    } else if (std::string_view(".[](),=+-*/").find(c) != std::string_view::npos) {
        ++i_;
        Push(TokenKind::Symbol, std::string(1, c));
    } else {
        // The character is consumed so reading moves on; only the first error of a statement is
        // kept.
        ++i_;
        Fail(std::string("unexpected character '") + c + "'");
    }
}

std::string StatementReader::ReadName() {
    const size_t start = i_;
    while (i_ < text_.size() && IsNameChar(text_[i_])) ++i_;
    // Names and variables are lower-cased here, so "$Speed" and "$speed" are the same variable.
    return LowerAscii(text_.substr(start, i_ - start));
}

void StatementReader::ReadNumber() {
    const size_t start = i_;
    while (i_ < text_.size() && IsDigit(text_[i_])) ++i_;
    if (i_ < text_.size() && text_[i_] == '.') ++i_;
    while (i_ < text_.size() && IsDigit(text_[i_])) ++i_;
    // An exponent is taken only when digits follow it. "1e5" is one token, but "2e" stops after
    // "2", leaving "e" to become a name. "1.2.3" reads as "1.2" followed by the number ".3".
    if (i_ < text_.size() && LowerAscii(text_[i_]) == 'e') {
        size_t j = i_ + 1;
        if (j < text_.size() && (text_[j] == '+' || text_[j] == '-')) ++j;
        if (j < text_.size() && IsDigit(text_[j])) {
            i_ = j;
            while (i_ < text_.size() && IsDigit(text_[i_])) ++i_;
        }
    }
    Push(TokenKind::Number, std::string(text_.substr(start, i_ - start)));
}

// A text in single quotes. It cannot run past its line, so that a quote left open costs
// one statement, not the rest of the file.
void StatementReader::ReadString() {
    const size_t start = ++i_;
    while (i_ < text_.size() && text_[i_] != '\'' && text_[i_] != '\n') ++i_;
    std::string value(text_.substr(start, i_ - start));
    // Drops the '\r' of a CRLF line when the text runs open to its line end.
    if (!value.empty() && value.back() == '\r') value.pop_back();
    if (i_ < text_.size() && text_[i_] == '\'') {
        ++i_;
    } else {
        Fail("a text in quotes is not closed on its line");
    }
    // The text is pushed even when it is not closed, so its tokens stay with the statement that
    // carries the error.
    Push(TokenKind::String, std::move(value));
}

void StatementReader::Push(TokenKind kind, std::string text) {
    // A statement's line is the line of its first token or its first failure, whichever comes
    // first.
    if (out_->tokens.empty() && out_->error.empty()) out_->line = line_;
    out_->tokens.push_back(Token{kind, std::move(text), line_});
}

void StatementReader::Fail(std::string message) {
    if (out_->tokens.empty() && out_->error.empty()) out_->line = line_;
    if (out_->error.empty()) out_->error = std::move(message);
}

void StatementReader::Close() {
    if (!out_->tokens.empty() || !out_->error.empty()) ready_ = true;
}

std::vector<Statement> SplitStatements(std::string_view text, int firstLine) {
    std::vector<Statement> statements;
    StatementReader reader(text, firstLine);
    // One Statement is reused, since Next clears it on each call; a copy is pushed each time.
    // Statements with errors are kept for the caller to report.
    Statement s;
    while (reader.Next(s)) statements.push_back(s);
    return statements;
}

// ---- Statement shapes ----

namespace {

bool IsSymbol(const Token& token, char c) {
    // Symbol tokens are always one character, so text[0] is the whole symbol.
    return token.kind == TokenKind::Symbol && token.text[0] == c;
}

// Index of the bracket that closes the one at `open`, counting ( ) and [ ] alike.
size_t Closing(const std::vector<Token>& tokens, size_t open) {
    // Depth starts at zero and the '(' or '[' at `open` raises it to one. A closer that brings it
    // back to zero is the match: in "f ( g ( 1 ) )" with '(' at 1, the answer is 6.
    int depth = 0;
    for (size_t i = open; i < tokens.size(); ++i) {
        if (IsSymbol(tokens[i], '(') || IsSymbol(tokens[i], '[')) ++depth;
        if (IsSymbol(tokens[i], ')') || IsSymbol(tokens[i], ']')) {
            if (--depth == 0) return i;
        }
    }
    throw SyntaxError("a bracket is not closed");
}

std::vector<TokenRange> SplitArguments(const std::vector<Token>& tokens, size_t open,
                                       size_t close) {
    std::vector<TokenRange> args;
    // "f()" gives no arguments, but "f(a,)" gives a second, empty range, which the Evaluator later
    // rejects as a missing value.
    if (close == open + 1) return args;  // f()
    int depth = 0;
    size_t start = open + 1;
    for (size_t i = open + 1; i < close; ++i) {
        if (IsSymbol(tokens[i], '(') || IsSymbol(tokens[i], '[')) ++depth;
        if (IsSymbol(tokens[i], ')') || IsSymbol(tokens[i], ']')) --depth;
        // Only commas at depth zero split, so "f(a, g(b, c))" has two arguments.
        if (depth == 0 && IsSymbol(tokens[i], ',')) {
            args.push_back({start, i});
            start = i + 1;
        }
    }
    args.push_back({start, close});
    return args;
}

// Trace of "track[$r].cant.begin(0.5)": names become "track.cant.begin". Keys hold the range of
// "$r", then two empty ranges, one for each name part. Args is one range covering "0.5".
CallStatement ClassifyCall(const std::vector<Token>& tokens) {
    CallStatement call;
    size_t i = 0;
    while (true) {
        if (i >= tokens.size() || tokens[i].kind != TokenKind::Name) {
            throw SyntaxError("a name is missing after '.'");
        }
        if (!call.names.empty()) call.names += '.';
        call.names += tokens[i].text;
        ++i;
        TokenRange key;
        if (i < tokens.size() && IsSymbol(tokens[i], '[')) {
            const size_t close = Closing(tokens, i);
            key = {i + 1, close};
            if (key.empty()) throw SyntaxError("an empty key '[]'");
            i = close + 1;
        }
        call.keys.push_back(key);
        if (i < tokens.size() && IsSymbol(tokens[i], '.')) {
            ++i;
            continue;
        }
        if (i < tokens.size() && IsSymbol(tokens[i], '(')) break;
        throw SyntaxError("'" + call.names + "' is not followed by '(' and its arguments");
    }
    const size_t close = Closing(tokens, i);
    // The call's ')' must be the statement's last token.
    if (close + 1 != tokens.size()) {
        throw SyntaxError("text after the closing ')' of '" + call.names + "'");
    }
    call.args = SplitArguments(tokens, i, close);
    return call;
}

}  // namespace

// Expects at least one token. The order of the tests decides the shape: assignment, then include,
// then call, and anything else is a distance. For example, "100" or "$d + 25" is a distance.
StatementShape ClassifyStatement(const Statement& statement) {
    const std::vector<Token>& t = statement.tokens;
    const size_t n = t.size();
    if (n >= 2 && t[0].kind == TokenKind::Variable && IsSymbol(t[1], '=')) {
        if (n == 2) throw SyntaxError("'$" + t[0].text + " =' without a value");
        return AssignStatement{t[0].text, {2, n}};
    }
    // "Include" followed by '.' or '[' is a call whose first name is include, not an include line.
    const bool dotted = n >= 2 && (IsSymbol(t[1], '.') || IsSymbol(t[1], '['));
    if (t[0].kind == TokenKind::Name && t[0].text == "include" && !dotted) {
        if (n == 1) throw SyntaxError("'include' without a file");
        return IncludeStatement{{1, n}};
    }
    if (t[0].kind == TokenKind::Name && dotted) return ClassifyCall(t);
    return DistanceStatement{{0, n}};
}

// ---- Expressions ----

namespace {

// A recursive descent parser where Sum calls Product, Product calls Unary and Unary calls Primary.
// This gives '*' and '/' precedence over '+' and '-', all left to right: "1 + 2 * 3" gives 7, and
// "8 / 2 / 2" gives 2.
class Evaluator {
  public:
    Evaluator(const std::vector<Token>& tokens, TokenRange range, const Variables& variables,
              double distance, std::vector<std::string>* notes, int depth = 0)
        : t_(tokens),
          i_(range.begin),
          end_(range.end),
          vars_(variables),
          distance_(distance),
          notes_(notes),
          depth_(depth) {}

    Value Run() {
        if (i_ == end_) throw SyntaxError("a value is missing");
        Value value = Sum();
        // Leftover tokens, as in "1 2", are an error rather than ignored.
        if (i_ != end_) throw SyntaxError("unexpected '" + t_[i_].text + "' in a value");
        return value;
    }

  private:
    bool At(char c) const { return i_ < end_ && IsSymbol(t_[i_], c); }

    Value Sum() {
        Value left = Product();
        while (At('+') || At('-')) {
            const char op = t_[i_++].text[0];
            Value right = Product();
            // '+' with text on either side joins the two as text, with numbers formatted by
            // FormatNumber, while '-' on text fails in Number.
            if (op == '+' && (IsText(left) || IsText(right))) {
                left = AsText(left) + AsText(right);
            } else {
                // Overflow, such as 1e308 + 1e308, is refused rather than kept as infinity.
                left = Checked(op == '+' ? Number(left) + Number(right)
                                         : Number(left) - Number(right));
            }
        }
        return left;
    }

    Value Product() {
        Value left = Unary();
        while (At('*') || At('/')) {
            const char op = t_[i_++].text[0];
            const double a = Number(left);
            const double b = Number(Unary());
            // A zero divisor is refused before dividing, so no infinity or NaN is produced.
            if (op == '/' && b == 0.0) throw SyntaxError("division by zero");
            left = Checked(op == '*' ? a * b : a / b);
        }
        return left;
    }

    // A parenthesis reaches here again through Sum and Product, so each nesting level costs one
    // unit of depth_. Function arguments inherit the current depth.
    Value Unary() {
        // Parentheses and signs nest through here: a bound keeps a hostile line from
        // exhausting the stack.
        if (++depth_ > MaxDepth) throw SyntaxError("a value nested too deeply");
        Value value = UnaryInner();
        --depth_;
        return value;
    }

    Value UnaryInner() {
        if (At('-')) {
            ++i_;
            // A sign binds tighter than '*': "-2 * 3" is (-2) * 3, and "--2" gives 2.
            return -Number(Unary());
        }
        if (At('+')) {
            ++i_;
            return Number(Unary());
        }
        return Primary();
    }

    Value Primary() {
        if (i_ >= end_) throw SyntaxError("a value is missing at the end");
        const Token& token = t_[i_++];
        switch (token.kind) {
            case TokenKind::Number:
                return ParseNumber(token.text);
            case TokenKind::String:
                return token.text;
            case TokenKind::Variable: {
                const auto found = vars_.find(token.text);
                if (found == vars_.end()) throw SyntaxError("$" + token.text + " has no value");
                return found->second;
            }
            case TokenKind::Name:
                // A name followed by '(' is a function call; the only bare name known is
                // "distance", which gives the value passed to Evaluate.
                if (At('(')) return Function(token.text);
                if (token.text == "distance") return distance_;
                throw SyntaxError("unknown name '" + token.text + "'");
            case TokenKind::Symbol:
                if (token.text[0] == '(') {
                    Value inner = Sum();
                    if (!At(')')) throw SyntaxError("')' is missing");
                    ++i_;
                    return inner;
                }
                break;
        }
        throw SyntaxError("unexpected '" + token.text + "' in a value");
    }

    Value Function(const std::string& name) {
        // The argument list must close within this expression's range.
        const size_t close = Closing(t_, i_);
        if (close >= end_) throw SyntaxError("')' is missing");
        std::vector<double> args;
        for (const TokenRange& arg : SplitArguments(t_, i_, close)) {
            // Each argument is evaluated by its own Evaluator over its range and must be a number;
            // text arguments fail.
            args.push_back(Number(Evaluator(t_, arg, vars_, distance_, notes_, depth_).Run()));
        }
        i_ = close + 1;
        if (name == "abs" && args.size() == 1) return std::fabs(args[0]);
        // The result does not depend on chance: rand() and rand(x) give 0, and rand(a, b) gives a,
        // with a note when notes is set.
        if (name == "rand" && args.size() <= 2) {
            const double lowest = args.size() == 2 ? args[0] : 0.0;
            if (notes_ != nullptr) {
                notes_->push_back("rand(...) takes its lowest value, " + FormatNumber(lowest));
            }
            return lowest;
        }
        // Any other name or count fails, such as "abs(1, 2)".
        throw SyntaxError("unknown function '" + name + "' with " + std::to_string(args.size()) +
                          " argument(s)");
    }

    static bool IsText(const Value& v) { return std::holds_alternative<std::string>(v); }

    static std::string AsText(const Value& v) {
        return IsText(v) ? std::get<std::string>(v) : FormatNumber(std::get<double>(v));
    }

    static double Number(const Value& v) {
        if (IsText(v)) throw SyntaxError("'" + std::get<std::string>(v) + "' is not a number");
        return std::get<double>(v);
    }

    static double Checked(double v) {
        if (!std::isfinite(v)) throw SyntaxError("a value out of range");
        return v;
    }

    static double ParseNumber(const std::string& text) {
        double value = 0.0;
        // The whole token must parse, and results out of range fail. For example, "1e999" gives
        // result_out_of_range. Number tokens never carry a sign, so no sign handling is needed
        // here.
        const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
        if (result.ec != std::errc() || result.ptr != text.data() + text.size() ||
            !std::isfinite(value)) {
            throw SyntaxError("'" + text + "' is not a number in range");
        }
        return value;
    }

    const std::vector<Token>& t_;
    size_t i_;
    size_t end_;
    const Variables& vars_;
    double distance_;
    std::vector<std::string>* notes_;
    int depth_;
    static constexpr int MaxDepth = 256;
};

}  // namespace

Value Evaluate(const std::vector<Token>& tokens, TokenRange range, const Variables& variables,
               double distance, std::vector<std::string>* notes) {
    // Notes may be null, and then rand leaves no note.
    return Evaluator(tokens, range, variables, distance, notes).Run();
}

}  // namespace ats::route
