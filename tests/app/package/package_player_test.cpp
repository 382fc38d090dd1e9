// The package player on real and hand-written packages, with a view that
// records what it is asked to show and a file store in the test's folder.
#include "app/package/package_player.h"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/package/recording_package_view.h"
#include "lib/reglib.h"
#include "support/form_fixture.h"
#include "system/codepage/codepage.h"

namespace drovane::testing_support {
namespace {

const std::string kPackages = std::string(DROVANE_FIXTURES) + "/scorm12-packages/";
const std::string kMinimumCalls = kPackages + "RuntimeMinimumCalls_SCORM12/";

// A hand-written package: each item "id" with its attributes and adlcp
// elements, a resource "r_id" with href "id.html" for items that have one.
struct TItemSpec {
  // The defaults let a test write just {"a"} for a top-level SCO. Attributes are pasted straight
  // after the ones before them, so that text has to begin with a space, as in "
  // isvisible=\"false\"".
  TItemSpec(std::string identifier, int level = 0, std::string scorm_type = "sco",
            std::string attributes = "", std::string adlcp = "")
      : id(std::move(identifier)),
        depth(level),
        type(std::move(scorm_type)),
        more(std::move(attributes)),
        elements(std::move(adlcp)) {}
  std::string id;
  // Nesting level in the outline, 0 at the top. Items are listed in document order, so an item
  // lies in the nearest one before it that has a smaller level.
  int depth;
  std::string type;      // "sco", "asset", or "" for an item without content
  std::string more;      // attributes of the item
  std::string elements;  // adlcp elements of the item
};

// Turns the flat list into nested item elements. The count in open says how many of them still
// wait for their end tag: with topic 0, x 1, y 1, z 0, topic stays open while x and y are written
// and is closed just before z.
std::string ManifestOf(const std::vector<TItemSpec>& items) {
  std::string organization, resources;
  int open = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const TItemSpec& item = items[i];
    for (; open > item.depth; --open) organization += "</item>\n";
    organization += "<item identifier=\"" + item.id + "\"" +
                    (item.type.empty() ? "" : " identifierref=\"r_" + item.id + "\"") + item.more +
                    "><title>Title " + item.id + "</title>" + item.elements;
    // An item stays open only when the next one lies deeper. The last item has no next one, so it
    // is closed at once.
    const bool parent = i + 1 < items.size() && items[i + 1].depth > item.depth;
    if (parent)
      ++open;
    else
      organization += "</item>\n";
    // An item with an empty type gets neither a reference nor a resource, which makes it a block
    // that only groups others.
    if (!item.type.empty())
      resources += "<resource identifier=\"r_" + item.id + "\" type=\"webcontent\" adlcp:scormtype=\"" +
                   item.type + "\" href=\"" + item.id + ".html\"/>\n";
  }
  // Closes the blocks that the last item still lies in, which no later item was there to close.
  for (; open > 0; --open) organization += "</item>\n";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<manifest identifier=\"hand.written\" xmlns=\"http://www.imsproject.org/xsd/imscp_rootv1p1p2\" "
         "xmlns:adlcp=\"http://www.adlnet.org/xsd/adlcp_rootv1p2\">\n"
         "<organizations default=\"org\"><organization identifier=\"org\"><title>Hand written</title>\n" +
         organization + "</organization></organizations>\n<resources>\n" + resources +
         "</resources>\n</manifest>\n";
}

// Each test opens a package, starts it as a learner and then plays the part of the page with Call
// and of the learner with the player's own methods. What the player shows is read from view_, and
// what it saved is read with Stored, which closes the player first.
class PackagePlayerTest : public ::testing::Test {
 protected:
  // The player saves an open attempt as it is destroyed and refers to view_, so it goes while the
  // view, the store folder and the environment still exist.
  ~PackagePlayerTest() override { player_.reset(); }

  // Plays the package in folder (UTF-8, trailing "/") with a new view.
  TPackagePlayer& Open(const std::string& folder) {
    // The old player goes before the view it refers to is replaced. This also lets go of its
    // learner, whom the next player may want to open.
    player_.reset();
    view_ = std::make_unique<TRecordingPackagePlayerView>();
    folder_ = folder;
    TScormPackage package = ReadScormPackage(Utf8ToAnsi(folder));
    TPackageStoreSettings settings;
    settings.TrackPath = W(store_);
    // Both the identifier and the digest are read before the package is moved into the player.
    settings.PackageId = package.Identifier;
    digest_ = PackageDigest(package);
    player_ = std::make_unique<TPackagePlayer>(Utf8ToAnsi(folder), std::move(package), settings, *view_);
    return *player_;
  }
  // Every call writes into the same pkg folder, while the store keeps what earlier rounds saved.
  // Tests that open a package in a loop therefore take a new learner for each round.
  TPackagePlayer& OpenHandWritten(const std::vector<TItemSpec>& items) {
    WriteFile(dir_ / "pkg/imsmanifest.xml", ManifestOf(items));
    for (const TItemSpec& item : items)
      if (!item.type.empty()) WriteFile(dir_ / ("pkg/" + item.id + ".html"), "<html></html>");
    return Open(dir_ / "pkg/");
  }
  // Opens the package again and starts it as the learner: the next run.
  TPackagePlayer& Restart(const std::u16string& learner) {
    // Open also makes a new view, so what view_ recorded in the run before is gone, and checks
    // after a restart see the new run alone.
    Open(folder_);
    view_->Answers.push_back(learner);
    EXPECT_TRUE(player_->Start());
    return *player_;
  }
  TPackagePlayer& StartAs(const std::u16string& learner) {
    // The answer is put in place first, because Start asks for the learner before it returns.
    view_->Answers.push_back(learner);
    EXPECT_TRUE(player_->Start());
    // The first message is read only if the check fails, and then there is at least one. A test
    // whose package has faults has to call Start itself.
    EXPECT_EQ(view_->MessagesWith("faults"), 0u) << view_->Messages.front();
    return *player_;
  }
  std::u16string Call(std::u16string_view function, std::u16string_view first = {},
                      std::u16string_view second = {}) {
    return player_->Call(function, first, second);
  }
  // Gives the index of an outline entry, as Choose and NewAttempt take it. Hidden items have no
  // entry, so it can differ from the item's place in the package. An unknown identifier fails the
  // test and gives -1.
  int EntryOf(const std::u16string& identifier) const {
    const auto& entries = player_->Outline().Entries;
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (entries[i].Identifier == identifier) return static_cast<int>(i);
    ADD_FAILURE() << "no entry " << U8(identifier);
    return -1;
  }
  // The stored progress of a learner, read by a store of its own (the player
  // is closed first, so that the learner is not held).
  TPackageProgress Stored(const std::u16string& learner, const std::u16string& package_id) {
    player_.reset();
    TPackageStoreSettings settings;
    settings.TrackPath = W(store_);
    settings.PackageId = package_id;
    // The folder of a package's progress is named after its identifier and digest, so a store of
    // the test's own needs both to find it.
    settings.PackageDigest = digest_;
    return TScormProgressStore(settings).Load(learner);
  }

