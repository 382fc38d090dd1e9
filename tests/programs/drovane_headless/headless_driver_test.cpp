// drovane_headless end to end: the built driver is fed a script and its JSON
// lines are compared.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "lib/textlib.h"
#include "programs/drovane_headless/json_line.h"
#include "support/form_fixture.h"
#include "system/registry/registry_store.h"

namespace drovane::testing_support {
namespace {

// The tests run the driver as a separate process, so it must be built before they start; the path
// follows from the build directory compiled in as DROVANE_BINARY_DIR.
const std::string kDriver =
    std::string(DROVANE_BINARY_DIR) + "/src/programs/drovane_headless/drovane_headless";

// Expected text is held as UTF-8 and goes through UTF-16 because JsonString takes that form. A
// text with a lone surrogate can't be given this way; ScriptContract calls JsonString directly for
// it.
std::string J(const std::string& utf8) { return JsonString(Utf8ToUtf16(utf8)); }

// Both settings texts are compared byte for byte with the driver's output, so the key order and
// the spelling StandartMenu matter. Menu and player differ in two values: ScaleMode 0 against 3,
// and StandartMenu false against true.
const std::string kMenuSettings =
    "{\"AllowScriptAccess\":\"always\",\"ScaleMode\":0,\"Quality\":1,\"BGColor\":\"\",\"StandartMenu\":"
    "false}";
const std::string kPlayerSettings =
    "{\"AllowScriptAccess\":\"always\",\"ScaleMode\":3,\"Quality\":1,\"BGColor\":\"\",\"StandartMenu\":true}";

// Takes the whole logged text, in the form "name : argument". A command without an argument still
// keeps the separator and its trailing space, as in "LMSLoad : ".
std::string Log(const std::string& line) { return "{\"event\":\"log\",\"line\":" + J(line) + "}"; }
// The control name goes in unescaped, so it must be plain text such as menu or player.
std::string Release(const std::string& control) {
  return "{\"event\":\"release\",\"control\":\"" + control + "\"}";
}

class DriverTest : public ::testing::Test {
 protected:
  // Runs the driver on the course with the script; the lines it wrote.
  std::vector<std::string> Run(const std::string& script) {
    // The counter gives each run within a test its own files: script1.txt and script1.txt.out,
    // then script2.txt and so on. A second visit therefore leaves the first one's output in place.
    const std::string script_file = Scratch("script" + std::to_string(++runs_) + ".txt");
    const std::string out_file = script_file + ".out";
    WriteFile(script_file, script);
    // The single quotes keep spaces and backslashes in the paths from the shell; a path that
    // itself holds a single quote would end the quoting early. Error output is not redirected, so
    // the lines returned are standard output alone.
    const std::string command =
        "'" + kDriver + "' '" + course_.Root() + "' < '" + script_file + "' > '" + out_file + "'";
    // This is the raw result of std::system, not a decoded exit code. Comparing it with 0 is
    // enough to tell a normal, successful end; the initial -1 means that no run has taken place.
    status_ = std::system(command.c_str());
    std::istringstream out(ReadFile(out_file));
    std::vector<std::string> lines;
    // The newline that ends the last line doesn't add an empty entry, so the number of entries
    // equals the number of lines written.
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    return lines;
  }
  std::string Scratch(const std::string& name) const { return course_.Temp() / name; }
  // The root is joined without a separator, so it must already end in one. The finished URL,
  // backslashes included, is then escaped as a whole.
  std::string MenuMovie(const std::string& query) const {
    return "{\"event\":\"movie\",\"control\":\"menu\",\"url\":" +
           J(course_.Root() + "cdrom\\cdrom.swf?" + query) + ",\"settings\":" + kMenuSettings + "}";
  }
  // Only the course root is escaped for the query; login and param are pasted in as given. That
  // matches the driver, which passes a login with a space unescaped, as ScriptContract shows.
  std::string MenuQuery(const std::string& login, const std::string& param) const {
    return "sLogin=" + login + "&sParam=" + param + "&sLang=&sCdromPath=" + U8(EscapeText(W(course_.Root())));
  }
  // Kept apart from PlayerMovie because the driver prints this URL twice: inside the movie line
  // and as a log line of its own. For SCO 1 it is the root followed by SCO_0001\player.swf and the
  // query.
  std::string PlayerUrl(int sco, const std::string& query) const {
    return course_.Root() + TCourseDir::ScoFolder(sco) + "\\player.swf?" + query;
  }
  std::string PlayerMovie(int sco, const std::string& query) const {
    return "{\"event\":\"movie\",\"control\":\"player\",\"url\":" + J(PlayerUrl(sco, query)) +
           ",\"settings\":" + kPlayerSettings + "}";
  }

