#include "lib/xml.h"

#include <filesystem>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "base/errors.h"
#include "support/temp_dir.h"
#include "system/codepage/codepage.h"

namespace drovane {
namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

std::unique_ptr<TNativeXml> Parse(std::string_view text, bool utf8 = false) {
  auto doc = std::make_unique<TNativeXml>();
  doc->SetUtf8Mode(utf8);
  doc->LoadFromText(text);
  return doc;
}

// The message of the parse error that text raises; empty when it parses.
std::string ParseError(std::string_view text) {
  TNativeXml doc;
  try {
    doc.LoadFromText(text);
  } catch (const EXmlParseError& e) {
    return e.what();
  }
  return {};
}

std::u16string W(std::string_view ansi) { return WidenAnsi(ansi); }

void ExpectEmptyRoot(const TXmlNode& root) {
  EXPECT_EQ(root.Kind(), TXmlNodeKind::Element);
  EXPECT_EQ(root.Name(), "");
  EXPECT_EQ(root.Text(), u"");
  EXPECT_EQ(root.ChildCount(), 0);
  EXPECT_EQ(root.Child(0), nullptr);
  EXPECT_EQ(root.Parent(), nullptr);
  EXPECT_EQ(root.ToText(), "");
}

TEST(Xml, FreshDocumentHasEmptyRoot) {
  TNativeXml doc;
  EXPECT_FALSE(doc.Utf8Mode());
  EXPECT_FALSE(doc.ReadableFormat());
  ExpectEmptyRoot(doc.Root());
  EXPECT_EQ(&doc.Root().Document(), &doc);
}

TEST(Xml, NamesMatchWithoutRegardToCase) {
  auto doc = Parse(
      "<manifest><organizations identifier=\"o1\"/><Item/>"
      "<\xC9L\xC8VE/><\x8A\x8C\x8E\x9F/><a\xD7/></manifest>");
  const TXmlNode& root = doc->Root();
  const TXmlNode* orgs = root.FindChild("ORGANIZATIONS");
  ASSERT_NE(orgs, nullptr);
  EXPECT_EQ(orgs->Name(), "organizations");
  EXPECT_EQ(orgs->Attribute("Identifier"), "o1");
  EXPECT_TRUE(orgs->HasAttribute("IDENTIFIER"));
  EXPECT_EQ(root.FindChild("item"), root.Child(1));
  EXPECT_EQ(root.FindChild("\xE9l\xE8ve"), root.Child(2));       // Latin-1 letters
  EXPECT_EQ(root.FindChild("\x9A\x9C\x9E\xFF"), root.Child(3));  // the code page's extra letters
  EXPECT_EQ(root.FindChild("A\xF7"), nullptr);                   // multiplication and division signs differ
  EXPECT_EQ(root.FindChild("organization"), nullptr);
  // End tags match without regard to case, blanks around the name trimmed.
  EXPECT_EQ(Parse("<Item>x</ ITEM\r\n>")->Root().Text(), u"x");
}

struct OwnTextCase {
  const char* text;
  std::string own;
  std::vector<TXmlNodeKind> kinds;
  std::vector<std::string> child_texts;  // RawText of each child
};

TEST(Xml, OwnTextAndChildren) {
  using K = TXmlNodeKind;
  const OwnTextCase cases[] = {
      {"<title>  Intro  </title>", "  Intro  ", {}, {}},
      {"<title><![CDATA[Intro]]></title>", "", {K::CData}, {"Intro"}},
      {"<a> <![CDATA[x]]> </a>", "", {K::CData}, {"x"}},
      {"<p>one<br/>two</p>", "one", {K::Element, K::Text}, {"", "two"}},
      {"<a><!--c-->y</a>", "", {K::Comment, K::Text}, {"c", "y"}},
      {"<a>x<?pi?>y</a>", "x", {K::Text}, {"y"}},  // a processing instruction is set aside
      // Line ends after the last markup child: trailing spaces and line ends are cut from text runs.
      {"<a>x \r\n<b/>y \r\n</a>", "x", {K::Element, K::Text}, {"", "y"}},
      {"<a>x \r\n<b/>\r\n</a>", "x", {K::Element}, {""}},
      {"<a>x\t\r\n<b/>\r\n</a>", "x\t", {K::Element}, {""}},
      // ... but only a carriage return after the last one counts.
      {"<a>x\r\n<b/>y</a>", "x\r\n", {K::Element, K::Text}, {"", "y"}},
      {"<a>x \n<b/>\n</a>", "x \n", {K::Element}, {""}},
      {"<a>x\r\n<b>\r\n</b></a>", "x\r\n", {K::Element}, {""}},
      // ... and never without a markup child.
      {"<title>Intro\r\n</title>", "Intro\r\n", {}, {}},
      {"<a>\r\n\t<b/>\r\n\t<c></c>\r\n</a>", "", {K::Element, K::Element}, {"", ""}},
      {"<a><b/>a long run of text after the last child \r\n</a>",
       "",
       {K::Element, K::Text},
       {"", "a long run of text after the last child"}},
      {"<a><b/>a long run of text after the last child </a>",
       "",
       {K::Element, K::Text},
       {"", "a long run of text after the last child "}},
      // A line end inside a skipped instruction or declaration is not character data.
      {"<a><b/>y \r\n<?p?></a>", "", {K::Element, K::Text}, {"", "y"}},
      {"<a><b/>y <?p\r\n?></a>", "", {K::Element, K::Text}, {"", "y "}},
      {"<a><b/>y <?p?>\r\n</a>", "", {K::Element, K::Text}, {"", "y"}},
      {"<a><b/>y <!DOCTYPE x\r\n></a>", "", {K::Element, K::Text}, {"", "y "}},
      {"<a><b/>y \r\n<!X>z <?p?></a>", "", {K::Element, K::Text, K::Text}, {"", "y", "z"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto doc = Parse(c.text);
    const TXmlNode& root = doc->Root();
    EXPECT_EQ(root.RawText(), c.own);
    ASSERT_EQ(root.ChildCount(), static_cast<int>(c.kinds.size()));
    for (int i = 0; i < root.ChildCount(); ++i) {
      EXPECT_EQ(root.Child(i)->Kind(), c.kinds[i]);
      EXPECT_EQ(root.Child(i)->RawText(), c.child_texts[i]);
      EXPECT_EQ(root.Child(i)->Parent(), &root);
    }
  }
}

TEST(Xml, NodeTextTakesFirstChildElseOwnText) {
  auto doc = Parse(
      "<r><v><![CDATA[Intro]]></v><w>own</w><x/><y><![CDATA[a]]><![CDATA[b]]></y>"
      "<z>own<![CDATA[c]]></z></r>");
  const TXmlNode& r = doc->Root();
  EXPECT_EQ(NodeText(r.FindChild("v")), u"Intro");
  EXPECT_EQ(NodeText(r.FindChild("w")), u"own");
  EXPECT_EQ(NodeText(r.FindChild("x")), u"");
  EXPECT_EQ(NodeText(r.FindChild("y")), u"a");  // sections are not joined here
  EXPECT_EQ(NodeText(r.FindChild("z")), u"c");
  EXPECT_EQ(NodeText(nullptr), u"");
}

TEST(Xml, IndentationIsNotChildren) {
  auto doc = Parse("<a>\r\n\r\n\t<b>\r\n\t\t<c/>\r\n\t</b>\r\n  \r\n\t<d/>\r\n</a>\r\n");
  const TXmlNode& a = doc->Root();
  ASSERT_EQ(a.ChildCount(), 2);
  EXPECT_EQ(a.Child(0)->Name(), "b");
  EXPECT_EQ(a.Child(0)->ChildCount(), 1);
  EXPECT_EQ(a.Child(1)->Name(), "d");
  EXPECT_EQ(a.Child(-1), nullptr);
  EXPECT_EQ(a.Child(2), nullptr);
}

TEST(Xml, Attributes) {
  auto doc = Parse(
      "<a x=\"x &amp; y\" s='single \"q\"' empty=\"\" dup=\"1\" DUP=\"2\" spaced = \"v\" "
      "bgcolor=\"\" n1=\"12\" n2=\" 12\" n3=\"-3\" n4=\"0x10\" n5=\"$1F\" n6=\"12.5\" n7=\"12 \" n8=\"x\"/>");
  const TXmlNode& a = doc->Root();
  EXPECT_EQ(a.Attribute("x"), "x & y");
  EXPECT_EQ(a.Attribute("s"), "single \"q\"");
  EXPECT_EQ(a.Attribute("dup"), "1");
  EXPECT_EQ(a.Attribute("spaced"), "v");
  EXPECT_EQ(a.Attribute("missing"), "");
  EXPECT_TRUE(a.HasAttribute("empty"));
  EXPECT_FALSE(a.HasAttribute("missing"));
  EXPECT_EQ(a.AttributeOr("bgcolor", "#000000"), "#000000");
  EXPECT_EQ(a.AttributeOr("missing", "#000000"), "#000000");
  EXPECT_EQ(a.AttributeOr("x", "#000000"), "x & y");
  const std::pair<const char*, std::int32_t> ints[] = {{"n1", 12},   {"n2", 12},    {"n3", -3}, {"n4", 16},
                                                       {"n5", 31},   {"n6", 7},     {"n7", 7},  {"n8", 7},
                                                       {"empty", 7}, {"missing", 7}};
  for (const auto& [name, value] : ints) EXPECT_EQ(a.AttributeInt(name, 7), value) << name;
}

TEST(Xml, AttributesByPositionKeepTheirPrefix) {
  auto doc = Parse("<r adlcp:scormtype=\"sco\" x=\"a &amp; b\" xml:base=\"d/\"/>");
  const TXmlNode& r = doc->Root();
  ASSERT_EQ(r.AttributeCount(), 3);
  EXPECT_EQ(r.AttributeName(0), "adlcp:scormtype");
  EXPECT_EQ(r.AttributeValue(0), "sco");
  EXPECT_EQ(r.AttributeName(1), "x");
  EXPECT_EQ(r.AttributeValue(1), "a & b");
  EXPECT_EQ(r.AttributeName(2), "xml:base");
  for (const int out : {-1, 3}) {
    EXPECT_EQ(r.AttributeName(out), "");
    EXPECT_EQ(r.AttributeValue(out), "");
  }
  EXPECT_EQ(TNativeXml().Root().AttributeCount(), 0);
}

TEST(Xml, EntityReferences) {
  struct Case {
    const char* raw;
    bool utf8;
    std::string resolved;
  };
  const Case cases[] = {
      {"&amp;&lt;&gt;&apos;&quot;", false, "&<>'\""},
      {"&#65;&#x42;&#X43;&#0067;", false, "ABCC"},
      {"&#233;", false, "\xE9"},
      {"&#233;", true, "\xC3\xA9"},
      {"&#254;", false, "\xFE"},
      {"&#255;", false, "&#255;"},  // single bytes only below 255
      {"&#8364;", false, "&#8364;"},
      {"&#8364;", true, "\xE2\x82\xAC"},
      {"&#65534;", true, "\xEF\xBF\xBE"},
      {"&#65535;", true, "&#65535;"},  // UTF-8 only below 65535
      {"&#99999999999999999999;", true, "&#99999999999999999999;"},
      {"&nbsp;&AMP;&;&#;&#x;&#12a;", false, "&nbsp;&AMP;&;&#;&#x;&#12a;"},
      {"a & b", false, "a & b"},
      {"tail &amp", false, "tail &amp"},
      {"&foo &amp; &#65", false, "&foo & &#65"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    const std::string raw = c.raw;
    auto doc = Parse("<a v=\"" + raw + "\">" + raw + "<![CDATA[" + raw + "]]><!--" + raw + "--></a>", c.utf8);
    const TXmlNode& a = doc->Root();
    EXPECT_EQ(a.RawText(), c.resolved);
    EXPECT_EQ(a.Attribute("v"), c.resolved);
    EXPECT_EQ(a.Child(0)->RawText(), c.resolved);  // CDATA sections resolve too
    EXPECT_EQ(a.Child(1)->RawText(), c.resolved);
  }
  // Names stay as written; ToText writes the text as stored.
  auto doc = Parse("<a b=\"&amp;\">&lt;</a>");
  EXPECT_EQ(doc->Root().ToText(), "<a b=\"&amp;\">&lt;</a>");
}

TEST(Xml, TextDecoding) {
  struct Case {
    std::string bytes;
    bool utf8;
    std::u16string text;
  };
  const Case cases[] = {
      {"\xC3\xA9", true, u"\u00E9"},
      {"\xC3\xA9", false, u"\u00C3\u00A9"},
      {"\xE9", false, u"\u00E9"},
      {"\x80", false, u"\u20AC"},
      {"\xE2\x82\xAC", true, u"\u20AC"},
      {"\xEF\xBF\xBF", true, u"\uFFFF"},
      // Invalid UTF-8: each bad byte is widened through the ANSI code page.
      {"caf\xE9!", true, u"caf\u00E9!"},
      {"\xC3", true, u"\u00C3"},
      {"\xE2\x82", true, u"\u00E2\u201A"},
      {"\xC0\x80", true, u"\u00C0\u20AC"},  // overlong
      {"\xE0\x80\x80", true, u"\u00E0\u20AC\u20AC"},
      {"\xF0\x9F\x98\x80", true, u"\u00F0\u0178\u02DC\u20AC"},  // 4-byte sequences are beyond the range
      {"\x80\xC3\xA9", true, u"\u20AC\u00E9"},
      {"&#233;", true, u"\u00E9"},
      {"&#233;", false, u"\u00E9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    auto doc = Parse("<a t=\"" + c.bytes + "\">" + c.bytes + "<![CDATA[" + c.bytes + "]]></a>", c.utf8);
    EXPECT_EQ(doc->Root().Text(), c.text);
    EXPECT_EQ(doc->Root().Child(0)->Text(), c.text);
  }
  // Attributes and RawText are never decoded; the mode is read when a text is read.
  auto doc = Parse("<a t=\"\xC3\xA9\">\xC3\xA9</a>", true);
  EXPECT_EQ(doc->Root().Attribute("t"), "\xC3\xA9");
  EXPECT_EQ(doc->Root().RawText(), "\xC3\xA9");
  doc->SetUtf8Mode(false);
  EXPECT_EQ(doc->Root().Text(), u"\u00C3\u00A9");
}

// The search for several names in one walk finds for each name what
// FindDescendant finds, from the root and from inside the document.
TEST(Xml, FindDescendantsAgreeWithFindDescendant) {
  // Beside the shallow elements, a subtree deeper than the search keeps on
  // the call stack, with matches on both sides of its depth.
  std::string deep;
  for (int level = 0; level < 40; ++level) deep += level == 35 ? "<y id=\"y35\">" : "<n>";
  deep += "<d id=\"bottom\"/>";
  for (int level = 39; level >= 0; --level) deep += level == 35 ? "</y>" : "</n>";
  auto doc = Parse(
      "<a><b><c id=\"1\"><x id=\"deep\"/></c></b><x id=\"late\"/><c id=\"2\"><d id=\"d2\"/></c>"
      "<B><C><D id=\"d3\"/></C></B><e>" +
      deep + "<y id=\"after\"/></e></a>");
  const TXmlNode& a = doc->Root();
  const std::string_view names[] = {"x", "D", "nothing", "/a/c", "c", "a", "/a/b/c/x", "b", "y", "n"};
  for (const TXmlNode* from : {&a, a.FindDescendant("/a/c"), a.FindDescendant("B"), a.FindDescendant("e")}) {
    const TXmlNode* found[std::size(names)];
    from->FindDescendants(names, found);
    for (std::size_t i = 0; i < std::size(names); ++i) {
      SCOPED_TRACE(std::string(names[i]) + " below " + from->Name());
      EXPECT_EQ(found[i], from->FindDescendant(names[i]));
    }
  }
}

TEST(Xml, FindDescendant) {
  auto doc = Parse(
      "<a><b><c id=\"1\"><x id=\"deep\"/></c></b><x id=\"late\"/><c id=\"2\"><d id=\"d2\"/></c>"
      "<B><C><D id=\"d3\"/></C></B></a>");
  const TXmlNode& a = doc->Root();
  // Depth first: the grandchild comes before a later sibling of its parent.
  EXPECT_EQ(a.FindDescendant("x")->Attribute("id"), "deep");
  EXPECT_EQ(a.FindDescendant("C")->Attribute("id"), "1");
  EXPECT_EQ(a.FindDescendant("nothing"), nullptr);
  // A path from the root element, matched without regard to case, below the node.
  EXPECT_EQ(a.FindDescendant("/a/c")->Attribute("id"), "2");
  EXPECT_EQ(a.FindDescendant("/a/c/d")->Attribute("id"), "d2");
  EXPECT_EQ(a.FindDescendant("/A/b/C/D")->Attribute("id"), "d3");
  EXPECT_EQ(a.FindDescendant("/a/b/c/x")->Attribute("id"), "deep");
  EXPECT_EQ(a.FindDescendant("/a/x")->Attribute("id"), "late");
  EXPECT_EQ(a.FindDescendant("/a"), nullptr);  // the node itself is never a candidate
  EXPECT_EQ(a.FindDescendant("/b/c"), nullptr);
  EXPECT_EQ(a.FindDescendant("/a/b/c/x/y"), nullptr);
  EXPECT_EQ(a.FindDescendant("a"), nullptr);
  const TXmlNode* second_c = a.FindDescendant("/a/c");
  EXPECT_EQ(second_c->FindDescendant("/a/c/d")->Attribute("id"), "d2");
  EXPECT_EQ(second_c->FindDescendant("/a/b/c/x"), nullptr);  // outside the subtree
  EXPECT_EQ(second_c->FindDescendant("x"), nullptr);

  TXmlNodeList list{&a};
  a.FindChildren("C", list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->Attribute("id"), "2");
  a.FindChildren("none", list);
  EXPECT_TRUE(list.empty());
}

TEST(Xml, ToTextReadableAndCompact) {
  auto doc = Parse("<trackings>\r\n\t<tracking/>\r\n</trackings>");
  EXPECT_EQ(doc->Root().ToText(), "<trackings><tracking/></trackings>");
  doc->SetReadableFormat(true);
  EXPECT_EQ(doc->Root().ToText(), "<trackings>\r\n  <tracking/>\r\n</trackings>");

  doc = Parse(
      "<r a=\"1\" b='say \"hi\"'><e x=\"&amp;\"></e><p>one<br/>two</p>"
      "<s><![CDATA[v]]><!-- c --></s><t>own<u/></t></r>");
  EXPECT_EQ(doc->Root().ToText(),
            "<r a=\"1\" b='say \"hi\"'><e x=\"&amp;\"/><p>one<br/>two</p>"
            "<s><![CDATA[v]]><!-- c --></s><t>own<u/></t></r>");
  doc->SetReadableFormat(true);
  EXPECT_EQ(doc->Root().ToText(),
            "<r a=\"1\" b='say \"hi\"'>\r\n"
            "  <e x=\"&amp;\"/>\r\n"
            "  <p>one\r\n"
            "    <br/>\r\n"
            "two\r\n"  // a text run has no indent
            "  </p>\r\n"
            "  <s>\r\n"
            "    <![CDATA[v]]>\r\n"
            "    <!-- c -->\r\n"
            "  </s>\r\n"
            "  <t>own\r\n"
            "    <u/>\r\n"
            "  </t>\r\n"
            "</r>");
  // A node below the root is indented by its depth.
  EXPECT_EQ(doc->Root().FindChild("s")->ToText(), "  <s>\r\n    <![CDATA[v]]>\r\n    <!-- c -->\r\n  </s>");
  EXPECT_EQ(doc->Root().FindChild("s")->Child(0)->ToText(), "    <![CDATA[v]]>");
}

// A tracking document as the tracking store writes it.
std::string TrackingDocument() {
  std::string sco =
      "\t\t\t\t\t<sco id=\"1\" date=\"03/04/2024\">\r\n"
      "\t\t\t\t\t\t<cmi>\r\n"
      "\t\t\t\t\t\t\t<lesson_location><![CDATA[12]]></lesson_location>\r\n"
      "\t\t\t\t\t\t\t<lesson_status><![CDATA[completed]]></lesson_status>\r\n"
      "\t\t\t\t\t\t\t<score><![CDATA[85]]></score>\r\n"
      "\t\t\t\t\t\t\t<session_time><![CDATA[00:12:30]]></session_time>\r\n"
      "\t\t\t\t\t\t\t<suspend_data><![CDATA[a]]]]><![CDATA[>b]]></suspend_data>\r\n"
      "\t\t\t\t\t\t</cmi>\r\n"
      "\t\t\t\t\t\t<manifest>\r\n"
      "\t\t\t\t\t\t\t<title><![CDATA[Intro%20%E9]]></title>\r\n"
      "\t\t\t\t\t\t\t<mastery_score><![CDATA[80]]></mastery_score>\r\n"
      "\t\t\t\t\t\t</manifest>\r\n"
      "\t\t\t\t\t\t<metadata>\r\n"
      "\t\t\t\t\t\t\t<title>\r\n"
      "\t\t\t\t\t\t\t\t<langstring><![CDATA[Caf\xE9]]></langstring>\r\n"
      "\t\t\t\t\t\t\t</title>\r\n"
      "\t\t\t\t\t\t\t<description>\r\n"
      "\t\t\t\t\t\t\t</description>\r\n"
      "\t\t\t\t\t\t</metadata>\r\n"
      "\t\t\t\t\t</sco>\r\n";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"
         "<!-- Made with drovane maker 260r003 -->\r\n"
         "<trackings>\r\n"
         "\t<tracking id=\"course1\" login=\"l&amp;1\">\r\n"
         "\t\t<sessions>\r\n"
         "\t\t\t<session id=\"1\" date=\"03/04/2024\">\r\n"
         "\t\t\t\t<units>\r\n" +
         sco +
         "\t\t\t\t</units>\r\n"
         "\t\t\t</session>\r\n"
         "\t\t</sessions>\r\n"
         "\t</tracking>\r\n"
         "</trackings>\r\n";
}

TEST(Xml, TrackingDocument) {
  auto doc = Parse(TrackingDocument());
  const TXmlNode& root = doc->Root();
  EXPECT_EQ(root.Name(), "trackings");
  ASSERT_EQ(root.ChildCount(), 1);  // the declaration and the comment are set aside
  const TXmlNode* tracking = root.Child(0);
  EXPECT_EQ(tracking->Attribute("login"), "l&1");
  const TXmlNode* sessions = tracking->Child(0);
  ASSERT_EQ(sessions->ChildCount(), 1);
  const TXmlNode* session = sessions->Child(0);
  EXPECT_EQ(session->Attribute("date"), "03/04/2024");
  const TXmlNode* sco = session->Child(0)->Child(0);
  EXPECT_EQ(sco->AttributeOr("date", ""), "03/04/2024");
  EXPECT_EQ(NodeText(sco->FindDescendant("LESSON_STATUS")), u"completed");
  EXPECT_EQ(NodeText(sco->FindDescendant("session_time")), u"00:12:30");
  const TXmlNode* suspend = sco->FindDescendant("suspend_data");
  ASSERT_EQ(suspend->ChildCount(), 2);
  EXPECT_EQ(suspend->Child(0)->Text() + suspend->Child(1)->Text(), u"a]]>b");
  EXPECT_EQ(NodeText(sco->FindDescendant("langstring")), u"Caf\u00E9");
  EXPECT_EQ(NodeText(sco->FindDescendant("/trackings/tracking/sessions/session/units/sco/manifest/title")),
            u"Intro%20%E9");

  doc->SetReadableFormat(true);
  const std::string readable = root.ToText();
  EXPECT_TRUE(
      readable.starts_with("<trackings>\r\n  <tracking id=\"course1\" login=\"l&amp;1\">\r\n    <sessions>"));
  EXPECT_NE(readable.find("\r\n              <lesson_status>\r\n                <![CDATA[completed]]>\r\n"),
            std::string::npos);
  EXPECT_NE(readable.find("\r\n              <description/>\r\n"), std::string::npos);
  EXPECT_TRUE(readable.ends_with("  </tracking>\r\n</trackings>"));
}

TEST(Xml, RoundTripIsStable) {
  // A text run after a markup child gains a line end in the readable form, so
  // only documents without such runs keep that form unchanged.
  const std::pair<std::string, bool> documents[] = {
      {TrackingDocument(), true},
      {"<!-- tracking vide pour \"l1\" -->\r\n<trackings>\r\n\t<tracking/>\r\n</trackings>", true},
      {"<math><mi>x</mi><mo>=</mo><mn>2</mn>\r\n</math>", true},
      {"<export><p fontsize=\"12\">one<br/>two &amp; three</p><p><![CDATA[x]]></p>\r\n"
       "<table><tr><td width='50' border=\"1\"><img src=\"a.jpg\"/></td></tr></table>\r\n"
       "<mathml><math><mi>x</mi><mo>=</mo></math></mathml> tail \r\n</export>",
       false},
      {"<a>x \r\n<b/>y \r\n<!--c--> z</a>", false},
  };
  for (const auto& [text, readable_stable] : documents) {
    for (const bool readable : {false, true}) {
      if (readable && !readable_stable) continue;
      SCOPED_TRACE(text + (readable ? " (readable)" : ""));
      auto first = Parse(text);
      first->SetReadableFormat(readable);
      const std::string once = first->Root().ToText();
      auto second = Parse(once);
      second->SetReadableFormat(readable);
      EXPECT_EQ(second->Root().ToText(), once);
    }
  }
}

TEST(Xml, PrologAndDeclarationsAreSetAside) {
  auto doc = Parse(
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n"
      "<?xml-stylesheet type=\"text/xsl\" href=\"s.xsl\"?>\r\n"
      "<!DOCTYPE a [\r\n  <!ENTITY e \"boom\">\r\n  <!ENTITY f \"]>\">\r\n  <!-- ]> -->\r\n]>\r\n"
      "<!-- before --><a>&e;<?pi inside?><!DOCTYPE x><b/></a><!-- after --><?pi?>");
  const TXmlNode& a = doc->Root();
  EXPECT_EQ(a.Name(), "a");
  EXPECT_EQ(a.Text(), u"&e;");  // entities of a document type are never expanded
  ASSERT_EQ(a.ChildCount(), 1);
  EXPECT_EQ(a.Child(0)->Name(), "b");
}

TEST(Xml, MalformedTextRaisesParseError) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"", "no root element"},
      {"  text only ", "no root element"},
      {"<?xml version=\"1.0\"?><!-- c -->", "no root element"},
      {"<a/><b/>", "more than one root element (\"b\")"},
      {"<a></a>\r\n<b></b>", "more than one root element (\"b\")"},
      {"<>", "element without a name"},
      {"<a>< b/></a>", "element without a name"},
      {"<a><b></a>", "end tag \"a\" does not match element \"b\""},
      {"<a></ab>", "end tag \"ab\" does not match element \"a\""},
      {"</a>", "end tag \"a\" without a start tag"},
      {"<a><b>text", "element \"b\" has no end tag"},
      {"<a>\r\n\t\t\t\t\t\t\t\t\t\t\t", "element \"a\" has no end tag"},
      {"<a x=\"1\"            ", "tag of element \"a\" is unfinished"},
      {"<a", "tag of element \"a\" is unfinished"},
      {"<a x=\"1></a>", "tag of element \"a\" is unfinished"},
      {"<a/ >", "tag of element \"a\" is unfinished"},
      {"<a x", "tag of element \"a\" is unfinished"},
      {"<a></a", "end tag of element \"a\" is unfinished"},
      {"<a x></a>", "attribute \"x\" of element \"a\" has no value"},
      {"<a x=1></a>", "attribute \"x\" of element \"a\" has no quoted value"},
      {"<a =\"1\"/>", "unexpected character '=' in the tag of element \"a\""},
      {"<a><!-- x</a>", "comment is unfinished"},
      {"<a><![CDATA[x</a>", "CDATA section is unfinished"},
      {"<?xml version=\"1.0\"<a/>", "processing instruction is unfinished"},
      {"<!DOCTYPE a [ <a/>", "declaration is unfinished"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_NE(ParseError(c.text).find(c.message), std::string::npos) << ParseError(c.text);
  }
}

// Nodes, attributes and the child table are kept in blocks and tables that
// grow while the text is read: what fills them up must all be found after.
TEST(Xml, LargeDocumentsKeepEveryNodeAndAttribute) {
  // Elements with 0 to 9 attributes and one with 300, so that attribute
  // blocks fill up in the middle of a tag; children denser than one per 16
  // bytes of text, so that the child table grows.
  constexpr int kElements = 5000;
  std::string text = "<r>";
  for (int i = 0; i < kElements; ++i) {
    const int attributes = i == 2500 ? 300 : i % 10;
    text += "<e";
    for (int k = 0; k < attributes; ++k)
      text += " a" + std::to_string(k) + "=\"" + std::to_string(i + k) + "\"";
    text += i % 2 ? "/>" : "><b/><b/></e>";
  }
  text += "</r>";
  auto doc = Parse(text);
  const TXmlNode& r = doc->Root();
  ASSERT_EQ(r.ChildCount(), kElements);
  for (int i = 0; i < kElements; ++i) {
    SCOPED_TRACE(i);
    const TXmlNode* e = r.Child(i);
    ASSERT_EQ(e->Name(), "e");
    EXPECT_EQ(e->Parent(), &r);
    const int attributes = i == 2500 ? 300 : i % 10;
    for (int k = 0; k < attributes; ++k)
      ASSERT_EQ(e->Attribute("a" + std::to_string(k)), std::to_string(i + k));
    EXPECT_FALSE(e->HasAttribute("a" + std::to_string(attributes)));
    ASSERT_EQ(e->ChildCount(), i % 2 ? 0 : 2);
    for (int c = 0; c < e->ChildCount(); ++c) EXPECT_EQ(e->Child(c)->Parent(), e);
  }
  EXPECT_EQ(r.ToText(), text);
}

// A list read an item at a time hands over what the whole parse holds as
// the list's children, in order, each with its whole subtree and its parent,
// and raises the whole parse's error. Items cross node and attribute
// blocks; one item alone outgrows the largest node block.
TEST(Xml, ListLoadedAnItemAtATimeHandsOverTheWholeParsesChildren) {
  std::string many = "<r><l>";
  for (int i = 0; i < 3000; ++i) {
    many += "<e id=\"" + std::to_string(i) + "\"";
    for (int k = 0; k < (i == 1500 ? 300 : i % 4); ++k) many += " a" + std::to_string(k) + "=\"v\"";
    many += i % 3 ? "/>" : "><b><![CDATA[x]]></b>t<c/></e>";
  }
  many += "<big>" + std::string(70000 * 4, ' ') + "</big></l><after a=\"1\"><x/></after></r>";
  for (std::size_t at = many.find("<big>") + 5; at < many.size() && many[at] == ' '; at += 4)
    many.replace(at, 4, "<n/>");
  struct Case {
    const char* name;
    std::string text;
    int steps;
  };
  const Case cases[] = {
      {"Tracking",
       "<?xml version=\"1.0\"?>\r\n<!-- c -->\r\n<trackings>\r\n\t<tracking id=\"a\">\r\n\t\t<sessions>\r\n"
       "\t\t\t<session date=\"d1\"><units><sco><x><![CDATA[1]]></x></sco></units></session>\r\n"
       "\t\t\t<session date=\"d2\"><units/></session>\r\n\t\t</sessions>\r\n\t</tracking>\r\n"
       "\t<tracking><sessions><session date=\"no\"/></sessions></tracking>\r\n</trackings>\r\n",
       2},
      {"EveryKindOfItem", "<l>own<a/>run<!-- c --><![CDATA[x]]><b k='v'>y<i/>z</b> tail \r\n</l>", 0},
      {"FirstChildNotAnElement", "<r><!-- c --><l><a/></l></r>", 1},
      {"OwnTextBeforeTheList", "<r>text<l><a/><b/></l></r>", 1},
      {"SecondListKept", "<r><l><a/></l><l><b/></l></r>", 1},
      {"EmptyList", "<r><l/><m><a/></m></r>", 1},
      {"NoSuchLevel", "<r><l/></r>", 3},
      {"ItemsNamedAsTheList", "<l><l><l/></l><l>x</l></l>", 0},
      {"Many", many, 1},
      {"MismatchedEndTag", "<r><l><a/><b></l></r>", 1},
      {"ItemUnfinished", "<r><l><a/><b x=\"1</l></r>", 1},
      {"AfterTheRoot", "<r><l><a/></l></r><r/>", 1},
      {"NoRoot", "<!-- c -->", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> expected;
    std::string whole_error, expected_rest;
    TNativeXml whole;
    try {
      whole.LoadFromText(c.text);
      const TXmlNode* list = &whole.Root();
      for (int step = 0; list && step < c.steps; ++step) list = list->Child(0);
      for (int i = 0; list && list->Kind() == TXmlNodeKind::Element && i < list->ChildCount(); ++i) {
        const TXmlNode* item = list->Child(i);
        // A run handed over keeps its trailing layout: compared without it.
        const std::string text = item->ToText();
        expected.push_back(std::to_string(static_cast<int>(item->Kind())) + ":" + list->Name() + ":" +
                           text.substr(0, text.find_last_not_of(" \r\n\t") + 1));
      }
      expected_rest = whole.Root().ToText();
    } catch (const EXmlParseError& error) {
      whole_error = error.what();
    }
    std::vector<std::string> got;
    std::string pieces_error;
    TNativeXml pieces;
    try {
      pieces.LoadListFromOwnedText(std::string(c.text), c.steps, [&](const TXmlNode& item) {
        const std::string text = item.ToText();
        got.push_back(std::to_string(static_cast<int>(item.Kind())) + ":" + item.Parent()->Name() + ":" +
                      text.substr(0, text.find_last_not_of(" \r\n\t") + 1));
      });
    } catch (const EXmlParseError& error) {
      pieces_error = error.what();
    }
    EXPECT_EQ(pieces_error, whole_error);
    if (!whole_error.empty()) {
      ExpectEmptyRoot(pieces.Root());
      continue;
    }
    EXPECT_EQ(got, expected);
    // What is not an item stays in the document as the whole parse has it.
    std::string rest = pieces.Root().ToText();
    for (const std::string& item : expected) {
      const std::string text = item.substr(item.find(':', item.find(':') + 1) + 1);
      if (const std::size_t at = expected_rest.find(text); at != std::string::npos && !text.empty())
        expected_rest.erase(at, text.size());
    }
    // Layout aside, and a list left with no children written as empty.
    auto squeeze = [](std::string s) {
      std::erase_if(s, [](char ch) { return ch == ' ' || ch == '\r' || ch == '\n' || ch == '\t'; });
      return std::regex_replace(s, std::regex("<([A-Za-z]+)([^<>/]*)></\\1>"), "<$1$2/>");
    };
    EXPECT_EQ(squeeze(rest), squeeze(expected_rest));
  }
  // The items of the tracking document, as a reader sees them.
  std::vector<std::string> dates;
  TNativeXml tracking;
  tracking.LoadListFromOwnedText(std::string(cases[0].text), 2, [&](const TXmlNode& item) {
    dates.push_back(item.Attribute("date") + "/" + std::to_string(item.Child(0)->ChildCount()));
  });
  EXPECT_EQ(dates, (std::vector<std::string>{"d1/1", "d2/0"}));
}

// End tags are compared a word at a time: a difference at any place of a
// name of any length is found, and another letter case is still accepted.
TEST(Xml, EndTagNamesOfEveryLength) {
  for (std::size_t size = 1; size <= 20; ++size) {
    std::string name;
    for (std::size_t i = 0; i < size; ++i) name += static_cast<char>('a' + i);
    SCOPED_TRACE(name);
    EXPECT_EQ(Parse("<" + name + ">x</" + name + ">")->Root().Name(), name);
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(c - 32);
    EXPECT_EQ(Parse("<" + name + ">x</" + upper + ">")->Root().Text(), u"x");
    for (std::size_t at = 0; at < size; ++at) {
      std::string other = name;
      other[at] = '_';
      EXPECT_NE(ParseError("<" + name + ">x</" + other + ">").find("does not match"), std::string::npos)
          << at;
    }
  }
}

TEST(Xml, ParseErrorNamesOffsetAndLineAndEmptiesTheDocument) {
  TNativeXml doc;
  doc.LoadFromText("<old><child/></old>");
  try {
    doc.LoadFromText("<a>\r\n<b>\r\n</c>");
    FAIL() << "no parse error";
  } catch (const EXmlParseError& e) {
    EXPECT_EQ(e.Offset(), 10u);
    EXPECT_NE(std::string(e.what()).find("(line 3, byte 10)"), std::string::npos) << e.what();
  }
  ExpectEmptyRoot(doc.Root());
  // Also after the root element is complete.
  EXPECT_THROW(doc.LoadFromText("<a><b/></a><c/>"), EXmlParseError);
  ExpectEmptyRoot(doc.Root());
  doc.LoadFromText("<again/>");
  EXPECT_EQ(doc.Root().Name(), "again");
}

TEST(Xml, DeepNestingUsesNoCallStack) {
  constexpr int kDepth = 100000;
  std::string text;
  for (int i = 0; i < kDepth; ++i) text += "<n>";
  text += "<leaf id=\"x\"/>";
  for (int i = 0; i < kDepth; ++i) text += "</n>";
  {
    auto doc = Parse(text);
    const TXmlNode* node = &doc->Root();
    int depth = 0;
    while (node->ChildCount() == 1 && node->Child(0)->Name() == "n") node = node->Child(0), ++depth;
    EXPECT_EQ(depth, kDepth - 1);
    EXPECT_EQ(doc->Root().FindDescendant("leaf")->Attribute("id"), "x");
    EXPECT_EQ(doc->Root().FindDescendant("missing"), nullptr);
    std::string path;
    for (int i = 0; i < kDepth; ++i) path += "/n";
    EXPECT_EQ(doc->Root().FindDescendant(path + "/leaf")->Attribute("id"), "x");
    EXPECT_EQ(doc->Root().ToText(), text);
    EXPECT_EQ(node->Child(0)->ToText(), "<leaf id=\"x\"/>");
  }                                       // releasing the document
  text.resize(text.size() - 4 * kDepth);  // no end tags
  EXPECT_NE(ParseError(text).find("element \"n\" has no end tag"), std::string::npos);
}

std::u16string Fixture(const std::string& relative) {
  return WidenAnsi(std::string(DROVANE_FIXTURES) + "/" + relative);
}

TEST(Xml, RealManifests) {
  for (const char* name : {"ComplexNestedOrganization_SCORM12", "ContentPackagingWithMetadata_SCORM12",
                           "PrerequisitesTest_SCORM12", "RuntimeMinimumCalls_SCORM12"}) {
    SCOPED_TRACE(name);
    const TXmlRoot root = LoadXmlRootAnsi(Fixture(std::string("scorm12/") + name + "/imsmanifest.xml"));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->Name(), "manifest");
    const TXmlNode* organizations = root->FindChild("ORGANIZATIONS");
    ASSERT_NE(organizations, nullptr);
    const TXmlNode* organization = organizations->FindChild("organization");
    ASSERT_NE(organization, nullptr);
    EXPECT_FALSE(organization->Attribute("identifier").empty());
    EXPECT_FALSE(NodeText(organization->FindChild("title")).empty());
    EXPECT_NE(root->FindChild("resources"), nullptr);
    // Stable through a compact round trip.
    TNativeXml again;
    again.LoadFromText(root->ToText());
    EXPECT_EQ(again.Root().ToText(), root->ToText());
  }
  const TXmlRoot nested =
      LoadXmlRootAnsi(Fixture("scorm12/ComplexNestedOrganization_SCORM12/imsmanifest.xml"));
  const TXmlNode* topic =
      nested->FindDescendant("/manifest/organizations/organization/item/item/item/item/title");
  EXPECT_EQ(NodeText(topic), u"Topic 1.1.1.1");
  TXmlNodeList organizations;
  nested->FindChild("organizations")->FindChildren("organization", organizations);
  ASSERT_EQ(organizations.size(), 2u);
  EXPECT_EQ(organizations[1]->Attribute("identifier"), "alternate_org");
}

TEST(Xml, MalformedManifestGivesEmptyRoot) {
  const std::u16string path = Fixture("scorm12/MalformedXml_SCORM12/imsmanifest.xml");
  const TXmlRoot root = LoadXmlRootAnsi(path);
  ASSERT_TRUE(root);
  ExpectEmptyRoot(*root);
  EXPECT_EQ(root->FindChild("organizations"), nullptr);
  // Read directly, the parse error names both elements.
  const std::string message = ParseError(testing_support::ReadFile(NarrowAnsi(path)));
  EXPECT_NE(message.find("end tag \"organization\" does not match element \"item\" (line 27"),
            std::string::npos)
      << message;
}

TEST(Xml, LoadXmlFile) {
  TempDir dir;
  EXPECT_EQ(LoadXmlFile(W(dir / "missing.xml"), u""), nullptr);
  EXPECT_FALSE(LoadXmlRoot(W(dir / "missing.xml"), u"UTF8"));

  WriteFile(dir / "empty.xml", "");
  auto empty = LoadXmlFile(W(dir / "empty.xml"), u"UTF8");
  ASSERT_NE(empty, nullptr);
  ExpectEmptyRoot(empty->Root());

  // Two top-level elements: an empty root here, a parse error through LoadFromText.
  WriteFile(dir / "two.xml", "<a/>\n<b/>\n");
  const TXmlRoot two = LoadXmlRootAnsi(W(dir / "two.xml"));
  ASSERT_TRUE(two);
  ExpectEmptyRoot(*two);
  EXPECT_THROW(Parse("<a/>\n<b/>\n"), EXmlParseError);

  // Line ends become CR LF; Utf8Mode only for "UTF8" exactly; a name with an accent.
  const std::string accented = dir / "caf\xC3\xA9.xml";
  WriteFile(accented, "<course>\n<title>caf\xC3\xA9\nbar</title>\n</course>");
  const std::u16string wide = Utf8ToUtf16(accented);
  EXPECT_EQ(NodeText(LoadXmlRootUtf8(wide)->FindChild("title")), u"caf\u00E9\r\nbar");
  EXPECT_TRUE(LoadXmlFile(wide, u"UTF8")->Utf8Mode());
  EXPECT_FALSE(LoadXmlFile(wide, u"utf8")->Utf8Mode());
  EXPECT_EQ(NodeText(LoadXmlRoot(wide, u"utf8")->FindChild("title")), u"caf\u00C3\u00A9\r\nbar");
  EXPECT_EQ(NodeText(LoadXmlRootAnsi(wide)->FindChild("TITLE")), u"caf\u00C3\u00A9\r\nbar");
}

}  // namespace
}  // namespace drovane