  // The folder comes first, since the environment and the store path are made from it, and it is
  // removed last.
  TempDir dir_;
  TIsolatedEnv env_{dir_};
  std::string store_ = dir_ / "store";
  std::string folder_;
  std::u16string digest_;  // of the package opened last
  std::unique_ptr<TRecordingPackagePlayerView> view_;
  std::unique_ptr<TPackagePlayer> player_;
};

// ---- The learner ----

TEST_F(PackagePlayerTest, LearnerChosenAddedOrCancelled) {
  struct TCase {
    const char* name;
    std::vector<std::optional<std::u16string>> answers;
    bool started;
    std::u16string learner;
    std::vector<std::u16string> kept_after;
  };
  // The rows share one store and have to run in this order, since each starts from the names the
  // ones before it left. The fourth finds Smith, Ann and adds Bob; the fifth types sMITH, ann,
  // which picks the name already kept and adds no third one.
  const std::vector<TCase> cases = {
      {"cancelled", {std::nullopt}, false, u"", {}},
      {"new name, trimmed", {u"  Smith, Ann "}, true, u"Smith, Ann", {u"Smith, Ann"}},
      {"a name kept before", {u"Smith, Ann"}, true, u"Smith, Ann", {u"Smith, Ann"}},
      {"a second one", {u"Bob"}, true, u"Bob", {u"Smith, Ann", u"Bob"}},
      {"a name kept, typed in another case", {u"sMITH, ann"}, true, u"Smith, Ann", {u"Smith, Ann", u"Bob"}},
      {"empty, then cancelled", {u"  ", std::nullopt}, false, u"", {u"Smith, Ann", u"Bob"}},
  };
  std::vector<std::u16string> kept;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    Open(kMinimumCalls);
    view_->Answers.assign(c.answers.begin(), c.answers.end());
    EXPECT_EQ(player_->Start(), c.started);
    ASSERT_FALSE(view_->Offered.empty());
    EXPECT_EQ(view_->Offered.front(), kept);
    EXPECT_EQ(view_->Closed, 0);
    if (c.started) {
      EXPECT_EQ(player_->Learner(), c.learner);
      EXPECT_EQ(view_->Outlines.back().Learner, c.learner);
      EXPECT_EQ(view_->Outlines.back().Title, u"Golf Explained - Minimum Run-time Calls");
      // Starting launches a lesson straight away; nothing has been chosen in the outline yet.
      EXPECT_EQ(view_->Contents, std::vector<std::u16string>{u"Playing/Playing.html"});
    } else {
      EXPECT_TRUE(view_->Outlines.empty());
      EXPECT_TRUE(view_->Contents.empty());
      // An empty name is refused with a word and asked again.
      EXPECT_EQ(view_->Offered.size(), c.answers.size());
    }
    player_.reset();
    TPackageStoreSettings settings;
    settings.TrackPath = W(store_);
    settings.PackageId = u"com.scorm.golfsamples.runtime.minimumcalls.12";
    settings.PackageDigest = digest_;
    // The names on disk now are the ones that the first question of the next row has to offer.
    kept = TScormProgressStore(settings).Learners();
    EXPECT_EQ(kept, c.kept_after);
  }
}

TEST(StudentIdForLearner, IsAStableIdentifierOfTheName) {
  // A readable part of 1 to 32 plain characters, a dash, and eight hexadecimal digits.
  const std::regex identifier("[A-Za-z0-9_]{1,32}-[0-9a-f]{8}");
  struct TCase {
    std::u16string name;
    std::string readable;
  };
  // A run of characters outside the plain set becomes a single underscore, so the comma and space
  // of Smith, Ann give Smith_Ann. Blanks at the ends are dropped, a long name is cut to 32, and a
  // name that leaves nothing readable becomes learner.
  const std::vector<TCase> cases = {
      {u"Smith, Ann", "Smith_Ann"}, {u"  ann  ", "ann"}, {u"Zo\u00eb M\u00fcller", "Zo_M_ller"},
      {u"\u674e\u96f7", "learner"}, {u"", "learner"},    {std::u16string(100, u'x'), std::string(32, 'x')},
  };
  std::vector<std::u16string> ids;
  for (const TCase& c : cases) {
    const std::string id = U8(StudentIdForLearner(c.name));
    EXPECT_TRUE(std::regex_match(id, identifier)) << id;
    // The last 9 characters are the dash and the eight digits.
    EXPECT_EQ(id.substr(0, id.size() - 9), c.readable);
    EXPECT_EQ(StudentIdForLearner(c.name), StudentIdForLearner(c.name));
    ids.push_back(W(id));
  }
  // Names that read alike still differ.
  EXPECT_NE(StudentIdForLearner(u"Ann"), StudentIdForLearner(u"ann"));
  // Both names read Ann_Smith, so the digits must depend on the name as typed and not on its
  // readable part.
  EXPECT_NE(StudentIdForLearner(u"Ann Smith"), StudentIdForLearner(u"Ann-Smith"));
}

TEST_F(PackagePlayerTest, TheScoIsToldTheLearnerAndTheItemsData) {
  OpenHandWritten(
      {{"a", 0, "sco", "",
        "<adlcp:datafromlms>level=2</adlcp:datafromlms><adlcp:masteryscore>80</adlcp:masteryscore>"
        "<adlcp:maxtimeallowed>00:10:00</adlcp:maxtimeallowed>"
        "<adlcp:timelimitaction>exit,message</adlcp:timelimitaction>"}});
  StartAs(u"Smith, Ann");
  EXPECT_EQ(Call(u"LMSInitialize", u""), u"true");
  // The first element is worked out from the learner's name, the last four come from the item's
  // adlcp elements, and credit, normal and ab-initio are what a first visit outside browse mode
  // gets.
  const std::vector<std::pair<std::u16string, std::u16string>> values = {
      {u"cmi.core.student_id", StudentIdForLearner(u"Smith, Ann")},
      {u"cmi.core.student_name", u"Smith, Ann"},
      {u"cmi.core.credit", u"credit"},
      {u"cmi.core.lesson_mode", u"normal"},
      {u"cmi.core.entry", u"ab-initio"},
      {u"cmi.launch_data", u"level=2"},
      {u"cmi.student_data.mastery_score", u"80"},
      {u"cmi.student_data.max_time_allowed", u"00:10:00"},
      {u"cmi.student_data.time_limit_action", u"exit,message"},
  };
  for (const auto& [element, value] : values) EXPECT_EQ(Call(u"LMSGetValue", element), value) << U8(element);
  // The mastery score decides the status from the score the SCO sets.
  EXPECT_EQ(Call(u"LMSSetValue", u"cmi.core.score.raw", u"85"), u"true");
  EXPECT_EQ(Call(u"LMSFinish", u""), u"true");
  // 85 reaches the mastery score of 80, so the finish gives passed although the page set no
  // lesson_status.
  EXPECT_EQ(view_->Status(u"a"), u"passed");
}

// ---- The minimum-calls package, a whole path and the next run ----

TEST_F(PackagePlayerTest, EveryScoOfTheMinimumCallsPackageEndsCompletedAndStaysSo) {
  Open(kMinimumCalls);
  StartAs(u"Ann");
  std::vector<std::u16string> scos, hrefs;
  // Only SCOs are collected, in package order, which is the order the player is expected to launch
  // them in. Items without content have no page and are passed over.
  for (const TScormItem& item : player_->Package().Items)
    if (item.Sco) scos.push_back(item.Identifier), hrefs.push_back(item.LaunchHref);
  ASSERT_EQ(scos.size(), 18u);
  for (std::size_t i = 0; i < scos.size(); ++i) {
    SCOPED_TRACE(U8(scos[i]));
    EXPECT_EQ(view_->CurrentId(), scos[i]);
    EXPECT_EQ(view_->Status(scos[i]), u"not attempted");
    // The page's own calls: LMSInitialize at load, LMSFinish at unload.
    EXPECT_EQ(Call(u"LMSInitialize", u""), u"true");
    EXPECT_EQ(Call(u"LMSSetValue", u"cmi.core.lesson_status", u"completed"), u"true");
    EXPECT_EQ(view_->Status(scos[i]), u"completed");
    if (i + 1 < scos.size()) {
      player_->Next();
      // Next has already moved on, so this finish must end the old attempt without moving a second
      // time. If it did move, the next round would find the wrong current item.
      EXPECT_EQ(Call(u"LMSFinish", u""), u"true");  // from the page being replaced
    } else {
      EXPECT_EQ(Call(u"LMSFinish", u""), u"true");
    }
  }
  // After the last one the content goes and the outline stays.
  hrefs.push_back(u"");
  // Empty content is how the view is told to take the page away, so the expected list ends with
  // it.
  EXPECT_EQ(view_->Contents, hrefs);
  EXPECT_EQ(player_->CurrentItem(), -1);
  EXPECT_FALSE(view_->Outlines.back().CanNext);
  for (const std::u16string& sco : scos) EXPECT_EQ(view_->Status(sco), u"completed") << U8(sco);
  EXPECT_EQ(view_->Status(u"playing_item"), u"");  // no status shown for an item without content
  EXPECT_TRUE(view_->Messages.empty());

  Restart(u"Ann");
  EXPECT_EQ(view_->Offered.front(), std::vector<std::u16string>{u"Ann"});
  for (const std::u16string& sco : scos) EXPECT_EQ(view_->Status(sco), u"completed") << U8(sco);
  // The item launched last is launched again.
  EXPECT_EQ(view_->Contents,
            std::vector<std::u16string>{u"shared/assessmenttemplate.html?questions=HavingFun"});
  EXPECT_EQ(Call(u"LMSInitialize", u""), u"true");
  EXPECT_EQ(Call(u"LMSGetValue", u"cmi.core.lesson_status"), u"completed");
  // The last run ended with a plain finish, so the entry is neither ab-initio nor resume.
  EXPECT_EQ(Call(u"LMSGetValue", u"cmi.core.entry"), u"");
}

