// Learners of other languages: the code page of their locale in the stored
// documents, folders named by any login, dates in their short date format,
// and stores copied from Windows installations of their language.
#include <gtest/gtest.h>
#include <locale.h>

#include <filesystem>

#include "base/errors.h"
#include "lib/reglib.h"
#include "support/temp_dir.h"
#include "support/test_locales.h"
#include "support/tracking_support.h"
#include "tracking/disc/lms.h"

namespace drovane {
namespace {

namespace fs = std::filesystem;
using testing_support::MakeCourse;
using testing_support::ReadFile;
using testing_support::U16;
using testing_support::U8;
using testing_support::WriteFile;

// A learner of one language, with the bytes of the texts in the code page of
// that language written out by hand from the code page charts. The date is
// 25 December 2026 in the locale's short date format.
struct TLanguageCase {
  const char* Locale;
  // The number CodePageForLocale must give for Locale; the test then makes the same page the
  // active one, so the byte fields below are spelled in it.
  int CodePage;
  std::u16string_view Login;
  std::string_view LoginBytes;
  // What TodayShortDate must return for 25 December 2026, and also the text expected in the
  // session's date attribute, since a session is dated in the locale's own form.
  std::u16string_view ShortDate;
  std::string_view ShortDateBytes;
  // The order is fixed and the year has four digits, while the separator comes from the locale:
  // "12/25/26" becomes "25/12/2026". Where the short date has several separators the first one
  // serves twice, so the Japanese form has the year sign after both 25 and 12, and the Korean form
  // drops the space that follows its year sign.
  std::string_view DdMmYyyyBytes;  // the day/month/year form of the learner list
};

// Some byte strings are split into adjacent literals because a hex escape takes in every hex digit
// after it: "\x4E12" would be read as one escape, not as a byte followed by "12". A new row needs
// the same split wherever a digit or a letter from A to F follows an escape.
const TLanguageCase kLanguages[] = {
    {"C", 1252, u"José", "Jos\xE9", u"12/25/26", "12/25/26", "25/12/2026"},
    {"fr_FR.UTF-8", 1252, u"Hélène", "H\xE9l\xE8ne", u"25/12/2026", "25/12/2026", "25/12/2026"},
    {"pl_PL.UTF-8", 1250, u"Łukasz", "\xA3ukasz", u"25.12.2026", "25.12.2026", "25.12.2026"},
    {"ru_RU.UTF-8", 1251, u"Дмитрий", "\xC4\xEC\xE8\xF2\xF0\xE8\xE9", u"25.12.2026", "25.12.2026",
     "25.12.2026"},
    {"el_GR.UTF-8", 1253, u"Νίκος", "\xCD\xDF\xEA\xEF\xF2", u"25/12/2026", "25/12/2026", "25/12/2026"},
    {"tr_TR.UTF-8", 1254, u"Şükrü", "\xDE\xFCkr\xFC", u"25-12-2026", "25-12-2026", "25-12-2026"},
    {"ja_JP.UTF-8", 932, u"田中", "\x93\x63\x92\x86", u"2026年12月25日",
     "2026\x94\x4E"
     "12\x8C\x8E"
     "25\x93\xFA",
     "25\x94\x4E"
     "12\x94\x4E"
     "2026"},
    {"zh_CN.UTF-8", 936, u"张伟", "\xD5\xC5\xCE\xB0", u"2026年12月25日",
     "2026\xC4\xEA"
     "12\xD4\xC2"
     "25\xC8\xD5",
     "25\xC4\xEA"
     "12\xC4\xEA"
     "2026"},
    {"ko_KR.UTF-8", 949, u"김민수", "\xB1\xE8\xB9\xCE\xBC\xF6", u"2026년 12월 25일",
     "2026\xB3\xE2 12\xBF\xF9 25\xC0\xCF",
     "25\xB3\xE2"
     "12\xB3\xE2"
     "2026"},
    {"zh_TW.UTF-8", 950, u"陳大文", "\xB3\xAF\xA4\x6A\xA4\xE5", u"2026年12月25日",
     "2026\xA6\x7E"
     "12\xA4\xEB"
     "25\xA4\xE9",
     "25\xA6\x7E"
     "12\xA6\x7E"
     "2026"},
};

// Runs once per row of kLanguages with the process locale set to that row's. The helpers take the
// TLMSAPI from the test, so the same steps serve the file form and the registry form.
class LanguageStoreTest : public ::testing::TestWithParam<TLanguageCase> {
 protected:
  void SetUp() override {
    // A locale that cannot be provided skips the test with the reason; neither a skip here nor a
    // failed assertion on the next line lets the test body run.
    if (const auto why = testing_support::EnsureLocale(GetParam().Locale)) GTEST_SKIP() << *why;
    ASSERT_NE(::setlocale(LC_ALL, GetParam().Locale), nullptr) << GetParam().Locale;
  }
  // The locale belongs to the whole process, so it has to go back to "C" or later tests would
  // inherit this one. GoogleTest calls this even when SetUp skipped or failed.
  void TearDown() override { ::setlocale(LC_ALL, "C"); }

