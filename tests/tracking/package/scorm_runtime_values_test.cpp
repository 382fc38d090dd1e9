// The values of the run-time that travel furthest: total_time grown by the
// session_time of each attempt, and texts beyond the Basic Multilingual
// Plane set by the page, saved in the learner's progress, loaded by the next
// run and read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/file_io.h"
#include "support/tracking_support.h"
#include "tracking/package/scorm_progress.h"
#include "tracking/package/scorm_runtime.h"

namespace drovane {
namespace {

using testing_support::TempStores;
using testing_support::U8;

// ---- total_time ----

// One attempt on a record whose total_time is kept (empty: none yet).
struct TTimeCase {
  const char* name;
  std::u16string kept;
  std::vector<std::u16string> sessions;  // each set in turn: the last one counts
  std::u16string total;                  // total_time after the attempt
};

TEST(ScormTimespanTest, TotalTimeGrowsBySessionTime) {
  const std::vector<TTimeCase> cases = {
      {"one decimal is tenths", u"", {u"00:00:00.5"}, u"0000:00:00.50"},
      {"two decimals are hundredths", u"", {u"00:00:00.05"}, u"0000:00:00.05"},
      {"tenths add to hundredths", u"0000:00:00.05", {u"00:00:00.5"}, u"0000:00:00.55"},
      {"hundredths carry into seconds", u"0000:00:00.99", {u"00:00:00.01"}, u"0000:00:01"},
      {"seconds carry into minutes", u"0000:00:59.99", {u"00:00:00.01"}, u"0000:01:00"},
      {"minutes carry into hours", u"0000:59:59.9", {u"00:00:00.1"}, u"0001:00:00"},
      {"hours carry into the third digit", u"0099:59:59.99", {u"00:00:00.01"}, u"0100:00:00"},
      {"three digits of hours", u"", {u"123:04:05"}, u"0123:04:05"},
      {"four digits of hours", u"1234:56:07.8", {u"2345:03:52.2"}, u"3580:00:00"},
      {"the greatest span stays", u"9998:59:59.99", {u"0001:00:00"}, u"9999:59:59.99"},
      {"and beyond it is cut", u"5000:00:00", {u"5000:00:00"}, u"9999:59:59.99"},
      {"the last session_time counts", u"0000:10:00", {u"00:05:00", u"00:01:00.5"}, u"0000:11:00.50"},
      {"no session_time keeps the total", u"0002:03:04.05", {}, u"0002:03:04.05"},
      {"zero is zero", u"", {u"00:00:00"}, u"0000:00:00"},
  };
  for (const TTimeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TScoRecord record;
    record.Sessions = 1;
    if (!c.kept.empty()) record.Values[u"cmi.core.total_time"] = c.kept;
    TScormRuntime api({}, record);
    ASSERT_EQ(api.LMSInitialize(u""), u"true");
    if (!c.kept.empty()) {
      EXPECT_EQ(U8(api.LMSGetValue(u"cmi.core.total_time")), U8(c.kept));
    }
    for (const std::u16string& session : c.sessions)
      EXPECT_EQ(api.LMSSetValue(u"cmi.core.session_time", session), u"true") << U8(session);
    ASSERT_EQ(api.LMSFinish(u""), u"true");
    EXPECT_EQ(U8(api.Record().Values.at(u"cmi.core.total_time")), U8(c.total));
    // The next attempt reads the total as it was kept.
    TScormRuntime next({}, api.Record());
    next.LMSInitialize(u"");
    EXPECT_EQ(U8(next.LMSGetValue(u"cmi.core.total_time")), U8(c.total));
  }
}

TEST(ScormTimespanTest, MalformedSessionTimesAreRefusedAndAddNothing) {
  for (const std::u16string bad :
       {u"0:00:00", u"00000:00:00", u"00:60:00", u"00:00:60", u"00:00:00.", u"00:00:00.123", u"00:00:00,5",
        u"00:00", u"00:0:00", u" 00:00:00", u"00:00:00 ", u"-1:00:00", u"\uFF10\uFF10:00:00"}) {
    SCOPED_TRACE(U8(bad));
    TScoRecord record;
    record.Values[u"cmi.core.total_time"] = u"0001:00:00";
    TScormRuntime api({}, record);
    api.LMSInitialize(u"");
    EXPECT_EQ(api.LMSSetValue(u"cmi.core.session_time", bad), u"false");
    EXPECT_EQ(api.LMSGetLastError(), u"405");
    api.LMSFinish(u"");
    EXPECT_EQ(U8(api.Record().Values.at(u"cmi.core.total_time")), "0001:00:00");
  }
}

// ---- Characters above U+FFFF ----

// U+20000 and U+2A6D6 (the ends of CJK Extension B), U+E0041 (a tag
// character), U+F0000 and U+10FFFD (private use planes): each a surrogate
// pair in UTF-16 and four bytes in UTF-8.
const std::u16string kAstral = u"\U00020000\U0002A6D6\U000E0041\U000F0000\U0010FFFD";

class ScormAstralTextTest : public ::testing::TestWithParam<const char16_t*> {
 protected:
  TPackageStoreSettings Settings() const {
    TPackageStoreSettings settings;
    settings.Mode = GetParam();
    settings.TrackPath = Utf8ToUtf16(stores_.temp / "track");
    settings.PackageId = u"pkg\U00020001";
    return settings;
  }
  TempStores stores_;
};

TEST_P(ScormAstralTextTest, SurvivesTheRuntimeTheStoreAndTheNextRun) {
  const std::u16string learner = u"\U0002F800 learner";
  const std::u16string item = u"item\U00020002";
  // Every kind of text the record keeps: strings, identifiers, feedback.
  const std::u16string location = std::u16string(u"p") + kAstral;
  const std::u16string suspend = u"a=" + kAstral + u";\u00e9\U0001F600";
  const std::u16string identifier = u"obj" + kAstral;
  const std::u16string response = kAstral + u"," + kAstral;
  // 255 characters, each a pair: a CMIString255 counts characters.
  std::u16string longest;
  for (int i = 0; i < 255; ++i) longest += u"\U00020BB7";
  {
    TScormProgressStore store(Settings());
    std::string failure;
    ASSERT_TRUE(store.AddLearner(learner, failure)) << failure;
    TPackageProgress progress = store.Load(learner);
    TScormRuntime api({}, progress.Items[item]);
    api.OnCommit = [&](const TScoRecord& record, std::string& why) {
      progress.Items[item] = record;
      progress.LastItem = item;
      return store.Save(learner, progress, why);
    };
    ASSERT_EQ(api.LMSInitialize(u""), u"true");
    const std::vector<std::pair<std::u16string, std::u16string>> sets = {
        {u"cmi.core.lesson_location", location},
        {u"cmi.suspend_data", suspend},
        {u"cmi.comments", longest},
        {u"cmi.student_preference.language", longest},
        {u"cmi.objectives.0.id", identifier},
        {u"cmi.interactions.0.id", identifier},
        {u"cmi.interactions.0.student_response", response},
        {u"cmi.core.exit", u"suspend"},
    };
    for (const auto& [element, value] : sets)
      EXPECT_EQ(api.LMSSetValue(element, value), u"true")
          << U8(element) << ": " << U8(api.LMSGetDiagnostic(u""));
    // The limits count characters: at the limit taken, one more refused.
    for (const auto& [element, limit] : {std::pair<std::u16string, int>{u"cmi.core.lesson_location", 255},
                                         {u"cmi.objectives.1.id", 255},
                                         {u"cmi.suspend_data", 4096}}) {
      std::u16string text;
      for (int i = 0; i < limit; ++i) text += u"\U0010FFFD";
      EXPECT_EQ(api.LMSSetValue(element, text + u"\U0010FFFD"), u"false") << U8(element);
      EXPECT_EQ(api.LMSGetLastError(), u"405");
      EXPECT_EQ(api.LMSSetValue(element, text), u"true") << U8(element);
    }
    // Then the values this run leaves.
    for (const auto& [element, value] : sets) EXPECT_EQ(api.LMSSetValue(element, value), u"true");
    ASSERT_EQ(api.LMSFinish(u""), u"true") << U8(api.LMSGetDiagnostic(u""));
  }
  if (GetParam() == std::u16string(u"file")) {
    // In the file the characters are plain UTF-8, not escaped units.
    const std::string text =
        ReadFileBytes(Utf8ToUtf16(stores_.temp / "track") + u"/pkg\U00020001/" + learner + u"/progress.xml");
    EXPECT_NE(text.find(U8(suspend)), std::string::npos) << text;
    EXPECT_EQ(text.find("-utf16"), std::string::npos) << text;
  }
  // The next run: a store of its own loads it, and the SCO reads it back.
  TScormProgressStore store(Settings());
  EXPECT_EQ(store.Learners(), std::vector<std::u16string>{learner});
  const TPackageProgress progress = store.Load(learner);
  EXPECT_EQ(U8(progress.LastItem), U8(item));
  ASSERT_TRUE(progress.Items.contains(item));
  const TScoRecord& record = progress.Items.at(item);
  EXPECT_EQ(U8(record.Values.at(u"cmi.interactions.0.id")), U8(identifier));
  EXPECT_EQ(U8(record.Values.at(u"cmi.interactions.0.student_response")), U8(response));
  TScormRuntime api({}, record);
  ASSERT_EQ(api.LMSInitialize(u""), u"true");
  EXPECT_EQ(api.LMSGetValue(u"cmi.core.entry"), u"resume");
  EXPECT_EQ(U8(api.LMSGetValue(u"cmi.core.lesson_location")), U8(location));
  EXPECT_EQ(U8(api.LMSGetValue(u"cmi.suspend_data")), U8(suspend));
  EXPECT_TRUE(api.LMSGetValue(u"cmi.comments") == longest);
  EXPECT_TRUE(api.LMSGetValue(u"cmi.student_preference.language") == longest);
  EXPECT_EQ(U8(api.LMSGetValue(u"cmi.objectives.0.id")), U8(identifier));
}

std::string StoreName(const ::testing::TestParamInfo<const char16_t*>& store) { return U8(store.param); }

INSTANTIATE_TEST_SUITE_P(Stores, ScormAstralTextTest, ::testing::Values(u"file", u"reg"), StoreName);

}  // namespace
}  // namespace drovane