TEST_F(PackagePlayerTest, ASuspendedScoResumesInTheNextRun) {
  Open(kMinimumCalls);
  StartAs(u"Ann");
  Call(u"LMSInitialize", u"");
  // The value holds an accented letter and a character that takes two UTF-16 units, and both have
  // to come back from the store unchanged.
  EXPECT_EQ(Call(u"LMSSetValue", u"cmi.suspend_data", u"page=3;\u00e9\U0001F600"), u"true");
  EXPECT_EQ(Call(u"LMSSetValue", u"cmi.core.lesson_location", u"p3"), u"true");
  // This is what makes the next run's entry resume and brings back the suspend data and location.
  EXPECT_EQ(Call(u"LMSSetValue", u"cmi.core.exit", u"suspend"), u"true");
  EXPECT_EQ(Call(u"LMSSetValue", u"cmi.core.session_time", u"00:02:30"), u"true");
  EXPECT_EQ(Call(u"LMSFinish", u""), u"true");
  // A suspend goes back to the outline.
  EXPECT_EQ(view_->Contents, (std::vector<std::u16string>{u"Playing/Playing.html", u""}));
  EXPECT_EQ(view_->Outlines.back().Current, -1);
  EXPECT_EQ(view_->Closed, 0);

  Restart(u"Ann");
  EXPECT_EQ(view_->Contents, std::vector<std::u16string>{u"Playing/Playing.html"});
  Call(u"LMSInitialize", u"");
  EXPECT_EQ(Call(u"LMSGetValue", u"cmi.core.entry"), u"resume");
  EXPECT_EQ(Call(u"LMSGetValue", u"cmi.suspend_data"), u"page=3;\u00e9\U0001F600");
  EXPECT_EQ(Call(u"LMSGetValue", u"cmi.core.lesson_location"), u"p3");
  // The session time of the last run has been added to a total of zero. Totals are given with four
  // digits for the hours, so 00:02:30 comes back as 0000:02:30.
  EXPECT_EQ(Call(u"LMSGetValue", u"cmi.core.total_time"), u"0000:02:30");
}

TEST_F(PackagePlayerTest, AQuizItemsParametersReachItsPage) {
  Open(kMinimumCalls);
  StartAs(u"Ann");
  // Both quizzes share one page, and only the query tells it which questions to load, so it has to
  // stay on the address that the view is given.
  for (const auto& [item, href] : std::vector<std::pair<std::u16string, std::u16string>>{
           {u"playing_quiz_item", u"shared/assessmenttemplate.html?questions=Playing"},
           {u"etiquette_quiz_item", u"shared/assessmenttemplate.html?questions=Etiquette"}}) {
    player_->Choose(EntryOf(item));
    EXPECT_EQ(view_->Contents.back(), href);
    EXPECT_EQ(view_->CurrentId(), item);
  }
}

// ---- Sequencing ----

TEST_F(PackagePlayerTest, PrerequisitesBlockAnItemUntilTheyHold) {
  // A chain: b needs a, c needs both a and b, d needs c. The ampersand is written as an entity
  // because the expression stands inside XML.
  OpenHandWritten(
      {{"a"},
       {"b", 0, "sco", "", "<adlcp:prerequisites type=\"aicc_script\">a</adlcp:prerequisites>"},
       {"c", 0, "asset", "", "<adlcp:prerequisites type=\"aicc_script\">a&amp;b</adlcp:prerequisites>"},
       {"d", 0, "sco", "", "<adlcp:prerequisites type=\"aicc_script\">c</adlcp:prerequisites>"}});
  StartAs(u"Ann");
  EXPECT_TRUE(view_->Entry(u"a")->Available);
  EXPECT_FALSE(view_->Entry(u"b")->Available);
  EXPECT_FALSE(view_->Entry(u"d")->Available);
  // Next passes over items whose prerequisites do not hold, and here b, c and d all wait, so there
  // is nowhere to go.
  EXPECT_FALSE(view_->Outlines.back().CanNext);  // nothing after a may be launched yet

  // Refused with a word; nothing else changes.
  const std::size_t outlines = view_->Outlines.size();
  player_->Choose(EntryOf(u"b"));
  EXPECT_EQ(view_->MessagesWith("\"Title b\" cannot be started yet"), 1u);
  EXPECT_EQ(view_->Contents, std::vector<std::u16string>{u"a.html"});
  EXPECT_EQ(player_->CurrentItem(), 0);
  // The count taken before shows that a refusal does not even send the outline again.
  EXPECT_EQ(view_->Outlines.size(), outlines);

  Call(u"LMSInitialize", u"");
  Call(u"LMSSetValue", u"cmi.core.lesson_status", u"passed");
  // Setting the status is enough to open b; it does not wait for the finish.
  EXPECT_TRUE(view_->Entry(u"b")->Available);
  Call(u"LMSFinish", u"");  // moves on to b, which a now allows
  EXPECT_EQ(view_->Contents.back(), u"b.html");
  Call(u"LMSInitialize", u"");
  Call(u"LMSFinish", u"");  // b completed: the asset c is shown, and that completes it
  EXPECT_EQ(view_->Contents.back(), u"c.html");
  EXPECT_EQ(view_->Status(u"c"), u"");  // assets show no status
  EXPECT_TRUE(view_->Entry(u"d")->Available);
  player_->Next();
  EXPECT_EQ(view_->Contents.back(), u"d.html");
}

TEST_F(PackagePlayerTest, ATopicInAPrerequisiteHoldsOnceEveryLessonBelowItIsDone) {
  // The block has no content and so no status of its own. It counts as done through the lessons in
  // it, x and y, and only then lets z open.
  OpenHandWritten(
      {{"topic", 0, ""},
       {"x", 1},
       {"y", 1},
       {"z", 0, "sco", "", "<adlcp:prerequisites type=\"aicc_script\">topic</adlcp:prerequisites>"}});
  StartAs(u"Ann");
  Call(u"LMSInitialize", u"");
  Call(u"LMSSetValue", u"cmi.core.lesson_status", u"passed");
  Call(u"LMSFinish", u"");
  EXPECT_EQ(view_->Contents.back(), u"y.html");
  EXPECT_FALSE(view_->Entry(u"z")->Available);  // y is not done yet
  Call(u"LMSInitialize", u"");
  // x was passed and y is completed: either status counts as done.
  Call(u"LMSSetValue", u"cmi.core.lesson_status", u"completed");
  EXPECT_TRUE(view_->Entry(u"z")->Available);
  Call(u"LMSFinish", u"");
  EXPECT_EQ(view_->Contents.back(), u"z.html");
}

