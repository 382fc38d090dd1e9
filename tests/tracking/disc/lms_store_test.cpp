// The tracking store: the registry and file forms, and the documents for the
// menu movie.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "base/errors.h"
#include "lib/reglib.h"
#include "support/temp_dir.h"
#include "support/tracking_support.h"
#include "tracking/disc/lms.h"
#include "tracking/memory_tracking_store.h"

namespace drovane {
namespace {

namespace fs = std::filesystem;
using testing_support::FixedClock;
using testing_support::MakeCourse;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::U16;
using testing_support::U8;
using testing_support::WriteFile;

// What nobody gets while nothing is stored: CR LF between the lines, tabs for indentation and no
// line end after the last tag. The reindented form of the same document has two spaces instead and
// no comment.
constexpr char kEmptyTracking[] =
    "<!-- tracking vide pour \"nobody\" -->\r\n<trackings>\r\n\t<tracking/>\r\n</trackings>";

// Runs a TLMSAPI on a course of two SCOs against temporary registry and file stores, under a fixed
// date. A test usually picks the mode and identifiers, opens sessions, commits, and then checks
// the raw stored text or loads it through a second object from Reader. The registry is the default
// mode; UseFiles switches to files. The members depend on each other in declaration order, so that
// order must be kept.
class StoreTest : public ::testing::Test {
 protected:
  testing_support::TempStores stores_;
  // Refers into stores_, and track_ below reads it in its own initialiser, so neither may move
  // above what it uses.
  const TempDir& temp_ = stores_.temp;
  FixedClock clock_;
  // lms_ refers to this very object, so the course is declared first: members are built in order
  // and destroyed in reverse.
  std::unique_ptr<TParcours> course_ = MakeCourse(2);
  TLMSAPI lms_{*course_};
  std::string track_ = temp_ / "track";  // the file store's folder

