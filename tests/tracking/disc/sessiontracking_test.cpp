/*
 * Checks how a session keeps one tracking record for each SCO of a course, numbers the records
 * from 1, and writes and reads them as a list. Writing nests the records' own XML inside units, in
 * course order. Reading pairs stored sco elements with existing records by position and ignores
 * the stored ids. Records without a stored counterpart keep the values they were built with, which
 * the tests recognise by location "1" and the fixture's date.
 */
#include "tracking/disc/sessiontracking.h"

#include <gtest/gtest.h>

#include "lib/xml.h"
#include "support/tracking_support.h"

namespace drovane {
namespace {

using testing_support::FixedClock;
using testing_support::MakeCourse;
using testing_support::U8;

// Sessions and records take their initial date from this clock, so tests that expect 05/03/2024
// need this fixture.
class SessionTrackingTest : public ::testing::Test {
 protected:
  FixedClock clock_;
};

// A new record of SCO "S<id>" as the tracking document holds it at five tabs.
std::string NewScoAtFiveTabs(const std::string& id) {
  // The id also ends the title, so this text fits only a course whose SCO titles carry the same
  // number as their position. The date holds only under the fixture's clock.
  return "\t\t\t\t\t<sco id=\"" + id + "\" date=\"05/03/2024\">\r\n" +
         "\t\t\t\t\t\t<cmi>\r\n"
         "\t\t\t\t\t\t\t<lesson_location><![CDATA[1]]></lesson_location>\r\n"
         "\t\t\t\t\t\t\t<lesson_status><![CDATA[not attempted]]></lesson_status>\r\n"
         "\t\t\t\t\t\t\t<score><![CDATA[0]]></score>\r\n"
         "\t\t\t\t\t\t\t<session_time><![CDATA[00:00:00]]></session_time>\r\n"
         "\t\t\t\t\t\t\t<suspend_data><![CDATA[]]></suspend_data>\r\n"
         "\t\t\t\t\t\t</cmi>\r\n"
         "\t\t\t\t\t\t<manifest>\r\n"
         "\t\t\t\t\t\t\t<title><![CDATA[S" +
         id +
         "]]></title>\r\n"
         "\t\t\t\t\t\t\t<mastery_score><![CDATA[0]]></mastery_score>\r\n"
         "\t\t\t\t\t\t</manifest>\r\n"
         "\t\t\t\t\t\t<metadata>\r\n"
         "\t\t\t\t\t\t\t<title>\r\n"
         "\t\t\t\t\t\t\t</title>\r\n"
         "\t\t\t\t\t\t\t<description>\r\n"
         "\t\t\t\t\t\t\t</description>\r\n"
         "\t\t\t\t\t\t</metadata>\r\n"
         "\t\t\t\t\t</sco>\r\n";
}

// The session's own id, 2, has no effect on the record numbers. Starting at three tabs, units
// stands at four and each sco at five, which is the depth the helper writes.
TEST_F(SessionTrackingTest, ThreeScosNumberedAndWrittenInOrder) {
  const auto course = MakeCourse(3);
  TSessionTracking session(*course);
  session.Id = 2;
  ASSERT_EQ(session.ScoTrackings.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(U8(session.ScoTrackings[i]->Id), std::to_string(i + 1));
    // Compares addresses: the record refers to the course's own SCO object, so the course must
    // outlive any use of it through the session.
    EXPECT_EQ(session.ScoTrackings[i]->Sco, course->SCOs[i].get());
  }
  EXPECT_EQ(U8(session.ToXml(u"\t\t\t")),
            "\t\t\t<session id=\"2\" date=\"05/03/2024\">\r\n"
            "\t\t\t\t<units>\r\n" +
                NewScoAtFiveTabs("1") + NewScoAtFiveTabs("2") + NewScoAtFiveTabs("3") +
                "\t\t\t\t</units>\r\n"
                "\t\t\t</session>\r\n");
}

TEST_F(SessionTrackingTest, CourseWithoutScoWritesEmptyUnits) {
  TParcours course;
  TSessionTracking session(course);
  EXPECT_TRUE(session.ScoTrackings.empty());
  EXPECT_EQ(U8(session.ToXml(u"\t\t\t")),
            "\t\t\t<session id=\"0\" date=\"05/03/2024\">\r\n"
            "\t\t\t\t<units>\r\n"
            "\t\t\t\t</units>\r\n"
            "\t\t\t</session>\r\n");
}

// The number is the count before adding plus one: the first record gets 1, the second 2. The
// session takes ownership of each record.
TEST_F(SessionTrackingTest, AddScoTrackingNumbersFromTheCount) {
  TParcours course;
  TSessionTracking session(course);
  session.AddScoTracking(std::make_unique<TSCOTracking>(nullptr));
  session.AddScoTracking(std::make_unique<TSCOTracking>(nullptr));
  EXPECT_EQ(U8(session.ScoTrackings[1]->Id), "2");
}

// A stored session whose sco elements carry the given ids and locations.
std::string StoredSession(std::initializer_list<std::pair<const char*, const char*>> scos) {
  std::string xml = "<session id=\"8\" date=\"01/01/2020\"><units>";
  // Each date is "d" plus the stored id, so a test can tell which element reached which record.
  for (const auto& [id, location] : scos)
    xml += std::string("<sco id=\"") + id + "\" date=\"d" + id + "\"><cmi><lesson_location><![CDATA[" +
           location + "]]></lesson_location><session_time><![CDATA[00:01:00]]></session_time></cmi></sco>";
  return xml + "</units></session>";
}

struct ReadCase {
  const char* name;
  std::string xml;
  std::vector<std::string> locations;  // of the three records after reading
  std::string date;
};

TEST_F(SessionTrackingTest, ReadFromNodeMatchesByPosition) {
  // Position alone decides. With two stored, the third record keeps location "1"; with four, the
  // last is dropped. Stored order 3, 1, 2 puts "c" into the first record, whose Id is still 1. A
  // session element without a date empties Date and does not leave the clock's day in place.
  const ReadCase cases[] = {
      {"two stored into three", StoredSession({{"1", "a"}, {"2", "b"}}), {"a", "b", "1"}, "01/01/2020"},
      {"four stored into three",
       StoredSession({{"1", "a"}, {"2", "b"}, {"3", "c"}, {"4", "d"}}),
       {"a", "b", "c"},
       "01/01/2020"},
      {"ids in another order",
       StoredSession({{"3", "c"}, {"1", "a"}, {"2", "b"}}),
       {"c", "a", "b"},
       "01/01/2020"},
      {"no child", "<session date=\"x\"/>", {"1", "1", "1"}, "x"},
      {"no date", "<session><units/></session>", {"1", "1", "1"}, ""},
  };
  const auto course = MakeCourse(3);
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    TNativeXml document;
    document.LoadFromText(c.xml);
    // A new session for each row, since values read by one row would otherwise remain in records
    // the next row leaves unread.
    TSessionTracking session(*course);
    session.ReadFromNode(&document.Root(), false);
    EXPECT_EQ(U8(session.Date), c.date);
    ASSERT_EQ(session.ScoTrackings.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(U8(session.ScoTrackings[i]->LessonLocation), c.locations[i]);
      EXPECT_EQ(U8(session.ScoTrackings[i]->Id), std::to_string(i + 1));
    }
  }
}

TEST_F(SessionTrackingTest, ReadFromNodePassesTheResetFlagAndKeepsUnreadRecords) {
  const auto course = MakeCourse(3);
  TNativeXml document;
  document.LoadFromText(StoredSession({{"1", "a"}, {"2", "b"}}));
  // The parsed document is read twice, so only the flag differs between the passes: the stored
  // 00:01:00 is kept or becomes 00:00:00.
  for (const bool reset : {false, true}) {
    TSessionTracking session(*course);
    session.ReadFromNode(&document.Root(), reset);
    EXPECT_EQ(U8(session.ScoTrackings[0]->SessionTime), reset ? "00:00:00" : "00:01:00");
    EXPECT_EQ(U8(session.ScoTrackings[1]->Date), "d2");
    EXPECT_EQ(U8(session.ScoTrackings[2]->Date), "05/03/2024");  // a new record's
    EXPECT_EQ(U8(session.ScoTrackings[2]->LessonStatus), "not attempted");
  }
}

TEST_F(SessionTrackingTest, ReadFromNoElementChangesNothing) {
  const auto course = MakeCourse(1);
  TSessionTracking session(*course);
  // 9 differs from a new record's 0, so the check below would notice a record that was rebuilt or
  // overwritten. With a null element even the reset flag does nothing.
  session.ScoTrackings[0]->Score = u"9";
  session.ReadFromNode(nullptr, true);
  EXPECT_EQ(U8(session.Date), "05/03/2024");
  EXPECT_EQ(U8(session.ScoTrackings[0]->Score), "9");
}

}  // namespace
}  // namespace drovane