TEST_F(PackagePlayerTest, PreviousAndNextFollowTheDocumentOrderOfAvailableItems) {
  // The order to be walked is a, h, b, bad. The block has no page, h is left out of the outline,
  // and the prerequisite of bad is an expression that breaks off after its bracket.
  OpenHandWritten(
      {{"blk", 0, ""},
       {"a", 1},
       {"h", 1, "sco", " isvisible=\"false\""},
       {"b", 1, "asset"},
       {"bad", 1, "sco", "", "<adlcp:prerequisites type=\"aicc_script\">a&amp;(</adlcp:prerequisites>"}});
  StartAs(u"Ann");
  // The hidden item is not shown but still sequenced.
  std::vector<std::pair<std::u16string, int>> entries;
  for (const TOutlineEntry& entry : view_->Outlines.back().Entries)
    entries.emplace_back(entry.Identifier, entry.Depth);
  EXPECT_EQ(entries,
            (std::vector<std::pair<std::u16string, int>>{{u"blk", 0}, {u"a", 1}, {u"b", 1}, {u"bad", 1}}));
  EXPECT_FALSE(view_->Entry(u"blk")->Launchable);
  // A prerequisite that cannot be read is told once and locks nobody out.
  EXPECT_TRUE(view_->Entry(u"bad")->Available);
  EXPECT_EQ(view_->MessagesWith("\"Title bad\" cannot be read"), 1u);

  struct TStep {
    void (TPackagePlayer::*move)();
    std::u16string content;  // the last content shown after the move
    std::u16string current;  // the outline's current entry ("" for none shown)
    bool previous, next;
  };
  // Each step starts where the one before it ended, so the rows cannot be reordered. While the
  // hidden h plays, the outline marks no entry as current, hence the empty text in its rows.
  const std::vector<TStep> steps = {
      {&TPackagePlayer::Previous, u"a.html", u"a", false, true},  // at the start: nothing before
      {&TPackagePlayer::Next, u"h.html", u"", true, true},
      {&TPackagePlayer::Next, u"b.html", u"b", true, true},
      {&TPackagePlayer::Next, u"bad.html", u"bad", true, false},
      {&TPackagePlayer::Next, u"bad.html", u"bad", true, false},  // at the end: nothing after
      {&TPackagePlayer::Previous, u"b.html", u"b", true, true},
      {&TPackagePlayer::Previous, u"h.html", u"", true, true},
      {&TPackagePlayer::Previous, u"a.html", u"a", false, true},
  };
  // Start has already shown a, so the total below is counted from here.
  const std::size_t before = view_->Contents.size();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    (player_.get()->*steps[i].move)();
    EXPECT_EQ(view_->Contents.back(), steps[i].content);
    EXPECT_EQ(view_->CurrentId(), steps[i].current);
    EXPECT_EQ(view_->Outlines.back().CanPrevious, steps[i].previous);
    EXPECT_EQ(view_->Outlines.back().CanNext, steps[i].next);
  }
  EXPECT_EQ(view_->Contents.size(), before + steps.size() - 2);  // the two moves past an end showed nothing
  // Choosing the block refuses with a word.
  player_->Choose(EntryOf(u"blk"));
  EXPECT_EQ(view_->MessagesWith("\"Title blk\" has no content"), 1u);
  // The outline was sent again with nearly every move, yet the unreadable prerequisite has still
  // been told only once.
  EXPECT_EQ(view_->MessagesWith("\"Title bad\" cannot be read"), 1u);
}

TEST_F(PackagePlayerTest, WhatFollowsLMSFinishDependsOnTheExitTheScoLeft) {
  // The exit value decides what comes after a finish: logout closes the view, suspend goes back to
  // the outline, and the others move to the next lesson, or to the outline if there is none.
  struct TCase {
    const char* item;
    std::u16string exit;
    std::u16string content;  // shown after the finish
    int closed;
    // 1 if the message about the allowed time is expected. It takes both a time-out exit and an
    // item whose timelimitaction asks for a message, so the same exit from a shows none.
    std::size_t time_message;
    // A finish completes a lesson that set no status, so the suspend row is the one that names
    // another value.
    std::u16string status = u"completed";  // the SCO set none
  };
  const std::vector<TCase> cases = {
      {"a", u"", u"b.html", 0, 0},
      {"a", u"time-out", u"b.html", 0, 0},
      {"b", u"time-out", u"c.html", 0, 1},  // b's timelimitaction is "exit,message"
      {"b", u"", u"c.html", 0, 0},
      {"a", u"suspend", u"", 0, 0, u"incomplete"},  // a suspend says it is not done
      {"a", u"logout", u"", 1, 0},
      {"c", u"", u"", 0, 0},  // the last item: back to the outline
  };
  int run = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.item) + " " + U8(c.exit));
    OpenHandWritten(
        {{"a"}, {"b", 0, "sco", "", "<adlcp:timelimitaction>exit,message</adlcp:timelimitaction>"}, {"c"}});
    // A new learner for each row, since the store keeps the progress of the rows before and would
    // give a an earlier status.
    StartAs(u"Learner " + W(std::to_string(++run)));
    player_->Choose(EntryOf(W(c.item)));
    Call(u"LMSInitialize", u"");
    // An empty exit stands for a page that never sets the element.
    if (!c.exit.empty()) {
      EXPECT_EQ(Call(u"LMSSetValue", u"cmi.core.exit", c.exit), u"true");
    }
    EXPECT_EQ(Call(u"LMSFinish", u""), u"true");
    EXPECT_EQ(view_->Contents.back(), c.content);
    EXPECT_EQ(view_->Closed, c.closed);
    EXPECT_EQ(view_->MessagesWith("The time allowed for \"Title b\" is over"), c.time_message);
    // The attempt was kept whatever followed.
    EXPECT_EQ(Stored(u"Learner " + W(std::to_string(run)), u"hand.written")
                  .Items[W(c.item)]
                  .Values[u"cmi.core.lesson_status"],
              c.status);
  }
}

// ---- Opening is not completing ----

// Each way a learner leaves a lesson whose SCO initialised and set no
// status; b builds on a and must stay closed unless a was finished.
TEST_F(PackagePlayerTest, EachWayOfLeavingALessonLeavesItsStatus) {
  struct TCase {
    const char* what;
    std::function<void()> leave;
    std::u16string status;  // a's, kept
  };
  // Only a finish from the page completes a lesson that set no status, and not if it suspends.
  // Leaving in another way keeps it at incomplete. In the row with Next, the finish arrives after
  // the page was replaced and still counts for a.
  const TCase cases[] = {
      {"clicking another item", [this] { player_->Choose(EntryOf(u"c")); }, u"incomplete"},
      {"Next", [this] { player_->Next(); }, u"incomplete"},
      {"Exit", [this] { player_->Exit(); }, u"incomplete"},
      {"closing the window", [this] { player_.reset(); }, u"incomplete"},
      {"the page going on its own", [this] { player_->ContentUnloaded(); }, u"incomplete"},
      {"LMSFinish with exit suspend",
       [this] {
         Call(u"LMSSetValue", u"cmi.core.exit", u"suspend");
         Call(u"LMSFinish", u"");
       },
       u"incomplete"},
      {"Next, then the page's own LMSFinish",
       [this] {
         player_->Next();
         Call(u"LMSFinish", u"");
       },
       u"completed"},
      {"LMSFinish", [this] { Call(u"LMSFinish", u""); }, u"completed"},
  };
  int run = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    OpenHandWritten({{"a"},
                     {"b", 0, "sco", "", "<adlcp:prerequisites type=\"aicc_script\">a</adlcp:prerequisites>"},
                     {"c"}});
    const std::u16string learner = u"Learner " + W(std::to_string(++run));
    StartAs(learner);
    EXPECT_EQ(Call(u"LMSInitialize", u""), u"true");
    // The status changes with LMSInitialize alone, before the page has set a value.
    EXPECT_EQ(view_->Status(u"a"), u"incomplete");  // a lesson launched is attempted
    c.leave();
    // Closing the window leaves no player, and Exit leaves a closed view, so those rows are
    // checked through the store and the next run alone.
    if (player_ && !view_->Closed) {
      EXPECT_EQ(view_->Status(u"a"), c.status);
      EXPECT_EQ(view_->Entry(u"b")->Available, c.status == u"completed");
    }
    // Stored closes the player, so from here on the test works with the one that Restart opens.
    EXPECT_EQ(Stored(learner, u"hand.written").Items[u"a"].Values[u"cmi.core.lesson_status"], c.status);
    // The next run: b opens only once a is done.
    Restart(learner);
    EXPECT_EQ(view_->Status(u"a"), c.status);
    player_->Choose(EntryOf(u"b"));
    const bool open = c.status == u"completed";
    // If b is refused, the page shown by the restart stays, so the last content tells whether b
    // was opened.
    EXPECT_EQ(view_->Contents.back() == u"b.html", open);
    EXPECT_EQ(view_->MessagesWith("\"Title b\" cannot be started yet: it needs \"Title a\" to be passed or "
                                  "completed first."),
              open ? 0u : 1u);
  }
}