  // Changes settings only. Sessions and Users in memory stay, and so do documents already in the
  // registry. The path is copied, so a test that changes track_ afterwards has to set TrackPath
  // again.
  void UseFiles() {
    lms_.TrackMode = u"file";
    lms_.TrackPath = U16(track_);
  }
  // Opens a session and gives SCO 1 values that name the session.
  void OpenSession(const std::string& tag) {
    // Each call appends a session, so three calls with three tags give three sessions in that
    // order, the last one open.
    lms_.Initialize();
    lms_.ScoNumber = 1;
    lms_.SetValue(u"suspend_data", U16(tag));
  }
  // Copies the settings that locate the documents, but neither Sessions nor Users. Whatever the
  // reader holds after a load therefore came from the store and not from lms_.
  std::unique_ptr<TLMSAPI> Reader() const {
    auto reader = std::make_unique<TLMSAPI>(*course_);
    reader->TrackMode = lms_.TrackMode;
    reader->TrackPath = lms_.TrackPath;
    reader->TrackingId = lms_.TrackingId;
    reader->Login = lms_.Login;
    return reader;
  }
};

// The index counts from 0, while session ids and ScoNumber count from 1: session 0, record 0 is
// what the first OpenSession wrote. With at(), a session that is not there raises
// std::out_of_range instead of reading past the end.
std::string Suspend(const TLMSAPI& lms, std::size_t session) {
  return U8(lms.Sessions.at(session)->ScoTrackings.at(0)->SuspendData);
}

// Every file and folder below a folder.
std::set<std::string> FilesBelow(const std::string& folder) {
  // A set, because directory iteration has no fixed order and two snapshots must compare equal
  // with ==.
  std::set<std::string> files;
  // The folder has to exist, or the iterator's constructor throws. Folders are listed too, so a
  // stray empty folder also shows up in a comparison.
  for (const auto& e : fs::recursive_directory_iterator(folder)) files.insert(e.path().string());
  return files;
}

// Compares the whole text, so any change in spacing, order or line ends fails here. A course of
// one SCO keeps it short. Only lesson_status is set; the other four values show what a new record
// starts with: 1, 0, 00:00:00 and an empty suspend_data.
TEST_F(StoreTest, TrackingDocumentLayout) {
  TParcours course;
  course.AddSCO(testing_support::MakeSco(u"Un", 50, {{u"t", u"d"}}));
  TLMSAPI lms(course);
  lms.TrackingId = u"course1";
  lms.Login = u"learner1";
  lms.Initialize();
  lms.ScoNumber = 1;
  lms.SetValue(u"lesson_status", u"completed");
  EXPECT_EQ(U8(lms.TrackingXml()),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            "\r\n"
            "<!-- Made with drovane maker 260r003 -->\r\n"
            "<trackings>\r\n"
            "\t<tracking id=\"course1\" login=\"learner1\">\r\n"
            "\t\t<sessions>\r\n"
            "\t\t\t<session id=\"1\" date=\"05/03/2024\">\r\n"
            "\t\t\t\t<units>\r\n"
            "\t\t\t\t\t<sco id=\"1\" date=\"05/03/2024\">\r\n"
            "\t\t\t\t\t\t<cmi>\r\n"
            "\t\t\t\t\t\t\t<lesson_location><![CDATA[1]]></lesson_location>\r\n"
            "\t\t\t\t\t\t\t<lesson_status><![CDATA[completed]]></lesson_status>\r\n"
            "\t\t\t\t\t\t\t<score><![CDATA[0]]></score>\r\n"
            "\t\t\t\t\t\t\t<session_time><![CDATA[00:00:00]]></session_time>\r\n"
            "\t\t\t\t\t\t\t<suspend_data><![CDATA[]]></suspend_data>\r\n"
            "\t\t\t\t\t\t</cmi>\r\n"
            "\t\t\t\t\t\t<manifest>\r\n"
            "\t\t\t\t\t\t\t<title><![CDATA[Un]]></title>\r\n"
            "\t\t\t\t\t\t\t<mastery_score><![CDATA[50]]></mastery_score>\r\n"
            "\t\t\t\t\t\t</manifest>\r\n"
            "\t\t\t\t\t\t<metadata>\r\n"
            "\t\t\t\t\t\t\t<title>\r\n"
            "\t\t\t\t\t\t\t\t<langstring><![CDATA[t]]></langstring>\r\n"
            "\t\t\t\t\t\t\t</title>\r\n"
            "\t\t\t\t\t\t\t<description>\r\n"
            "\t\t\t\t\t\t\t<langstring><![CDATA[d]]></langstring>\r\n"
            "\t\t\t\t\t\t\t</description>\r\n"
            "\t\t\t\t\t\t</metadata>\r\n"
            "\t\t\t\t\t</sco>\r\n"
            "\t\t\t\t</units>\r\n"
            "\t\t\t</session>\r\n"
            "\t\t</sessions>\r\n"
            "\t</tracking>\r\n"
            "</trackings>\r\n");

  // Without sessions only the attributes vary, which shows their escaping: c&1 becomes c&amp;1. An
  // empty list still writes sessions as an opening and a closing tag on separate lines.
  lms.Sessions.clear();
  lms.TrackingId = u"c&1";
  lms.Login = u"<l\">";
  EXPECT_EQ(U8(lms.TrackingXml()),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<!-- Made with drovane maker 260r003 -->\r\n"
            "<trackings>\r\n\t<tracking id=\"c&amp;1\" login=\"&lt;l&quot;&gt;\">\r\n\t\t<sessions>\r\n"
            "\t\t</sessions>\r\n\t</tracking>\r\n</trackings>\r\n");
}

// Only strings are compared here; nothing is stored. TrackingId and Login each add one level to
// the location, and an empty one adds no level and no separator.
TEST_F(StoreTest, Locations) {
  EXPECT_EQ(U8(lms_.UsersRegistryKey()), "\\Software\\tesmor\\tracking");
  EXPECT_EQ(U8(lms_.TrackingRegistryKey()), "\\Software\\tesmor\\tracking");
  EXPECT_EQ(U8(lms_.UsersFolder()), "");
  lms_.TrackingId = u"course1";
  lms_.Login = u"learner1";
  EXPECT_EQ(U8(lms_.UsersRegistryKey()), "\\Software\\tesmor\\tracking\\course1");
  EXPECT_EQ(U8(lms_.TrackingRegistryKey()), "\\Software\\tesmor\\tracking\\course1\\learner1");
  // A login passed in replaces Login for that call alone.
  EXPECT_EQ(U8(lms_.TrackingRegistryKey(u"bob")), "\\Software\\tesmor\\tracking\\course1\\bob");
  // An empty TrackPath starts the locations at the root.
  EXPECT_EQ(U8(lms_.UsersFolder()), "\\course1");
  EXPECT_EQ(U8(lms_.TrackingFolder()), "\\course1\\learner1");
  lms_.TrackPath = u"D:\\data\\";
  // TrackPath is taken as it stands: its own final backslash stays and a separator is still added,
  // which gives two in a row.
  EXPECT_EQ(U8(lms_.UsersFolder()), "D:\\data\\\\course1");
  EXPECT_EQ(U8(lms_.TrackingFolder(u"bob")), "D:\\data\\\\course1\\bob");
  lms_.TrackingId.clear();
  lms_.Login.clear();
  EXPECT_EQ(U8(lms_.TrackingFolder()), "D:\\data\\");
}

TEST_F(StoreTest, DefaultSettingsCommitToTheTrackingKey) {
  lms_.Users.Add(u"a", u"b", u"");
  OpenSession("one");
  // Identifier and login are both empty, so the two documents share one key, as the values
  // tracking and users.
  lms_.Commit();
  // The write must land in the user part of the registry and leave the machine part uncreated.
  EXPECT_TRUE(fs::exists(temp_ / "user.sqlite"));
  EXPECT_FALSE(fs::exists(temp_ / "machine.sqlite"));
  EXPECT_EQ(U8(ReadRegString(u"\\Software\\tesmor\\tracking", u"tracking", u"")), U8(lms_.TrackingXml()));
  // Read without the leading backslash and in other letter case on purpose: neither may matter for
  // finding a key or a value.
  EXPECT_EQ(U8(ReadRegString(u"Software\\TESMOR\\Tracking", u"USERS", u"")), U8(lms_.Users.ToXml(u"\t")));
}

TEST_F(StoreTest, RegistryRoundTrip) {
  lms_.TrackingId = u"course1";
  lms_.Login = u"learner1";
  lms_.Users.Add(u"learner1", u"pw\"&", u"");
  // The text contains ]]>, which would end a CDATA section early, and a CR LF, which XML parsers
  // normally turn into a single LF. Both must come back unchanged.
  OpenSession("first \u00e9]]>\r\nline");
  // Goes into the first session before the second opens. A new session starts its time at zero
  // again, but the earlier session has to keep 00:10:00 through the store.
  lms_.SetValue(u"session_time", u"00:10:00");
  OpenSession("second");
  lms_.Commit();
  EXPECT_EQ(U8(ReadRegString(u"\\Software\\tesmor\\tracking\\course1\\learner1", u"tracking", u"")),
            U8(lms_.TrackingXml()));

  auto reader = Reader();
  reader->LoadTracking();
  ASSERT_EQ(reader->Sessions.size(), 2u);
  EXPECT_EQ(Suspend(*reader, 0), "first \u00e9]]>\r\nline");
  EXPECT_EQ(U8(reader->Sessions[0]->ScoTrackings[0]->SessionTime), "00:10:00");  // not reset
  EXPECT_EQ(Suspend(*reader, 1), "second");
  // Writing the loaded sessions out again must give the same text, so nothing the document carries
  // is lost on the way.
  EXPECT_EQ(U8(reader->TrackingXml()), U8(lms_.TrackingXml()));

  reader->LoadUsers();
  EXPECT_EQ(U8(reader->Users.CdromId), "course1");
  ASSERT_EQ(reader->Users.Items.size(), 1u);
  EXPECT_EQ(U8(reader->Users.Items[0]->Password), "pw\"&");
}

// The identifier is taken over into CdromId even when there is no list to read, while the learner
// already in memory stays. Both modes follow this rule.
TEST_F(StoreTest, LoadUsersWithNothingStoredKeepsTheList) {
  lms_.TrackingId = u"course9";
  lms_.Users.Add(u"a", u"b", u"");
  lms_.LoadUsers();
  EXPECT_EQ(U8(lms_.Users.CdromId), "course9");
  EXPECT_EQ(lms_.Users.Items.size(), 1u);
  UseFiles();
  lms_.TrackingId = u"course8";
  lms_.LoadUsers();
  EXPECT_EQ(U8(lms_.Users.CdromId), "course8");
  EXPECT_EQ(lms_.Users.Items.size(), 1u);
}

TEST_F(StoreTest, LoadTrackingWithoutLoginLoadsNothing) {
  OpenSession("x");
  lms_.Commit();  // stored at the key without learner level
  // The document exists, yet an empty Login makes the load skip it. The session opened above is
  // dropped as well, so Sessions ends empty rather than unchanged.
  lms_.LoadTracking();
  EXPECT_TRUE(lms_.Sessions.empty());
}

TEST_F(StoreTest, FileModeWithEmptyLoginWritesBesideUsers) {
  UseFiles();
  lms_.TrackingId = u"course1";
  lms_.Users.Add(u"a", u"b", u"");
  OpenSession("x");
  lms_.Commit();
  // An empty login adds no folder, so both documents sit directly in the course's folder.
  EXPECT_EQ(ReadFile(track_ + "/course1/tracking.xml"), NarrowAnsi(lms_.TrackingXml()));
  EXPECT_EQ(ReadFile(track_ + "/course1/users.xml"), NarrowAnsi(lms_.Users.ToXml(u"\t")));
  lms_.LoadTracking();
  EXPECT_TRUE(lms_.Sessions.empty());
}

TEST_F(StoreTest, FileRoundTripKeepsWindows1252Letters) {
  UseFiles();
  lms_.TrackingId = u"cours\u00e9";
  lms_.Login = u"\u00e9l\u00e8ve";
  lms_.Users.Add(u"\u00e9l\u00e8ve", u"m\u00f6t \u20ac\u0153", u"");
  // The euro sign must become byte 80 and the oe ligature byte 9C. The lone CR, the lone LF and
  // the 1A character would be changed, or end the text, if the file were handled in Windows text
  // mode.
  OpenSession("caf\u00e9 \u20ac \u0153 \u00ff\rFlash line\nUnix line\x1A end");
  lms_.Commit();

  // Names and contents are encoded differently: the accented letter takes two UTF-8 bytes in the
  // path but one Windows-1252 byte in the document.
  const std::string stored = ReadFile(track_ + "/cours\u00e9/\u00e9l\u00e8ve/tracking.xml");
  EXPECT_NE(stored.find("caf\xE9 \x80 \x9C \xFF\rFlash"), std::string::npos);  // one byte a letter
  const std::string users = ReadFile(track_ + "/cours\u00e9/users.xml");
  EXPECT_NE(users.find("password=\"m\xF6t \x80\x9C\""), std::string::npos);
  EXPECT_TRUE(users.ends_with("</users>"));

  auto reader = Reader();
  reader->LoadTracking();
  ASSERT_EQ(reader->Sessions.size(), 1u);
  EXPECT_EQ(Suspend(*reader, 0), "caf\u00e9 \u20ac \u0153 \u00ff\rFlash line\nUnix line\x1A end");
  reader->LoadUsers();
  ASSERT_EQ(reader->Users.Items.size(), 1u);
  EXPECT_EQ(U8(reader->Users.Items[0]->Login), "\u00e9l\u00e8ve");
  EXPECT_EQ(U8(reader->Users.Items[0]->Password), "m\u00f6t \u20ac\u0153");
}

TEST_F(StoreTest, StoreCopiedFromWindowsReadsBack) {
  // Windows-1252 bytes, CR LF, folders in other letter case.
  WriteFile(track_ + "/Course1/users.xml",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- Utilisateur du cdrom : Course1-->\r\n"
            "<users cdrom_id=\"Course1\">\r\n\t<user login=\"Ren\xE9\" password=\"s\xE9same\" "
            "date=\"24/12/2009\" />\r\n</users>");
  // The folder has a capital accented letter and the file a capital T, while Login and the default
  // file name do not, so matching must ignore case beyond ASCII too. The header says UTF-8
  // although the bytes are Windows-1252, so the reader cannot go by it. The manifest and metadata
  // elements may be absent.
  WriteFile(track_ + "/Course1/REN\xC3\x89/Tracking.xml",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<!-- Made with drovane maker 260r003 -->\r\n"
            "<trackings>\r\n\t<tracking id=\"Course1\" login=\"Ren\xE9\">\r\n\t\t<sessions>\r\n"
            "\t\t\t<session id=\"1\" date=\"24/12/2009\">\r\n\t\t\t\t<units>\r\n"
            "\t\t\t\t\t<sco id=\"1\" date=\"24/12/2009\">\r\n\t\t\t\t\t\t<cmi>\r\n"
            "\t\t\t\t\t\t\t<lesson_location><![CDATA[page 3]]></lesson_location>\r\n"
            "\t\t\t\t\t\t\t<lesson_status><![CDATA[incomplete]]></lesson_status>\r\n"
            "\t\t\t\t\t\t\t<score><![CDATA[12]]></score>\r\n"
            "\t\t\t\t\t\t\t<session_time><![CDATA[00:05:00]]></session_time>\r\n"
            "\t\t\t\t\t\t\t<suspend_data><![CDATA[r\xE9ponse=\x93oui\x94]]></suspend_data>\r\n"
            "\t\t\t\t\t\t</cmi>\r\n\t\t\t\t\t</sco>\r\n\t\t\t\t</units>\r\n\t\t\t</session>\r\n"
            "\t\t</sessions>\r\n\t</tracking>\r\n</trackings>\r\n");
  UseFiles();
  lms_.TrackingId = u"course1";
  lms_.Login = u"Ren\u00e9";
  lms_.LoadUsers();
  ASSERT_EQ(lms_.Users.Items.size(), 1u);
  EXPECT_EQ(U8(lms_.Users.Items[0]->Password), "s\u00e9same");
  lms_.LoadTracking();
  ASSERT_EQ(lms_.Sessions.size(), 1u);
  const TSCOTracking& record = *lms_.Sessions[0]->ScoTrackings[0];
  EXPECT_EQ(U8(record.LessonLocation), "page 3");
  EXPECT_EQ(U8(record.Score), "12");
  // Bytes 93 and 94 are the curly quotation marks 201C and 201D.
  EXPECT_EQ(U8(record.SuspendData), "r\u00e9ponse=\u201coui\u201d");
  // The stored session has one record and the course two SCOs, so the second record is filled in
  // with the values of a new one.
  EXPECT_EQ(U8(lms_.Sessions[0]->ScoTrackings[1]->LessonStatus), "not attempted");  // not stored
}

TEST_F(StoreTest, TrackHistoryKeepsTheLastSessions) {
  for (const bool files : {false, true}) {
    SCOPED_TRACE(files ? "file" : "reg");
    // Only the documents count here: they are kept in memory, in each form.
    TMemoryTrackingStore memory(!files);
    // lms_ keeps a pointer to this local object, hence the reset to nullptr before the loop body
    // ends.
    lms_.DocumentStore = &memory;
    if (files) UseFiles();
    lms_.Login = u"l";
    lms_.TrackHistory = 3;
    // Drops the sessions of the first pass; otherwise the ids in the second pass would not start
    // at 1.
    lms_.Sessions.clear();
    OpenSession("s1");
    OpenSession("s2");
    // Two sessions are within the limit of three, so both are written.
    std::string document = U8(lms_.TrackingXml());
    EXPECT_NE(document.find("<session id=\"1\""), std::string::npos);
    EXPECT_NE(document.find("<session id=\"2\""), std::string::npos);

    // Now there are five sessions and a limit of three: 1 and 2 are left out, while 3, 4 and 5 are
    // written in that order under their own ids.
    for (const char* tag : {"s3", "s4", "s5"}) OpenSession(tag);
    document = U8(lms_.TrackingXml());
    EXPECT_EQ(document.find("<session id=\"2\""), std::string::npos);
    const std::size_t third = document.find("<session id=\"3\"");
    ASSERT_NE(third, std::string::npos);
    EXPECT_LT(third, document.find("<session id=\"4\""));
    EXPECT_LT(document.find("<session id=\"4\""), document.find("<session id=\"5\""));
    lms_.Commit();

    lms_.LoadTracking();
    ASSERT_EQ(lms_.Sessions.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      // Ids are given anew on loading: the session stored with id 3 comes back first, as id 1, and
      // still holds s3.
      EXPECT_EQ(lms_.Sessions[i]->Id, static_cast<int>(i) + 1);
      EXPECT_EQ(Suspend(lms_, i), "s" + std::to_string(i + 3));
    }
    // The commit writes the learner list even though it is empty.
    EXPECT_EQ(memory.DocumentCount(), 2u);  // the tracking and the learner list
    lms_.DocumentStore = nullptr;
  }
}

// Zero and negative numbers mean no limit, so the first of the three sessions must still be in the
// document.
TEST_F(StoreTest, TrackHistoryBelowOneWritesAll) {
  for (const int history : {0, -2}) {
    lms_.TrackHistory = history;
    lms_.Sessions.clear();
    for (const char* tag : {"a", "b", "c"}) OpenSession(tag);
    EXPECT_NE(U8(lms_.TrackingXml()).find("<session id=\"1\""), std::string::npos) << history;
  }
}

// The second argument picks the form: false gives the text as stored, true parses it and writes it
// out reindented. Both modes must give the same result for a learner with no document.
TEST_F(StoreTest, EmptyTrackingDocumentInBothModes) {
  for (const bool files : {false, true}) {
    SCOPED_TRACE(files ? "file" : "reg");
    if (files) UseFiles();
    lms_.TrackingId = u"c";
    EXPECT_EQ(U8(lms_.UserTrackingXml(u"nobody", false)), kEmptyTracking);
    EXPECT_EQ(U8(lms_.UserTrackingXml(u"nobody", true)), "<trackings>\r\n  <tracking/>\r\n</trackings>");
    // Hyphens in a row are kept apart inside the comment; the document still parses.
    EXPECT_EQ(U8(lms_.UserTrackingXml(u"a--b", false)),
              "<!-- tracking vide pour \"a- -b\" -->\r\n<trackings>\r\n\t<tracking/>\r\n</trackings>");
    // Unless it is altered, this login would close the comment early and leave stray text before
    // the root element, and the parse behind the reindented form would raise.
    EXPECT_NO_THROW(lms_.UserTrackingXml(u"-->--", true));
  }
}

TEST_F(StoreTest, StoredTrackingGivenAsStoredOrReindented) {
  const std::string stored =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- c -->\r\n<trackings>\r\n"
      "\t<tracking id=\"c\" login=\"a&amp;b\">\r\n\t\t<sessions>\r\n\t\t\t<session id=\"1\" date=\"d\">\r\n"
      "\t\t\t\t<units>\r\n\t\t\t\t</units>\r\n\t\t\t</session>\r\n\t\t</sessions>\r\n\t</tracking>\r\n"
      "</trackings>\r\n";
  // Reindenting drops the header, the comment and the final line end, replaces tabs by two spaces
  // and shortens units, which holds nothing but white space, to a single tag. The escaped
  // ampersand in the attribute stays escaped.
  const std::string reindented =
      "<trackings>\r\n  <tracking id=\"c\" login=\"a&amp;b\">\r\n    <sessions>\r\n"
      "      <session id=\"1\" date=\"d\">\r\n        <units/>\r\n      </session>\r\n    </sessions>\r\n"
      "  </tracking>\r\n</trackings>";
  lms_.TrackingId = u"c";
  // The key uses the login as it is, with a bare ampersand; escaping belongs to the document
  // alone.
  WriteRegString(u"\\Software\\tesmor\\tracking\\c\\a&b", u"tracking", U16(stored));
  EXPECT_EQ(U8(lms_.UserTrackingXml(u"a&b", false)), stored);
  EXPECT_EQ(U8(lms_.UserTrackingXml(u"a&b", true)), reindented);

  UseFiles();
  WriteFile(track_ + "/c/a&b/tracking.xml", stored);
  EXPECT_EQ(U8(lms_.UserTrackingXml(u"a&b", false)), stored);
  EXPECT_EQ(U8(lms_.UserTrackingXml(u"a&b", true)), reindented);

  // A file that TrackingXml wrote comes back with the same lines and line ends.
  lms_.Login = u"me";
  OpenSession("v");
  lms_.Commit();
  EXPECT_EQ(U8(lms_.UserTrackingXml(u"me", false)), U8(lms_.TrackingXml()));
  // An empty login selects Login's location; the empty document names the empty login.
  EXPECT_EQ(U8(lms_.UserTrackingXml(u"", false)), U8(lms_.TrackingXml()));
  // With Login empty too, the location is the course's folder itself. No tracking.xml was written
  // there, so the empty document comes back.
  lms_.Login.clear();
  EXPECT_EQ(U8(lms_.UserTrackingXml(u"", false)),
            "<!-- tracking vide pour \"\" -->\r\n<trackings>\r\n\t<tracking/>\r\n</trackings>");
}

TEST_F(StoreTest, UsersSessionsDocument) {
  EXPECT_EQ(U8(lms_.UsersSessionsXml()), "<users>\r\n</users>");

  UseFiles();
  // Identifier and path have no further level here, so the learner's folder lies directly below
  // the track folder, under the unescaped login.
  WriteFile(track_ + "/b&\"/tracking.xml",
            "<trackings><tracking id=\"\" login=\"b\"><sessions/></tracking></trackings>");
  lms_.Users.Add(u"a", u"p", u"");
  lms_.Users.Add(u"b&\"", u"q", u"");
  // Learner a has nothing stored and gets the empty document in its reindented form. For the
  // second learner the user element takes its login from the list, not from the stored document,
  // which says b.
  EXPECT_EQ(
      U8(lms_.UsersSessionsXml()),
      "<users>\r\n"
      "<user login=\"a\"><trackings>\r\n  <tracking/>\r\n</trackings></user>\r\n"
      "<user login=\"b&amp;&quot;\"><trackings>\r\n  <tracking id=\"\" login=\"b\">\r\n    <sessions/>\r\n"
      "  </tracking>\r\n</trackings></user>\r\n"
      "</users>");
}

TEST_F(StoreTest, ParseTrackingReadsTheFirstSessionsElementByPosition) {
  // Depth decides, not names. In the fourth text a, b, c and s stand for the four levels; the
  // first b holds two s and the second b is ignored, so the count is 2 and not 3. In the last text
  // the comment inside sessions counts as a session.
  const std::pair<const char16_t*, std::size_t> cases[] = {
      {u"<trackings><tracking><sessions></sessions></tracking></trackings>", 0},
      {u"<trackings/>", 0},
      {u"<trackings><tracking/></trackings>", 0},
      {u"<a><b><c><s/><s/></c></b><b><c><s/></c></b></a>", 2},  // names unchecked, first tracking only
      {u"<trackings><tracking id=\"other\" login=\"x\"><sessions><!-- c "
       u"--></sessions></tracking></trackings>",
       1},
  };
  for (const auto& [text, sessions] : cases) {
    lms_.Sessions.clear();
    lms_.ParseTracking(text);
    EXPECT_EQ(lms_.Sessions.size(), sessions) << U8(text);
  }
}

// A stored session's records keep their dates; the records it lacks (the
// course has more SCOs now, or the session has no units) are dated today.
TEST_F(StoreTest, RecordsAStoredSessionLacksAreDatedToday) {
  lms_.Sessions.clear();
  // The first session stores one record for a course of two SCOs, and the second session has no
  // units at all.
  lms_.ParseTracking(
      u"<trackings><tracking><sessions><session date=\"01/02/2020\"><units>"
      u"<sco date=\"02/02/2020\"><score><![CDATA[5]]></score></sco></units></session>"
      u"<session date=\"03/02/2020\"/></sessions></tracking></trackings>");
  ASSERT_EQ(lms_.Sessions.size(), 2u);
  std::string dates;
  for (const auto& session : lms_.Sessions) {
    dates += U8(session->Date) + ":";
    for (const auto& record : session->ScoTrackings) dates += " " + U8(record->Date);
    dates += ";";
  }
  // Three records were not stored and carry the fixed date 05/03/2024. They do not take the date
  // of their session: the second session is dated 03/02/2020 and both its records are dated today.
  EXPECT_EQ(dates, "01/02/2020: 02/02/2020 05/03/2024;03/02/2020: 05/03/2024 05/03/2024;");
}

TEST_F(StoreTest, ExtraStoredScosAreDroppedFromTheNextDocument) {
  // Three records for a course of two SCOs: the second must survive into the next document and the
  // third has no SCO to belong to.
  lms_.ParseTracking(
      u"<trackings><tracking><sessions><session date=\"d\"><units>"
      u"<sco><suspend_data><![CDATA[v1]]></suspend_data></sco>"
      u"<sco><suspend_data><![CDATA[v2]]></suspend_data></sco>"
      u"<sco><suspend_data><![CDATA[v3]]></suspend_data></sco>"
      u"</units></session></sessions></tracking></trackings>");
  ASSERT_EQ(lms_.Sessions.size(), 1u);
  const std::string document = U8(lms_.TrackingXml());
  EXPECT_NE(document.find("v2"), std::string::npos);
  EXPECT_EQ(document.find("v3"), std::string::npos);
}

TEST_F(StoreTest, MalformedStoredDocumentsRaiseAndAreKeptAsideWhenTheyWouldBeWrittenOver) {
  lms_.TrackingId = u"c";
  lms_.Login = u"l";
  // Both values are cut off before their closing tags, so parsing either one fails.
  WriteRegString(u"\\Software\\tesmor\\tracking\\c\\l", u"tracking", u"<trackings><tracking>");
  WriteRegString(u"\\Software\\tesmor\\tracking\\c", u"users", u"<users><user login='a' password='b'/>");
  lms_.Users.Add(u"l", u"p", u"");
  OpenSession("held");
  // Read for the movie only: the error names the document, which stays.
  try {
    // This call asks for the reindented form and therefore parses. The request further down with
    // false sends the same broken text back untouched.
    lms_.UsersSessionsXml();
    ADD_FAILURE() << "no error";
  } catch (const EXmlParseError& error) {
    EXPECT_NE(std::string(error.what()).find("HKEY_CURRENT_USER\\Software\\tesmor\\tracking\\c\\l"),
              std::string::npos)
        << error.what();
  }
  EXPECT_EQ(U8(lms_.UserTrackingXml(u"l", false)), "<trackings><tracking>");  // sent as stored
  // Loaded, it would be written over at the next commit: it goes aside first.
  EXPECT_THROW(lms_.LoadTracking(), EXmlParseError);
  EXPECT_TRUE(lms_.Sessions.empty());
  // Position 5 is just after the opening of the comment, so this is the empty document: the broken
  // one is no longer at its place. That is also why the second load finds nothing to raise about.
  EXPECT_EQ(U8(lms_.UserTrackingXml(u"l", false)).find("tracking vide"), 5u);
  EXPECT_NO_THROW(lms_.LoadTracking());
  EXPECT_THROW(lms_.LoadUsers(), EXmlParseError);
  // A failed load of the learners keeps the list in memory, whereas a failed load of the tracking
  // leaves Sessions empty.
  ASSERT_EQ(lms_.Users.Items.size(), 1u);
  EXPECT_EQ(U8(lms_.Users.Items[0]->Login), "l");
  EXPECT_NO_THROW(lms_.LoadUsers());

  UseFiles();
  // The same rule in file mode, this time with a closing tag that does not match.
  WriteFile(track_ + "/c/l/tracking.xml", "<trackings></tracking>");
  OpenSession("held");
  EXPECT_THROW(lms_.LoadTracking(), EXmlParseError);
  EXPECT_TRUE(lms_.Sessions.empty());
  EXPECT_FALSE(fs::exists(track_ + "/c/l/tracking.xml"));
}

// Modes are compared with letter case, so File is not file.
TEST_F(StoreTest, UnrecognisedModeStoresOnlyTheUsersFile) {
  lms_.TrackMode = u"File";
  lms_.TrackPath = U16(track_);
  lms_.Login = u"l";
  lms_.Users.Add(u"l", u"p", u"");
  OpenSession("x");
  lms_.Commit();
  // The listing includes folders, so this also shows that no folder was made for the learner.
  EXPECT_EQ(FilesBelow(track_), std::set<std::string>{track_ + "/users.xml"});
  lms_.LoadTracking();
  EXPECT_TRUE(lms_.Sessions.empty());
  lms_.TrackingId = u"id";
  lms_.LoadUsers();
  // In this mode the identifier gets the prefix cd_, unlike in the two known modes, where it is
  // taken over as it is.
  EXPECT_EQ(U8(lms_.Users.CdromId), "cd_id");
  EXPECT_EQ(U8(lms_.UserTrackingXml(u"l", false)), "");
  // The text for this mode is empty, and reindenting has to parse it, which fails for want of a
  // root element.
  EXPECT_THROW(lms_.UserTrackingXml(u"l", true), EXmlParseError);
}

TEST_F(StoreTest, FailedSaveKeepsThePreviousDocument) {
  UseFiles();
  lms_.Login = u"l";
  OpenSession("before");
  lms_.Commit();
  const std::string file = track_ + "/l/tracking.xml";
  const std::string before = ReadFile(file);
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);  // read-only: the write is refused
  lms_.SetValue(u"suspend_data", u"after");
  // Changes the learner list as well, to show that the refused tracking file does not stop the
  // users file from being written.
  lms_.Users.Add(u"new", u"p", u"");
  EXPECT_NO_THROW(lms_.Commit());
  EXPECT_EQ(ReadFile(file), before);
  EXPECT_NE(ReadFile(track_ + "/users.xml").find("login=\"new\""), std::string::npos);  // still saved