  // Must stay above env_, whose initializer uses its temporary folder: members are built in the
  // order they are declared and destroyed in reverse.
  TCourseDir course_;
  TIsolatedEnv env_{course_.Temp()};
  int status_ = -1;
  int runs_ = 0;
};

// The typical visit: set the store, log in, load, open a session, study
// SCO 3, go home, read the tracking back; then the next visit finds it.
class TypicalVisitTest : public DriverTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(TypicalVisitTest, TrackingSurvivesToTheNextVisit) {
  // The path line is present for the file store alone. With "reg" this stays empty, and the
  // matching log line is left out of the expected output too.
  const std::string store = GetParam() == "file" ? "menu\tSetTrackPath\t" + Scratch("store") + "\n" : "";
  // Shared by both visits, since a new process has to be told again which store, course and
  // learner to use before it can find the tracking.
  const std::string settings = "menu\tSetTrackMode\t" + GetParam() + "\n" + store +
                               "menu\tSetTrackingId\tcourse1\n"
                               "menu\tSetLogin\tann\n";
  const std::vector<std::string> first = Run("# first visit\n" + settings +
                                             "menu\tLMSLoad\n"
                                             "menu\tLMSInitialize\n"
                                             "menu\tGoToSCO\t3\n"
                                             "tick\n"
                                             "player\tsendAPILoaded\n"
                                             "player\tLMSSetValue\tlesson_status;completed\n"
                                             "player\tLMSSetValue\tsuspend_data;page 4 \\u00e9\n"
                                             "player\tsendGoToHome\n"
                                             "tick\n"
                                             "menu\tGetTracking\n"
                                             "take\tmenu\n");
  EXPECT_EQ(status_, 0);
  // A learner without earlier tracking starts with empty suspend data, location 1 and the status
  // "not attempted", whose space appears as %20.
  const std::string start_url =
      "bAPIBased=1&tracking=SCORM12&sSuspendData=&sLessonLocation=1&sLessonStatus=not%20attempted&bIsCDRom=1";
  // The first movie line comes from the start of the driver, before any script line takes effect,
  // so its login is still empty. The script's comment line prints nothing.
  std::vector<std::string> expected = {MenuMovie(MenuQuery("", "")), Log("SetTrackMode : " + GetParam())};
  if (!store.empty()) expected.push_back(Log("SetTrackPath : " + Scratch("store")));
  for (const char* line :
       {"SetTrackingId : course1", "SetLogin : ann", "LMSLoad : ", "LMSInitialize : ", "GoToSCO : 3"})
    expected.push_back(Log(line));
  // The order of the movie changes is part of the check. Going to the SCO releases the menu before
  // the player movie loads, while going home loads the menu before the player is released. The
  // returning menu carries the login and "back" as its parameter.
  for (const std::string& line :
       {Release("menu"), Log("trackinteractions : False"), PlayerMovie(3, start_url),
        Log(PlayerUrl(3, start_url)), Log("sendAPILoaded : "), Log("LMSSetValue : lesson_status;completed"),
        Log("LMSSetValue : suspend_data;page 4 \xC3\xA9"), Log("sendGoToHome : "),
        MenuMovie(MenuQuery("ann", "back")), Release("player"), Log("GetTracking : ")})
    expected.push_back(line);
  // The two extra lines are the reply to GetTracking and the result of take, compared by their
  // beginnings further down. Stopping here on a mismatch keeps the indexing below within bounds.
  // With "reg" 18 lines are listed, so 20 must arrive; with "file" it is 19 and 21.
  ASSERT_EQ(first.size(), expected.size() + 2);
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(first[i], expected[i]) << i;
  // The opening quote has no closing partner because this is just the start of a JSON string: the
  // event name, a semicolon and the start of the tracking document, with its quotes escaped.
  const std::string queued = "\"onLoadTrackingCompleteEvent;<?xml version=\\\"1.0\\\"";
  const std::string setvar =
      "{\"event\":\"setvar\",\"control\":\"menu\",\"name\":\"API._sCommand\",\"value\":";
  // Searching backwards from position 0 can match at the very start alone, which makes this a
  // prefix test.
  EXPECT_EQ(first[expected.size()].rfind(setvar + queued, 0), 0u) << first[expected.size()];
  const std::string& taken = first[expected.size() + 1];
  // Taking the queue must return the same text that the setvar line announced.
  EXPECT_EQ(taken.rfind("{\"event\":\"take\",\"control\":\"menu\",\"value\":" + queued, 0), 0u) << taken;
  EXPECT_NE(taken.find("<lesson_status><![CDATA[completed]]></lesson_status>"), std::string::npos);

