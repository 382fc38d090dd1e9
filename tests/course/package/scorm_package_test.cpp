/*
 * Checks how a course folder is recognised and how its SCORM 1.2 manifest becomes a TScormPackage:
 * a flat list of items in document order, linked by index to their parents and resources. Two
 * sample packages on disk cover ordinary content; further manifests are built from strings,
 * written to a temporary folder and read back. A fault in one item is expected as text in that
 * item and in the package's Problems, while a manifest that cannot be used raises an exception.
 */
#include "course/package/scorm_package.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/errors.h"
#include "support/temp_dir.h"
#include "system/codepage/codepage.h"

namespace drovane {
namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

const std::string kPackages = std::string(DROVANE_FIXTURES) + "/scorm12-packages/";

std::u16string W(const std::string& utf8) { return Utf8ToUtf16(utf8); }

// A manifest with the usual namespaces around organizations and resources.
std::string Manifest(const std::string& organizations, const std::string& resources,
                     const std::string& root_attributes = "", const std::string& resources_attributes = "") {
  // Both attribute strings are pasted straight after a closing quote or a tag name, so a value
  // such as xml:base="content/" has to bring its own leading space; the same holds for the extra
  // attributes of Sco. The adlcp prefix is bound here because Sco uses it without declaring it.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<manifest identifier=\"pkg\" version=\"1\" "
         "xmlns=\"http://www.imsproject.org/xsd/imscp_rootv1p1p2\"\n"
         "  xmlns:adlcp=\"http://www.adlnet.org/xsd/adlcp_rootv1p2\"" +
         root_attributes + ">\n" + organizations + "\n<resources" + resources_attributes + ">\n" + resources +
         "\n</resources>\n</manifest>\n";
}

// One organization "org" holding the items.
std::string Organization(const std::string& items) {
  return "<organizations default=\"org\"><organization identifier=\"org\"><title>Course</title>\n" + items +
         "\n</organization></organizations>";
}

std::string Sco(const std::string& identifier, const std::string& href, const std::string& more = "") {
  return "<resource identifier=\"" + identifier + "\" type=\"webcontent\" adlcp:scormtype=\"sco\" href=\"" +
         href + "\"" + more + "/>";
}

class ScormPackageTest : public testing::Test {
 protected:
  std::string Folder() const { return dir_.path() + "/"; }
  // Writes the manifest and the (empty) files the package holds, and reads it.
  TScormPackage Read(const std::string& manifest, const std::vector<std::string>& files = {"a.html"}) {
    // A second Read in the same test replaces the manifest but leaves the pages of the first one
    // in place. A test about a missing launch file therefore needs a fresh folder, as LaunchRules
    // makes for each case.
    WriteFile(dir_ / "imsmanifest.xml", manifest);
    for (const std::string& file : files) WriteFile(dir_ / file, "<html></html>");
    return ReadScormPackage(Folder());
  }
  TempDir dir_;
};

// The menu movie decides first: with it the folder is a FlashDisc whether or not a manifest lies
// beside it. The manifest written here has no organization, which ReadScormPackage would refuse,
// so the kind must not depend on the manifest being usable.
TEST(ScormPackage, DetectCourseKind) {
  struct TCase {
    bool manifest, menu_movie;
    TCourseKind kind;
  };
  const TCase cases[] = {{true, true, TCourseKind::FlashDisc},
                         {false, true, TCourseKind::FlashDisc},  // the menu movie alone plays as today
                         {true, false, TCourseKind::StandardPackage},
                         {false, false, TCourseKind::None}};
  for (const TCase& c : cases) {
    TempDir dir;
    if (c.manifest) WriteFile(dir / "imsmanifest.xml", "<manifest/>");
    if (c.menu_movie) WriteFile(dir / "cdrom/cdrom.swf", "FWS");
    EXPECT_EQ(DetectCourseKind(dir.path() + "/"), c.kind) << c.manifest << c.menu_movie;
  }
  // Folders copied from Windows mix letter case.
  TempDir dir;
  WriteFile(dir / "IMSMANIFEST.XML", "<manifest/>");
  EXPECT_EQ(DetectCourseKind(dir.path() + "/"), TCourseKind::StandardPackage);
  WriteFile(dir / "CDROM/Cdrom.swf", "FWS");
  EXPECT_EQ(DetectCourseKind(dir.path() + "/"), TCourseKind::FlashDisc);
}

TEST(ScormPackage, MinimumCallsFixture) {
  const TScormPackage p = ReadScormPackage(kPackages + "RuntimeMinimumCalls_SCORM12/");
  EXPECT_EQ(p.Identifier, u"com.scorm.golfsamples.runtime.minimumcalls.12");
  EXPECT_EQ(p.Organization, u"golf_sample_default_org");
  EXPECT_EQ(p.Title, u"Golf Explained - Minimum Run-time Calls");
  // The streamed part runs only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(p.Problems.empty()) << p.Problems.front();
  ASSERT_EQ(p.Items.size(), 4u + 6 + 4 + 5 + 3);
  ASSERT_EQ(p.Resources.size(), 19u);

  // Topics at the top, one SCO per page below each, in document order.
  std::vector<std::u16string> topics;
  // Parent is an index into Items, with -1 for an item at the top level. A topic has nothing to
  // launch, and that alone must not leave a Problem.
  for (const TScormItem& item : p.Items) {
    if (item.Depth == 0) {
      topics.push_back(item.Title);
      EXPECT_EQ(item.Parent, -1);
      EXPECT_FALSE(item.Launchable()) << Utf16ToUtf8(item.Identifier);
      EXPECT_TRUE(item.Problem.empty());
    } else {
      EXPECT_EQ(item.Depth, 1);
      ASSERT_GE(item.Parent, 0);
      EXPECT_EQ(p.Items[static_cast<std::size_t>(item.Parent)].Depth, 0);
      EXPECT_TRUE(item.Launchable()) << Utf16ToUtf8(item.Identifier);
      EXPECT_TRUE(item.Sco);
    }
    EXPECT_TRUE(item.IsVisible);
  }
  EXPECT_EQ(topics,
            (std::vector<std::u16string>{u"Playing the Game", u"Etiquette", u"Handicapping", u"Having Fun"}));

  const struct {
    const char16_t* item;
    const char16_t* launch;
  } launches[] = {
      {u"playing_playing_item", u"Playing/Playing.html"},
      {u"playing_quiz_item", u"shared/assessmenttemplate.html?questions=Playing"},
      {u"etiquette_quiz_item", u"shared/assessmenttemplate.html?questions=Etiquette"},
      {u"handicapping_example_item", u"Handicapping/CalculatingScore.html"},  // as the manifest says
      {u"havingfun_quiz_item", u"shared/assessmenttemplate.html?questions=HavingFun"},
  };
  for (const auto& l : launches) {
    const int index = p.ItemIndex(l.item);
    ASSERT_GE(index, 0) << Utf16ToUtf8(l.item);
    EXPECT_EQ(p.Items[static_cast<std::size_t>(index)].LaunchHref, l.launch);
  }
  const TScormItem& quiz = p.Items[static_cast<std::size_t>(p.ItemIndex(u"playing_quiz_item"))];
  EXPECT_EQ(quiz.Parameters, u"?questions=Playing");
  EXPECT_EQ(p.Items[static_cast<std::size_t>(quiz.Parent)].Identifier, u"playing_item");
  EXPECT_EQ(p.Resources[static_cast<std::size_t>(quiz.Resource)].Identifier, u"playing_quiz_resource");

  // A resource with no href is no fault in itself: Problems was empty above although this one has
  // none. LaunchRules shows that it becomes a problem once an item tries to launch it.
  const TScormResource& common = p.Resources.back();
  EXPECT_EQ(common.Identifier, u"common_files");
  EXPECT_EQ(common.ScormType, u"asset");
  EXPECT_EQ(common.Href, u"");
  EXPECT_EQ(p.ItemIndex(u"no_such_item"), -1);
}

TEST(ScormPackage, SingleScoFixture) {
  const TScormPackage p = ReadScormPackage(kPackages + "ContentPackagingSingleSCO_SCORM12/");
  EXPECT_EQ(p.Title, u"Golf Explained - CP Single SCO");
  ASSERT_EQ(p.Items.size(), 1u);
  EXPECT_EQ(p.Items[0].Title, u"Golf Explained");
  EXPECT_EQ(p.Items[0].LaunchHref, u"shared/launchpage.html");
  EXPECT_TRUE(p.Items[0].Sco);
  EXPECT_EQ(p.Resources[0].Type, u"webcontent");
  EXPECT_TRUE(p.Problems.empty());
}

TEST(ScormPackage, JoinLaunchParameters) {
  // A leading ? or & on the parameters is dropped, and the joint is ? when the href has no query
  // yet and & when it has one. A fragment stays last: for a.html?y=2#part1 and x=1 the parameter
  // goes in before #part1, giving a.html?y=2&x=1#part1. Parameters that hold just ? add nothing,
  // and a fragment in the parameters is used if the href has none.
  const struct {
    const char16_t *href, *parameters, *joined;
  } cases[] = {
      {u"a.html", u"", u"a.html"},
      {u"a.html", u"?", u"a.html"},
      {u"a.html", u"x=1", u"a.html?x=1"},
      {u"a.html", u"?x=1", u"a.html?x=1"},
      {u"a.html", u"&x=1", u"a.html?x=1"},
      {u"a.html?y=2", u"x=1", u"a.html?y=2&x=1"},
      {u"a.html?y=2", u"?x=1&z=3", u"a.html?y=2&x=1&z=3"},
      {u"a.html?y=2", u"&x=1", u"a.html?y=2&x=1"},
      {u"a.html", u"#part2", u"a.html#part2"},
      {u"a.html?y=2", u"#part2", u"a.html?y=2#part2"},
      {u"a.html#part1", u"#part2", u"a.html#part1"},  // the href's own fragment wins
      {u"a.html#part1", u"x=1", u"a.html?x=1#part1"},
      {u"a.html?y=2#part1", u"x=1", u"a.html?y=2&x=1#part1"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(JoinLaunchParameters(c.href, c.parameters), c.joined)
        << Utf16ToUtf8(c.href) << " + " << Utf16ToUtf8(c.parameters);
}

// How an item's launch is found, or why it is not: one manifest per case,
// the item "i" under test.
TEST_F(ScormPackageTest, LaunchRules) {
  struct TCase {
    const char* what;
    std::string item_attributes;  // besides identifier="i"
    std::string resources;
    // Files created beside the manifest, named as they lie on disk. The percent-escape row creates
    // "my page.html" and still expects my%20page.html as the launch, so the check for the file
    // decodes the name while the launch keeps it.
    std::vector<std::string> files;
    std::u16string launch;  // empty: not launchable
    std::string problem;    // a part of the item's problem; empty: none
    // Follows the resource rather than the launch: it stays true when the SCO's file is missing or
    // its path is refused, and is false when there is no resource to ask.
    bool sco = true;
    // The bases nest from manifest to resources to resource. With content/, en and unit1/ the href
    // a.html becomes content/en/unit1/a.html, so "en" counts as a folder even without a closing
    // slash.
    std::string root_attributes = "", resources_attributes = "";
  };
  // Paths are judged with escapes decoded and backslashes read as slashes. For
  // x%2F..%2F..%2Fa.html that means x/../../a.html: one level down, then two up, which ends above
  // the package. In contrast .\dir\x\..\a.html stays inside and comes out as dir/a.html. An https
  // base makes even a relative href remote, although a.html exists in the folder. In the
  // parameters row the XML entity arrives as a plain & before it is joined to a.html?x=1.
  const TCase cases[] = {
      {"plain", "identifierref=\"r\"", Sco("r", "a.html"), {"a.html"}, u"a.html", ""},
      {"xml:base of manifest, resources and resource",
       "identifierref=\"r\"",
       Sco("r", "a.html", " xml:base=\"unit1/\""),
       {"content/en/unit1/a.html"},
       u"content/en/unit1/a.html",
       "",
       true,
       " xml:base=\"content/\"",
       " xml:base=\"en\""},
      {"backslashes and dot levels",
       "identifierref=\"r\"",
       Sco("r", ".\\dir\\x\\..\\a.html"),
       {"dir/a.html"},
       u"dir/a.html",
       ""},
      {"percent-escapes stay as written",
       "identifierref=\"r\"",
       Sco("r", "my%20page.html"),
       {"my page.html"},
       u"my%20page.html",
       ""},
      {"scormtype in capitals",
       "identifierref=\"r\"",
       "<resource identifier=\"r\" type=\"webcontent\" adlcp:scormtype=\"SCO\" href=\"a.html\"/>",
       {"a.html"},
       u"a.html",
       ""},
      {"an asset",
       "identifierref=\"r\"",
       "<resource identifier=\"r\" type=\"webcontent\" adlcp:scormtype=\"asset\" href=\"a.html\"/>",
       {"a.html"},
       u"a.html",
       "",
       false},
      {"no scormtype is an asset",
       "identifierref=\"r\"",
       "<resource identifier=\"r\" type=\"webcontent\" href=\"a.html\"/>",
       {"a.html"},
       u"a.html",
       "",
       false},
      {"parameters",
       "identifierref=\"r\" parameters=\"&amp;lang=fr\"",
       Sco("r", "a.html?x=1"),
       {"a.html"},
       u"a.html?x=1&lang=fr",
       ""},
      {"no identifierref: a folder of the outline", "", Sco("r", "a.html"), {"a.html"}, u"", "", false},
      {"unknown identifierref",
       "identifierref=\"gone\"",
       Sco("r", "a.html"),
       {"a.html"},
       u"",
       "The item \"i\" refers to the resource \"gone\", which the manifest does not hold",
       false},
      {"resource without href",
       "identifierref=\"r\"",
       "<resource identifier=\"r\" type=\"webcontent\" adlcp:scormtype=\"sco\"/>",
       {},
       u"",
       "The item \"i\" launches the resource \"r\", which has no href"},
      {"launch file missing",
       "identifierref=\"r\"",
       Sco("r", "gone.html"),
       {"a.html"},
       u"",
       "The item \"i\" launches \"gone.html\", which is not in the package"},
      {"http",
       "identifierref=\"r\"",
       Sco("r", "http://example.com/a.html"),
       {},
       u"",
       "cannot be played offline"},
      {"https through xml:base",
       "identifierref=\"r\"",
       Sco("r", "a.html", " xml:base=\"https://cdn.example/\""),
       {"a.html"},
       u"",
       "cannot be played offline"},
      {"root path",
       "identifierref=\"r\"",
       Sco("r", "/etc/passwd"),
       {},
       u"",
       "the absolute path \"/etc/passwd\""},
      {"drive path", "identifierref=\"r\"", Sco("r", "C:\\course\\a.html"), {}, u"", "the absolute path"},
      {"backslash root", "identifierref=\"r\"", Sco("r", "\\\\server\\a.html"), {}, u"", "the absolute path"},
      {"climbing out",
       "identifierref=\"r\"",
       Sco("r", "x/../../a.html"),
       {},
       u"",
       "climbs out of the package"},
      {"climbing out with escaped dots",
       "identifierref=\"r\"",
       Sco("r", "%2e%2E/a.html"),
       {},
       u"",
       "climbs out of the package"},
      {"climbing out with escaped slashes",
       "identifierref=\"r\"",
       Sco("r", "x%2F..%2F..%2Fa.html"),
       {},
       u"",
       "climbs out of the package"},
      {"climbing out with backslashes",
       "identifierref=\"r\"",
       Sco("r", "..\\a.html"),
       {},
       u"",
       "climbs out of the package"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A folder per case keeps files written for one row from satisfying the launch of another, so
    // a row proves just the files it lists.
    TempDir dir;
    WriteFile(dir / "imsmanifest.xml", Manifest(Organization("<item identifier=\"i\" " + c.item_attributes +
                                                             "><title>I</title></item>"),
                                                c.resources, c.root_attributes, c.resources_attributes));
    for (const std::string& file : c.files) WriteFile(dir / file, "x");
    const TScormPackage p = ReadScormPackage(dir.path() + "/");
    ASSERT_EQ(p.Items.size(), 1u);
    const TScormItem& item = p.Items[0];
    EXPECT_EQ(Utf16ToUtf8(item.LaunchHref), Utf16ToUtf8(c.launch));
    EXPECT_EQ(item.Sco, c.sco);
    // With no expected problem the check is for an empty text, as a search for an empty string
    // would succeed on whatever the item holds.
    if (c.problem.empty()) {
      EXPECT_EQ(item.Problem, "");
      EXPECT_TRUE(p.Problems.empty());
    } else {
      EXPECT_NE(item.Problem.find(c.problem), std::string::npos) << item.Problem;
      ASSERT_EQ(p.Problems.size(), 1u);
      EXPECT_EQ(p.Problems[0], item.Problem);
    }
  }
}

// An unknown identifierref spoils its own item and no more: reading goes on without an exception,
// and the item after it still gets its launch.
TEST_F(ScormPackageTest, OtherItemsPlayBesideABadOne) {
  const TScormPackage p =
      Read(Manifest(Organization("<item identifier=\"bad\" identifierref=\"gone\"><title>Bad</title></item>"
                                 "<item identifier=\"good\" identifierref=\"r\"><title>Good</title></item>"),
                    Sco("r", "a.html")));
  ASSERT_EQ(p.Items.size(), 2u);
  EXPECT_FALSE(p.Items[0].Launchable());
  EXPECT_NE(p.Items[0].Problem.find("\"bad\""), std::string::npos);
  EXPECT_TRUE(p.Items[1].Launchable());
  EXPECT_EQ(p.Problems.size(), 1u);
}

// Names have to be found whichever prefix is bound and in mixed case: ims:ITEM, ims:Organizations
// and s:scormType work like the plain spellings. The isvisible value False is likewise read
// without regard to case.
TEST_F(ScormPackageTest, AnyPrefixAndLetterCase) {
  // The content packaging namespace bound to "ims:", the SCORM one to "s:".
  const TScormPackage p = Read(
      "<ims:manifest identifier=\"pkg\" xmlns:ims=\"http://www.imsproject.org/xsd/imscp_rootv1p1p2\"\n"
      "  xmlns:s=\"http://www.adlnet.org/xsd/adlcp_rootv1p2\">\n"
      "<ims:Organizations><ims:organization identifier=\"o\"><ims:title>T</ims:title>\n"
      "<ims:ITEM identifier=\"i\" identifierref=\"r\" isvisible=\"False\"><ims:title><![CDATA[Caf\xC3\xA9]]>"
      "</ims:title>\n"
      "  <s:masteryscore> 80 </s:masteryscore><s:datafromlms>level=2</s:datafromlms>\n"
      "  <s:maxtimeallowed>00:30:00</s:maxtimeallowed><s:timelimitaction>exit,message</s:timelimitaction>\n"
      "  <s:prerequisites type=\"aicc_script\">a &amp; b</s:prerequisites>\n"
      "</ims:ITEM></ims:organization></ims:Organizations>\n"
      "<ims:resources><ims:resource identifier=\"r\" type=\"webcontent\" s:scormType=\"sco\" "
      "href=\"a.html\"/>"
      "</ims:resources></ims:manifest>");
  EXPECT_EQ(p.Title, u"T");
  ASSERT_EQ(p.Items.size(), 1u);
  const TScormItem& item = p.Items[0];
  EXPECT_EQ(item.Title, u"Caf\u00e9");
  EXPECT_FALSE(item.IsVisible);
  EXPECT_TRUE(item.Sco);
  EXPECT_EQ(item.LaunchHref, u"a.html");
  // The manifest has spaces around the 80, so the value is expected trimmed; it stays text and is
  // not turned into a number.
  EXPECT_EQ(item.MasteryScore, u"80");
  EXPECT_EQ(item.DataFromLms, u"level=2");
  EXPECT_EQ(item.MaxTimeAllowed, u"00:30:00");
  EXPECT_EQ(item.TimeLimitAction, u"exit,message");
  EXPECT_EQ(item.Prerequisites, u"a & b");
}

TEST_F(ScormPackageTest, DefaultOrganization) {
  // The items carry no identifierref, so they are folders and add no problems of their own; the
  // counts below come from the choice of organization alone.
  const std::string two =
      "<organization identifier=\"first\"><title>First</title><item identifier=\"f\"/></organization>"
      "<organization identifier=\"second\"><title>Second</title><item identifier=\"s\"/></organization>";
  // A default that names an existing organization wins, a missing default means the first, and an
  // unknown one also means the first but is reported.
  const struct {
    std::string organizations;
    const char16_t* chosen;
    std::size_t problems;
  } cases[] = {
      {"<organizations default=\"second\">" + two + "</organizations>", u"second", 0},
      {"<organizations>" + two + "</organizations>", u"first", 0},
      {"<organizations default=\"third\">" + two + "</organizations>", u"first", 1},
  };
  for (const auto& c : cases) {
    const TScormPackage p = Read(Manifest(c.organizations, ""));
    EXPECT_EQ(p.Organization, c.chosen);
    ASSERT_EQ(p.Items.size(), 1u);
    EXPECT_EQ(p.Items[0].Identifier, c.chosen == std::u16string(u"first") ? u"f" : u"s");
    ASSERT_EQ(p.Problems.size(), c.problems);
    if (c.problems) {
      EXPECT_NE(p.Problems[0].find("\"third\""), std::string::npos);
    }
  }
}

TEST_F(ScormPackageTest, TitleFallsBackToTheManifestIdentifier) {
  // The organization has an identifier but no title, and the title taken is the manifest's "pkg"
  // rather than the organization's "o". The three bytes in front are the UTF-8 byte order mark,
  // which has to be skipped before the XML declaration.
  const TScormPackage p =
      Read("\xEF\xBB\xBF" + Manifest("<organizations><organization identifier=\"o\">"
                                     "<item identifier=\"i\"/></organization></organizations>",
                                     ""));
  EXPECT_EQ(p.Title, u"pkg");
}

// The text still declares encoding="UTF-8" while its bytes are UTF-16, so the byte order mark has
// to outrank the declaration.
TEST_F(ScormPackageTest, ManifestsSavedAsUtf16) {
  const std::u16string text = Utf8ToUtf16(Manifest(Organization("<item identifier=\"i\" identifierref=\"r\">"
                                                                "<title>\xC3\x89tude</title></item>"),
                                                   Sco("r", "a.html")));
  for (const bool little : {true, false}) {
    std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
    for (const char16_t c : text) {
      const char low = static_cast<char>(c & 0xFF), high = static_cast<char>(c >> 8);
      // Braces build a string of exactly these two characters, so the zero high byte of an ASCII
      // character survives; a C string would stop at it.
      bytes += little ? std::string{low, high} : std::string{high, low};
    }
    const TScormPackage p = Read(bytes);
    ASSERT_EQ(p.Items.size(), 1u);
    EXPECT_EQ(p.Items[0].Title, u"\u00c9tude");
    EXPECT_EQ(p.Items[0].LaunchHref, u"a.html");
  }
}

// Three kinds of failure are kept apart: no manifest gives EInOutError, broken XML gives
// EXmlParseError, and well-formed XML without an organization or an item gives another
// EDrovaneError. The first check has to run before a manifest is written to the shared folder.
TEST_F(ScormPackageTest, Faults) {
  EXPECT_THROW(ReadScormPackage(Folder()), EInOutError);

  WriteFile(dir_ / "imsmanifest.xml", "<manifest>\n<organizations>\n</manifest>");
  try {
    ReadScormPackage(Folder());
    ADD_FAILURE() << "parsed";
  } catch (const EXmlParseError& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find(dir_.path() + "/imsmanifest.xml"), std::string::npos) << message;
    EXPECT_NE(message.find("line 3"), std::string::npos) << message;
    EXPECT_GT(e.Offset(), 0u);
  }

  const std::string no_organization = Manifest("<organizations/>", Sco("r", "a.html"));
  const std::string no_item = Manifest(Organization(""), Sco("r", "a.html"));
  for (const std::string& manifest : {no_organization, no_item}) {
    WriteFile(dir_ / "imsmanifest.xml", manifest);
    // Handlers are tried in order, so the two narrower types come first and count as failures
    // before the EDrovaneError handler can accept them.
    try {
      ReadScormPackage(Folder());
      ADD_FAILURE() << manifest;
    } catch (const EXmlParseError&) {
      ADD_FAILURE() << manifest;
    } catch (const EInOutError&) {
      ADD_FAILURE() << manifest;
    } catch (const EDrovaneError& e) {
      EXPECT_NE(std::string(e.what()).find("imsmanifest.xml"), std::string::npos) << e.what();
    }
  }
}

// The digest keeps a package's progress wherever it lies, and tells apart
// packages whose structure differs though they share an identifier.
TEST_F(ScormPackageTest, DigestFollowsTheStructureNotTheTitlesOrThePlace) {
  const std::string one = "<item identifier=\"i1\" identifierref=\"r1\"><title>One</title></item>";
  const std::string renamed = "<item identifier=\"i1\" identifierref=\"r1\"><title>First</title></item>";
  const std::string two = one + "<item identifier=\"i2\"><title>Two</title></item>";
  const std::string hidden =
      "<item identifier=\"i1\" identifierref=\"r1\" isvisible=\"false\"><title>One</title></item>";
  // Successive Read calls overwrite the manifest in the same folder, so these packages share their
  // path and the path cannot cause a difference.
  const std::u16string base = PackageDigest(Read(Manifest(Organization(one), Sco("r1", "a.html"))));
  EXPECT_EQ(base.size(), 16u);
  EXPECT_EQ(PackageDigest(Read(Manifest(Organization(renamed), Sco("r1", "a.html")))), base);
  EXPECT_NE(PackageDigest(Read(Manifest(Organization(two), Sco("r1", "a.html")))), base);
  EXPECT_NE(PackageDigest(Read(Manifest(Organization(hidden), Sco("r1", "a.html")))), base);
  // b.html is created as well, so the item stays launchable and the digest differs by the href,
  // not by a missing file.
  EXPECT_NE(PackageDigest(Read(Manifest(Organization(one), Sco("r1", "b.html")), {"b.html"})), base);
  EXPECT_NE(
      PackageDigest(Read(Manifest(Organization(one), Sco("r1", "a.html", " xml:base=\"x/\"")), {"x/a.html"})),
      base);
  // The same package in another folder.
  TempDir copy;
  WriteFile(copy / "imsmanifest.xml", Manifest(Organization(one), Sco("r1", "a.html")));
  WriteFile(copy / "a.html", "<html></html>");
  EXPECT_EQ(PackageDigest(ReadScormPackage(copy.path() + "/")), base);
  // The two samples.
  EXPECT_NE(PackageDigest(ReadScormPackage(kPackages + "RuntimeMinimumCalls_SCORM12/")),
            PackageDigest(ReadScormPackage(kPackages + "ContentPackagingSingleSCO_SCORM12/")));
}

// Items nest 100000 deep, so a reader that calls itself once per level would risk running out of
// stack. In document order a parent comes right before its child here, so the last item has Depth
// 99999 and Parent 99998.
TEST_F(ScormPackageTest, HostileDepth) {
  constexpr int kDepth = 100000;
  std::string items;
  // An opening tag takes up to 26 characters and a closing one 7, so 40 per item is enough to
  // avoid regrowth.
  items.reserve(kDepth * 40);
  for (int i = 0; i < kDepth; ++i) items += "<item identifier=\"i" + std::to_string(i) + "\">";
  // Lies inside the innermost item, as the others are still open around it; credited to another
  // level, it would be missing from the last item.
  items += "<title>deepest</title>";
  for (int i = 0; i < kDepth; ++i) items += "</item>";
  const TScormPackage p = Read(Manifest(Organization(items), ""));
  ASSERT_EQ(p.Items.size(), static_cast<std::size_t>(kDepth));
  EXPECT_EQ(p.Items.back().Depth, kDepth - 1);
  EXPECT_EQ(p.Items.back().Parent, kDepth - 2);
  EXPECT_EQ(p.Items.back().Title, u"deepest");
  EXPECT_EQ(p.Items.back().Identifier, W("i" + std::to_string(kDepth - 1)));
}

}  // namespace
}  // namespace drovane