// ---- Attempts, review and browse ----

TEST_F(PackagePlayerTest, APassedLessonOpensInReviewAndKeepsItsRecord) {
  // Only a has a mastery score: the 90 set below passes it, and a passed lesson is what opens in
  // review later.
  OpenHandWritten({{"a", 0, "sco", "", "<adlcp:masteryscore>80</adlcp:masteryscore>"}, {"b"}});
  StartAs(u"Ann");
  Call(u"LMSInitialize", u"");
  EXPECT_EQ(Call(u"LMSGetValue", u"cmi.core.lesson_mode"), u"normal");
  EXPECT_EQ(Call(u"LMSGetValue", u"cmi.core.credit"), u"credit");
  Call(u"LMSSetValue", u"cmi.core.score.raw", u"90");
  Call(u"LMSSetValue", u"cmi.suspend_data", u"answers=abc");
  Call(u"LMSFinish", u"");
  EXPECT_EQ(view_->Status(u"a"), u"passed");
  EXPECT_TRUE(view_->Entry(u"a")->Review);
  EXPECT_EQ(view_->Entry(u"a")->Attempts, 1);

  // Later visits review it: the stored values read, nothing set kept.
  for (int visit = 0; visit < 2; ++visit) {
    Restart(u"Ann");
    // A run starts with the lesson launched last, which is b because finishing or leaving a moved
    // on to it. So a has to be chosen on each visit.
    player_->Choose(EntryOf(u"a"));
    EXPECT_EQ(view_->Outlines.back().Mode, u"review");
    EXPECT_EQ(Call(u"LMSInitialize", u""), u"true");
    EXPECT_EQ(Call(u"LMSGetValue", u"cmi.core.lesson_mode"), u"review");
    EXPECT_EQ(Call(u"LMSGetValue", u"cmi.core.credit"), u"no-credit");
    EXPECT_EQ(Call(u"LMSGetValue", u"cmi.core.score.raw"), u"90");
    EXPECT_EQ(Call(u"LMSGetValue", u"cmi.suspend_data"), u"answers=abc");
    // Calls that set a value still answer true in review, so a page runs as usual, but the status
    // shown and the stored record do not change.
    EXPECT_EQ(Call(u"LMSSetValue", u"cmi.core.lesson_status", u"incomplete"), u"true");
    EXPECT_EQ(Call(u"LMSSetValue", u"cmi.core.score.raw", u"10"), u"true");
    EXPECT_EQ(view_->Status(u"a"), u"passed");
    // The first visit leaves through Next and the second through a finish, since neither way of
    // ending a review may write to the record.
    if (visit == 0)
      player_->Next();  // left without LMSFinish
    else
      Call(u"LMSFinish", u"");
  }
  const TPackageProgress stored = Stored(u"Ann", u"hand.written");
  const TScoRecord& a = stored.Items.at(u"a");
  EXPECT_EQ(a.Values.at(u"cmi.core.lesson_status"), u"passed");
  EXPECT_EQ(a.Values.at(u"cmi.core.score.raw"), u"90");
  // The two visits in review count neither as sessions nor as attempts.
  EXPECT_EQ(a.Sessions, 1);
  EXPECT_EQ(a.AttemptCount(), 1);
}

TEST_F(PackagePlayerTest, ANewAttemptStartsAfreshAndKeepsTheEarlierOnes) {
  OpenHandWritten({{"a"}, {"b"}});
  StartAs(u"Ann");
  Call(u"LMSInitialize", u"");
  Call(u"LMSSetValue", u"cmi.core.lesson_status", u"completed");
  Call(u"LMSSetValue", u"cmi.core.lesson_location", u"p7");
  Call(u"LMSSetValue", u"cmi.suspend_data", u"s");
  // With a suspend, opening a again would normally resume it. This shows that NewAttempt starts
  // from nothing even then.
  Call(u"LMSSetValue", u"cmi.core.exit", u"suspend");
  Call(u"LMSFinish", u"");
  // The attempt above was the first, so the loop counts from 2, and the number can be compared
  // with the outline's.
  for (int attempt = 2; attempt <= 3; ++attempt) {
    SCOPED_TRACE(attempt);
    player_->NewAttempt(EntryOf(u"a"));
    EXPECT_EQ(view_->Contents.back(), u"a.html");
    EXPECT_EQ(view_->Outlines.back().Mode, u"normal");
    // Before the page calls LMSInitialize the new attempt has no status yet, and the completed one
    // of the earlier attempt no longer shows.
    EXPECT_EQ(view_->Status(u"a"), u"not attempted");
    EXPECT_FALSE(view_->Entry(u"a")->Review);
    Call(u"LMSInitialize", u"");
    EXPECT_EQ(Call(u"LMSGetValue", u"cmi.core.entry"), u"ab-initio");
    EXPECT_EQ(Call(u"LMSGetValue", u"cmi.core.lesson_location"), u"");
    EXPECT_EQ(Call(u"LMSGetValue", u"cmi.suspend_data"), u"");
    EXPECT_EQ(Call(u"LMSGetValue", u"cmi.core.credit"), u"credit");
    EXPECT_EQ(view_->Entry(u"a")->Attempts, attempt);
    if (attempt == 2) {
      // Gives the second attempt a status of its own, by which it is recognised among the earlier
      // ones below.
      Call(u"LMSSetValue", u"cmi.core.lesson_status", u"failed");
      Call(u"LMSFinish", u"");  // moves on to b
      EXPECT_EQ(view_->Contents.back(), u"b.html");
    }
  }
  // The third attempt is still open here and has set no status.
  player_->Exit();
  const TScoRecord a = Stored(u"Ann", u"hand.written").Items.at(u"a");
  EXPECT_EQ(a.AttemptCount(), 3);
  // Three attempts are the current one and two earlier ones, oldest first: the first is known by
  // its location p7 and the second by its failed status.
  ASSERT_EQ(a.EarlierAttempts.size(), 2u);
  EXPECT_EQ(a.EarlierAttempts[0].Values.at(u"cmi.core.lesson_location"), u"p7");
  EXPECT_EQ(a.EarlierAttempts[1].Values.at(u"cmi.core.lesson_status"), u"failed");
  // The new attempt, left without a finish, is incomplete; the earlier
  // passes stay where they are.
  EXPECT_EQ(a.Values.at(u"cmi.core.lesson_status"), u"incomplete");
}

TEST_F(PackagePlayerTest, StartAfreshMakesEveryLaunchANewAttempt) {
  OpenHandWritten({{"a"}, {"b"}});
  TScormPackage package = ReadScormPackage(Utf8ToAnsi(folder_));
  TPackageStoreSettings settings;
  settings.TrackPath = W(store_);
  settings.PackageId = package.Identifier;
  settings.StartAfresh = true;
  // Replaces the player that OpenHandWritten made with one that has StartAfresh set. The new one
  // is built before the old one is destroyed, which is no conflict because the old one was never
  // started and holds no learner.
  player_ = std::make_unique<TPackagePlayer>(Utf8ToAnsi(folder_), std::move(package), settings, *view_);
  StartAs(u"Ann");
  Call(u"LMSInitialize", u"");
  Call(u"LMSSetValue", u"cmi.suspend_data", u"s");
  Call(u"LMSSetValue", u"cmi.core.exit", u"suspend");
  Call(u"LMSFinish", u"");
  // Without the setting this would resume the suspended attempt; here it becomes attempt 2.
  // Nothing launched b, so its count stays 0.
  player_->Choose(EntryOf(u"a"));
  Call(u"LMSInitialize", u"");
  EXPECT_EQ(Call(u"LMSGetValue", u"cmi.core.entry"), u"ab-initio");
  EXPECT_EQ(Call(u"LMSGetValue", u"cmi.suspend_data"), u"");
  EXPECT_EQ(view_->Entry(u"a")->Attempts, 2);
  EXPECT_EQ(view_->Entry(u"b")->Attempts, 0);
}

