// Map file surface: header lines, statement split, statement shapes and expressions.
#include "route/map/map_syntax.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

namespace ats::route {
namespace {

// kind is the lower-cased words between the first word and the version, and encoding is the text
// after ':'. Both are empty when absent.
struct HeaderCase {
    const char* name;
    const char* line;
    bool ok;
    const char* kind;
    const char* version;
    const char* encoding;
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class HeaderTest : public testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderTest, Reads) {
    const HeaderCase& c = GetParam();
    const std::optional<FileHeader> h = ParseFileHeader(c.line);
    // When the expected and actual presence differ, ASSERT stops the test before h is
    // dereferenced.
    ASSERT_EQ(h.has_value(), c.ok);
    if (!c.ok) return;
    EXPECT_EQ(h->kind, c.kind);
    EXPECT_EQ(h->version, c.version);
    EXPECT_EQ(h->encoding, c.encoding);
}

// The first word may be anything, the kind is lower-cased, a trailing '\r', a UTF-8 byte-order
// mark, tabs and padding are dropped, and the version may be missing. A bare kind word or a
// version with a letter gives no header.
INSTANTIATE_TEST_SUITE_P(
    Lines, HeaderTest,
    testing::Values(
        HeaderCase{"Plain", "Qwz Map 2.02", true, "map", "2.02", ""},
        HeaderCase{"AnyWordAnyCase", "zzTop mAP 1.00\r", true, "map", "1.00", ""},
        HeaderCase{"Encoding", "Qwz Map 2.02:shift_jis", true, "map", "2.02", "shift_jis"},
        HeaderCase{"Bom", "\xEF\xBB\xBFQwz Map 2.01", true, "map", "2.01", ""},
        HeaderCase{"TwoWordKind", "Qwz Station List 2.00:utf-8", true, "station list", "2.00",
                   "utf-8"},
        HeaderCase{"NoVersion", "Qwz Signal Aspects List", true, "signal aspects list", "", ""},
        HeaderCase{"TabsAndPadding", "  Qwz\tMap   2.00  ", true, "map", "2.00", ""},
        HeaderCase{"OneWord", "Map", false, "", "", ""},
        HeaderCase{"BadVersion", "Qwz Map 2.0x", false, "", "", ""},
        HeaderCase{"Statement", "Beacon.Put(1, 0, 0);", false, "", "", ""}),
    [](const testing::TestParamInfo<HeaderCase>& i) { return std::string(i.param.name); });

// Joins token texts with single spaces. Strings appear without quotes, variables without '$' and
// names lower-cased, as the expectations show.
std::string Joined(const Statement& s) {
    std::string out;
    for (const Token& t : s.tokens) out += (out.empty() ? "" : " ") + t.text;
    return out;
}

TEST(SplitStatements, StatementsAcrossLinesCommentsAndEmptyStatements) {
    const char* text =
        "100; Beacon.Put(1,\n"
        "   0, // the section\n"
        "   4+256);;  # two on one line\n"
        ";\n"
        "include 'sub\\a#b.txt'; $X = 'x//y';\n"
        "\tTRACK['Right'].CANT.BEGIN(0.105)\n"
        ";";
    const std::vector<Statement> s = SplitStatements(text, 2);
    ASSERT_EQ(s.size(), 5u);
    EXPECT_EQ(s[0].line, 2);
    EXPECT_EQ(Joined(s[0]), "100");
    EXPECT_EQ(s[1].line, 2);
    EXPECT_EQ(Joined(s[1]), "beacon . put ( 1 , 0 , 4 + 256 )");
    // The statement keeps the line where it starts, 2, while its last token records the line it is
    // on, 4.
    EXPECT_EQ(s[1].tokens.back().line, 4);
    EXPECT_EQ(Joined(s[2]), "include sub\\a#b.txt");
    EXPECT_EQ(s[2].tokens[1].kind, TokenKind::String);
    EXPECT_EQ(Joined(s[3]), "x = x//y");
    EXPECT_EQ(s[3].tokens[0].kind, TokenKind::Variable);
    EXPECT_EQ(s[4].line, 7);
    // Begins on the text's sixth line, counted as 7, and ends at the ';' on the next line.
    EXPECT_EQ(Joined(s[4]), "track [ Right ] . cant . begin ( 0.105 )");
    for (const Statement& st : s) EXPECT_EQ(st.error, "") << st.line;
}

TEST(SplitStatements, FaultsCostOneStatement) {
    // A quote left open ends at its line; its statement runs on to the next ';'.
    const std::vector<Statement> s =
        SplitStatements("Beacon.Put(1, 0, 0) @;\nStation['a.Put(1);\n50;\n60;\nBeacon.Put(2)", 1);
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0].error, "unexpected character '@'");
    EXPECT_EQ(s[1].error, "a text in quotes is not closed on its line");
    EXPECT_EQ(s[1].line, 2);
    EXPECT_EQ(s[2].error, "");
    EXPECT_EQ(Joined(s[2]), "60");
    EXPECT_EQ(s[3].error, "the statement has no ';' at its end");
    EXPECT_EQ(s[3].line, 5);
}