  // A tracking folder that cannot be created: nothing is written, nothing raised.
  WriteFile(temp_ / "plain", "x");
  // The path now names an ordinary file, so no folder can be created below it.
  lms_.TrackPath = U16(temp_ / "plain");
  EXPECT_NO_THROW(lms_.Commit());
  EXPECT_EQ(ReadFile(temp_ / "plain"), "x");
}

TEST_F(StoreTest, AFailedSaveIsToldOncePerStoreAndCauseAndWrittenOnceItCanBe) {
  std::vector<std::string> told;
  lms_.StoreReport = [&](const std::string& message) { told.push_back(message); };
  UseFiles();
  lms_.Login = u"l";
  lms_.Users.Add(u"l", u"p", u"");
  OpenSession("before");
  // Creates both files first, since the permissions are changed on existing files.
  lms_.Commit();
  const std::string tracking = track_ + "/l/tracking.xml", users = track_ + "/users.xml";
  const auto read_only = [&](bool on) {
    for (const std::string& file : {tracking, users}) ASSERT_EQ(::chmod(file.c_str(), on ? 0444 : 0644), 0);
  };

  read_only(true);  // both documents fail for one cause: one message
  lms_.SetValue(u"suspend_data", u"after");
  // Two commits and a SaveUsers all meet the same refusal, and one message has to cover them.
  lms_.Commit();
  lms_.Commit();
  lms_.SaveUsers();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find(tracking), std::string::npos) << told[0];
  EXPECT_NE(told[0].find("read-only"), std::string::npos) << told[0];
  EXPECT_EQ(ReadFile(tracking).find("after"), std::string::npos);

