// Start-up, movie loading and navigation between SCOs, through the form and
// the scripted movie controls.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/disc/dvp.h"
#include "support/form_fixture.h"

namespace drovane::testing_support {
namespace {

// Cuts the URL after the five characters of ".swf?", so the expected strings below hold variables
// only and never depend on the course folder: a URL ending in "player.swf?a=1" gives "a=1". The
// URL has to contain ".swf?".
std::u16string QueryOf(const TScriptedMovieControl* control) {
  const std::u16string& url = control->Url();
  return url.substr(url.find(u".swf?") + 5);
}

// Compares whole lines: a log line that only contains the text does not count as found.
bool InLog(const TRecordingHost& host, const std::string& line) {
  return std::find(host.Log.begin(), host.Log.end(), line) != host.Log.end();
}

// Adds nothing to the fixture and does not start the form. Each test calls Start() itself, so that
// it can first change the course files which are read at start-up.
class LoadingTest : public FormTest {};

TEST_F(LoadingTest, StartShowsTheMenuInABlackBorderlessWindow) {
  Start();
  EXPECT_TRUE(host_.Borderless);
  EXPECT_EQ(host_.Color, 0x000000u);
  EXPECT_EQ(host_.DebugPanelVisible, false);
  // -1 is the state in which no SCO is chosen. A command argument that is not a number leads back
  // to it, as later tests show.
  EXPECT_EQ(form_->CurrentSCONumber, -1);
  ASSERT_NE(Menu(), nullptr);
  EXPECT_EQ(form_->Parcours().SCOCount(), 5);
  // Only the part before the "?" is compared here. The variables behind it contain the escaped
  // program folder and have a test of their own.
  EXPECT_EQ(Menu()->Url().substr(0, Menu()->Url().find(u'?')), W(course_.Root()) + u"cdrom\\cdrom.swf");
  const TMovieSettings& s = Menu()->Settings();
  EXPECT_EQ(s.AllowScriptAccess, u"always");
  // The menu differs from the player movies in two settings: those are loaded with ScaleMode 3 and
  // with StandartMenu on.
  EXPECT_EQ(s.ScaleMode, 0);
  EXPECT_EQ(s.Quality, 1);
  EXPECT_FALSE(s.StandartMenu);
  EXPECT_TRUE(Menu()->HasHandler());
}

// The program folder travels escaped: every character but letters and digits.
// The form tells each control which of its movie's commands it runs: those
// of the movie's table with an action, and no others.
TEST_F(LoadingTest, EachMovieKnowsTheCommandsTheFormRunsAtOnce) {
  Start();
  ASSERT_NE(Menu(), nullptr);
  ASSERT_TRUE(Menu()->RunAtOnce().has_value());
  const auto& menu = *Menu()->RunAtOnce();
  const auto has = [](const std::vector<std::u16string>& names, std::u16string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  for (const std::u16string_view name : {u"GoToSCO", u"GetUserList", u"PrintReport", u"SetLogin"})
    EXPECT_TRUE(has(menu, name)) << Utf16ToUtf8(name);
  // These two names must stay out. The table may hold an entry for the empty name, but only one
  // without an action, and such an entry must not be announced to the control.
  EXPECT_FALSE(has(menu, u"count"));
  EXPECT_FALSE(has(menu, u""));
  // The check in the other direction: whatever the control was told must be found in the menu's
  // own table, so a command of the player movie cannot slip in.
  for (const std::u16string& name : menu)
    EXPECT_NE(FindCommand(MenuCommandTable(), name), nullptr) << Utf16ToUtf8(name);
}

TEST(StartUrl, ProgramFolderIsSentEscapedAndTheOtherVariablesEmpty) {
  // The folder name is chosen for its escapes: a space, an underscore, a digit and two accented
  // letters. In the source the letters are UTF-8 (two bytes each), while the URL must carry one
  // byte for each.
  TCourseDir course(1, {}, "Cours \xC3\xA9t\xC3\xA9_1");
  TRecordingHost host;
  TIsolatedEnv env(course.Temp());
  TFormDVP form(host.Host(), course.ProgramFolder());
  form.FormCreate();
  form.FormShow();
  ASSERT_NE(form.MenuMovie, nullptr);
  const std::u16string url = dynamic_cast<TScriptedMovieControl&>(*form.MenuMovie).Url();
  const std::u16string query = url.substr(url.find(u'?') + 1);
  // The folder is the last variable, so everything after this prefix is the folder. The first
  // three variables are present but empty, because no command has set them yet.
  const std::u16string prefix = u"sLogin=&sParam=&sLang=&sCdromPath=";
  ASSERT_EQ(query.substr(0, prefix.size()), prefix);
  const std::u16string folder = query.substr(prefix.size());
  EXPECT_EQ(folder.find(u'/'), std::u16string::npos);
  EXPECT_TRUE(folder.starts_with(u"%2F")) << U8(folder);
  // The space becomes %20, each accented letter %E9, the underscore %5F and the closing separator
  // %2F, while letters and the digit 1 stay as they are. The %2F at the front comes from the
  // absolute path.
  EXPECT_TRUE(folder.ends_with(u"%2FCours%20%E9t%E9%5F1%2F")) << U8(folder);
}

TEST_F(LoadingTest, AManifestThatFailsEndsTheShowBeforeTheMenu) {
  // The mastery score "x" is not a number, and that makes the manifest fail. It has to be written
  // before Start(), which reads the manifest. The single error reported must contain the "x".
  WriteFile(
      course_.Path("imsmanifest.xml"),
      ManifestText({"A"}, "<item identifier=\"b\"><adlcp:masteryscore>x</adlcp:masteryscore></item>\n"));
  Start();
  EXPECT_EQ(Menu(), nullptr);
  ASSERT_EQ(host_.Errors.size(), 1u);
  EXPECT_NE(host_.Errors[0].find("x"), std::string::npos);
}

TEST_F(LoadingTest, LoginAndLanguageReachOnlyAMenuLoadedAfterwards) {
  Start();
  TScriptedMovieControl* first = Menu();
  // Kept by value, so that the menu loaded later can be told from this one by its number alone.
  const int first_id = first->Id();
  const std::u16string first_url = first->Url();
  MenuCommand(u"SetLogin", u"jean dupont");
  MenuCommand(u"SetLang", u"fr-FR");
  // The two commands change only what the form remembers. The URL of a movie that is already
  // loaded stays as it was built.
  EXPECT_EQ(first->Url(), first_url);
  EXPECT_EQ(form_->LMS().Login, u"jean dupont");

  form_->ButtonBackDVPClick();  // the Home button: a new menu movie
  ASSERT_NE(Menu()->Id(), first_id);
  // The login goes into the URL as typed, with its space, whereas the language is escaped: "fr-FR"
  // becomes "fr%2DFR". sParam is empty, since the Home button passes no parameter.
  EXPECT_EQ(QueryOf(Menu()).substr(0, QueryOf(Menu()).find(u"&sCdromPath=")),
            u"sLogin=jean dupont&sParam=&sLang=fr%2DFR");
  // The earlier menu stays behind the new one until the next tick.
  EXPECT_EQ(host_.Movies.Controls().size(), 2u);
  Tick();
  EXPECT_EQ(host_.Movies.Controls(), std::vector<TScriptedMovieControl*>{Menu()});
}

TEST_F(LoadingTest, GoToSCOTakesOneOrTwoFields) {
  Start();
  // Three fields and an empty argument are both turned away as a whole: the 3 in front is not
  // used, the number stays -1 and the timer stays off.
  MenuCommand(u"GoToSCO", u"3;12;x");
  MenuCommand(u"GoToSCO", u"");
  EXPECT_EQ(form_->CurrentSCONumber, -1);
  EXPECT_FALSE(host_.TimerEnabled);
  form_->TimerSWFTimer();  // nothing was scheduled
  EXPECT_EQ(Player(), nullptr);
  ASSERT_NE(Menu(), nullptr);

  // A second field fills both sSuspendData and sLessonLocation and adds the status "i". With the
  // number alone these three variables are left out entirely, not sent empty.
  struct Case {
    std::u16string args;
    std::u16string query;  // of the player movie loaded at the tick
  } cases[] = {
      {u"3", u"bAPIBased=1&tracking=SCORM12&bIsCDRom=1"},
      {u"3;12",
       u"bAPIBased=1&tracking=SCORM12&sSuspendData=12&sLessonLocation=12&sLessonStatus=i&bIsCDRom=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.args));
    // A fresh form for each case, so that the SCO and the location asked for in the previous round
    // cannot reach this URL.
    NewForm();
    Start();
    MenuCommand(u"GoToSCO", c.args);
    EXPECT_TRUE(host_.TimerEnabled);
    // The tracking side moves to SCO 3 at the command itself, while the movies change only at the
    // tick. Between the two, the menu is still on screen with the number already switched.
    EXPECT_EQ(form_->LMS().ScoNumber, 3);
    EXPECT_NE(Menu(), nullptr);  // the switch waits for the tick
    EXPECT_EQ(Player(), nullptr);
    Tick();
    EXPECT_EQ(Menu(), nullptr);
    ASSERT_NE(Player(), nullptr);
    EXPECT_TRUE(Player()->Url().starts_with(W(course_.Root()) + u"SCO_0003\\player.swf?"));
    EXPECT_EQ(QueryOf(Player()), c.query);
  }
  // The later of two schedules before a tick gives the location.
  NewForm();
  Start();
  MenuCommand(u"GoToSCO", u"3");
  MenuCommand(u"GoToSCO", u"3;12");
  Tick();
  ASSERT_NE(Player(), nullptr);
  EXPECT_EQ(QueryOf(Player()), cases[1].query);
}

TEST_F(LoadingTest, TwoSchedulesBeforeOneTickAreCarriedOutTogether) {
  Start();
  MenuCommand(u"GoToSCO", u"2");
  MenuCommand(u"GoToSCO", u"3");
  Tick();
  EXPECT_FALSE(host_.TimerEnabled);
  ASSERT_EQ(host_.Movies.Controls().size(), 1u);
  EXPECT_EQ(host_.Movies.Controls()[0], Player());
  // Two controls in all: the menu and one player. The movie of SCO 2 was therefore never created,
  // not created and then replaced.
  EXPECT_EQ(host_.Movies.CreatedCount(), 2);
  EXPECT_TRUE(Player()->Url().starts_with(W(course_.Root()) + u"SCO_0003\\player.swf?"));
  EXPECT_EQ(PlayerDocument(u"doc/a.pdf"), Folder() + "SCO_0003\\doc\\a.pdf");  // the running movie's folder
}

TEST_F(LoadingTest, ANumberThatNamesNoSCOMovesOnlyTheNumber) {
  Start();
  // The course has five SCOs. The form takes over the 9 as its current number, but schedules no
  // load and leaves the tracking number at -1, so the two numbers differ from here on.
  MenuCommand(u"GoToSCO", u"9");
  EXPECT_EQ(form_->CurrentSCONumber, 9);
  form_->TimerSWFTimer();  // no load was scheduled
  EXPECT_EQ(Player(), nullptr);
  EXPECT_EQ(form_->LMS().ScoNumber, -1);
  // Text that is not a number sets the current number back to -1. The count of one created control
  // shows that neither command loaded anything: it is still the first menu.
  MenuCommand(u"GoToSCO", u"x");
  EXPECT_EQ(form_->CurrentSCONumber, -1);
  EXPECT_EQ(host_.Movies.CreatedCount(), 1);
}

class MissingPlayerTest : public FormTest {
 protected:
  // Three SCOs, of which only 1 and 3 get a player movie. SCO 2 is the gap that the test steps
  // into.
  MissingPlayerTest() : FormTest(3, {1, 3}) {}
};

TEST_F(MissingPlayerTest, ASCOWithoutPlayerMovieBringsTheMenuBack) {
  Start();
  const int first = Menu()->Id();
  MenuCommand(u"GoToSCO", u"2");
  // The new menu is there as soon as the command returns, unlike a player movie, which waits for
  // the tick. Its sParam is empty, which tells this way back from sendGoToHome, where an empty
  // argument is sent as "back".
  ASSERT_NE(Menu()->Id(), first);
  EXPECT_TRUE(QueryOf(Menu()).starts_with(u"sLogin=&sParam=&"));
  Tick();  // the earlier menu goes, never inside its own event
  EXPECT_EQ(host_.Movies.Controls().size(), 1u);
  EXPECT_EQ(Player(), nullptr);  // no load was scheduled
}

TEST_F(LoadingTest, ContinueAndPreviousPastTheEndsOfTheList) {
  Start();
  // Counting on from -1 must give 1 and not 0.
  form_->ContinueSCO();  // from the start state: SCO 1
  EXPECT_EQ(form_->CurrentSCONumber, 1);
  MenuCommand(u"GoToSCO", u"5");
  Tick();
  // The number of the control tells a reloaded movie from one left running, which the URL could
  // not do when the same SCO is loaded again.
  const int fifth = Player()->Id();
  PlayerCommand(u"sendContinueSCO");
  // One step past the last SCO still moves the number, 5 to 6, but schedules nothing, so the movie
  // of SCO 5 keeps running. The step back to 5 then counts as a new choice and loads that movie
  // afresh.
  EXPECT_EQ(form_->CurrentSCONumber, 6);
  form_->TimerSWFTimer();  // no load was scheduled
  EXPECT_EQ(Player()->Id(), fifth);
  PlayerCommand(u"sendPreviousSCO");
  EXPECT_EQ(form_->CurrentSCONumber, 5);
  Tick();
  ASSERT_NE(Player()->Id(), fifth);
  EXPECT_TRUE(Player()->Url().find(u"SCO_0005\\player.swf?") != std::u16string::npos);

  PlayerCommand(u"sendChooseSCO", u"1");
  Tick();
  const int first = Player()->Id();
  PlayerCommand(u"sendPreviousSCO");
  // At the lower end the number goes from 1 to 0 and stays there, however often the command comes.
  // The movie of SCO 1 runs on meanwhile. From 0 the next sendContinueSCO gives 1 and loads the
  // movie again in a new control.
  EXPECT_EQ(form_->CurrentSCONumber, 0);
  PlayerCommand(u"sendPreviousSCO");
  EXPECT_EQ(form_->CurrentSCONumber, 0);
  Tick();
  EXPECT_EQ(Player()->Id(), first);
  PlayerCommand(u"sendContinueSCO");
  Tick();
  EXPECT_NE(Player()->Id(), first);
  EXPECT_TRUE(Player()->Url().find(u"SCO_0001\\player.swf?") != std::u16string::npos);
  EXPECT_EQ(form_->CurrentSCONumber, 1);
}

TEST_F(LoadingTest, ChooseSCOWithANumberOrWithText) {
  Start();
  ShowSco(1);
  PlayerCommand(u"sendChooseSCO", u"3");
  Tick();
  EXPECT_TRUE(Player()->Url().find(u"SCO_0003\\player.swf?") != std::u16string::npos);
  const int third = Player()->Id();
  PlayerCommand(u"sendChooseSCO", u"x");
  // As with GoToSCO, text resets the number to -1. No load follows, so the movie of SCO 3 stays
  // although the current number no longer names it.
  EXPECT_EQ(form_->CurrentSCONumber, -1);
  Tick();
  EXPECT_EQ(Player()->Id(), third);
}

TEST_F(LoadingTest, GoingHomeCommitsAndLoadsTheMenuWithItsParam) {
  Start();
  MenuCommand(u"SetTrackMode", u"file");
  MenuCommand(u"SetTrackPath", W(Scratch("store")));
  MenuCommand(u"SetLogin", u"ann");
  MenuCommand(u"LMSInitialize");
  // An argument that is empty reaches the menu as "back", any other text here as it was given:
  // "score" stays "score".
  struct Case {
    std::u16string param, sent;
  } cases[] = {{u"", u"back"}, {u"score", u"score"}};
  for (const Case& c : cases) {
    ShowSco(2);
    PlayerCommand(u"LMSSetValue", u"lesson_status;completed");
    // Held to show that the very same control lives on beside the new menu until the tick releases
    // it.
    TScriptedMovieControl* player = Player();
    PlayerCommand(u"sendGoToHome", c.param);
    ASSERT_NE(Menu(), nullptr);
    EXPECT_TRUE(QueryOf(Menu()).starts_with(u"sLogin=ann&sParam=" + c.sent + u"&sLang=&")) << U8(c.param);
    EXPECT_EQ(Player(), player);  // released at the tick
    Tick();
    EXPECT_EQ(Player(), nullptr);
    // A second tick, called directly. If the release had left an old schedule in place, this would
    // bring the player back over the menu.
    form_->TimerSWFTimer();  // the release left no load behind
    EXPECT_EQ(Player(), nullptr);
    EXPECT_NE(Menu(), nullptr);
    const std::string stored = ReadFile(Scratch("store/ann/tracking.xml"));
    EXPECT_NE(stored.find("<lesson_status><![CDATA[completed]]>"), std::string::npos);
  }
}

TEST_F(LoadingTest, GoingHomeWithoutMenuMovieCommitsAndKeepsThePlayer) {
  Start();
  MenuCommand(u"SetTrackMode", u"file");
  MenuCommand(u"SetTrackPath", W(Scratch("store")));
  ShowSco(1);
  // Removed only now, because the form needed the file to start. The menu can then no longer be
  // loaded at the moment of going home, and the player must stay, since nothing else could be
  // shown.
  std::filesystem::remove(course_.Path("cdrom/cdrom.swf"));
  PlayerCommand(u"sendGoToHome");
  Tick();
  EXPECT_NE(Player(), nullptr);
  EXPECT_EQ(Menu(), nullptr);
  // No login was set, so the file lies directly in the store folder and not in a folder named
  // after the user.
  EXPECT_TRUE(std::filesystem::exists(Scratch("store/tracking.xml")));
}

// Player start-up variables: stored tracking or the location asked for.
TEST_F(LoadingTest, PlayerStartUpVariables) {
  // Without an identifier the stored values are ignored, and so is the interactions flag, even
  // when it is "true". With one, the stored values are sent, and a location asked for replaces
  // only sLessonLocation: 7 becomes 12 while the suspend data and the status stay. A null
  // interactions_log means that neither log line may appear.
  struct Case {
    const char* name;
    std::u16string tracking_id, interactions, location;
    std::u16string query;
    const char* interactions_log;
  } cases[] = {
      {"no identifier, no location", u"", u"true", u"", u"bAPIBased=1&tracking=SCORM12&bIsCDRom=1", nullptr},
      {"no identifier, a location", u"", u"", u"p 3",
       u"bAPIBased=1&tracking=SCORM12&sSuspendData=p%203&sLessonLocation=p%203&sLessonStatus=i&bIsCDRom=1",
       nullptr},
      {"identifier: stored values", u"cd1", u"yes", u"",
       u"bAPIBased=1&tracking=SCORM12&sSuspendData=\u00e9t\u00e9%20x%3B~&sLessonLocation=7&"
       u"sLessonStatus=incomplete&bIsCDRom=1",
       "trackinteractions : False"},
      {"identifier and a location", u"cd1", u"TRUE", u"12",
       u"bAPIBased=1&tracking=SCORM12&sSuspendData=\u00e9t\u00e9%20x%3B~&sLessonLocation=12&"
       u"sLessonStatus=incomplete&bIsCDRom=1",
       "trackinteractions : False"},
      {"identifier, interactions tracked", u"cd1", u"true", u"",
       u"bAPIBased=1&tracking=SCORM12&bTrackInteractions=1&sSuspendData=\u00e9t\u00e9%20x%3B~&"
       u"sLessonLocation=7&sLessonStatus=incomplete&bIsCDRom=1",
       "trackinteractions : True"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, or a line of an earlier round could satisfy the search below.
    host_.Log.clear();
    NewForm();
    Start();
    MenuCommand(u"SetTrackingId", c.tracking_id);
    MenuCommand(u"SetTrackInteractions", c.interactions);
    MenuCommand(u"LMSInitialize");
    // The values must be in the record of SCO 2 before its movie is loaded, because the start-up
    // variables are built from that record. In the suspend data the space and the semicolon are
    // escaped as %20 and %3B, while the accented letters and the tilde pass unchanged.
    MenuCommand(u"SetSCO", u"2");
    form_->LMS().SetValue(u"suspend_data", u"\u00e9t\u00e9 x;~");
    form_->LMS().SetValue(u"lesson_location", u"7");
    form_->LMS().SetValue(u"lesson_status", u"incomplete");
    ShowSco(2, c.location);
    ASSERT_NE(Player(), nullptr);
    EXPECT_EQ(QueryOf(Player()), c.query);
    // The load logs its URL as the last line, narrowed to the ANSI code page.
    EXPECT_EQ(host_.Log.back(), NarrowAnsi(Player()->Url()));
    EXPECT_EQ(InLog(host_, "trackinteractions : True") || InLog(host_, "trackinteractions : False"),
              c.interactions_log != nullptr);
    if (c.interactions_log) {
      EXPECT_TRUE(InLog(host_, c.interactions_log));
    }
  }
}

TEST_F(LoadingTest, PlayerSettingsTakeTheLookOfTheSCOsCourse) {
  // The course file of an SCO only names a look. The colour itself comes from look.xml in the
  // folder of that name below _shared.
  WriteFile(course_.Path("SCO_0001/_course/course.xml"),
            "<course><design><look><![CDATA[blue]]></look></design></course>");
  WriteFile(course_.Path("_shared/blue/look.xml"), "<look bgcolor=\"#123456\" width=\"800\"/>");
  WriteFile(course_.Path("SCO_0002/_course/course.xml"),
            "<course><design><look><![CDATA[broken]]></look></design></course>");
  // Cut off in the middle, so it cannot be parsed. The expected colour is then "#000000", which
  // differs from the empty colour of an SCO whose look is not read at all.
  WriteFile(course_.Path("_shared/broken/look.xml"), "<look bgcolor=");
  // A look named outside the shared folder is not read.
  WriteFile(course_.Path("SCO_0004/_course/course.xml"),
            "<course><design><look><![CDATA[..\\..]]></look></design></course>");
  // This is where "..\.." would lead from the _shared folder: one level above the course. The file
  // really exists, so an empty colour for SCO 4 proves that it was refused and not just missing.
  WriteFile(course_.Path("../look.xml"), "<look bgcolor=\"#ABCDEF\"/>");
  struct Case {
    int sco;
    std::u16string color;
  } cases[] = {{1, u"#123456"}, {2, u"#000000"}, {3, u""}, {4, u""}};
  for (const Case& c : cases) {
    NewForm();
    Start();
    ShowSco(c.sco);
    ASSERT_NE(Player(), nullptr);
    const TMovieSettings& s = Player()->Settings();
    EXPECT_EQ(s.BGColor, c.color) << c.sco;
    EXPECT_EQ(s.ScaleMode, 3);
    EXPECT_EQ(s.Quality, 1);
    EXPECT_TRUE(s.StandartMenu);
    EXPECT_EQ(s.AllowScriptAccess, u"always");
  }
}

// The look and the course description are course files: read through a
// link only when the link leads to a file inside the course, as movies are.
TEST_F(LoadingTest, ALookOrCourseFileBehindALinkOutOfTheCourseIsNotRead) {
  namespace fs = std::filesystem;
  const std::string outside = Scratch("outside/");
  WriteFile(outside + "look.xml", "<look bgcolor=\"#ABCDEF\"/>");
  WriteFile(outside + "course.xml", "<course><design><look><![CDATA[blue]]></look></design></course>");
  WriteFile(course_.Path("_shared/blue/look.xml"), "<look bgcolor=\"#123456\"/>");
  // Four links are laid out: a folder that leads out, a real folder whose look.xml leads out, an
  // alias that stays inside the course, and one whose target does not exist. Only the first two
  // may be refused with a log line.
  fs::create_symlink(outside, course_.Path("_shared/folderlink"));
  fs::create_directories(course_.Path("_shared/filelink"));
  fs::create_symlink(outside + "look.xml", course_.Path("_shared/filelink/look.xml"));
  fs::create_symlink(course_.Path("_shared/blue"), course_.Path("_shared/alias"));
  fs::create_symlink(Scratch("nowhere"), course_.Path("_shared/dangling"));
  struct Case {
    const char* look;  // the look of SCO 1's course; nullptr: its course.xml is a link out
    std::u16string color;
    bool logged;
  } cases[] = {
      {"folderlink", u"", true},    {"filelink", u"", true},
      {"dangling", u"", false},  // as a missing look
      {"alias", u"#123456", false}, {"blue", u"#123456", false},
      {nullptr, u"", true},
  };
  for (const Case& c : cases) {
    const std::string course_file = course_.Path("SCO_0001/_course/course.xml");
    // create_symlink fails when the name is already taken, so the file of the round before has to
    // go first.
    fs::remove(course_file);
    if (c.look)
      WriteFile(course_file,
                std::string("<course><design><look><![CDATA[") + c.look + "]]></look></design></course>");
    else
      fs::create_symlink(outside + "course.xml", course_file);
    NewForm();
    host_.Log.clear();
    Start();
    ShowSco(1);
    ASSERT_NE(Player(), nullptr);
    const std::string name = c.look ? c.look : "course.xml";
    EXPECT_EQ(Player()->Settings().BGColor, c.color) << name;
    // Exactly one line for a refused file, and none for a missing look or a link that stays
    // inside. The count restarts each round, because the log was cleared before Start().
    EXPECT_EQ(std::count_if(host_.Log.begin(), host_.Log.end(),
                            [](const std::string& line) {
                              return line.find("not read: it leads out of the course folder") !=
                                     std::string::npos;
                            }),
              c.logged ? 1 : 0)
        << name;
  }
}

// A tick that runs inside a movie's event (the nested loop of a modal
// dialog) must not free that movie's control.
TEST_F(LoadingTest, AControlIsNeverFreedInsideItsOwnEvent) {
  Start();
  ShowSco(1);
  TScriptedMovieControl* first = Player();
  bool alive_in_dialog = false, hidden_in_dialog = false;
  // The callback runs while the save dialog of sendPrintPagePDF is open, so its tick falls inside
  // a command of the first movie.
  host_.DuringDialog = [&] {
    Tick();
    const auto& live = host_.Movies.Controls();
    alive_in_dialog = std::find(live.begin(), live.end(), first) != live.end();
    // Visible() is asked only when the control is still in the list; otherwise the pointer could
    // refer to a freed object.
    hidden_in_dialog = alive_in_dialog && !first->Visible();
  };
  PlayerCommand(u"sendChooseSCO", u"2");
  PlayerCommand(u"sendPrintPagePDF");  // its PDF dialog ticks
  EXPECT_TRUE(alive_in_dialog);
  EXPECT_TRUE(hidden_in_dialog);
  ASSERT_NE(Player(), first);
  EXPECT_TRUE(Player()->Url().find(u"SCO_0002\\") != std::u16string::npos);
  // The switch to SCO 2 is done, but the old control is only hidden. The timer has to stay on so
  // that a later tick, outside the event, can free it.
  EXPECT_TRUE(host_.TimerEnabled);
  host_.DuringDialog = nullptr;
  Tick();
  EXPECT_EQ(host_.Movies.Controls(), std::vector<TScriptedMovieControl*>{Player()});
  EXPECT_EQ(PlayerDocument(u"a"), Folder() + "SCO_0002\\a");  // the running movie's folder
}

}  // namespace
}  // namespace drovane::testing_support
