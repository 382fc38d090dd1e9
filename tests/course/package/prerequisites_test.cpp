/*
 * Evaluates prerequisite expressions against a fixed table of item statuses and checks the answer,
 * or the error for text that does not parse. Met converts the expression to UTF-16 and passes
 * StatusOf as the callback through which PrerequisitesMet looks up each identifier. Malformed or
 * too deeply nested text must end in EConvertError.
 */
#include "course/package/prerequisites.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "base/errors.h"
#include "system/codepage/codepage.h"

namespace drovane {
namespace {

// p passed, c completed, f failed, i incomplete, b browsed, n not attempted;
// an item nobody has opened has no status yet.
const std::map<std::u16string, std::u16string, std::less<>> kStatuses = {
    {u"p", u"passed"},  {u"c", u"completed"},     {u"f", u"failed"},     {u"i", u"incomplete"},
    {u"b", u"browsed"}, {u"n", u"not attempted"}, {u"C2", u"Completed"},  // as a store may hold it
};

// The map's std::less<> lets find take the view without building a string. An identifier that is
// not in the table gives an empty status, which the cases below expect to compare equal to "not
// attempted".
std::u16string StatusOf(std::u16string_view identifier) {
  const auto it = kStatuses.find(identifier);
  return it == kStatuses.end() ? u"" : it->second;
}

bool Met(const std::string& expression) { return PrerequisitesMet(Utf8ToUtf16(expression), StatusOf); }

TEST(Prerequisites, Expressions) {
  // A bare identifier is met by passed or completed, in any case; blank text is met too. In "p | f
  // & i" the & goes first, so f & i is false and p alone makes it true. In "~f=failed" the ~
  // negates the whole comparison. In "4 * { p , c , ~f , b=browsed }" all four members hold, so
  // the count is just reached; a count too large for 32 bits is simply not met, not an error.
  const std::pair<const char*, bool> cases[] = {
      {"", true},
      {"   ", true},
      {"p", true},
      {"c", true},
      {"C2", true},
      {"f", false},
      {"i", false},
      {"b", false},
      {"n", false},
      {"never_opened", false},
      {"p&c", true},
      {"p & f", false},
      {"f|p", true},
      {"f | i", false},
      {"~f", true},
      {"~p", false},
      {"~~p", true},
      {"~ ( f | i )", true},
      // ~ binds closest, then &, then |.
      {"p | f & i", true},
      {"(p | f) & i", false},
      {"f & i | p", true},
      {"f & (i | p)", false},
      {"~f & p", true},
      {"~(f & p)", true},
      {"~p | c", true},
      {"~(p | c)", false},
      // Comparisons with a status, as words or first letters, any case.
      {"f=failed", true},
      {"f = f", true},
      {"f=FAILED", true},
      {"f=passed", false},
      {"f<>passed", true},
      {"f <> f", false},
      {"i=incomplete & b=b", true},
      {"n=not attempted", true},
      {"n = not   attempted & p", true},
      {"never_opened=n", true},
      {"never_opened = not attempted", true},
      {"n=notattempted", true},
      {"p=c", false},
      {"C2=completed", true},
      {"~f=failed", false},
      // At least n of a set; members are expressions, sets nest.
      {"2*{p,c,f}", true},
      {"3*{p,c,f}", false},
      {"0*{f}", true},
      {"1*{f,i,b}", false},
      {"4 * { p , c , ~f , b=browsed }", true},
      {"2*{f, 1*{i, p}, c}", true},
      {"2*{f, 1*{i, b}, c}", false},
      {"2*{f, (i | p), c & p}", true},
      {"1*{f} | p", true},
      {"2*{p,c} & ~1*{f,i}", true},
      {"99999999999*{p}", false},
      {"((((p))))", true},
  };
  for (const auto& [expression, met] : cases) EXPECT_EQ(Met(expression), met) << expression;
}

TEST(Prerequisites, MalformedExpressionsNameWhere) {
  // Positions count from 1 and point at the first character that cannot stand there. When the text
  // ends too early they point one past it: "p &" has three characters and reports 4.
  const std::pair<const char*, int> cases[] = {
      {"p &", 4},     {"& p", 1},      {"p c", 3},     {"(p", 3},      {"p)", 2},   {"2*{p,c", 7}, {"2*p", 3},
      {"{p,c}", 1},   {"2*{}", 4},     {"p=", 3},      {"p=maybe", 3}, {"p==p", 3}, {"p <", 3},    {"~", 2},
      {"p | | c", 5}, {"2*{p,,c}", 6}, {"2*{p c}", 6}, {"p=not", 3},   {"(p))", 4}, {"p & ()", 6},
  };
  for (const auto& [expression, where] : cases) {
    try {
      Met(expression);
      ADD_FAILURE() << expression << " was accepted";
    } catch (const EConvertError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find("\"" + std::string(expression) + "\""), std::string::npos) << message;
      // The colon closes the number, so that an expected 3 does not match a reported 31.
      EXPECT_NE(message.find("at character " + std::to_string(where) + ":"), std::string::npos)
          << expression << ": " << message;
    }
  }
}

TEST(Prerequisites, HostileNestingIsRefusedNotOverflowed) {
  // Each opener nests in its own way. A row of ~ before p is otherwise well formed, so only a
  // limit on depth can refuse it.
  for (const char* open : {"(", "~", "1*{"}) {
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += open;
    deep += "p";
    EXPECT_THROW(Met(deep), EConvertError) << open;
  }
  // Deep but within the bound still reads.
  EXPECT_TRUE(Met(std::string(50, '(') + "p" + std::string(50, ')')));
  // p meets the innermost set, and each met set is the one member its outer set needs, so all
  // fifty levels hold.
  std::string sets;
  for (int i = 0; i < 50; ++i) sets += "1*{";
  sets += "p";
  for (int i = 0; i < 50; ++i) sets += "}";
  EXPECT_TRUE(Met(sets));
}

}  // namespace
}  // namespace drovane