  testing_support::TempStores stores_;
  std::unique_ptr<TParcours> course_ = MakeCourse(1);

  // A learner added, one session with suspend data, committed.
  void CommitOneSession(TLMSAPI& lms) {
    const TLanguageCase& c = GetParam();
    lms.TrackingId = u"course";
    lms.Login = std::u16string(c.Login);
    lms.LoadUsers();
    // The date is left empty, and the test later expects the stored line to carry the current day
    // in the day/month/year form. The password repeats the login so that a second attribute also
    // holds non-ASCII text.
    lms.Users.Add(std::u16string(c.Login), u"pw" + std::u16string(c.Login), u"");
    lms.Initialize();
    lms.ScoNumber = 1;
    lms.SetValue(u"suspend_data", u"q1=" + std::u16string(c.Login));
    lms.Commit();
  }
  // Takes an object that has stored nothing itself, so what it holds after the two loads came from
  // the store. The size assertions guard the indexing below them; a failed one leaves this helper
  // but not the calling test.
  void ExpectReadBack(TLMSAPI& reader) {
    const TLanguageCase& c = GetParam();
    reader.TrackingId = u"course";
    reader.Login = std::u16string(c.Login);
    reader.LoadUsers();
    reader.LoadTracking();
    ASSERT_EQ(reader.Users.Items.size(), 1u);
    EXPECT_EQ(reader.Users.Items[0]->Login, c.Login);
    EXPECT_EQ(reader.Users.Items[0]->Password, u"pw" + std::u16string(c.Login));
    ASSERT_EQ(reader.Sessions.size(), 1u);
    EXPECT_EQ(reader.Sessions[0]->Date, c.ShortDate);
    EXPECT_EQ(reader.Sessions[0]->ScoTrackings[0]->SuspendData, u"q1=" + std::u16string(c.Login));
  }
};

// Stores the same learner and session twice, first as files and then in the registry, and reads
// both back through new objects. The file half also compares raw bytes, because a reader and a
// writer that were wrong in the same way would still agree with each other.
TEST_P(LanguageStoreTest, CodePageDateAndBothStoreForms) {
  const TLanguageCase& c = GetParam();
  EXPECT_EQ(CodePageForLocale(c.Locale), c.CodePage);
  // Both overrides stay in place to the end of the test, so writing and reading back happen under
  // the same code page and the same day.
  CodePageOverride code_page(CodePageForLocale(c.Locale));
  LocaleOverride clock(TCalendarDate{2026, 12, 25}, std::nullopt);  // the locale's own format
  ASSERT_EQ(TodayShortDate(), c.ShortDate);

  // Files: the documents in the code page, byte for byte; the folder under
  // the login's own name.
  const std::string track = stores_.temp / "track";
  {
    TLMSAPI lms(*course_);
    lms.TrackMode = u"file";
    lms.TrackPath = U16(track);
    CommitOneSession(lms);
  }
  const std::string login_bytes(c.LoginBytes);
  // The folder name and the contents are encoded differently: for José the path has the UTF-8
  // bytes C3 A9, while the document has the single 1252 byte E9.
  const std::string tracking = ReadFile(track + "/course/" + U8(c.Login) + "/tracking.xml");
  EXPECT_NE(tracking.find("<tracking id=\"course\" login=\"" + login_bytes + "\">"), std::string::npos)
      << tracking;
  EXPECT_NE(tracking.find("<session id=\"1\" date=\"" + std::string(c.ShortDateBytes) + "\">"),
            std::string::npos);
  EXPECT_NE(tracking.find("<suspend_data><![CDATA[q1=" + login_bytes + "]]></suspend_data>"),
            std::string::npos);
  const std::string users = ReadFile(track + "/course/users.xml");
  EXPECT_NE(users.find("\t<user login=\"" + login_bytes + "\" password=\"pw" + login_bytes + "\" date=\"" +
                       std::string(c.DdMmYyyyBytes) + "\" />\r\n"),
            std::string::npos)
      << users;
  {
    TLMSAPI reader(*course_);
    reader.TrackMode = u"file";
    reader.TrackPath = U16(track);
    ExpectReadBack(reader);
  }

  // Registry: the same texts as wide text.
  {
    // TrackMode is left at its default here, and the text is then looked up under the registry
    // key. The reader after this block leaves it alone too, so it reads the same store.
    TLMSAPI lms(*course_);
    CommitOneSession(lms);
    // Compared with the wide ShortDate and not with ShortDateBytes, since the registry text is not
    // converted to the code page.
    EXPECT_NE(ReadRegString(lms.TrackingRegistryKey(), u"tracking", u"")
                  .find(u"date=\"" + std::u16string(c.ShortDate)),
              std::u16string::npos);
  }
  TLMSAPI reader(*course_);
  ExpectReadBack(reader);
}

INSTANTIATE_TEST_SUITE_P(Locales, LanguageStoreTest, ::testing::ValuesIn(kLanguages),
                         [](const auto& param_info) {
                           std::string name = param_info.param.Locale;
                           // GoogleTest allows no '.' or '-' in a test name, so "fr_FR.UTF-8"
                           // becomes "fr_FR". "C" has no dot: find returns npos and substr keeps
                           // the whole name. Two rows with the same part before the dot would
                           // clash.
                           return name.substr(0, name.find('.'));
                         });

// Leaves the process locale alone; the tests choose a code page themselves with CodePageOverride,
// so they need no installed locale.
class OtherLanguageStoreTest : public ::testing::Test {
 protected:
  testing_support::TempStores stores_;
  std::unique_ptr<TParcours> course_ = MakeCourse(1);
  std::string track_ = stores_.temp / "track";

