// The text of map files: header line, statements, statement shapes, expressions and variables.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace ats::route {

// The first line of a map or list file: "<word> <kind> <version>[:<encoding>]". The word is any
// one word; the kind ("map", "station list", ...) is lower case with single spaces.
struct FileHeader {
    std::string word;  // the first word, as written
    std::string kind;
    std::string version;   // empty when the line gives none
    std::string encoding;  // as written after ':', empty when none is declared
};
// Reads a header line (without its line break; a UTF-8 BOM before it is allowed, and so are the
// trailing commas of a spreadsheet's empty cells). nullopt when the line is not a header: fewer
// than two words, or a version that is not a number.
std::optional<FileHeader> ParseFileHeader(std::string_view line);

enum class TokenKind { Number, String, Name, Variable, Symbol };

struct Token {
    TokenKind kind;
    std::string text;  // a Name or Variable in lower case (without '$'); a String without quotes
    int line;
};

// One statement: the tokens before its ';'. `error` tells why it cannot be read (a string left
// open, a character that starts no token); such a statement is skipped with a warning.
struct Statement {
    int line = 0;  // line of the first token
    std::vector<Token> tokens;
    std::string error;
};

// Reads text statement by statement. Comments run from '#' or "//" to the end of the line;
// empty statements are dropped. `firstLine` is the line number of text[0].
class StatementReader {
  public:
    StatementReader(std::string_view text, int firstLine);
    // The next statement into `out`, whose storage is reused; false at the end of the text.
    bool Next(Statement& out);

  private:
    void Step();
    std::string ReadName();
    void ReadNumber();
    void ReadString();
    void Push(TokenKind kind, std::string text);
    void Fail(std::string message);
    void Close();

    std::string_view text_;
    size_t i_ = 0;
    int line_;
    Statement* out_ = nullptr;
    bool ready_ = false;
};

// Every statement of `text` at once.
std::vector<Statement> SplitStatements(std::string_view text, int firstLine);

// A half-open range of token indices inside one statement.
struct TokenRange {
    size_t begin = 0;
    size_t end = 0;
    bool empty() const { return begin == end; }
};

// A statement's shape; the expressions inside stay token ranges, evaluated by the reader in the
// order it needs them.
struct DistanceStatement {
    TokenRange value;
};
struct AssignStatement {
    std::string variable;  // lower case, without '$'
    TokenRange value;
};
struct IncludeStatement {
    TokenRange path;
};
// element[key].sub.function(arg, arg, ...): `names` in lower case joined with '.', one key range
// per name (empty when that name has no key), one range per argument (empty = not given).
struct CallStatement {
    std::string names;
    std::vector<TokenRange> keys;
    std::vector<TokenRange> args;
};
using StatementShape =
    std::variant<DistanceStatement, AssignStatement, IncludeStatement, CallStatement>;

// The statement's shape; throws SyntaxError for tokens in no known shape.
StatementShape ClassifyStatement(const Statement& statement);

// Unreadable statement or expression; what() says why, without the place.
class SyntaxError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A value in an expression: a number or a text.
using Value = std::variant<double, std::string>;

// Variables of one reading: names in lower case, without '$'. They outlive a file, so an included
// file sees the variables of its includer and the other way round.
using Variables = std::unordered_map<std::string, Value>;

// Evaluates tokens[range]: numbers, 'texts', $variables, `distance`, + - * /, unary signs,
// parentheses, abs(x) and rand(...). '+' with a text on either side joins texts. rand takes its
// lowest value (0, or the first of two arguments) so that every reading gives the same layout; it
// adds a note saying so. Throws SyntaxError.
Value Evaluate(const std::vector<Token>& tokens, TokenRange range, const Variables& variables,
               double distance, std::vector<std::string>* notes);

}  // namespace ats::route
