// The run-time object in memory: sessions, values, settings.
#include "tracking/disc/lms.h"

#include <gtest/gtest.h>

#include "support/tracking_support.h"

namespace drovane {
namespace {

using testing_support::MakeCourse;
using testing_support::U8;

// Exercises the sessions held in memory, on a course of three SCOs and a date fixed at 5 March
// 2024; nothing is committed to a store, and stored sessions enter as text through ParseTracking.
// Initialize appends a session that continues the one before, SetValue and GetValue work on the
// record chosen by CurrentSession and ScoNumber, both counted from 1, and Finish closes the
// session without removing it. lms_ refers to the course, which must stay declared above it.
class LMSAPITest : public ::testing::Test {
 protected:
  std::unique_ptr<LocaleOverride> clock_ =
      std::make_unique<LocaleOverride>(TCalendarDate{2024, 3, 5}, std::string("%d/%m/%Y"));
  std::unique_ptr<TParcours> course_ = MakeCourse(3);
  TLMSAPI lms_{*course_};

  void SetDay(int day) {
    // Assigning alone would not do: the new override would be built first and the old one
    // destroyed after it, which would undo the new date.
    clock_.reset();  // the old override restores the real clock when it goes
    clock_ = std::make_unique<LocaleOverride>(TCalendarDate{2024, 3, day}, std::string("%d/%m/%Y"));
  }