TEST_F(PackagePlayerTest, BrowsingGivesNoCreditAndKeepsNothingButBrowsed) {
  OpenHandWritten({{"a"}, {"b"}, {"c"}});
  StartAs(u"Ann");  // a launched in normal mode, not initialised
  player_->SetBrowse(true);
  EXPECT_TRUE(view_->Outlines.back().Browse);
  player_->Choose(EntryOf(u"b"));
  EXPECT_EQ(view_->Outlines.back().Mode, u"browse");
  Call(u"LMSInitialize", u"");
  EXPECT_EQ(Call(u"LMSGetValue", u"cmi.core.lesson_mode"), u"browse");
  EXPECT_EQ(Call(u"LMSGetValue", u"cmi.core.credit"), u"no-credit");
  Call(u"LMSSetValue", u"cmi.core.lesson_status", u"completed");
  Call(u"LMSSetValue", u"cmi.suspend_data", u"x");
  Call(u"LMSFinish", u"");  // moves on to c, browsed too
  // The page set completed, but a browsed visit is recorded as browsed whatever status it sets.
  EXPECT_EQ(view_->Status(u"b"), u"browsed");
  EXPECT_EQ(view_->Contents.back(), u"c.html");
  player_->SetBrowse(false);
  player_->Choose(EntryOf(u"b"));
  EXPECT_EQ(view_->Outlines.back().Mode, u"normal");
  Call(u"LMSInitialize", u"");
  // The suspend data set while browsing was not kept, so the first normal visit finds nothing and
  // starts as ab-initio.
  EXPECT_EQ(Call(u"LMSGetValue", u"cmi.suspend_data"), u"");
  EXPECT_EQ(Call(u"LMSGetValue", u"cmi.core.entry"), u"ab-initio");
  Call(u"LMSFinish", u"");
  EXPECT_EQ(view_->Status(u"b"), u"completed");  // browsed is not a status of the SCO's
}

// After a suspend, after the last lesson and when nothing can play, the
// content pane says what happened and what comes next.
TEST_F(PackagePlayerTest, TheContentPaneSaysWhatHappened) {
  OpenHandWritten({{"a"}, {"b"}});
  StartAs(u"Ann");
  // The notice is empty while a lesson is shown, and is filled once the pane has no page.
  EXPECT_EQ(view_->Outlines.back().Notice, "");
  Call(u"LMSInitialize", u"");
  Call(u"LMSSetValue", u"cmi.core.exit", u"suspend");
  Call(u"LMSFinish", u"");
  EXPECT_EQ(view_->Outlines.back().Notice,
            "\"Title a\" is suspended: open it in the outline to go on where you left it, choose another "
            "lesson, or press Exit.");
  player_->Choose(EntryOf(u"b"));
  EXPECT_EQ(view_->Outlines.back().Notice, "");
  Call(u"LMSInitialize", u"");
  // a is still suspended at this point, but only lessons after b are looked for, so the notice
  // says that none can be taken now.
  Call(u"LMSFinish", u"");
  EXPECT_EQ(view_->Outlines.back().Notice,
            "\"Title b\" is finished (completed), and no lesson after it can be taken now. Choose a lesson "
            "in the outline to review it or start a new attempt, or press Exit.");

  // The item refers to a resource that the manifest does not have, so it has no content and the
  // package has nothing to launch.
  WriteFile(dir_ / "bare/imsmanifest.xml",
            "<manifest identifier=\"bare\"><organizations default=\"o\"><organization identifier=\"o\">"
            "<title>Bare</title><item identifier=\"i\" identifierref=\"nowhere\"><title>I</title></item>"
            "</organization></organizations><resources/></manifest>");
  Open(dir_ / "bare/");
  view_->Answers.push_back(u"Ann");
  // Start is called directly because StartAs does not accept a message about faults. It still
  // returns true: the player opens and explains itself in the pane.
  ASSERT_TRUE(player_->Start());
  EXPECT_EQ(view_->MessagesWith("This package has faults, and nothing in it can be played:"), 1u);
  // The other wording is for packages of which a part can still be played.
  EXPECT_EQ(view_->MessagesWith("the rest of it plays"), 0u);
  EXPECT_EQ(view_->Outlines.back().Notice,
            "Nothing in this package can be played: none of its items has content.");
}

// ---- Pages that go ----

TEST_F(PackagePlayerTest, AReplacedPageFinishesItsOwnAttempt) {
  OpenHandWritten({{"a"}, {"b"}, {"c"}});
  StartAs(u"Ann");
  Call(u"LMSInitialize", u"");
  Call(u"LMSSetValue", u"cmi.suspend_data", u"kept");
  // From here until the next LMSInitialize, calls still belong to the page of a, although c is
  // already the current item.
  player_->Choose(EntryOf(u"c"));
  // a's unload handler still reaches a's attempt, and its finish moves nothing.
  EXPECT_EQ(Call(u"LMSSetValue", u"cmi.core.session_time", u"00:01:00"), u"true");
  EXPECT_EQ(Call(u"LMSFinish", u""), u"true");
  EXPECT_EQ(view_->Contents.back(), u"c.html");
  EXPECT_EQ(view_->CurrentId(), u"c");
  EXPECT_EQ(view_->Status(u"a"), u"completed");
  // The next page's calls reach its own attempt.
  EXPECT_EQ(Call(u"LMSInitialize", u""), u"true");
  // The LMSInitialize above switched the calls over to c, which has no earlier visit, so it starts
  // as ab-initio and not with the values of a.
  EXPECT_EQ(Call(u"LMSGetValue", u"cmi.core.entry"), u"ab-initio");

  // A replaced page that never finishes is ended by the next page's LMSInitialize.
  // Opened but not finished, each is attempted and no more.
  player_->Choose(EntryOf(u"b"));
  EXPECT_EQ(view_->Status(u"c"), u"incomplete");
  EXPECT_EQ(Call(u"LMSInitialize", u""), u"true");
  EXPECT_EQ(view_->Status(u"c"), u"incomplete");
  // A page that goes on its own ends its attempt.
  player_->ContentUnloaded();
  EXPECT_EQ(view_->Status(u"b"), u"incomplete");
  // The attempt of b has ended and no page has replaced it, so there is nothing left that could
  // take the value.
  EXPECT_EQ(Call(u"LMSSetValue", u"cmi.core.lesson_location", u"x"), u"false");

  TPackageProgress stored = Stored(u"Ann", u"hand.written");
  EXPECT_EQ(stored.Items[u"a"].Values[u"cmi.suspend_data"], u"kept");
  // This minute was sent after c had been chosen, and it still has to be counted for a.
  EXPECT_EQ(stored.Items[u"a"].Values[u"cmi.core.total_time"], u"0000:01:00");
  EXPECT_EQ(stored.Items[u"c"].Sessions, 1);
  // The item launched last, not the one finished last: b was opened but never finished.
  EXPECT_EQ(stored.LastItem, u"b");
}

