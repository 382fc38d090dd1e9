// The argument shapes of the movies' commands: how an argument is cut into
// the fields of a shape, and the shapes the two command tables are made of.
#include "app/disc/command_args.h"

#include <gtest/gtest.h>

#include <set>

#include "app/disc/dvp.h"
#include "system/codepage/codepage.h"

namespace drovane {
namespace {

std::string Show(const std::optional<TWideStringArray>& fields) {
  if (!fields) return "(does not run)";
  std::string out = "[";
  for (const std::u16string& field : *fields) out += "<" + Utf16ToUtf8(field) + ">";
  return out + "]";
}

TEST(CommandArgs, ArgumentsAreCutIntoTheFieldsOfTheirShape) {
  using enum TFieldKind;
  constexpr TFieldNeed kRequired = TFieldNeed::Required;
  const TCommandShape number_and_place =
      SplitArgument({{"number", WholeNumber, kRequired}, {"location", Text}}, TExtraFields::Refused);
  const TCommandShape name_and_value = SplitArgument({{"name", Text, kRequired}, {"value", Text, kRequired}});
  const TCommandShape path_and_rest =
      SplitArgument({{"path", PlaceholderPath, kRequired}, {"content", Text, kRequired, true}});
  const TCommandShape all_optional =
      SplitArgument({{"a", Text}, {"b", Text}, {"rest", Text, TFieldNeed::Optional, true}});
  const TCommandShape whole = WholeArgument("text", Text);
  struct Case {
    const TCommandShape* shape;
    std::u16string args;
    std::optional<TWideStringArray> fields;
  } cases[] = {
      {&number_and_place, u"", std::nullopt},
      {&number_and_place, u"3", TWideStringArray{u"3", u""}},
      {&number_and_place, u"3;12", TWideStringArray{u"3", u"12"}},
      {&number_and_place, u";", TWideStringArray{u"", u""}},
      {&number_and_place, u"3;12;x", std::nullopt},
      {&number_and_place, u"3;12;", std::nullopt},
      {&name_and_value, u"a", std::nullopt},
      {&name_and_value, u"a;", TWideStringArray{u"a", u""}},
      {&name_and_value, u"a;b;c;d", TWideStringArray{u"a", u"b"}},
      {&path_and_rest, u"", std::nullopt},
      {&path_and_rest, u"p", std::nullopt},
      {&path_and_rest, u"p;", TWideStringArray{u"p", u""}},
      {&path_and_rest, u"p;x;y;", TWideStringArray{u"p", u"x;y;"}},
      {&all_optional, u"", TWideStringArray{u"", u"", u""}},
      {&all_optional, u"txt", TWideStringArray{u"txt", u"", u""}},
      {&all_optional, u"txt;n;a;b", TWideStringArray{u"txt", u"n", u"a;b"}},
      {&whole, u"", TWideStringArray{u""}},
      {&whole, u"a;b", TWideStringArray{u"a;b"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Show(ReadCommandFields(*c.shape, c.args)), Show(c.fields)) << Utf16ToUtf8(c.args);
  EXPECT_EQ(Show(ReadCommandFields(NoArgument(), u"a;b")), "[]");
}

// Each row of both tables has a shape the reader and the command reference
// can take: a field that takes the rest comes last, the optional fields
// follow the required ones, and a command refuses extra fields only when
// none takes the rest.
TEST(CommandArgs, EveryRowOfTheTablesHasAWellFormedShape) {
  for (const TCommandTable* table : {&MenuCommandTable(), &PlayerCommandTable()}) {
    std::set<std::u16string_view> names;
    for (const TCommandEntry& entry : *table) {
      if (entry.Name.empty()) continue;
      const std::string name = Utf16ToUtf8(entry.Name);
      EXPECT_TRUE(names.insert(entry.Name).second) << name << " twice";
      EXPECT_FALSE(entry.Does.empty()) << name;
      const std::vector<TCommandField>& fields = entry.Args.Fields;
      switch (entry.Args.Form) {
        case TArgumentForm::Ignored:
          EXPECT_TRUE(fields.empty()) << name;
          break;
        case TArgumentForm::Whole:
          EXPECT_EQ(fields.size(), 1u) << name;
          break;
        case TArgumentForm::Fields:
          ASSERT_FALSE(fields.empty()) << name;
          for (std::size_t i = 0; i < fields.size(); ++i) {
            EXPECT_FALSE(fields[i].Name.empty()) << name;
            EXPECT_TRUE(!fields[i].TakesRest || i + 1 == fields.size()) << name;
            EXPECT_TRUE(i == 0 || fields[i].Need == TFieldNeed::Optional ||
                        fields[i - 1].Need == TFieldNeed::Required)
                << name;
          }
          EXPECT_TRUE(entry.Args.Extra == TExtraFields::Dropped || !fields.back().TakesRest) << name;
          break;
      }
      // A command that only logs reads nothing.
      if (!entry.Run) {
        EXPECT_EQ(entry.Args.Form, TArgumentForm::Ignored) << name;
      }
    }
  }
}

}  // namespace
}  // namespace drovane