  // Stored in the form chosen.
  if (GetParam() == "reg") {
    // The registry form is read back as UTF-16, so the accented letter is compared as one
    // character. The file form below holds it as the single byte E9, not as the two bytes of
    // UTF-8.
    const std::u16string value = ReadStoredString(TRegistryRoot::CurrentUser,
                                                  u"\\Software\\tesmor\\tracking\\course1\\ann", u"tracking");
    EXPECT_NE(value.find(u"<suspend_data><![CDATA[page 4 \u00e9]]>"), std::u16string::npos);
    EXPECT_FALSE(std::filesystem::exists(Scratch("store")));
  } else {
    EXPECT_NE(ReadFile(Scratch("store/course1/ann/tracking.xml")).find("<![CDATA[page 4 \xE9]]>"),
              std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(Scratch("store/course1/users.xml")));
    // The key must hold nothing when files were chosen, so the two forms are shown not to be
    // written side by side.
    EXPECT_EQ(ReadStoredString(TRegistryRoot::CurrentUser, u"\\Software\\tesmor\\tracking\\course1\\ann",
                               u"tracking"),
              u"");
  }

  // A new process shares nothing with the first but the store, so what it resumes with must have
  // been saved there.
  const std::vector<std::string> next = Run(settings +
                                            "menu\tLMSLoad\n"
                                            "menu\tLMSInitialize\n"
                                            "menu\tGoToSCO\t3\n"
                                            "tick\n");
  // The suspend data returns with its spaces as %20 but the accented letter unescaped, and the
  // status is the one set on the first visit.
  const std::string resumed =
      "bAPIBased=1&tracking=SCORM12&sSuspendData=page%204%20\xC3\xA9&sLessonLocation=1&sLessonStatus="
      "completed&"
      "bIsCDRom=1";
  // The size is unsigned, so with fewer than two lines the subtraction below would wrap round to a
  // huge index.
  ASSERT_GE(next.size(), 2u);
  // The movie line is last but one because the log line with its URL follows it.
  EXPECT_EQ(next[next.size() - 2], PlayerMovie(3, resumed));
}

INSTANTIATE_TEST_SUITE_P(StoreForms, TypicalVisitTest, ::testing::Values("reg", "file"));

// Covers the script language itself: escapes, a carriage return at the end of a line, prepared
// dialog answers, ready states, invalid lines and the end at sendQuit. SetLang stands after
// sendQuit to show that nothing is printed once the driver has closed.
TEST_F(DriverTest, ScriptContract) {
  const std::string out = Scratch("tmp/out");  // the temporary folder: movies may write there
  const std::vector<std::string> lines =
      Run("# comments and blank lines are skipped\n"
          "\n"
          "menu\tSetLogin\ta b\\u00e9\\uD800\r\n"
          "home\n"
          "tick\n"
          "menu\tWriteTextFile\t" +
          out +
          "/x.txt;l1\\nl2\\tz\n"
          "ready\tmenu\t3\n"
          "menu\tGetTracking\n"
          "ready\tmenu\t4\n"
          "set\tmenu\tAPI._sCommand\tundefined\n"
          "menu\tGetUserSessionByName\tzoe\n"
          "get\tmenu\tAPI._sCommand\n"
          "menu\tGetUserData\tscore\n"
          "get\tmenu\tnothing\n"
          "tick\n"
          "answer\tsave\t" +
          out +
          "/notes\n"
          "menu\tWriteTextFileAs\ttxt;n;hello\n"
          "menu\tWriteTextFileAs\ttxt;n;again\n"
          "answer\tprint\n"
          "menu\tPrintReport\t<r/>\n"
          "menu\tOnOpenDocument\tdocs/missing.pdf\n"
          "bogus\n"
          "player\tx\n"
          "menu\tsendQuit\n"
          "menu\tSetLang\tnever\n");
  EXPECT_EQ(status_, 0);
  // The reply for a learner without a session. It stands alone in the queue although the variable
  // was just set to "undefined", so that text counts as an empty queue; compare "mine" in the
  // queue test below, which is kept in front of the reply.
  const std::string empty_tracking =
      "onUserSessionByNameLoadedEvent;<!-- tracking vide pour \"zoe\" -->\r\n<trackings>\r\n\t<tracking/>\r\n"
      "</trackings>";
  // The invalid lines are numbered 22 and 23 because comments and blank lines count as well;
  // inserting a script line above "bogus" means changing both numbers. The lone surrogate shows as
  // "?" in the log but is kept in the movie URL. GetTracking at ready state 3 leaves no setvar
  // line, while the request at state 4 does.
  const std::vector<std::string> expected = {
      MenuMovie(MenuQuery("", "")),
      Log("SetLogin : a b\xC3\xA9?"),
      "{\"event\":\"movie\",\"control\":\"menu\",\"url\":" +
          JsonString(W(course_.Root()) + u"cdrom\\cdrom.swf?sLogin=a b\u00e9" +
                     std::u16string(1, char16_t(0xD800)) + u"&sParam=&sLang=&sCdromPath=" +
                     EscapeText(W(course_.Root()))) +
          ",\"settings\":" + kMenuSettings + "}",
      Release("menu"),
      Log("WriteTextFile : " + out + "/x.txt;l1\nl2\tz"),
      Log("GetTracking : "),
      Log("GetUserSessionByName : zoe"),
      "{\"event\":\"setvar\",\"control\":\"menu\",\"name\":\"API._sCommand\",\"value\":" + J(empty_tracking) +
          "}",
      "{\"event\":\"get\",\"control\":\"menu\",\"name\":\"API._sCommand\",\"value\":" + J(empty_tracking) +
          "}",
      Log("GetUserData : score"),
      "{\"event\":\"setvar\",\"control\":\"menu\",\"name\":\"score\",\"value\":\"\"}",
      "{\"event\":\"get\",\"control\":\"menu\",\"name\":\"nothing\",\"value\":null}",
      Log("WriteTextFileAs : txt;n;hello"),
      "{\"event\":\"dialog\",\"kind\":\"save\",\"answer\":" + J(out + "/notes.txt") +
          ",\"folder\":\"\",\"ext\":\"txt\",\"filter\":\"*.txt|*.txt\",\"name\":\"n\"}",
      Log("WriteTextFileAs : txt;n;again"),
      "{\"event\":\"dialog\",\"kind\":\"save\",\"answer\":null,\"folder\":\"\",\"ext\":\"txt\",\"filter\":\"*"
      ".txt|*.txt\","
      "\"name\":\"n\"}",
      Log("PrintReport : <r/>"),
      "{\"event\":\"dialog\",\"kind\":\"print\",\"answer\":\"print\"}",
      "{\"event\":\"report\",\"destination\":\"printer\",\"margin\":0.5,\"markup\":\"<r/>\"}",
      Log("OnOpenDocument : docs/missing.pdf"),
      "{\"event\":\"open\",\"path\":" + J(course_.Root() + "docs\\missing.pdf") + "}",
      "{\"event\":\"message\",\"text\":\"No such file or directory\"}",
      "{\"event\":\"invalid\",\"line\":22,\"reason\":\"unknown line\"}",
      "{\"event\":\"invalid\",\"line\":23,\"reason\":\"no player movie\"}",
      Log("sendQuit : "),
      "{\"event\":\"close\"}",
  };
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(ReadFile(out + "/x.txt"), "l1\nl2\tz");
  // A prepared answer serves one dialog. The first save takes it and gains the extension .txt; the
  // second finds none, counts as cancelled, and so "again" must not replace "hello".
  EXPECT_EQ(ReadFile(out + "/notes.txt"), "hello");
}

TEST_F(DriverTest, PageCaptureGoesThroughThePdfDialog) {
  const std::vector<std::string> lines =
      Run("menu\tGoToSCO\t1\n"
          "tick\n"
          "answer\tsave\t" +
          Scratch("page") +
          "\n"
          "player\tsendPrintPagePDF\n"
          "player\tOnOpenDocument\tplayer.swf\n");
  // The capture folder lies in the temporary folder. It appears in the log line and in the
  // report's markup, and must be gone when the run is over.
  const std::string folder = Scratch("tmp") + "/drovane_player1/";
  const std::vector<std::string> tail(lines.end() - 7, lines.end());
  // The answer "page" was given without an extension and comes back as page.pdf. The last entry
  // shows that a document opened from the player is looked up in the SCO's own folder, whereas
  // ScriptContract's menu request resolves against the course root.
  const std::vector<std::string> expected = {
      Log("sendPrintPagePDF : "),
      Log("Capture dans : " + folder),
      "{\"event\":\"dialog\",\"kind\":\"save\",\"answer\":" + J(Scratch("page.pdf")) +
          ",\"folder\":\"\",\"ext\":\".pdf\",\"filter\":\"*.pdf|*.pdf\",\"name\":\"\"}",
      "{\"event\":\"report\",\"destination\":\"pdf\",\"path\":" + J(Scratch("page.pdf")) +
          ",\"margin\":0.5,\"markup\":" + J("<export><img src=\"" + folder + "capture.jpg\"/></export>") +
          "}",
      Log("OnOpenDocument : player.swf"),
      "{\"event\":\"open\",\"path\":" + J(course_.Root() + "SCO_0001\\player.swf") + "}",
  };
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(tail.begin() + 1, tail.end()), expected);
  EXPECT_FALSE(std::filesystem::exists(folder));
  // A PDF file begins with these five characters, so this tells a real document from an empty or
  // merely created file.
  EXPECT_EQ(ReadFile(Scratch("page.pdf")).substr(0, 5), "%PDF-");
}

// Three cases in one run: no prepared answer, which cancels the dialog; a good document; and
// markup cut off inside a tag. The last has an answer ready, so the missing bad.pdf is due to the
// markup and not to a cancelled dialog.
TEST_F(DriverTest, PrintDocumentWritesThePdfChosen) {
  const std::vector<std::string> lines =
      Run("menu\tPrintDocument\t<r><p>cancelled</p></r>\n"
          "answer\tsave\t" +
          Scratch("report.pdf") +
          "\n"
          "menu\tPrintDocument\t<r><p fontsize=\"14\">Bonjour \\u00e9t\\u00e9</p><hr/></r>\n"
          "answer\tsave\t" +
          Scratch("bad.pdf") +
          "\n"
          "menu\tPrintDocument\t<r><p\n");
  EXPECT_EQ(ReadFile(Scratch("report.pdf")).substr(0, 5), "%PDF-");
  EXPECT_FALSE(std::filesystem::exists(Scratch("bad.pdf")));
  // Taking the last element of an empty vector is undefined, so the test stops here if the driver
  // wrote nothing.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("{\"event\":\"error\",\"message\":", 0), 0u) << lines.back();
}

TEST_F(DriverTest, AReplyThatJoinsTheQueuePrintsWhatItAdds) {
  const std::string reply = "onUsersSessionInfoLoadedEvent;<users>\r\n</users>";
  const std::vector<std::string> lines =
      Run("ready\tmenu\t4\n"
          "menu\tGetUsersSessions\nmenu\tGetUsersSessions\nmenu\tGetUsersSessions\n"
          "take\tmenu\n"
          "menu\tGetUsersSessions\n"
          "set\tmenu\tAPI._sCommand\tmine\n"
          "menu\tGetUsersSessions\n");
  // Cut off just before "value" or "append", so it selects both kinds of line and also serves as
  // the start of the expected ones.
  const std::string setvar = "{\"event\":\"setvar\",\"control\":\"menu\",\"name\":\"API._sCommand\",";
  std::vector<std::string> queue_lines;
  // The log lines between the replies are dropped, leaving the changes to the queue in the order
  // they happened.
  for (const std::string& line : lines)
    if (line.rfind(setvar, 0) == 0 || line.rfind("{\"event\":\"take\"", 0) == 0) queue_lines.push_back(line);
  // The first reply fills an empty queue and is printed as a value; the second and third print
  // just their own text as "append". The take then returns all three joined by "|".
  EXPECT_EQ(
      queue_lines,
      (std::vector<std::string>{
          setvar + "\"value\":" + J(reply) + "}",
          setvar + "\"append\":" + J(reply) + "}",
          setvar + "\"append\":" + J(reply) + "}",
          "{\"event\":\"take\",\"control\":\"menu\",\"value\":" + J(reply + "|" + reply + "|" + reply) + "}",
          // After a take, and after the movie's own write, the whole queue again.
          setvar + "\"value\":" + J(reply) + "}",
          setvar + "\"value\":" + J("mine|" + reply) + "}",
      }));
}

TEST_F(DriverTest, ACourseFolderIsRequired) {
  // With /dev/null as input, a driver that wrongly accepted the arguments would meet the end of
  // its script at once instead of waiting for input.
  EXPECT_NE(std::system(("'" + kDriver + "' < /dev/null > /dev/null 2>&1").c_str()), 0);
  EXPECT_NE(std::system(("'" + kDriver + "' '" + Scratch("none") + "' < /dev/null > /dev/null 2>&1").c_str()),
            0);
}

// A registry store held by another program as the driver ends: each wait is
// printed with why, answered by the script's "answer wait" and "answer stop",
// and what is still unsaved is named in a recovery file, saved by the next run.
TEST_F(DriverTest, AStoreBusyAtTheEndIsWaitedForAsAnsweredThenRecovered) {
  const std::string settings = "menu\tSetTrackMode\treg\nmenu\tSetTrackingId\tcourse1\nmenu\tSetLogin\tann\n";
  Run(settings + "menu\tAddUser\tann;1\n");  // the store exists, the learner too
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(Scratch("user.sqlite").c_str(), &other), SQLITE_OK);
  // BEGIN IMMEDIATE takes SQLite's write lock at once, without writing anything, and this process
  // holds it for the whole of the driver's next run.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  // Exactly two answers are prepared: the first wait is continued, the second given up. That is
  // why two storewait lines are expected.
  const std::vector<std::string> lines = Run(settings +
                                             "menu\tLMSLoad\n"
                                             "menu\tLMSInitialize\n"
                                             "menu\tGoToSCO\t1\n"
                                             "tick\n"
                                             "player\tLMSSetValue\tsuspend_data;kept\n"
                                             "player\tsendGoToHome\n"
                                             "tick\n"
                                             "answer\twait\n"
                                             "answer\tstop\n");
  // Closing the connection rolls back its open transaction and frees the lock; the reads below and
  // the next run need the store free again.
  sqlite3_close(other);
  // Unsaved tracking is reported through messages and the recovery file, not through the exit
  // status.
  EXPECT_EQ(status_, 0);
  std::vector<std::string> waits, messages;
  for (const std::string& line : lines) {
    if (line.starts_with("{\"event\":\"storewait\"")) waits.push_back(line);
    if (line.starts_with("{\"event\":\"message\"")) messages.push_back(line);
  }
  ASSERT_EQ(waits.size(), 2u);
  EXPECT_TRUE(waits[0].ends_with("\"answer\":\"wait\"}")) << waits[0];
  EXPECT_TRUE(waits[1].ends_with("\"answer\":\"stop\"}")) << waits[1];
  EXPECT_NE(waits[0].find("another program holds the store"), std::string::npos) << waits[0];
  ASSERT_EQ(messages.size(), 2u);  // the learner's tracking and the learner list
  // The two messages are joined so that the test doesn't depend on which of them names the
  // tracking file.
  EXPECT_NE((messages[0] + messages[1]).find(Scratch("unsaved/tracking-")), std::string::npos) << messages[0];
  const std::u16string key = u"\\Software\\tesmor\\tracking\\course1\\ann";
  // Shows that the value really failed to reach the store, without which the recovery checked
  // below would prove nothing.
  EXPECT_EQ(ReadStoredString(TRegistryRoot::CurrentUser, key, u"tracking").find(u"kept"),
            std::u16string::npos);

  // The next run saves it at its start and says so.
  const std::vector<std::string> next = Run("tick\n");
  EXPECT_NE(ReadStoredString(TRegistryRoot::CurrentUser, key, u"tracking").find(u"kept"),
            std::u16string::npos);
  bool told = false;
  for (const std::string& line : next) told = told || line.find("was saved now") != std::string::npos;
  EXPECT_TRUE(told);
}

}  // namespace
}  // namespace drovane::testing_support