TEST(ClassifyStatement, Shapes) {
    const auto shape = [](const char* text) {
        return ClassifyStatement(SplitStatements(text, 1).at(0));
    };
    const StatementShape call = shape("Track['Right'].Cant.Begin(0.105, , 3);");
    // names joins the lower-cased names with dots. keys holds one entry per name, empty where no
    // [..] follows, and an empty argument stays as an empty entry.
    const auto& c = std::get<CallStatement>(call);
    EXPECT_EQ(c.names, "track.cant.begin");
    ASSERT_EQ(c.keys.size(), 3u);
    EXPECT_FALSE(c.keys[0].empty());
    EXPECT_TRUE(c.keys[1].empty());
    ASSERT_EQ(c.args.size(), 3u);
    EXPECT_TRUE(c.args[1].empty());

    EXPECT_TRUE(std::get<CallStatement>(shape("SpeedLimit.End();")).args.empty());
    // A trailing comma adds a fourth, empty argument, while commas inside a nested call do not
    // split the outer arguments.
    EXPECT_EQ(std::get<CallStatement>(shape("f.g(0, 25, 45, );")).args.size(), 4u);
    EXPECT_EQ(std::get<CallStatement>(shape("a.b(f(1, 2), 3);")).args.size(), 2u);
    // The variable is stored lower-cased and without '$'.
    EXPECT_EQ(std::get<AssignStatement>(shape("$Dis = 100;")).variable, "dis");
    EXPECT_TRUE(std::holds_alternative<IncludeStatement>(shape("INCLUDE 'a.txt';")));
    // A statement that is only an expression, starting with a variable or with distance, sets the
    // distance.
    EXPECT_TRUE(std::holds_alternative<DistanceStatement>(shape("$Dis - 25;")));
    EXPECT_TRUE(std::holds_alternative<DistanceStatement>(shape("distance + 5;")));

    for (const char* bad : {"Beacon.Put(1) 2;", "Beacon.;", "Beacon.Put;", "Beacon.Put(1;",
                            "Station[].Put(1);", "$a =;", "include;"}) {
        EXPECT_THROW(shape(bad), SyntaxError) << bad;
    }
}

struct ExpressionCase {
    const char* name;
    const char* text;
    // number is the expected result when expected_text is null; otherwise the result must be that
    // text.
    double number;  // when `expected_text` is null
    const char* expected_text;
};

void PrintTo(const ExpressionCase& c, std::ostream* os) { *os << c.text; }

class ExpressionTest : public testing::TestWithParam<ExpressionCase> {};

// A ';' is appended so the text forms one statement. Its whole token range is evaluated with these
// variables, whose names are stored lower-cased, and with the current distance at 1000. notes
// gathers remarks such as the one about rand.
Value EvaluateText(const std::string& text, std::vector<std::string>* notes = nullptr) {
    const Statement s = SplitStatements(text + ";", 1).at(0);
    EXPECT_EQ(s.error, "");
    const Variables vars{{"dis", 100.0}, {"name", std::string("st")}, {"奥", 7.0}};
    return Evaluate(s.tokens, {0, s.tokens.size()}, vars, 1000.0, notes);
}