  // Every call gives a new object over the same track_ folder, so two calls in one test stand for
  // two runs of the player that share nothing but the files.
  std::unique_ptr<TLMSAPI> Store(std::u16string login) const {
    auto lms = std::make_unique<TLMSAPI>(*course_);
    lms->TrackMode = u"file";
    lms->TrackPath = U16(track_);
    lms->TrackingId = u"course";
    lms->Login = std::move(login);
    return lms;
  }
};

// Documents as a Windows installation writes them, by hand: users.xml and
// tracking.xml in the learner's code page.
std::string WindowsUsers(std::string_view login, std::string_view password) {
  // The header says UTF-8 although the login and password are spliced in as code page bytes; the
  // test expects them to be read by the active code page all the same. Tabs, CRLFs and the missing
  // line end after the last tag matter, because a commit must reproduce them.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- Utilisateur du cdrom : course-->\r\n"
         "<users cdrom_id=\"course\">\r\n\t<user login=\"" +
         std::string(login) + "\" password=\"" + std::string(password) +
         "\" date=\"24.12.2009\" />\r\n</users>";
}

// One session with one sco, in the full layout a commit writes. The suspend bytes go into the
// CDATA section as they are, so a caller must not pass a value containing "]]>".
std::string WindowsTracking(std::string_view login, std::string_view suspend) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<!-- Made with drovane maker 260r003 -->\r\n"
         "<trackings>\r\n\t<tracking id=\"course\" login=\"" +
         std::string(login) +
         "\">\r\n\t\t<sessions>\r\n"
         "\t\t\t<session id=\"1\" date=\"24.12.2009\">\r\n\t\t\t\t<units>\r\n"
         "\t\t\t\t\t<sco id=\"1\" date=\"24.12.2009\">\r\n\t\t\t\t\t\t<cmi>\r\n"
         "\t\t\t\t\t\t\t<lesson_location><![CDATA[3]]></lesson_location>\r\n"
         "\t\t\t\t\t\t\t<lesson_status><![CDATA[incomplete]]></lesson_status>\r\n"
         "\t\t\t\t\t\t\t<score><![CDATA[40]]></score>\r\n"
         "\t\t\t\t\t\t\t<session_time><![CDATA[00:05:00]]></session_time>\r\n"
         "\t\t\t\t\t\t\t<suspend_data><![CDATA[" +
         std::string(suspend) +
         "]]></suspend_data>\r\n"
         "\t\t\t\t\t\t</cmi>\r\n\t\t\t\t\t\t<manifest>\r\n"
         "\t\t\t\t\t\t\t<title><![CDATA[S1]]></title>\r\n"
         "\t\t\t\t\t\t\t<mastery_score><![CDATA[0]]></mastery_score>\r\n"
         "\t\t\t\t\t\t</manifest>\r\n\t\t\t\t\t\t<metadata>\r\n"
         "\t\t\t\t\t\t\t<title>\r\n\t\t\t\t\t\t\t</title>\r\n"
         "\t\t\t\t\t\t\t<description>\r\n\t\t\t\t\t\t\t</description>\r\n"
         "\t\t\t\t\t\t</metadata>\r\n\t\t\t\t\t</sco>\r\n\t\t\t\t</units>\r\n\t\t\t</session>\r\n"
         "\t\t</sessions>\r\n\t</tracking>\r\n</trackings>\r\n";
}

TEST_F(OtherLanguageStoreTest, WindowsStoresOfOtherLanguagesReadAndWriteBackByteForByte) {
  const struct {
    int code_page;
    std::u16string_view login, password, suspend;
    std::string_view login_bytes, password_bytes, suspend_bytes;
  } cases[] = {
      // "Ольга", "пароль", "ответ=«да»"
      {1251, u"Ольга", u"пароль", u"ответ=«да»", "\xCE\xEB\xFC\xE3\xE0", "\xEF\xE0\xF0\xEE\xEB\xFC",
       "\xEE\xF2\xE2\xE5\xF2=\xAB\xE4\xE0\xBB"},
      // "Zażółć", "gęślą", "odpowiedź=„tak”"
      {1250, u"Zażółć", u"gęślą", u"odpowiedź=„tak”", "Za\xBF\xF3\xB3\xE6", "g\xEA\x9Cl\xB9",
       "odpowied\x9F=\x84tak\x94"},
  };
  for (const auto& c : cases) {
    // Declared inside the loop so that one case's code page is gone before the next is set.
    CodePageOverride code_page(c.code_page);
    const std::string users = WindowsUsers(c.login_bytes, c.password_bytes);
    const std::string tracking = WindowsTracking(c.login_bytes, c.suspend_bytes);
    const std::string folder = track_ + "/course/" + U8(c.login);
    // users.xml is shared by the cases and overwritten in each round, while the learner's folder
    // differs with the login.
    WriteFile(track_ + "/course/users.xml", users);
    WriteFile(folder + "/tracking.xml", tracking);

    auto lms = Store(std::u16string(c.login));
    lms->LoadUsers();
    lms->LoadTracking();
    ASSERT_EQ(lms->Users.Items.size(), 1u);
    EXPECT_EQ(lms->Users.Items[0]->Login, c.login);
    EXPECT_EQ(lms->Users.Items[0]->Password, c.password);
    ASSERT_EQ(lms->Sessions.size(), 1u);
    EXPECT_EQ(lms->Sessions[0]->ScoTrackings[0]->SuspendData, c.suspend);
    EXPECT_EQ(lms->UserTrackingXml(c.login, false), WidenAnsi(tracking));

    // Initialize is not called, so no session is added and the commit has to write back exactly
    // what was loaded.
    lms->Commit();
    EXPECT_EQ(ReadFile(track_ + "/course/users.xml"), users) << c.code_page;
    EXPECT_EQ(ReadFile(folder + "/tracking.xml"), tracking) << c.code_page;
  }
}

TEST_F(OtherLanguageStoreTest, DoubleByteValuesKeepTheirCDataSections) {
  // "ゾ" is 0x83 0x5D in 932: before "]>" its trail byte would close the section.
  CodePageOverride japanese(932);
  // In bytes, the first "ゾ]>" is 83 5D 5D 3E, which holds a false "]]>". The next part has a real
  // "]]>" after such a trail byte, and the last has two 5D bytes in a row with no ">" after them.
  const std::u16string suspend = u"ゾ]>ゾ]]>ゾ]ゾ";
  auto lms = Store(u"田中");
  lms->Initialize();
  lms->ScoNumber = 1;
  lms->SetValue(u"suspend_data", suspend);
  lms->Commit();
  const std::string bytes = ReadFile(track_ + "/course/田中/tracking.xml");
  EXPECT_NE(bytes.find("login=\"\x93\x63\x92\x86\""), std::string::npos);
  auto reader = Store(u"田中");
  reader->LoadTracking();
  ASSERT_EQ(reader->Sessions.size(), 1u);
  EXPECT_EQ(reader->Sessions[0]->ScoTrackings[0]->SuspendData, suspend);
}

TEST_F(OtherLanguageStoreTest, TwoCyrillicLoginsOfOneLengthKeepTheirOwnProgress) {
  // Under Windows-1252 both logins are "????" in the documents; their
  // folders keep their own names.
  CodePageOverride western(1252);
  // The explicit format keeps the dates independent of the process locale, which this fixture does
  // not set.
  LocaleOverride clock(TCalendarDate{2026, 12, 25}, std::string("%d/%m/%Y"));
  {
    auto ivan = Store(u"иван");
    ivan->LoadTracking();
    ivan->Initialize();
    ivan->ScoNumber = 1;
    ivan->SetValue(u"lesson_status", u"completed");
    ivan->SetValue(u"score", u"95");
    ivan->Commit();
  }
  {
    auto petr = Store(u"петр");
    petr->LoadTracking();
    EXPECT_TRUE(petr->Sessions.empty());
    petr->Initialize();
    petr->ScoNumber = 1;
    petr->SetValue(u"score", u"10");
    petr->Commit();
  }
  EXPECT_TRUE(fs::exists(track_ + "/course/иван/tracking.xml"));
  EXPECT_TRUE(fs::exists(track_ + "/course/петр/tracking.xml"));
  auto ivan = Store(u"иван");
  ivan->LoadTracking();
  ASSERT_EQ(ivan->Sessions.size(), 1u);
  EXPECT_EQ(ivan->Sessions[0]->ScoTrackings[0]->LessonStatus, u"completed");
  EXPECT_EQ(ivan->Sessions[0]->ScoTrackings[0]->Score, u"95");
}

TEST_F(OtherLanguageStoreTest, ALoginWithoutAFileNameIsReportedOnceAndNeverStored) {
  const std::u16string lone = u"ab" + std::u16string(1, char16_t(0xD800));
  // Neither half of a surrogate pair can stand alone in UTF-8. Both logins would become "ab"
  // followed by the replacement character EF BF BD, so a folder named that way would be shared by
  // two different learners.
  const std::u16string other = u"ab" + std::u16string(1, char16_t(0xDC00));  // the same UTF-8 form
  for (const char16_t* mode : {u"file", u"reg"}) {
    auto lms = Store(lone);
    lms->TrackMode = mode;
    lms->Users.Add(u"anna", u"pw", u"");
    lms->Initialize();
    EXPECT_THROW(lms->Commit(), EInOutError);
    EXPECT_NO_THROW(lms->Commit());  // reported once
    // Silent because this object has already reported the login; the new reader below has not, and
    // its first LoadTracking throws.
    EXPECT_NO_THROW(lms->LoadTracking());
    EXPECT_TRUE(lms->Sessions.empty());
    // The learner list does not depend on the login and is still saved.
    auto reader = Store(other);
    reader->TrackMode = mode;
    reader->LoadUsers();
    EXPECT_EQ(reader->Users.Items.size(), 1u);
    EXPECT_THROW(reader->LoadTracking(), EInOutError);
    // Asking for the document by name does not throw for such a login: it gives the text of an
    // empty tracking.
    EXPECT_NE(reader->UserTrackingXml(lone, false).find(u"tracking vide"), std::u16string::npos);
  }
  // The name both logins would have had with the replacement character; no folder may have been
  // made under it.
  EXPECT_FALSE(fs::exists(track_ + "/course/ab\xEF\xBF\xBD"));
}

}  // namespace
}  // namespace drovane
