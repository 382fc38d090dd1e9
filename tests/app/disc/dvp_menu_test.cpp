// The menu movie's commands, through the form and the scripted controls.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/disc/dvp.h"
#include "base/errors.h"
#include "support/form_fixture.h"

namespace drovane::testing_support {
namespace {

// Every test begins with the form started and the menu loaded. A test that calls NewForm() gives
// up that state and must call Start() again.
class MenuTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    Start();
  }
  // The file store below the scratch folder.
  void UseFileStore(const std::u16string& login = u"") {
    MenuCommand(u"SetTrackMode", u"file");
    MenuCommand(u"SetTrackPath", W(Scratch("store")));
    // An empty login is not sent at all. The files then lie directly in the store folder instead
    // of a folder named after the user.
    if (!login.empty()) MenuCommand(u"SetLogin", login);
  }
  std::u16string Queue() {
    return Menu()->Variables().count(u"API._sCommand") ? Menu()->Variables().at(u"API._sCommand") : u"<none>";
  }
};

TEST_F(MenuTest, CommandsMatchExactlyAndEveryCallIsLogged) {
  // Near misses of a real command: other case, a space in front, a space behind, and a name nobody
  // knows. The log takes each name as received, so "GoToSCO " shows two spaces before the colon.
  for (const char16_t* command : {u"gotosco", u" GoToSCO", u"GoToSCO ", u"GOTOSCO", u"Unknown"})
    MenuCommand(command, u"3");
  MenuCommand(u"", u"3");  // the empty name: no action
  EXPECT_EQ(form_->CurrentSCONumber, -1);
  form_->TimerSWFTimer();  // no load was scheduled
  EXPECT_EQ(Player(), nullptr);
  EXPECT_EQ(host_.Log, (std::vector<std::string>{"gotosco : 3", " GoToSCO : 3", "GoToSCO  : 3", "GOTOSCO : 3",
                                                 "Unknown : 3", " : 3"}));
  EXPECT_TRUE(host_.Errors.empty());
  // Found by its exact name, in its own movie's table only; the empty name
  // finds no action.
  const TCommandEntry* empty = FindCommand(MenuCommandTable(), u"");
  // Both forms of the table are accepted: no entry for the empty name, or an entry without an
  // action.
  EXPECT_TRUE(empty == nullptr || empty->Run == nullptr);
  ASSERT_NE(FindCommand(MenuCommandTable(), u"GetTracking"), nullptr);
  EXPECT_EQ(FindCommand(MenuCommandTable(), u"GetTracking")->Name, u"GetTracking");
  ASSERT_NE(FindCommand(PlayerCommandTable(), u"sendAPILoaded"), nullptr);
  EXPECT_EQ(FindCommand(PlayerCommandTable(), u"sendAPILoaded")->Name, u"sendAPILoaded");
  EXPECT_EQ(FindCommand(PlayerCommandTable(), u"GoToSCO"), nullptr);
}

TEST_F(MenuTest, LogLinesAreAnsiAndAddUserLogsTheLoginAlone) {
  UseFileStore();
  host_.Log.clear();
  // The log line stops at the first semicolon, so the password never reaches the log.
  MenuCommand(u"AddUser", u"bob;secret");
  // The first three special characters exist in the ANSI code page, as E9, E8 and 80 (the euro
  // sign). The last one does not and turns into "?".
  MenuCommand(u"AddUser", u"\u00e9l\u00e8ve\u20ac\u0151");
  MenuCommand(u"AddUser", u"");
  EXPECT_EQ(host_.Log,
            (std::vector<std::string>{"AddUser : bob", "AddUser : \xE9l\xE8ve\x80?", "AddUser : "}));
}

TEST_F(MenuTest, QuitClosesTheWindowWithoutCommitting) {
  UseFileStore(u"ann");
  MenuCommand(u"LMSInitialize");
  MenuCommand(u"sendQuit");
  EXPECT_EQ(host_.Closed, 1);
  // Not even the store folder is made, although a session is open. The player's sendQuit, in
  // contrast, commits before it closes.
  EXPECT_FALSE(std::filesystem::exists(Scratch("store")));
}