TEST_P(ExpressionTest, Evaluates) {
    const ExpressionCase& c = GetParam();
    const Value v = EvaluateText(c.text);
    if (c.expected_text != nullptr) {
        EXPECT_EQ(std::get<std::string>(v), c.expected_text);
    } else {
        EXPECT_DOUBLE_EQ(std::get<double>(v), c.number);
    }
}

// LeftToRight gives (10 - 4) - 3 = 3. In TextJoin "st" + 'a' gives text, so the following 2 is
// joined as text, giving "sta2". Distance reads the 1000 passed in. A non-ASCII variable name is
// matched like any other.
INSTANTIATE_TEST_SUITE_P(
    Values, ExpressionTest,
    testing::Values(ExpressionCase{"Number", "123", 123, nullptr},
                    ExpressionCase{"TrailingPoint", "8400.", 8400, nullptr},
                    ExpressionCase{"LeadingPoint", ".5", 0.5, nullptr},
                    ExpressionCase{"Precedence", "2000+1000/3+25", 2000 + 1000.0 / 3 + 25, nullptr},
                    ExpressionCase{"Variable", "$Dis-25", 75, nullptr},
                    ExpressionCase{"VariableAnyCase", "$DIS*2", 200, nullptr},
                    ExpressionCase{"VariableOwnScript", "$奥 + 1", 8, nullptr},
                    ExpressionCase{"Parentheses", "-(3 + 4) * 2", -14, nullptr},
                    ExpressionCase{"LeftToRight", "10 - 4 - 3", 3, nullptr},
                    ExpressionCase{"Distance", "Distance + 5", 1005, nullptr},
                    ExpressionCase{"Abs", "abs(3 - 10)", 7, nullptr},
                    ExpressionCase{"Exponent", "1.5e3", 1500, nullptr},
                    ExpressionCase{"TextJoin", "$name + 'a' + 2", 0, "sta2"},
                    ExpressionCase{"Text", "'x.csv'", 0, "x.csv"}),
    [](const testing::TestParamInfo<ExpressionCase>& i) { return std::string(i.param.name); });

TEST(Expression, RandTakesItsLowestValueAndSaysSo) {
    std::vector<std::string> notes;
    // rand(3, 7) takes 3, plus 1 gives 4. rand() with no arguments gives 0. Each call adds one
    // note.
    EXPECT_DOUBLE_EQ(std::get<double>(EvaluateText("rand(3, 7) + 1", &notes)), 4);
    EXPECT_DOUBLE_EQ(std::get<double>(EvaluateText("rand()", &notes)), 0);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0], "rand(...) takes its lowest value, 3");
}

TEST(Expression, Refusals) {
    const std::pair<const char*, const char*> cases[] = {
        {"1/0", "division by zero"},
        {"$nothing + 1", "$nothing has no value"},
        {"'a' * 2", "'a' is not a number"},
        {"1 2", "unexpected '2' in a value"},
        {"(1 + 2", "')' is missing"},
        {"speed", "unknown name 'speed'"},
        {"max(1, 2)", "unknown function 'max' with 2 argument(s)"},
        {"1e308 * 10", "a value out of range"},
        {"3 +", "a value is missing at the end"},
    };
    // Each refusal is a SyntaxError whose what() is exactly the expected message.
    for (const auto& [text, message] : cases) {
        try {
            EvaluateText(text);
            ADD_FAILURE() << text << " was accepted";
        } catch (const SyntaxError& e) {
            EXPECT_EQ(std::string(e.what()), message) << text;
        }
    }
    // Deep nesting is refused, not a stack overflow.
    const std::string deep = std::string(2000, '(') + "1" + std::string(2000, ')');
    EXPECT_THROW(EvaluateText(deep), SyntaxError);
    std::string calls;
    for (int i = 0; i < 1000; ++i) calls += "abs(";
    calls += "1" + std::string(1000, ')');
    EXPECT_THROW(EvaluateText(calls), SyntaxError);
}

}  // namespace
}  // namespace ats::route