TEST_F(PackagePlayerTest, ExitEndsTheAttemptAndCallsAfterwardsFindNoSco) {
  OpenHandWritten({{"a"}, {"b"}});
  // Before anything is launched the API answers as a SCO not initialised.
  EXPECT_EQ(Call(u"LMSGetValue", u"cmi.core.lesson_status"), u"");
  EXPECT_EQ(Call(u"LMSGetLastError"), u"301");
  EXPECT_EQ(Call(u"LMSGetErrorString", u"301"), u"Not initialized");
  StartAs(u"Ann");
  Call(u"LMSInitialize", u"");
  Call(u"LMSSetValue", u"cmi.core.lesson_status", u"incomplete");
  player_->Exit();
  // A second Exit does nothing, so the view is closed once.
  player_->Exit();
  EXPECT_EQ(view_->Closed, 1);
  EXPECT_EQ(Call(u"LMSFinish", u""), u"false");
  // After Exit the API does not start a new session: the call fails with error 101, while before
  // the first launch a read failed with 301.
  EXPECT_EQ(Call(u"LMSInitialize", u""), u"false");
  EXPECT_EQ(Call(u"LMSGetLastError"), u"101");
  player_->Next();
  // The content went first.
  EXPECT_EQ(view_->Contents, (std::vector<std::u16string>{u"a.html", u""}));
  TPackageProgress stored = Stored(u"Ann", u"hand.written");
  EXPECT_EQ(stored.Items[u"a"].Values[u"cmi.core.lesson_status"], u"incomplete");
  EXPECT_EQ(stored.Items[u"a"].Sessions, 1);
}

// The page is unloaded while the view is still open, so that its unload
// handlers reach its attempt; the view closes last and is asked nothing after.
TEST_F(PackagePlayerTest, ExitUnloadsTheContentBeforeTheViewCloses) {
  OpenHandWritten({{"a"}, {"b"}});
  StartAs(u"Ann");
  Call(u"LMSInitialize", u"");
  // Calls from before the exit are cut off here, so that the first and last ones below belong to
  // Exit.
  const std::size_t before = view_->Calls.size();
  player_->Exit();
  player_->Next();
  const std::vector<std::string> calls(view_->Calls.begin() + static_cast<std::ptrdiff_t>(before),
                                       view_->Calls.end());
  ASSERT_FALSE(calls.empty());
  // Nothing follows the space because the content shown is empty, which takes the page away.
  EXPECT_EQ(calls.front(), "ShowContent ");
  EXPECT_EQ(calls.back(), "Close");
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Close"), 1);
}

// The desktop's view unloads the page inside ShowContent: the page's unload
// handler reaches its own attempt, also when the learner leaves.
TEST_F(PackagePlayerTest, ThePagesUnloadHandlerReachesItsAttemptInsideShowContent) {
  OpenHandWritten({{"a"}, {"b"}, {"c"}});
  StartAs(u"Ann");
  Call(u"LMSInitialize", u"");
  // Builds the calls a page makes as it unloads. The inner function keeps its own copy of
  // session_time, since it runs later, inside ShowContent, when the argument of the outer call is
  // gone.
  const auto unload_handler = [this](const std::u16string& session_time) {
    return [this, session_time] {
      EXPECT_EQ(Call(u"LMSSetValue", u"cmi.core.session_time", session_time), u"true");
      EXPECT_EQ(Call(u"LMSSetValue", u"cmi.core.exit", u"suspend"), u"true");
      EXPECT_EQ(Call(u"LMSFinish", u""), u"true");
    };
  };
  view_->OnUnload = unload_handler(u"00:00:10");
  player_->Choose(EntryOf(u"c"));
  EXPECT_EQ(view_->Contents, (std::vector<std::u16string>{u"a.html", u"c.html"}));
  EXPECT_EQ(view_->CurrentId(), u"c");
  // c needs a running attempt of its own, or the calls of its unload handler would not be answered
  // true.
  Call(u"LMSInitialize", u"");
  // c gets a different time from a, 20 seconds instead of 10, so that the totals below show which
  // attempt each handler reached.
  view_->OnUnload = unload_handler(u"00:00:20");
  player_->Exit();
  // Neither finish moved on: the learner chose c, then left.
  EXPECT_EQ(view_->Contents, (std::vector<std::u16string>{u"a.html", u"c.html", u""}));
  EXPECT_EQ(view_->Closed, 1);
  EXPECT_TRUE(view_->Messages.empty());
  TPackageProgress stored = Stored(u"Ann", u"hand.written");
  EXPECT_EQ(stored.Items[u"a"].Values[u"cmi.core.total_time"], u"0000:00:10");
  EXPECT_EQ(stored.Items[u"c"].Values[u"cmi.core.total_time"], u"0000:00:20");
  EXPECT_EQ(stored.LastItem, u"c");
  Restart(u"Ann");
  EXPECT_EQ(view_->Contents, std::vector<std::u16string>{u"c.html"});
  Call(u"LMSInitialize", u"");
  // The handler set the suspend exit while the player was already leaving, and it was still
  // stored.
  EXPECT_EQ(Call(u"LMSGetValue", u"cmi.core.entry"), u"resume");
}

TEST_F(PackagePlayerTest, AWindowClosedWithoutExitStillKeepsTheAttempt) {
  OpenHandWritten({{"a"}});
  StartAs(u"Ann");
  Call(u"LMSInitialize", u"");
  Call(u"LMSSetValue", u"cmi.suspend_data", u"before the close");
  // Stored destroys the player without an Exit or a finish, just as closing the window does, and
  // the value must have been saved by then.
  EXPECT_EQ(Stored(u"Ann", u"hand.written").Items[u"a"].Values[u"cmi.suspend_data"], u"before the close");
}

// ---- The store ----

TEST_F(PackagePlayerTest, AStoreThatCannotBeWrittenFailsTheCommitAndIsToldOnce) {
  // With a plain file in place of the folder, saving fails for every user, also for one whom file
  // permissions would not stop.
  WriteFile(store_, "a file where the store's folder should be");
  OpenHandWritten({{"a"}, {"b"}});
  StartAs(u"Ann");
  EXPECT_EQ(view_->Contents, std::vector<std::u16string>{u"a.html"});  // play goes on
  Call(u"LMSInitialize", u"");
  // Two commits, so that the message count at the end can show that a repeated failure is not told
  // again, while the page gets false and an error for each.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Call(u"LMSCommit", u""), u"false");
    EXPECT_EQ(Call(u"LMSGetLastError"), u"101");
    EXPECT_NE(Call(u"LMSGetDiagnostic", u""), u"");
  }
  EXPECT_EQ(Call(u"LMSFinish", u""), u"false");
  // The finish answers false because the save failed, but the player moves on to b all the same.
  EXPECT_EQ(view_->Contents.back(), u"b.html");
  // The page whose finish moved on, and a page being replaced, learn why
  // their finish failed.
  EXPECT_EQ(Call(u"LMSGetLastError"), u"101");
  Call(u"LMSInitialize", u"");
  player_->Choose(EntryOf(u"a"));
  EXPECT_EQ(Call(u"LMSFinish", u""), u"false");
  EXPECT_EQ(Call(u"LMSGetLastError"), u"101");
  EXPECT_EQ(Call(u"LMSGetErrorString", u"101"), u"General exception");
  EXPECT_EQ(Call(u"LMSInitialize", u""), u"true");  // a's next page
  // The new attempt of a starts with no error; the 101 belonged to the page before.
  EXPECT_EQ(Call(u"LMSGetLastError"), u"0");
  // The message names the whole path: store folder, identifier and digest, learner, then
  // progress.xml.
  EXPECT_EQ(view_->MessagesWith("The progress could not be saved to " + store_ + "/hand.written-" +
                                U8(digest_) + "/Ann/progress.xml: "),
            1u)
      << view_->Messages.back();
}

