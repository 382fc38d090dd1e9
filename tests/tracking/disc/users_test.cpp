/*
 * Checks the learner list: which entries Add accepts, the exact document ToXml produces, and how
 * LoadFromXml replaces the list from such a document. Login, password and date are attributes of
 * one element per learner. An empty date is filled with the current day both when adding and when
 * loading, so most tests hold a fixed clock.
 */
#include "tracking/disc/users.h"

#include <gtest/gtest.h>

#include "base/errors.h"
#include "support/tracking_support.h"

namespace drovane {
namespace {

using testing_support::FixedClock;
using testing_support::U16;
using testing_support::U8;

class UsersTest : public ::testing::Test {
 protected:
  FixedClock clock_;
};

TEST_F(UsersTest, TwoLearnersDocument) {
  TUsers users;
  users.Add(u"alice", u"p&\"w<>", u"01/02/2023");
  users.Add(u"bob", u"x", u"");
  EXPECT_EQ(U8(users.ToXml(u"\t")),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            "<!-- Utilisateur du cdrom : cd_id-->\r\n"
            "<users cdrom_id=\"cd_id\">\r\n"
            "\t<user login=\"alice\" password=\"p&amp;&quot;w&lt;&gt;\" date=\"01/02/2023\" />\r\n"
            "\t<user login=\"bob\" password=\"x\" date=\"05/03/2024\" />\r\n"
            "</users>");
}

TEST_F(UsersTest, EmptyListDocumentHasNoFinalLineEnd) {
  TUsers users;
  EXPECT_EQ(U8(users.ToXml(u"\t")),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            "<!-- Utilisateur du cdrom : cd_id-->\r\n"
            "<users cdrom_id=\"cd_id\">\r\n"
            "</users>");
}

// The comment needs two measures: "--" is split into "- -", and a space follows the final hyphen
// so that it does not run into "-->". The attribute keeps its hyphens and only has the quote
// escaped.
TEST_F(UsersTest, HyphensInTheIdentifierKeepTheCommentWellFormed) {
  TUsers users;
  users.CdromId = u"a--b\"-";
  EXPECT_EQ(U8(users.ToXml(u"\t")),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            "<!-- Utilisateur du cdrom : a- -b\"- -->\r\n"
            "<users cdrom_id=\"a--b&quot;-\">\r\n"
            "</users>");
  TUsers back;
  // Gives the list an entry beforehand, so that finding it empty proves the load replaced it.
  back.Add(u"x", u"y", u"z");
  EXPECT_NO_THROW(back.LoadFromXml(users.ToXml(u"\t")));
  EXPECT_TRUE(back.Items.empty());  // the comment is no learner
}

TEST_F(UsersTest, UserElementEndsWithSpaceBeforeSlash) {
  const TUser user(u"l", u"p", u"d");
  EXPECT_EQ(U8(user.ToXml(u"  ")), "  <user login=\"l\" password=\"p\" date=\"d\" />");
}

// Only the separator comes from the system format. The order stays day, month, four-digit year, so
// "%Y-%m-%d" gives 05-03-2024.
TEST(UserDateTest, EmptyDateIsTodayWithTheSystemSeparator) {
  for (const auto& [format, expected] : {std::pair{"%d/%m/%Y", "05/03/2024"},
                                         {"%d.%m.%Y", "05.03.2024"},
                                         {"%m/%d/%y", "05/03/2024"},
                                         {"%Y-%m-%d", "05-03-2024"}}) {
    // Must exist before the TUser is built, because the empty date is filled from it.
    const LocaleOverride locale(TCalendarDate{2024, 3, 5}, std::string(format));
    EXPECT_EQ(U8(TUser(u"l", u"p", u"").Date), expected) << format;
  }
}

// An entry without login or password is dropped silently, while a repeated login is kept as a
// second entry in the order added.
TEST_F(UsersTest, AddNeedsLoginAndPasswordAndKeepsDuplicates) {
  TUsers users;
  users.Add(u"a", u"", u"");
  users.Add(u"", u"p", u"");
  users.Add(u"a", u"p", u"");
  users.Add(u"a", u"q", u"");
  ASSERT_EQ(users.Items.size(), 2u);
  EXPECT_EQ(users.Logins(), (TWideStringArray{u"a", u"a"}));
  EXPECT_EQ(U8(users.Items[1]->Password), "q");
}

TEST_F(UsersTest, LoadFromXmlReadsBackWhatToXmlWrote) {
  TUsers users;
  users.CdromId = u"course1";
  // The password contains text that looks like an entity. Its ampersand must itself be escaped on
  // writing, or "&amp;" would come back as "&".
  users.Add(u"\u00e9l\u00e8ve & \"co\"", u"a&amp;b\"<'>", u"12/12/2012");
  users.Add(u"bob", u"&#233;", u"");
  TUsers back;
  back.LoadFromXml(users.ToXml(u"\t"));
  back.LoadFromXml(users.ToXml(u"\t"));  // twice: each learner once
  ASSERT_EQ(back.Items.size(), 2u);
  EXPECT_EQ(U8(back.Items[0]->Login), U8(u"\u00e9l\u00e8ve & \"co\""));
  EXPECT_EQ(U8(back.Items[0]->Password), "a&amp;b\"<'>");
  EXPECT_EQ(U8(back.Items[0]->Date), "12/12/2012");
  EXPECT_EQ(U8(back.Items[1]->Password), "&#233;");
  EXPECT_EQ(U8(back.Items[1]->Date), "05/03/2024");
  EXPECT_EQ(U8(back.CdromId), "cd_id");  // the store sets it, not the document
}

// Element names do not matter, only the attributes: person is accepted like user. Children lacking
// login or password are skipped, and a missing date becomes the current day.
TEST_F(UsersTest, LoadFromXmlTakesAnyRootAndSkipsIncompleteChildren) {
  TUsers users;
  users.Add(u"old", u"old", u"");
  users.LoadFromXml(
      u"<list><!-- c --><person login='a' password='b' date='d'/><user login=\"x\"/>"
      u"<user password=\"y\"/><user login=\"c\" password=\"d\"/></list>");
  ASSERT_EQ(users.Items.size(), 2u);
  EXPECT_EQ(U8(users.Items[0]->Date), "d");
  EXPECT_EQ(U8(users.Items[1]->Login), "c");
  EXPECT_EQ(U8(users.Items[1]->Date), "05/03/2024");

  users.LoadFromXml(u"<users/>");
  EXPECT_TRUE(users.Items.empty());
}

// The first user element is complete, yet it must not get into the list, because the root is never
// closed. The old list may be given up only after the whole text has parsed.
TEST_F(UsersTest, MalformedDocumentRaisesAndKeepsTheList) {
  TUsers users;
  users.Add(u"a", u"b", u"");
  EXPECT_THROW(users.LoadFromXml(u"<users><user login=\"x\" password=\"y\"/>"), EXmlParseError);
  ASSERT_EQ(users.Items.size(), 1u);
  EXPECT_EQ(U8(users.Items[0]->Login), "a");
}

}  // namespace
}  // namespace drovane
