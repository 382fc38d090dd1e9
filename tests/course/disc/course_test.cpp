/*
 * Writes small course files into a temporary folder, reads them back through TParcours, TCourse
 * and TLook, and compares the resulting fields. The manifest tests wrap their organizations with
 * Manifest and Lom, and most go through the fixture's Read, which starts from a new TParcours; one
 * course test instead reuses a TCourse to show that a second read starts over. Missing or
 * unparsable files are expected to give defaults without an exception, while a bad mastery score
 * throws EConvertError and keeps what was read before it. One test reads manifests from the
 * DROVANE_FIXTURES folder instead of text built here.
 */
#include <gtest/gtest.h>

#include "base/errors.h"
#include "course/disc/course.h"
#include "course/disc/look.h"
#include "course/disc/parcours.h"
#include "support/temp_dir.h"
#include "system/codepage/codepage.h"

namespace drovane {
namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

std::u16string W(const std::string& utf8) { return Utf8ToUtf16(utf8); }

// A manifest as SCORM 1.2 authoring tools write it, around the given organizations.
std::string Manifest(const std::string& organizations,
                     const std::string& root_attributes = " identifier=\"course-7\"") {
  // The declaration says UTF-8 whatever bytes the caller passes in; the ANSI code page test
  // depends on that, since it puts single-byte accents under this same header. The default
  // attribute also stays "org1" when the given organizations carry no identifier.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!-- made by an authoring tool -->\n"
         "<manifest" +
         root_attributes +
         " version=\"1.1\" xmlns=\"http://www.imsproject.org/xsd/imscp_rootv1p1p2\"\n"
         "  xmlns:adlcp=\"http://www.adlnet.org/xsd/adlcp_rootv1p2\"\n"
         "  xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
         "  xsi:schemaLocation=\"http://www.imsproject.org/xsd/imscp_rootv1p1p2 imscp_rootv1p1p2.xsd\">\n"
         "  <metadata><schema>ADL SCORM</schema><schemaversion>1.2</schemaversion></metadata>\n"
         "  <organizations default=\"org1\">\n" +
         organizations +
         "  </organizations>\n"
         "  <resources>\n"
         "    <resource identifier=\"r1\" type=\"webcontent\" adlcp:scormtype=\"sco\" href=\"a.html\">\n"
         "      <file href=\"a.html\"/>\n"
         "    </resource>\n"
         "  </resources>\n"
         "</manifest>\n";
}

// Titles and descriptions go into separate lists of langstring elements, so their counts may
// differ; the pairing test needs that. The strings stand in CDATA and must not contain "]]>".
std::string Lom(const std::vector<std::string>& titles, const std::vector<std::string>& descriptions) {
  std::string s = "<metadata><lom:lom><lom:general><lom:title>";
  for (const auto& t : titles) s += "<lom:langstring xml:lang=\"fr\"><![CDATA[" + t + "]]></lom:langstring>";
  s += "</lom:title><lom:description>";
  for (const auto& d : descriptions) s += "<lom:langstring><![CDATA[" + d + "]]></lom:langstring>";
  return s + "</lom:description></lom:general></lom:lom></metadata>";
}

class ManifestTest : public testing::Test {
 protected:
  // Each call overwrites the same imsmanifest.xml, so the file holds only the latest text. The
  // model comes back by value and owns its SCOs; a reference to one of them is valid only while
  // the returned TParcours lives.
  TParcours Read(const std::string& text) {
    WriteFile(dir_ / "imsmanifest.xml", text);
    TParcours p;
    p.ReadManifest(W(dir_ / "imsmanifest.xml"));
    return p;
  }
  // GoogleTest builds a new fixture object for each test, so files written by one test are not
  // seen by the next.
  TempDir dir_;
};

TEST_F(ManifestTest, OnlyDirectItemsOfTheFirstOrganization) {
  // The nested item must neither be counted nor lend its title to "a", and "c" must not appear
  // because it belongs to the second organization. That leaves two SCOs, "a" and "b".
  const TParcours p = Read(Manifest(
      "<organization identifier=\"org1\"><title>First</title>\n"
      "  <item identifier=\"a\" href=\"a.html\"><title>A</title>\n"
      "    <item identifier=\"nested\"><title>Nested</title></item>\n"
      "  </item>\n"
      "  <item identifier=\"b\"><title>B</title><adlcp:masteryscore>80</adlcp:masteryscore></item>\n"
      "</organization>\n"
      "<organization identifier=\"org2\"><title>Second</title><item identifier=\"c\"/></organization>\n"));
  EXPECT_EQ(p.Identifier, u"course-7");
  EXPECT_EQ(p.Title, u"First");
  // ASSERT and not EXPECT, because the lines below index SCOs and would read past its end if items
  // were missing.
  ASSERT_EQ(p.SCOCount(), 2);
  EXPECT_EQ(p.SCOs[0]->Identifier, u"a");
  EXPECT_EQ(p.SCOs[0]->Href, u"a.html");
  EXPECT_EQ(p.SCOs[0]->Title, u"A");
  // An item without a mastery score reads as 0, the same value as a score of 0.
  EXPECT_EQ(p.SCOs[0]->MasteryScore, 0);
  EXPECT_EQ(p.SCOs[1]->Title, u"B");
  EXPECT_EQ(p.SCOs[1]->MasteryScore, 80);
}

TEST_F(ManifestTest, LomStringsPairedByPosition) {
  const TParcours p =
      Read(Manifest("<organization><title>Course</title>\n"
                    "  <item identifier=\"a\"><title>A</title>" +
                    Lom({"B", "C"}, {}) +
                    "</item>\n"
                    "  <item identifier=\"b\"><title>T</title>" +
                    Lom({"One"}, {"d1", "d2", "d3"}) +
                    "</item>\n"
                    "  <item><title>Plain</title></item>\n"
                    "  " +
                    Lom({"Cours", "Course"}, {"Description FR"}) +
                    "\n"
                    "</organization>\n"));
  ASSERT_EQ(p.SCOCount(), 3);
  const TSCO& a = *p.SCOs[0];
  // The first LOM title replaces the item's own title "A".
  EXPECT_EQ(a.Title, u"B");
  // The list is as long as the longer of the two sides, and the shorter side is filled with empty
  // strings. Two titles and no description give two entries, both with an empty description.
  ASSERT_EQ(a.LOMList.size(), 2u);
  EXPECT_EQ(a.LOMList[1].Title, u"C");
  EXPECT_EQ(a.LOMList[1].Description, u"");
  EXPECT_EQ(a.Description, u"");

  const TSCO& b = *p.SCOs[1];
  // One title against three descriptions gives three entries: ("One", "d1"), ("", "d2"), ("",
  // "d3"). The item's own fields come from the first entry.
  ASSERT_EQ(b.LOMList.size(), 3u);
  EXPECT_EQ(b.LOMList[0].Title, u"One");
  EXPECT_EQ(b.LOMList[1].Title, u"");
  EXPECT_EQ(b.LOMList[2].Title, u"");
  EXPECT_EQ(b.LOMList[2].Description, u"d3");
  EXPECT_EQ(b.Description, u"d1");

  // No metadata after an item with metadata: nothing carried over.
  const TSCO& c = *p.SCOs[2];
  EXPECT_TRUE(c.LOMList.empty());
  EXPECT_EQ(c.Title, u"Plain");
  // An item without an identifier gets the same default, "cdrom", as a manifest whose identifier
  // is empty.
  EXPECT_EQ(c.Identifier, u"cdrom");
  EXPECT_EQ(c.Href, u"");

  // The organization's own LOM strings override its title.
  EXPECT_EQ(p.Title, u"Cours");
  EXPECT_EQ(p.Description, u"Description FR");
  EXPECT_EQ(p.LOMList.size(), 2u);
}

TEST_F(ManifestTest, NamesInCapitalsAndPrefixesThatCount) {
  // Element and attribute names match in any case, but the "adlcp:" prefix is part of the name.
  // The score " 70" also shows that a leading blank is accepted, while the trailing blank of "12 "
  // is refused in the next test.
  const TParcours p = Read(Manifest(
      "<ORGANIZATION><TITLE>Caps</TITLE>\n"
      "  <ITEM IDENTIFIER=\"x\"><Title>X</Title><ADLCP:MASTERYSCORE> 70</ADLCP:MASTERYSCORE></ITEM>\n"
      "  <item identifier=\"y\"><masteryscore>50</masteryscore></item>\n"
      "</ORGANIZATION>\n",
      " IDENTIFIER=\"\""));
  EXPECT_EQ(p.Identifier, u"cdrom");  // empty identifier
  ASSERT_EQ(p.SCOCount(), 2);
  EXPECT_EQ(p.SCOs[0]->Identifier, u"x");
  EXPECT_EQ(p.SCOs[0]->MasteryScore, 70);
  EXPECT_EQ(p.SCOs[1]->MasteryScore, 0);  // without "adlcp:" it is another element
}

TEST_F(ManifestTest, ScoreThatIsNotAWholeNumberEndsTheRead) {
  // "$1E" is a hexadecimal whole number, 1 * 16 + 14 = 30, so the first item is read. "80.5" then
  // stops the read, and neither item "c" nor the LOM title after it is reached.
  const std::string manifest = Manifest(
      "<organization><title>Course</title>\n"
      "  <item identifier=\"a\"><adlcp:masteryscore>$1E</adlcp:masteryscore></item>\n"
      "  <item identifier=\"bad\"><adlcp:masteryscore>80.5</adlcp:masteryscore></item>\n"
      "  <item identifier=\"c\"/>\n"
      "  " +
      Lom({"Never read"}, {}) +
      "\n"
      "</organization>\n");
  WriteFile(dir_ / "imsmanifest.xml", manifest);
  TParcours p;
  try {
    p.ReadManifest(W(dir_ / "imsmanifest.xml"));
    FAIL() << "no conversion error";
  } catch (const EConvertError& e) {
    // The message has to name both the item's identifier and the text that failed, so that an
    // author can find the place in the manifest.
    EXPECT_NE(std::string(e.what()).find("bad"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("80.5"), std::string::npos) << e.what();
  }
  // The failing item is not added, and the model is not rolled back: the item and the course title
  // read before the error stay.
  ASSERT_EQ(p.SCOCount(), 1);
  EXPECT_EQ(p.SCOs[0]->MasteryScore, 30);
  EXPECT_EQ(p.Title, u"Course");

  // No digits at all, a hexadecimal prefix without digits, and a trailing blank are errors too,
  // not a score of 0.
  for (const char* bad : {"", "0x", "12 "}) {
    TParcours q;
    WriteFile(dir_ / "m.xml", Manifest(std::string("<organization><item><adlcp:masteryscore>") + bad +
                                       "</adlcp:masteryscore></item></organization>"));
    EXPECT_THROW(q.ReadManifest(W(dir_ / "m.xml")), EConvertError) << bad;
  }
}

TEST_F(ManifestTest, AttributesAndTextsInTheAnsiCodePage) {
  // \xE9 is "é" as a single byte and would be a cut sequence in UTF-8, so these texts pass only if
  // the declared encoding is not followed. Entities such as &amp; are still resolved. When
  // editing, note that a hex escape swallows every hex digit after it, so a letter from a to f
  // must start a new literal.
  const TParcours p =
      Read(Manifest("<organization><title>Caf\xE9</title><item identifier=\"\xE9t\xE9\"><title>\xC9t\xE9 "
                    "&amp; hiver</title>"
                    "</item></organization>"));
  EXPECT_EQ(p.Title, u"Café");
  ASSERT_EQ(p.SCOCount(), 1);
  EXPECT_EQ(p.SCOs[0]->Identifier, u"été");
  EXPECT_EQ(p.SCOs[0]->Title, u"Été & hiver");
}

TEST_F(ManifestTest, MissingPiecesLeaveTheModelEmpty) {
  TParcours none;
  none.ReadManifest(W(dir_ / "missing.xml"));
  EXPECT_EQ(none.SCOCount(), 0);
  // With no file the identifier stays empty. The "cdrom" default appears only once a file was
  // there to read, as the MalformedXml case below shows.
  EXPECT_EQ(none.Identifier, u"");
  EXPECT_EQ(Read("<manifest identifier=\"m\"/>").SCOCount(), 0);
  EXPECT_EQ(Read("<manifest><organizations/></manifest>").SCOCount(), 0);
  EXPECT_EQ(Read("").SCOCount(), 0);
  EXPECT_EQ(Read("not xml at all <<<").SCOCount(), 0);
}

TEST(Parcours, SCOByIndexAndFolderNames) {
  TParcours p;
  p.AddSCO(std::make_unique<TSCO>());
  p.AddSCO(std::make_unique<TSCO>());
  // The result is a plain pointer to the object SCOs owns, and an index outside 0 to count - 1
  // gives null.
  EXPECT_EQ(p.SCOByIndex(0), p.SCOs[0].get());
  EXPECT_EQ(p.SCOByIndex(1), p.SCOs[1].get());
  EXPECT_EQ(p.SCOByIndex(-1), nullptr);
  EXPECT_EQ(p.SCOByIndex(2), nullptr);
  // The number is padded with zeros to four digits and never cut: 7 becomes 0007, while 12345
  // keeps all five digits.
  EXPECT_EQ(SCOFolderName(7), u"SCO_0007");
  EXPECT_EQ(SCOFolderName(12), u"SCO_0012");
  EXPECT_EQ(SCOFolderName(12345), u"SCO_12345");
}

struct FixtureManifest {
  const char* folder;
  const char* identifier;
  const char* title;
  std::vector<std::pair<std::u16string, int>> scos;  // title, mastery score
};

TEST(RealManifests, ReadAsAuthoringToolsWroteThem) {
  const FixtureManifest cases[] = {
      {"ComplexNestedOrganization_SCORM12",
       "com.example.complex_nested_organization",
       "Complex Nested Organization Test",
       {{u"Module 1", 0}, {u"Module 2", 0}, {u"Module 3", 0}}},
      {"ContentPackagingWithMetadata_SCORM12",
       "fJU8REiVoX6uu6A5DhYHbf0qTVtaaGLVsqg4WUor",
       "SCORM 1.2 With Metadata",
       {{u"SCORM 1.2 With Metadata", 0}}},
      {"PrerequisitesTest_SCORM12",
       "test_prerequisites_manifest",
       "Prerequisites Test Course",
       {{u"Module 1: Introduction", 80},
        {u"Module 2: Basic Concepts", 0},
        {u"Module 3: Advanced Topics", 0},
        {u"Module 4: Assessment", 90}}},
      {"RuntimeMinimumCalls_SCORM12",
       "com.scorm.golfsamples.runtime.minimumcalls.12",
       "Golf Explained - Minimum Run-time Calls",
       {{u"Playing the Game", 0}, {u"Etiquette", 0}, {u"Handicapping", 0}, {u"Having Fun", 0}}},
      {"MalformedXml_SCORM12", "cdrom", "", {}}};  // empty root: the identifier defaults
  for (const auto& c : cases) {
    TParcours p;
    p.ReadManifest(W(std::string(DROVANE_FIXTURES) + "/scorm12/" + c.folder + "/imsmanifest.xml"));
    EXPECT_EQ(p.Identifier, W(c.identifier)) << c.folder;
    EXPECT_EQ(p.Title, W(c.title)) << c.folder;
    // Stops the whole test on a wrong count, since the loop below uses the expected list's indexes
    // on SCOs.
    ASSERT_EQ(p.SCOCount(), static_cast<int>(c.scos.size())) << c.folder;
    for (std::size_t i = 0; i < c.scos.size(); ++i) {
      EXPECT_EQ(p.SCOs[i]->Title, c.scos[i].first) << c.folder;
      EXPECT_EQ(p.SCOs[i]->MasteryScore, c.scos[i].second) << c.folder;
    }
  }
}

class CourseFilesTest : public testing::Test {
 protected:
  // Returns the path so that a call can stand as the argument of a read: the file is fully written
  // before the read begins.
  std::u16string Write(const std::string& name, const std::string& text) {
    WriteFile(dir_ / name, text);
    return W(dir_ / name);
  }
  TempDir dir_;
};

TEST_F(CourseFilesTest, CourseDescription) {
  TCourse c;
  // build_version is given twice, as an attribute with 99 and as an empty element, to show which
  // one counts. Unlike the manifest's texts, the accents here are two-byte UTF-8 and must be
  // decoded as such.
  c.ReadCourse(Write("course.xml",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                     "<course version=\"2.1\" link=\"http://x\">\r\n"
                     "  <Design><LOOK><![CDATA[Bleu \xC3\xA9t\xC3\xA9]]></LOOK></Design>\r\n"
                     "  <metadata build_version=\"99\">\r\n"
                     "    <title><![CDATA[Intro]]></title>\r\n"
                     "    <author>Ann</author>\r\n"
                     "    <build_version></build_version>\r\n"
                     "    <duration></duration>\r\n"
                     "  </metadata>\r\n"
                     "</course>\r\n"));
  EXPECT_EQ(c.Version, u"2.1");
  EXPECT_EQ(c.Link, u"http://x");
  EXPECT_EQ(c.LookName, u"Bleu été");
  EXPECT_EQ(c.Title, u"Intro");
  EXPECT_EQ(c.Author, u"Ann");
  EXPECT_EQ(c.BuildVersion, u"");  // the element wins, also when empty
  EXPECT_EQ(c.Duration, u"");      // empty element: empty, not "0"
  EXPECT_EQ(c.Keywords, u"");

  // Reading another file starts again from the reset values.
  c.ReadCourse(Write("course2.xml", "<course><metadata build_version=\"12\"/></course>"));
  EXPECT_EQ(c.LookName, u"");
  EXPECT_EQ(c.Title, u"");
  // With no build_version element, the attribute is used.
  EXPECT_EQ(c.BuildVersion, u"12");
  // A missing duration gives the reset value "0", unlike the empty element above, which gives an
  // empty string.
  EXPECT_EQ(c.Duration, u"0");

  c.ReadCourse(Write("course3.xml", "<course><metadata build_version=\"\"/></course>"));
  // An empty attribute counts as absent and leaves "0", although an empty element wins as empty.
  EXPECT_EQ(c.BuildVersion, u"0");

  c.ReadCourse(W(dir_ / "missing.xml"));
  EXPECT_EQ(c.LookName, u"");
  EXPECT_EQ(c.BuildVersion, u"0");
  EXPECT_EQ(c.Duration, u"0");
}

TEST_F(CourseFilesTest, ALookNameThatClimbsOutOfTheSharedFolderIsNoLook) {
  // A name is dropped when any part between slashes or backslashes is exactly "..", even where the
  // path would stay inside, as in "blue\..". Dots within a longer part are ordinary characters, so
  // "a..b" and "..." are kept.
  const struct {
    std::string name;
    std::u16string kept;
  } cases[] = {
      {"..", u""},
      {"..\\..\\elsewhere", u""},
      {"a/../../b", u""},
      {"blue\\..", u""},
      {"a..b", u"a..b"},
      {"...", u"..."},
      {"blue\\dark", u"blue\\dark"},
  };
  for (const auto& c : cases) {
    TCourse course;
    course.ReadCourse(
        Write("course.xml", "<course><design><look><![CDATA[" + c.name + "]]></look></design></course>"));
    EXPECT_EQ(course.LookName, c.kept) << c.name;
  }
}

TEST_F(CourseFilesTest, Look) {
  struct Case {
    std::string text;
    std::u16string bgcolor;
    int width;
    float fps;
  };
  // An empty colour and an fps that is not a whole number fall back to the defaults, "#000000" and
  // 12, while "0x20" is read as hexadecimal 32.
  const Case cases[] = {
      {"<look version=\"1\" WIDTH=\"800\" height=\"600\" bgcolor=\"#FFFFFF\" fps=\"25\"/>", u"#FFFFFF", 800,
       25.0f},
      {"<look bgcolor=\"\" fps=\"29.97\" width=\"0x20\"/>", u"#000000", 32, 12.0f},
      {"<look/>", u"#000000", 0, 12.0f},
      {"<look><unclosed></look>", u"#000000", 0, 12.0f},  // unreadable file: the defaults
  };
  for (const auto& c : cases) {
    TLook look;
    look.ReadLook(Write("look.xml", c.text));
    EXPECT_EQ(look.BgColor, c.bgcolor) << c.text;
    EXPECT_EQ(look.Width, c.width) << c.text;
    // Exact comparison of floats works here because 25 and 12 have exact binary forms.
    EXPECT_EQ(look.Fps, c.fps) << c.text;
  }
  TLook missing;
  missing.ReadLook(W(dir_ / "no/look.xml"));
  EXPECT_EQ(missing.BgColor, u"");  // no file: not "#000000"
  EXPECT_EQ(missing.Fps, 12.0f);
}

}  // namespace
}  // namespace drovane