TEST_F(PackagePlayerTest, ALearnerOpenInAnotherPlayerIsShownAndSavedOnlyThere) {
  OpenHandWritten({{"a"}, {"b"}});
  StartAs(u"Ann");
  TRecordingPackagePlayerView second_view;
  TScormPackage package = ReadScormPackage(Utf8ToAnsi(folder_));
  TPackageStoreSettings settings;
  settings.TrackPath = W(store_);
  settings.PackageId = package.Identifier;
  // Plays the same package from the same store while the fixture's player still has Ann open.
  TPackagePlayer second(Utf8ToAnsi(folder_), std::move(package), settings, second_view);
  second_view.Answers.push_back(u"Ann");
  // Starting succeeds: the second player can be used, but its commits fail because the learner
  // belongs to the first one.
  ASSERT_TRUE(second.Start());
  EXPECT_EQ(second_view.MessagesWith("\"Ann\" is open in another player"), 1u);
  EXPECT_EQ(second.Call(u"LMSInitialize", u""), u"true");
  EXPECT_EQ(second.Call(u"LMSSetValue", u"cmi.suspend_data", u"second"), u"true");
  EXPECT_EQ(second.Call(u"LMSCommit", u""), u"false");
  EXPECT_EQ(second_view.Messages.size(), 1u);  // the failed commit is not told again
  EXPECT_EQ(Call(u"LMSInitialize", u""), u"true");
  EXPECT_EQ(Call(u"LMSSetValue", u"cmi.suspend_data", u"first"), u"true");
  EXPECT_EQ(Call(u"LMSCommit", u""), u"true");
  EXPECT_TRUE(view_->Messages.empty());
  // The second player leaves while the first still holds the learner, so its value must not reach
  // the store.
  second.Exit();
  EXPECT_EQ(Stored(u"Ann", u"hand.written").Items[u"a"].Values[u"cmi.suspend_data"], u"first");
}

TEST_F(PackagePlayerTest, ADamagedProgressDocumentIsToldAndPlayGoesOnFromNothing) {
  OpenHandWritten({{"a"}, {"b"}});
  StartAs(u"Ann");
  // Gives the progress something to say: b is now the lesson launched last.
  player_->Next();
  player_.reset();
  std::string document;
  // Looks the document up by name, which saves working out its folder. Only Ann has played, so
  // there is one to find.
  for (const auto& file : std::filesystem::recursive_directory_iterator(store_))
    if (file.path().filename() == "progress.xml") document = file.path();
  ASSERT_FALSE(document.empty());
  // The text breaks off inside an element, so it cannot be parsed.
  WriteFile(document, "<progress><item");

  Restart(u"Ann");
  EXPECT_EQ(view_->MessagesWith("cannot be read"), 1u);
  // b was launched last, but that was lost with the document, so play starts at the first lesson.
  EXPECT_EQ(view_->Contents, std::vector<std::u16string>{u"a.html"});
  EXPECT_EQ(Call(u"LMSInitialize", u""), u"true");
  // The damaged document does not block saving: the commit succeeds, and the store can be read
  // again afterwards.
  EXPECT_EQ(Call(u"LMSCommit", u""), u"true");
  EXPECT_EQ(Stored(u"Ann", u"hand.written").Items[u"a"].Sessions, 1);
}

TEST_F(PackagePlayerTest, TheStoreSettingIsReadFromTheRegistry) {
  struct TCase {
    std::u16string mode, path;  // as set; empty mode: nothing set
    std::u16string want_mode, want_path;
  };
  // The first row has to stay first, because it needs a registry in which nothing is set; later
  // rows write over the values of the ones before. The mode is matched in either case, so REG
  // gives reg, and an unknown one such as registry gives file.
  const std::vector<TCase> cases = {
      {u"", u"", u"file", u""},
      {u"REG", u"", u"reg", u""},
      {u"file", u"/srv/progress", u"file", u"/srv/progress"},
      {u"registry", u"", u"file", u""},
  };
  for (const TCase& c : cases) {
    if (!c.mode.empty()) {
      WriteRegString(kPackageSettingsKey, u"TrackMode", c.mode);
      WriteRegString(kPackageSettingsKey, u"TrackPath", c.path);
    }
    const TPackageStoreSettings settings = PackageStoreSettingsFromRegistry(u"pkg.1");
    EXPECT_EQ(settings.Mode, c.want_mode) << U8(c.mode);
    EXPECT_EQ(settings.TrackPath, c.want_path) << U8(c.mode);
    EXPECT_EQ(settings.PackageId, u"pkg.1");
  }
  // StartAfresh: for every package, and a package's own key over it.
  EXPECT_FALSE(PackageStoreSettingsFromRegistry(u"pkg.1").StartAfresh);
  WriteRegString(kPackageSettingsKey, u"StartAfresh", u"1");
  EXPECT_TRUE(PackageStoreSettingsFromRegistry(u"pkg.1").StartAfresh);
  // The package's own key says 0 and wins over the 1 set for all packages, but just for pkg.1:
  // pkg.2 still follows the common value.
  WriteRegString(std::u16string(kPackageSettingsKey) + u"\\pkg.1", u"StartAfresh", u"0");
  EXPECT_FALSE(PackageStoreSettingsFromRegistry(u"pkg.1").StartAfresh);
  EXPECT_TRUE(PackageStoreSettingsFromRegistry(u"pkg.2").StartAfresh);
  WriteRegString(kPackageSettingsKey, u"StartAfresh", u"yes");  // only "1" turns it on
  EXPECT_FALSE(PackageStoreSettingsFromRegistry(u"pkg.2").StartAfresh);
}

// A machine's or user's setting that names the root or a system folder as
// the progress folder is refused and told: the progress goes to the default
// folder, and nothing is written where the setting points.
TEST_F(PackagePlayerTest, AStoreFolderInTheSystemIsRefusedAndTheDefaultOneTaken) {
  // A link inside the test's own folder, so a check that compared the text of the path alone would
  // not see that it leads to /etc.
  std::filesystem::create_symlink("/etc", dir_ / "to-etc");
  struct TCase {
    std::string track_path;
    bool refused;
  };
  // A path is judged by where it leads: /usr/../etc/x counts as /etc/x, and the link as /etc.
  // Whole folder names are compared, so /varied is accepted although /var is not. Under /run the
  // media and user folders are allowed, while /run/lock is refused.
  const std::vector<TCase> cases = {
      {"/", true},
      {"/etc", true},
      {"/etc/drovane", true},
      {"/usr/share/drovane/", true},
      {"/var/lib/drovane", true},
      {"/proc/self/cwd", true},
      {"/boot/x", true},
      {"/run/lock", true},
      {dir_ / "to-etc", true},
      {dir_ / "to-etc/store", true},
      {"/usr/../etc/x", true},
      {"/run/user/missing/../../../etc", true},
      {dir_ / "missing/../../x", true},
      {"/run/media/ann/USB/progress", false},
      {"/run/user/1000/progress", false},
      {"/srv/progress", false},
      {"/home/shared/progress", false},
      {"/varied", false},
      {dir_ / "store", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.track_path);
    EXPECT_EQ(SystemFolderRefusal(W(c.track_path)).has_value(), c.refused);
    // Accepted folders outside the test's own are checked by the function above alone. Refused
    // ones are opened as well, since their progress goes to the default folder in the test's home.
    if (!c.refused && !c.track_path.starts_with(dir_.path())) continue;  // not written outside the test
    // Removes what the row before left in the default folder, so that the list found there below
    // was written by this row.
    std::filesystem::remove_all(dir_ / "home/drovane_player");
    store_ = c.track_path;
    Open(kMinimumCalls);
    view_->Answers.push_back(u"ann");
    EXPECT_TRUE(player_->Start());
    // The digest in this path is set by Open, so the path is put together only after the package
    // has been opened.
    const std::string default_list =
        dir_ / ("home/drovane_player/com.scorm.golfsamples.runtime.minimumcalls.12-" + Utf16ToUtf8(digest_) +
                "/learners.xml");
    EXPECT_EQ(view_->MessagesWith("(TrackPath of \\Software\\drovane_player\\Packages) cannot be used: "),
              c.refused ? 1u : 0u);
    // The list is in the default folder exactly when the setting was refused; with the accepted
    // folder of the last row, nothing is written there.
    EXPECT_EQ(std::filesystem::exists(default_list), c.refused);
    // Closes the player before the next row clears the default folder, so that it cannot save into
    // it afterwards.
    player_.reset();
  }
}

}  // namespace
}  // namespace drovane::testing_support
