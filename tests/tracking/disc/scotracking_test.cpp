/*
 * Pins the XML form of one SCO's tracking record, as ToXml writes it and as ReadFromNode takes it
 * back. Written text is compared whole, so a changed tab, line end or element order fails. For
 * reading, TNativeXml parses a text and its root element goes to a fresh record, whose fields are
 * then compared as UTF-8. One test chains both directions with awkward values.
 */
#include "tracking/disc/scotracking.h"

#include <gtest/gtest.h>

#include "lib/xml.h"
#include "support/tracking_support.h"

namespace drovane {
namespace {

using testing_support::FixedClock;
using testing_support::MakeSco;
using testing_support::U16;
using testing_support::U8;

// Needed by tests that expect 05/03/2024 without setting Date: that day comes from the clock held
// here during the test body.
class SCOTrackingTest : public ::testing::Test {
 protected:
  FixedClock clock_;
};

// The manifest title is percent-escaped ("Intro 1" becomes Intro%201), but metadata texts stay
// plain. The title and description pairs are regrouped: both titles first, then both descriptions,
// whose langstrings stand one tab less deep than those of the titles.
TEST_F(SCOTrackingTest, NewRecordWritesDefaultsManifestCopyAndMetadata) {
  const auto sco = MakeSco(u"Intro 1", 80, {{u"Titre un", u"Desc un"}, {u"Titre deux", u"Desc deux"}});
  TSCOTracking record(sco.get());
  record.Id = u"2";
  EXPECT_EQ(U8(record.ToXml(u"\t")),
            "\t<sco id=\"2\" date=\"05/03/2024\">\r\n"
            "\t\t<cmi>\r\n"
            "\t\t\t<lesson_location><![CDATA[1]]></lesson_location>\r\n"
            "\t\t\t<lesson_status><![CDATA[not attempted]]></lesson_status>\r\n"
            "\t\t\t<score><![CDATA[0]]></score>\r\n"
            "\t\t\t<session_time><![CDATA[00:00:00]]></session_time>\r\n"
            "\t\t\t<suspend_data><![CDATA[]]></suspend_data>\r\n"
            "\t\t</cmi>\r\n"
            "\t\t<manifest>\r\n"
            "\t\t\t<title><![CDATA[Intro%201]]></title>\r\n"
            "\t\t\t<mastery_score><![CDATA[80]]></mastery_score>\r\n"
            "\t\t</manifest>\r\n"
            "\t\t<metadata>\r\n"
            "\t\t\t<title>\r\n"
            "\t\t\t\t<langstring><![CDATA[Titre un]]></langstring>\r\n"
            "\t\t\t\t<langstring><![CDATA[Titre deux]]></langstring>\r\n"
            "\t\t\t</title>\r\n"
            "\t\t\t<description>\r\n"
            "\t\t\t<langstring><![CDATA[Desc un]]></langstring>\r\n"
            "\t\t\t<langstring><![CDATA[Desc deux]]></langstring>\r\n"
            "\t\t\t</description>\r\n"
            "\t\t</metadata>\r\n"
            "\t</sco>\r\n");
}

// A "]]>" in a value would end its CDATA section early, so it is cut after "]]" and a new section
// opens with ">": "x]]>y" becomes "x]]", a close, a reopen, then ">y". Entities mean nothing
// inside CDATA, so "p&amp;" is written unchanged, while the date, an attribute, is escaped. Its
// apostrophe can stay because the attribute is in double quotes.
TEST_F(SCOTrackingTest, SafeguardsForCDataClosingAndAttributeCharacters) {
  const auto sco = MakeSco(u"caf\u00e9");
  TSCOTracking record(sco.get());
  record.Id = u"1";
  record.Date = u"a\"&<>'b";
  record.LessonLocation = u"x]]>y]]>";
  record.SuspendData = u"p&amp;<q>";
  EXPECT_EQ(U8(record.ToXml(u"")),
            "<sco id=\"1\" date=\"a&quot;&amp;&lt;&gt;'b\">\r\n"
            "\t<cmi>\r\n"
            "\t\t<lesson_location><![CDATA[x]]]]><![CDATA[>y]]]]><![CDATA[>]]></lesson_location>\r\n"
            "\t\t<lesson_status><![CDATA[not attempted]]></lesson_status>\r\n"
            "\t\t<score><![CDATA[0]]></score>\r\n"
            "\t\t<session_time><![CDATA[00:00:00]]></session_time>\r\n"
            "\t\t<suspend_data><![CDATA[p&amp;<q>]]></suspend_data>\r\n"
            "\t</cmi>\r\n"
            "\t<manifest>\r\n"
            "\t\t<title><![CDATA[caf%E9]]></title>\r\n"
            "\t\t<mastery_score><![CDATA[0]]></mastery_score>\r\n"
            "\t</manifest>\r\n"
            "\t<metadata>\r\n"
            "\t\t<title>\r\n"
            "\t\t</title>\r\n"
            "\t\t<description>\r\n"
            "\t\t</description>\r\n"
            "\t</metadata>\r\n"
            "</sco>\r\n");
}

// XML forbids "--" inside a comment, so a space goes between neighbouring hyphens: three in a row
// become "- - -". A single hyphen at the end is left alone, so the caller must keep it apart from
// the closing "-->".
TEST(CommentSafeTest, SeparatesHyphensInARow) {
  EXPECT_EQ(U8(CommentSafe(u"a--b")), "a- -b");
  EXPECT_EQ(U8(CommentSafe(u"--->")), "- - ->");
  EXPECT_EQ(U8(CommentSafe(u"a-b-")), "a-b-");
}

// Reads the first element of a document into a fresh record.
TSCOTracking ReadRecord(const std::string& xml, bool reset) {
  TNativeXml document;
  document.LoadFromText(xml);
  TSCOTracking record(nullptr);
  record.ReadFromNode(document.Root(), reset);
  return record;
}

// Rows are filled by position, so the order of the six expected strings matters.
struct ReadCase {
  const char* name;
  std::string xml;
  bool reset;
  std::string date, location, status, score, time, suspend;
};

TEST_F(SCOTrackingTest, ReadFromNodeTable) {
  const std::string full =
      "<sco id=\"9\" date=\"01/02/2023\">\r\n\t<cmi>\r\n"
      "\t\t<lesson_location><![CDATA[p4]]></lesson_location>\r\n"
      "\t\t<lesson_status><![CDATA[completed]]></lesson_status>\r\n"
      "\t\t<score><![CDATA[75]]></score>\r\n"
      "\t\t<session_time><![CDATA[00:12:30]]></session_time>\r\n"
      "\t\t<suspend_data><![CDATA[a=1;b=2]]></suspend_data>\r\n"
      "\t</cmi>\r\n\t<manifest>\r\n\t\t<title><![CDATA[T]]></title>\r\n\t</manifest>\r\n</sco>\r\n";
  // Reset changes only the session time, here 00:12:30 to 00:00:00, and sets it even where the
  // element is missing. Other missing values end up empty and do not keep a new record's defaults.
  // Element and attribute names match in any case, and values are found directly under sco as well
  // as inside cmi.
  const ReadCase cases[] = {
      {"stored values", full, false, "01/02/2023", "p4", "completed", "75", "00:12:30", "a=1;b=2"},
      {"reset flag", full, true, "01/02/2023", "p4", "completed", "75", "00:00:00", "a=1;b=2"},
      {"names in other case",
       "<SCO DATE=\"d\"><CMI><Lesson_Location><![CDATA[L]]></Lesson_Location>"
       "<LESSON_STATUS><![CDATA[passed]]></LESSON_STATUS><Score><![CDATA[3]]></Score>"
       "<Session_Time><![CDATA[t]]></Session_Time><SUSPEND_data><![CDATA[s]]></SUSPEND_data></CMI></SCO>",
       false, "d", "L", "passed", "3", "t", "s"},
      {"missing values and date", "<sco><cmi><score><![CDATA[]]></score><suspend_data/></cmi></sco>", false,
       "", "", "", "", "", ""},
      {"missing session time with reset", "<sco/>", true, "", "", "", "", "00:00:00", ""},
      {"plain element text", "<sco><score>42</score><lesson_status> done </lesson_status></sco>", false, "",
       "", " done ", "42", "", ""},
      {"entities inside CDATA stay as stored",
       "<sco><suspend_data><![CDATA[x&amp;y&lt;]]></suspend_data></sco>", false, "", "", "", "", "",
       "x&amp;y&lt;"},
      {"adjacent sections joined", "<sco><suspend_data><![CDATA[a]]]]><![CDATA[>b]]></suspend_data></sco>",
       false, "", "", "", "", "", "a]]>b"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TSCOTracking r = ReadRecord(c.xml, c.reset);
    EXPECT_EQ(U8(r.Date), c.date);
    EXPECT_EQ(U8(r.LessonLocation), c.location);
    EXPECT_EQ(U8(r.LessonStatus), c.status);
    EXPECT_EQ(U8(r.Score), c.score);
    EXPECT_EQ(U8(r.SessionTime), c.time);
    EXPECT_EQ(U8(r.SuspendData), c.suspend);
  }
}

// Date takes the same values as the other fields, so attribute escaping is tried along with CDATA.
// The line-break value matters because XML parsers normally turn a lone carriage return into a
// line feed.
TEST_F(SCOTrackingTest, EveryValueReadsBackAsWritten) {
  const std::u16string values[] = {u"]]>",
                                   u"a]]>b]]>c",
                                   u"]]]]>>",
                                   u"x&amp;y &#233; &lt;",
                                   u"line1\rline2\nline3\r\n",
                                   u"<tag attr=\"v\"/>",
                                   u"caf\u00e9 \u20ac",
                                   u""};
  for (const std::u16string& value : values) {
    SCOPED_TRACE(U8(value));
    TSCOTracking record(nullptr);
    record.LessonLocation = value;
    record.LessonStatus = value;
    record.Score = value;
    record.SessionTime = value;
    record.SuspendData = value;
    record.Date = value;
    // Reset must be false here, or SessionTime would come back as 00:00:00 and not as the value
    // written.
    const TSCOTracking back = ReadRecord(NarrowAnsi(record.ToXml(u"\t")), false);
    EXPECT_EQ(U8(back.LessonLocation), U8(value));
    EXPECT_EQ(U8(back.LessonStatus), U8(value));
    EXPECT_EQ(U8(back.Score), U8(value));
    EXPECT_EQ(U8(back.SessionTime), U8(value));
    EXPECT_EQ(U8(back.SuspendData), U8(value));
    EXPECT_EQ(U8(back.Date), U8(value));
  }
}

// The stored 7 must not replace the 3 already set: a record's number is given by its owner, not by
// the document.
TEST_F(SCOTrackingTest, IdIsNotRead) {
  TNativeXml document;
  document.LoadFromText("<sco id=\"7\" date=\"x\"/>");
  TSCOTracking record(nullptr);
  record.Id = u"3";
  record.ReadFromNode(document.Root(), false);
  EXPECT_EQ(U8(record.Id), "3");
}

}  // namespace
}  // namespace drovane