  // The learner moves on; what could not be written waits for the folder to take it.
  lms_.Login = u"m";
  read_only(false);
  // Login is m by now, so the waiting document must have kept its own location, that of l. Saving
  // the users is enough to write it too, and the success brings no message.
  lms_.SaveUsers();
  EXPECT_NE(ReadFile(tracking).find("after"), std::string::npos);
  EXPECT_EQ(told.size(), 1u);

  read_only(true);  // saved since: the same cause is told again
  lms_.Login = u"l";
  lms_.Commit();
  EXPECT_EQ(told.size(), 2u);
  read_only(false);
}

TEST_F(StoreTest, HostileIdentifiersStayBelowTrackPath) {
  UseFiles();
  const std::string root = temp_ / "root";
  // Two levels below root, so that climbing one or two levels still ends inside the temporary
  // folder, where the listing can see it.
  track_ = root + "/inner/track";
  lms_.TrackPath = U16(track_);
  fs::create_directories(track_);
  // Documents a traversal would reach.
  const std::string planted =
      "<trackings><tracking><sessions><session><units/></session></sessions></tracking></trackings>";
  // One document for each place the names below could climb to: from the track folder, ..\x would
  // lead to inner/x and ..\..\x to root/x.
  for (const char* where :
       {"/tracking.xml", "/x/tracking.xml", "/inner/tracking.xml", "/inner/x/tracking.xml"})
    WriteFile(root + where, planted);
  const std::set<std::string> before = FilesBelow(temp_.path());

  // Both separators, drive letters and a name that goes down before it climbs are covered. The
  // last string needs its length given, because the literal would otherwise end at the null after
  // a.
  const std::u16string hostile[] = {u"..\\x",     u"../x", u"..",       u"a\\..\\..\\..\\x",       u"x/../..",
                                    u"..\\..\\x", u"c:x",  u"C:\\temp", std::u16string(u"a\0b", 3)};
  for (const std::u16string& level : hostile) {
    for (const bool as_id : {false, true}) {
      SCOPED_TRACE(U8(level) + (as_id ? " as id" : " as login"));
      lms_.TrackingId = as_id ? level : u"";
      lms_.Login = as_id ? u"l" : level;
      lms_.Users.Items.clear();
      lms_.Users.Add(u"u", u"p", u"");
      lms_.Sessions.clear();
      OpenSession("hostile");
      lms_.Commit();
      lms_.LoadTracking();
      EXPECT_TRUE(lms_.Sessions.empty());
      // The planted documents contain a sessions element, so its absence shows that none of them
      // was read.
      EXPECT_EQ(lms_.UserTrackingXml(as_id ? u"l" : level, false).find(u"<sessions>"), std::u16string::npos);
      if (as_id) {
        lms_.LoadUsers();
        // The one learner is the one added above: nothing was read in its place.
        EXPECT_EQ(lms_.Users.Items.size(), 1u);
      }
      std::set<std::string> after = FilesBelow(temp_.path());
      // With the name used as login the identifier is empty, so the list is saved in the track
      // folder itself. Where no such file exists, erase does nothing.
      after.erase(track_ + "/users.xml");  // the learner list of an acceptable id is saved
      EXPECT_EQ(after, before);
    }
  }

  // Two dots inside a name, and a leading separator, stay below TrackPath.
  for (const char16_t* login : {u"a..b", u"..a", u"/abs", u"\\abs"}) {
    lms_.TrackingId.clear();
    lms_.Login = login;
    lms_.Sessions.clear();
    OpenSession("fine");
    lms_.Commit();
    lms_.LoadTracking();
    ASSERT_EQ(lms_.Sessions.size(), 1u) << U8(login);
  }
  EXPECT_TRUE(fs::exists(track_ + "/a..b/tracking.xml"));
  EXPECT_TRUE(fs::exists(track_ + "/abs/tracking.xml"));
  // The same for an identifier: this is the folder etc below the track folder, not the one at the
  // root of the system.
  lms_.TrackingId = u"/etc";
  lms_.Commit();
  EXPECT_TRUE(fs::exists(track_ + "/etc/users.xml"));
}

}  // namespace
}  // namespace drovane