TEST_F(MenuTest, RunTimeCommandsOpenCommitFinishAndLoadSessions) {
  UseFileStore(u"ann");
  MenuCommand(u"SetTrackingId", u"course1");
  MenuCommand(u"LMSInitialize");
  // A second call does not reuse the open session but adds another, so the current session is
  // number 2.
  MenuCommand(u"LMSInitialize");
  EXPECT_EQ(form_->LMS().CurrentSession, 2);
  MenuCommand(u"SetSCO", u"1");
  // Set on the tracking object directly, because LMSSetValue belongs to the player movie. The
  // value is written under the short name "score" and read back below as cmi.core.score.raw.
  form_->LMS().SetValue(u"score", u"80");
  MenuCommand(u"LMSCommit");
  // The path is built from the store, the tracking identifier and the login. The user list lies
  // one level higher, so all users of one identifier share it.
  const std::string stored = ReadFile(Scratch("store/course1/ann/tracking.xml"));
  EXPECT_NE(stored.find("<score><![CDATA[80]]></score>"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(Scratch("store/course1/users.xml")));
  MenuCommand(u"LMSFinish");
  EXPECT_EQ(form_->LMS().CurrentSession, 0);

  // A new form knows nothing of the first, so whatever it finds comes from the files. Both
  // sessions were stored, and a session opened after the load answers with the score of 80
  // recorded earlier.
  NewForm();
  Start();
  UseFileStore(u"ann");
  MenuCommand(u"SetTrackingId", u"course1");
  MenuCommand(u"LMSLoad");
  ASSERT_EQ(form_->LMS().Sessions.size(), 2u);
  MenuCommand(u"SetSCO", u"1");
  MenuCommand(u"LMSInitialize");
  EXPECT_EQ(form_->LMS().GetValue(u"cmi.core.score.raw"), u"80");
}

TEST_F(MenuTest, SettingsTakeTheArgument) {
  MenuCommand(u"SetSCO", u"4");
  EXPECT_EQ(form_->LMS().ScoNumber, 4);
  MenuCommand(u"SetSCO", u"x");  // ignored, like a history that is not a number
  EXPECT_EQ(form_->LMS().ScoNumber, 4);
  EXPECT_TRUE(host_.Errors.empty());

  MenuCommand(u"SetTrackHistory", u"2");
  EXPECT_EQ(form_->LMS().TrackHistory, 2);
  MenuCommand(u"SetTrackHistory", u"two");
  EXPECT_EQ(form_->LMS().TrackHistory, 2);

  // Only "1" and "true" in exactly this spelling switch the flag on. Anything else switches it off
  // rather than leaving it alone, so the order of the cases also tests the way back from on to
  // off.
  struct Case {
    std::u16string arg;
    bool on;
  } flags[] = {{u"1", true}, {u"true", true}, {u"TRUE", false}, {u"yes", false}, {u"", false}};
  for (const Case& c : flags) {
    MenuCommand(u"SetTrackInteractions", c.arg);
    EXPECT_EQ(form_->LMS().TrackInteractions, c.on) << U8(c.arg);
  }

  // The mode is kept as given, without a check against known names.
  MenuCommand(u"SetTrackMode", u"other");
  EXPECT_EQ(form_->LMS().TrackMode, u"other");
  MenuCommand(u"SetTrackPath", u"[$APPLICATION]\\store");
  // The closing separator of the root is cut off for the comparison, because the placeholder
  // stands for the folder without it: "[$APPLICATION]\store" must not end up with two separators.
  EXPECT_EQ(form_->LMS().TrackPath, W(course_.Root().substr(0, course_.Root().size() - 1)) + u"\\store");
  MenuCommand(u"SetTrackingId", u"cd 1");
  EXPECT_EQ(form_->LMS().TrackingId, u"cd 1");
}

TEST_F(MenuTest, ReadingCommandsQueueTheirDocuments) {
  UseFileStore(u"\u0151dile");  // outside the code page
  MenuCommand(u"AddUser", u"zoe;pw");
  MenuCommand(u"GetTracking");
  MenuCommand(u"GetUserList");
  const std::u16string queue = Queue();
  ASSERT_TRUE(queue.starts_with(u"onLoadTrackingCompleteEvent;<?xml")) << U8(queue);
  EXPECT_NE(queue.find(u"login=\"?dile\""), std::u16string::npos);  // lost on the way through ANSI
  // The second answer is appended behind a "|" and does not replace the first. The searches below
  // start at this position, so they can only match the user list and not the tracking document
  // before it.
  const std::size_t second = queue.find(u"|onUsersCompleteEvent;");
  ASSERT_NE(second, std::u16string::npos);
  EXPECT_NE(queue.find(u"login=\"zoe\"", second), std::u16string::npos);
  EXPECT_NE(queue.find(u"password=\"pw\"", second), std::u16string::npos);

  // Empties the queue, so that the next answer stands at its start and can be compared from the
  // first character.
  Menu()->Take(u"API._sCommand");
  MenuCommand(u"GetUsersSessions");
  EXPECT_TRUE(Queue().starts_with(u"onUsersSessionInfoLoadedEvent;<users>\r\n<user login=\"zoe\">"))
      << U8(Queue());
  Menu()->Take(u"API._sCommand");
  MenuCommand(u"GetUserSessionByName", u"zoe");
  EXPECT_EQ(Queue(),
            u"onUserSessionByNameLoadedEvent;<!-- tracking vide pour \"zoe\" -->\r\n<trackings>\r\n"
            u"\t<tracking/>\r\n</trackings>");
}

TEST_F(MenuTest, AnItemForAMovieStillLoadingIsLost) {
  // State 3 is a movie still loading and 4 one that is complete. An item sent in state 3 is
  // dropped and not held back: after the change to 4 the queue is still unset, and only the next
  // command fills it.
  Menu()->SetReadyState(3);
  MenuCommand(u"GetTracking");
  Menu()->SetReadyState(4);
  EXPECT_EQ(Queue(), u"<none>");
  MenuCommand(u"GetUserSessionByName", u"x");
  EXPECT_TRUE(Queue().starts_with(u"onUserSessionByNameLoadedEvent;"));
}

TEST_F(MenuTest, UserDataKeepsNothingAndAnswersInAVariable) {
  MenuCommand(u"SetUserData", u"score;12");
  MenuCommand(u"GetUserData", u"score");
  // The answer arrives in a variable named after the argument. It must exist and be empty: the 12
  // sent before is not kept.
  ASSERT_EQ(Menu()->Variables().count(u"score"), 1u);
  EXPECT_EQ(Menu()->Variables().at(u"score"), u"");
}

TEST_F(MenuTest, AddUserWithoutPasswordAddsNobodyButSavesTheList) {
  UseFileStore();
  MenuCommand(u"AddUser", u"bob");
  EXPECT_TRUE(form_->LMS().Users.Items.empty());
  // The list is written even though no user was added. The file therefore already exists when the
  // next command adds bob.
  EXPECT_TRUE(std::filesystem::exists(Scratch("store/users.xml")));
  // Fields after the second are ignored: the password is "pw" and not "pw;extra".
  MenuCommand(u"AddUser", u"bob;pw;extra");
  ASSERT_EQ(form_->LMS().Users.Items.size(), 1u);
  EXPECT_EQ(form_->LMS().Users.Items[0]->Password, u"pw");
  // Added after the stored list, as its own line.
  EXPECT_NE(ReadFile(Scratch("store/users.xml.added")).find("login=\"bob\""), std::string::npos);
}

TEST_F(MenuTest, WriteTextFileForms) {
  // The argument is split at its first semicolon only, so "b.txt;x;y" writes "x;y". With the
  // semicolon but no text an empty file is made, and without the semicolon nothing is written.
  // Missing folders are created on the way, and the text is stored in the ANSI code page.
  struct Case {
    std::u16string args;
    const char* file;
    const char* content;  // nullptr: nothing written
  } cases[] = {
      {u"a.txt;", "a.txt", ""},
      {u"b.txt;x;y", "b.txt", "x;y"},
      {u"c.txt", "c.txt", nullptr},
      {u"sub/deeper/d.txt;\u00e9t\u00e9", "sub/deeper/d.txt", "\xE9t\xE9"},
  };
  for (const Case& c : cases) {
    MenuCommand(u"WriteTextFile", W(Scratch("tmp/out/")) + c.args);
    const std::string path = Scratch("tmp/out/") + c.file;
    if (c.content)
      EXPECT_EQ(ReadFile(path), c.content) << c.file;
    else
      EXPECT_FALSE(std::filesystem::exists(path)) << c.file;
  }
}

TEST_F(MenuTest, WriteTextFileIntoTheDocumentsFolderAndTheCurrentFolder) {
  MenuCommand(u"WriteTextFile", u"[$MYDOCUMENTS]\\notes\\today.txt;hello");
  EXPECT_EQ(ReadFile(Scratch("home/notes/today.txt")), "hello");

  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::create_directories(Scratch("home/cwd"));
  std::filesystem::current_path(Scratch("home/cwd"));
  MenuCommand(u"WriteTextFile", u"bare.txt;here");
  // The current folder belongs to the whole process, so it is put back at once; otherwise the
  // tests after this one would run in the scratch folder.
  std::filesystem::current_path(before);
  EXPECT_EQ(ReadFile(Scratch("home/cwd/bare.txt")), "here");
  EXPECT_TRUE(host_.Errors.empty());
}

TEST_F(MenuTest, WriteTextFileAsAsksWithTheExtensionAsFilter) {
  MenuCommand(u"SetTrackPath", W(Scratch("store")));
  MenuCommand(u"PrintDocument", u"<r/>");  // the PDF dialog sets the initial folder
  // Set after PrintDocument, so the dialog of that command does not use up the first answer. The
  // second answer, nullopt, stands for a cancelled dialog.
  host_.SaveAnswers = {W(Scratch("notes")), std::nullopt};
  // The first field is the extension, the second the proposed name, and the rest is the text with
  // its own semicolons: "a;b". The answer "notes" has no extension, so the file becomes notes.txt.
  MenuCommand(u"WriteTextFileAs", u"txt;proposed;a;b");
  ASSERT_EQ(host_.SaveDialogs.size(), 2u);
  const TSaveDialogOptions& asked = host_.SaveDialogs[1];
  EXPECT_EQ(asked.DefaultExt, u"txt");
  EXPECT_EQ(asked.Filter, u"*.txt|*.txt");
  EXPECT_EQ(asked.FileName, u"proposed");
  EXPECT_EQ(asked.InitialDir, W(Scratch("store")));  // as the last use left it
  EXPECT_TRUE(asked.OverwritePrompt);
  EXPECT_EQ(ReadFile(Scratch("notes.txt")), "a;b");

  MenuCommand(u"WriteTextFileAs", u"");  // cancelled; missing fields count as empty
  ASSERT_EQ(host_.SaveDialogs.size(), 3u);
  EXPECT_EQ(host_.SaveDialogs[2].Filter, u"*.|*.");
  EXPECT_EQ(host_.SaveDialogs[2].FileName, u"");
}

TEST_F(MenuTest, OpenDocumentAnchorsRelativePathsAtTheProgramFolder) {
  // Refused (an empty expectation): outside the course and documents folders.
  const std::vector<TOpenCase> cases = {
      {u"docs/guide.pdf", Folder() + "docs\\guide.pdf"},
      {u"C:/x.pdf", ""},  // below the current folder
      {u"/srv/x.pdf", ""},
      {u"x", Folder() + "x"},
      {u"", Folder()},
      {u"https://example.org/a?b=c", "https://example.org/a?b=c"},
      {u"MAILTO:tutor@example.org", "MAILTO:tutor@example.org"},
  };
  ExpectOpenedDocuments(cases);
  // The refused documents above have left their messages, which would spoil the exact comparison
  // below.
  host_.Messages.clear();

  // A failure to open is shown to the user as a message and does not go through the error report,
  // so Errors stays empty.
  host_.OpenFailure = "No application is registered for this file";
  MenuCommand(u"OnOpenDocument", u"docs/a.xyz");
  EXPECT_EQ(host_.Messages, std::vector<std::string>{"No application is registered for this file"});
  EXPECT_TRUE(host_.Errors.empty());
}

TEST_F(MenuTest, PrintDocumentAsksForAPdfFileAndRunsTheReport) {
  MenuCommand(u"SetTrackPath", W(Scratch("store")));
  // The dialog is cancelled, then confirmed without a name, then answered with a path. Only the
  // third leads to a report, and ".pdf" is added to a name that has no extension.
  host_.SaveAnswers = {std::nullopt, u"", W(Scratch("report"))};
  for (int i = 0; i < 3; ++i) MenuCommand(u"PrintDocument", u"<r><p>\u00e9t\u00e9</p></r>");
  ASSERT_EQ(host_.SaveDialogs.size(), 3u);
  EXPECT_EQ(host_.SaveDialogs[0].InitialDir, W(Scratch("store")));
  EXPECT_EQ(host_.SaveDialogs[0].DefaultExt, u".pdf");
  EXPECT_EQ(host_.SaveDialogs[0].Filter, u"*.pdf|*.pdf");
  ASSERT_EQ(host_.Reports.size(), 1u);
  EXPECT_EQ(host_.Reports[0].Markup, "<r><p>\xE9t\xE9</p></r>");
  EXPECT_EQ(host_.Reports[0].Destination.Kind, TReportDestination::TKind::PdfFile);
  EXPECT_EQ(host_.Reports[0].Destination.FileName, W(Scratch("report.pdf")));
  EXPECT_EQ(host_.Reports[0].Margin, 0.5);
  // The next dialog proposes the file chosen last.
  MenuCommand(u"PrintDocument", u"<r/>");
  EXPECT_EQ(host_.SaveDialogs[3].FileName, W(Scratch("report.pdf")));
}

TEST_F(MenuTest, PrintReportGoesToThePrinterChosenInTheDialog) {
  // Cancelled first, then confirmed: two dialogs but one report.
  host_.PrintAnswers = {false, true};
  MenuCommand(u"PrintReport", u"<r/>");
  EXPECT_TRUE(host_.Reports.empty());
  MenuCommand(u"PrintReport", u"<r/>");
  EXPECT_EQ(host_.PrintDialogs, 2);
  ASSERT_EQ(host_.Reports.size(), 1u);
  EXPECT_EQ(host_.Reports[0].Destination.Kind, TReportDestination::TKind::Printer);
}

TEST_F(MenuTest, WithoutAReportJobPrintingEndsAfterTheDialog) {
  // Builds the form without a report job. Both dialogs still appear, and afterwards the commands
  // end quietly, with no report and no error.
  NewForm(false);
  Start();
  host_.SaveAnswers = {W(Scratch("x.pdf"))};
  host_.PrintAnswers = {true};
  MenuCommand(u"PrintDocument", u"<r/>");
  MenuCommand(u"PrintReport", u"<r/>");
  EXPECT_EQ(host_.SaveDialogs.size(), 1u);
  EXPECT_EQ(host_.PrintDialogs, 1);
  EXPECT_TRUE(host_.Reports.empty());
  EXPECT_TRUE(host_.Errors.empty());
}

TEST_F(MenuTest, ErrorsEndTheCommandAndReachTheErrorReport) {
  UseFileStore(u"ann");
  // Both files break off inside a tag, so reading either one fails.
  WriteFile(Scratch("store/ann/tracking.xml"), "<trackings><tracking><sessions><session");
  WriteFile(Scratch("store/users.xml"), "<users><user");
  // Opens a session first, so the empty list after LMSLoad shows that the sessions are dropped
  // even when the stored ones cannot be read.
  form_->LMS().Initialize();
  MenuCommand(u"LMSLoad");
  EXPECT_TRUE(form_->LMS().Sessions.empty());
  MenuCommand(u"GetUserList");
  // The error comes before anything is queued, so the movie gets no half-finished answer.
  EXPECT_EQ(Queue(), u"<none>");
  host_.DuringReport = [] { throw EConvertError("'big' is not a valid integer value"); };
  host_.PrintAnswers = {true};
  MenuCommand(u"PrintReport", u"<r><p fontsize=\"big\">x</p></r>");
  // One error for each failed command: the load, the user list and the report. None of them stops
  // the commands that follow.
  ASSERT_EQ(host_.Errors.size(), 3u);
  EXPECT_EQ(host_.Errors[2], "'big' is not a valid integer value");
  // The form goes on.
  MenuCommand(u"GoToSCO", u"1");
  Tick();
  ASSERT_NE(Player(), nullptr);
  EXPECT_TRUE(Player()->Url().find(u"SCO_0001\\player.swf?") != std::u16string::npos);
}

}  // namespace
}  // namespace drovane::testing_support