  // Sets the five values of SCO sco in the open session.
  void SetAll(int sco, const std::string& tag) {
    // Stays set after the call, so a test can read the values back without choosing the SCO again.
    lms_.ScoNumber = sco;
    // Each value starts with its own name, for example score:a, so values that land in the wrong
    // field are noticed.
    for (const char16_t* name :
         {u"lesson_location", u"lesson_status", u"score", u"session_time", u"suspend_data"})
      lms_.SetValue(name, std::u16string(name) + u":" + testing_support::U16(tag));
  }
};

// The values a record of a new session takes over from the session before.
void ExpectContinued(const TSCOTracking& record, const std::string& location, const std::string& status,
                     const std::string& score, const std::string& suspend, const std::string& date) {
  EXPECT_EQ(U8(record.LessonLocation), location);
  EXPECT_EQ(U8(record.LessonStatus), status);
  EXPECT_EQ(U8(record.Score), score);
  EXPECT_EQ(U8(record.SuspendData), suspend);
  // Not a parameter: the time starts at zero in each new session, whatever the previous one held.
  EXPECT_EQ(U8(record.SessionTime), "00:00:00");
  EXPECT_EQ(U8(record.Date), date);
}

TEST_F(LMSAPITest, Defaults) {
  // -1 means that no session was opened yet; after Finish the number is 0 instead.
  EXPECT_EQ(lms_.CurrentSession, -1);
  EXPECT_EQ(lms_.ScoNumber, -1);
  EXPECT_EQ(U8(lms_.TrackMode), "reg");
  EXPECT_EQ(lms_.TrackHistory, 0);
  EXPECT_FALSE(lms_.TrackInteractions);
  EXPECT_EQ(U8(lms_.TrackingFileName), "tracking.xml");
  EXPECT_EQ(U8(lms_.UsersFileName), "users.xml");
  EXPECT_TRUE(lms_.Sessions.empty());
  EXPECT_TRUE(lms_.Users.Items.empty());
  // The object works on the course it was given, not on a copy.
  EXPECT_EQ(&lms_.Parcours, course_.get());
}

TEST_F(LMSAPITest, FirstInitializeOpensSessionOneWithNewRecords) {
  lms_.Initialize();
  ASSERT_EQ(lms_.Sessions.size(), 1u);
  EXPECT_EQ(lms_.CurrentSession, 1);
  EXPECT_EQ(lms_.Sessions[0]->Id, 1);
  for (int sco = 1; sco <= 3; ++sco) {
    lms_.ScoNumber = sco;
    // The location of a new record is 1, not empty.
    EXPECT_EQ(U8(lms_.GetValue(u"cmi.core.lesson_location")), "1");
    EXPECT_EQ(U8(lms_.GetValue(u"cmi.core.lesson_status")), "not attempted");
    EXPECT_EQ(U8(lms_.GetValue(u"cmi.core.score.raw")), "0");
    EXPECT_EQ(U8(lms_.GetValue(u"cmi.core.session_time")), "00:00:00");
    EXPECT_EQ(U8(lms_.GetValue(u"cmi.suspend_data")), "");
  }
}

TEST_F(LMSAPITest, SetByShortNamesReadByScormNames) {
  lms_.Initialize();
  // Values are set under short names and read under the dotted ones. The semicolon, the accent and
  // ]]> must pass through memory untouched.
  SetAll(2, "v;\u00e9]]>");
  EXPECT_EQ(U8(lms_.GetValue(u"cmi.core.lesson_location")), "lesson_location:v;\u00e9]]>");
  EXPECT_EQ(U8(lms_.GetValue(u"cmi.core.lesson_status")), "lesson_status:v;\u00e9]]>");
  EXPECT_EQ(U8(lms_.GetValue(u"cmi.core.score.raw")), "score:v;\u00e9]]>");
  EXPECT_EQ(U8(lms_.GetValue(u"cmi.core.session_time")), "session_time:v;\u00e9]]>");
  EXPECT_EQ(U8(lms_.GetValue(u"cmi.suspend_data")), "suspend_data:v;\u00e9]]>");
  const TSCOTracking& record = *lms_.Sessions[0]->ScoTrackings[1];
  EXPECT_EQ(U8(record.Score), "score:v;\u00e9]]>");
  EXPECT_EQ(U8(lms_.Sessions[0]->ScoTrackings[0]->Score), "0");  // other SCOs untouched
}

TEST_F(LMSAPITest, NamesOfTheWrongFormChangeAndGiveNothing) {
  lms_.Initialize();
  lms_.ScoNumber = 1;
  // The setter wants the exact short name: a dotted name, other letter case or a trailing space is
  // ignored without an error.
  for (const char16_t* name : {u"cmi.core.lesson_status", u"Lesson_Status", u"lesson_status ", u"", u"x"})
    lms_.SetValue(name, u"completed");
  EXPECT_EQ(U8(lms_.GetValue(u"cmi.core.lesson_status")), "not attempted");
  // The getter in turn knows the dotted names alone, and cmi.core.score without .raw gives an
  // empty text.
  for (const char16_t* name : {u"lesson_status", u"CMI.core.lesson_status", u"cmi.core.score", u""})
    EXPECT_EQ(U8(lms_.GetValue(name)), "") << U8(name);
}

TEST_F(LMSAPITest, InitializeContinuesThePreviousSession) {
  lms_.Initialize();
  SetAll(1, "a");
  SetAll(3, "c");
  // A date the clock cannot give here, to tell a date carried over from one set anew.
  lms_.Sessions[0]->ScoTrackings[2]->Date = u"01/01/2020";
  SetDay(9);
  lms_.Initialize();
  ASSERT_EQ(lms_.Sessions.size(), 2u);
  EXPECT_EQ(lms_.CurrentSession, 2);
  const TSessionTracking& second = *lms_.Sessions[1];
  EXPECT_EQ(second.Id, 2);
  // The session has the day it was opened, while its records keep the date of the records they
  // continue.
  EXPECT_EQ(U8(second.Date), "09/03/2024");
  const TSCOTracking& third = *second.ScoTrackings[2];
  ExpectContinued(third, "lesson_location:c", "lesson_status:c", "score:c", "suspend_data:c", "01/01/2020");
  EXPECT_EQ(U8(third.Id), "3");
  // SCO 2 was not set in the first session, so the starting value is what gets carried over.
  EXPECT_EQ(U8(second.ScoTrackings[1]->LessonLocation), "1");
  // The earlier session is left as it was.
  EXPECT_EQ(U8(lms_.Sessions[0]->ScoTrackings[2]->SessionTime), "session_time:c");
}

TEST_F(LMSAPITest, SessionFourContinuesLoadedSessionThree) {
  // The first session holds x as a decoy: the new session has to continue the last one, not the
  // first.
  lms_.ParseTracking(
      u"<trackings><tracking><sessions>"
      u"<session id=\"1\" date=\"01/01/2024\"><units><sco date=\"01/01/2024\"><lesson_location><![CDATA[x]]>"
      u"</lesson_location></sco></units></session>"
      u"<session id=\"2\" date=\"02/01/2024\"><units/></session>"
      u"<session id=\"3\" date=\"03/01/2024\"><units>"
      u"<sco date=\"15/12/2023\"><lesson_location><![CDATA[p7]]></lesson_location>"
      u"<lesson_status><![CDATA[incomplete]]></lesson_status><score><![CDATA[40]]></score>"
      u"<session_time><![CDATA[01:02:03]]></session_time><suspend_data><![CDATA[s&amp;]]></suspend_data>"
      u"</sco></units></session></sessions></tracking></trackings>");
  ASSERT_EQ(lms_.Sessions.size(), 3u);
  lms_.Initialize();
  ASSERT_EQ(lms_.Sessions.size(), 4u);
  EXPECT_EQ(lms_.CurrentSession, 4);
  const TSessionTracking& fourth = *lms_.Sessions[3];
  EXPECT_EQ(fourth.Id, 4);
  EXPECT_EQ(U8(fourth.Date), "05/03/2024");
  const TSCOTracking& first = *fourth.ScoTrackings[0];
  // In CDATA an entity is plain text, so s&amp; is kept with all its characters. The stored time
  // 01:02:03 is not taken over.
  ExpectContinued(first, "p7", "incomplete", "40", "s&amp;", "15/12/2023");
}

// Opening does not depend on closing: three calls give three sessions, although the second was
// left open.
TEST_F(LMSAPITest, InitializeWhileOpenOpensOneMore) {
  lms_.Initialize();
  lms_.Finish();
  lms_.Initialize();
  lms_.Initialize();
  EXPECT_EQ(lms_.Sessions.size(), 3u);
  EXPECT_EQ(lms_.CurrentSession, 3);
}

TEST_F(LMSAPITest, FinishClosesWithoutRemoving) {
  lms_.Initialize();
  lms_.ScoNumber = 1;
  lms_.SetValue(u"score", u"5");
  lms_.Finish();
  EXPECT_EQ(lms_.CurrentSession, 0);
  EXPECT_EQ(lms_.Sessions.size(), 1u);
  // With CurrentSession at 0 this is ignored, and reading gives an empty text. The next session
  // therefore continues with 5 and not 9.
  lms_.SetValue(u"score", u"9");
  EXPECT_EQ(U8(lms_.GetValue(u"cmi.core.score.raw")), "");
  EXPECT_EQ(U8(lms_.Sessions[0]->ScoTrackings[0]->Score), "5");
  lms_.Initialize();
  EXPECT_EQ(U8(lms_.GetValue(u"cmi.core.score.raw")), "5");
}

TEST_F(LMSAPITest, NoSessionYetIgnoresValues) {
  lms_.ScoNumber = 1;
  lms_.SetValue(u"score", u"5");
  EXPECT_EQ(U8(lms_.GetValue(u"cmi.core.score.raw")), "");
  // The failed access leaves -1 as it is.
  EXPECT_EQ(lms_.CurrentSession, -1);
}

TEST_F(LMSAPITest, ScoNumberOutOfRange) {
  lms_.Initialize();
  // The course has SCOs 1 to 3, so 0 and 4 are the nearest numbers outside.
  for (const int sco : {0, -1, 4, 1000}) {
    lms_.ScoNumber = sco;
    lms_.SetValue(u"lesson_status", u"passed");
    EXPECT_EQ(U8(lms_.GetValue(u"cmi.core.lesson_status")), "") << sco;
  }
  for (const auto& record : lms_.Sessions[0]->ScoTrackings)
    EXPECT_EQ(U8(record->LessonStatus), "not attempted");
}

TEST_F(LMSAPITest, CourseWithoutSco) {
  TParcours empty;
  TLMSAPI lms(empty);
  lms.Initialize();
  // The second call continues a session that has no records to take over.
  lms.Initialize();
  EXPECT_TRUE(lms.Sessions[1]->ScoTrackings.empty());
  lms.ScoNumber = 1;
  lms.SetValue(u"score", u"1");
  EXPECT_EQ(U8(lms.GetValue(u"cmi.core.score.raw")), "");
}

TEST_F(LMSAPITest, CurrentSessionBroughtIntoRangeAfterFewerSessionsLoaded) {
  for (int i = 0; i < 5; ++i) lms_.Initialize();
  ASSERT_EQ(lms_.CurrentSession, 5);
  lms_.Sessions.clear();  // as LoadTracking leaves them
  lms_.ParseTracking(
      u"<trackings><tracking><sessions><session date=\"a\"/><session date=\"b\"/></sessions></tracking>"
      u"</trackings>");
  ASSERT_EQ(lms_.Sessions.size(), 2u);
  EXPECT_EQ(lms_.CurrentSession, 5);  // loading leaves it
  lms_.ScoNumber = 2;
  lms_.SetValue(u"score", u"77");
  // Five is beyond the two loaded sessions, so the first access moves it to the last one, and the
  // value goes there.
  EXPECT_EQ(lms_.CurrentSession, 2);
  EXPECT_EQ(U8(lms_.Sessions[1]->ScoTrackings[1]->Score), "77");

  lms_.CurrentSession = 9;
  // Reading brings the number into range as well, from 9 to 2.
  EXPECT_EQ(U8(lms_.GetValue(u"cmi.core.score.raw")), "77");
  EXPECT_EQ(lms_.CurrentSession, 2);

  lms_.Sessions.clear();
  lms_.CurrentSession = 4;
  lms_.SetValue(u"score", u"1");
  // With no sessions the highest number possible is 0, the same as after Finish.
  EXPECT_EQ(lms_.CurrentSession, 0);
}

TEST_F(LMSAPITest, TrackInteractionsSetting) {
  const std::pair<const char16_t*, bool> cases[] = {{u"1", true},     {u"true", true}, {u"True", false},
                                                    {u"TRUE", false}, {u"1 ", false},  {u" 1", false},
                                                    {u"yes", false},  {u"0", false},   {u"", false}};
  for (const auto& [text, expected] : cases) {
    // Starts from the opposite, so a call that changes nothing cannot pass.
    lms_.TrackInteractions = !expected;
    lms_.SetTrackInteractions(text);
    EXPECT_EQ(lms_.TrackInteractions, expected) << U8(text);
  }
}

TEST_F(LMSAPITest, TrackHistorySetting) {
  lms_.SetTrackHistory(u"3");
  EXPECT_EQ(lms_.TrackHistory, 3);
  // Text that is not wholly a number, or is too large for an int, leaves the setting at 3.
  for (const char16_t* bad : {u"", u"x", u"2.5", u"3 ", u"99999999999"}) {
    lms_.SetTrackHistory(bad);
    EXPECT_EQ(lms_.TrackHistory, 3) << U8(bad);
  }
  lms_.SetTrackHistory(u"-1");
  EXPECT_EQ(lms_.TrackHistory, -1);
  // Hexadecimal is accepted: 0x10 is 16.
  lms_.SetTrackHistory(u"0x10");
  EXPECT_EQ(lms_.TrackHistory, 16);
}

TEST_F(LMSAPITest, UserDataKeepsNothing) {
  lms_.SetUserData(u"name", u"value");
  EXPECT_EQ(U8(lms_.GetUserData(u"name")), "");
}

}  // namespace
}  // namespace drovane
