// The learner's progress in a standard package: its document, its places in
// both stores, damaged documents, failed saves, hostile names, the learner
// list and the learner lock.
#include "tracking/package/scorm_progress.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/errors.h"
#include "lib/reglib.h"
#include "support/tracking_support.h"
#include "tracking/memory_tracking_store.h"

namespace drovane {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::U16;
using testing_support::U8;
using testing_support::WriteFile;

// Builds the progress that most tests store and compare: ITEM_1 with two sessions and two values,
// ITEM_2 with one session and no values. The argument goes into cmi.suspend_data alone, so two
// saves differ only there and a test can tell from the text which of them it reads back, for
// example "before" and "after".
TPackageProgress Sample(std::u16string value) {
  TPackageProgress progress;
  progress.LastItem = u"ITEM_2";
  TScoRecord& one = progress.Items[u"ITEM_1"];
  one.Sessions = 2;
  one.Values = {{u"cmi.core.lesson_status", u"completed"}, {u"cmi.suspend_data", value}};
  progress.Items[u"ITEM_2"].Sessions = 1;
  return progress;
}

// Sends each text through ProgressToXml and ProgressFromXml and compares the whole progress. The
// last six rows hold units that XML 1.0 cannot carry as text, so they must be written as UTF-16
// units; all other rows must stay readable, markup, line ends and trailing blanks included.
TEST(ProgressDocumentTest, EveryTextComesBackExactly) {
  const struct {
    const char* what;
    std::u16string text;
    bool readable;  // written as text, not as UTF-16 units
  } cases[] = {
      {"empty", u"", true},
      {"markup", u"<a href=\"x\">&amp;'</a>", true},
      {"CDATA end", u"a]]>b]]>", true},
      {"line ends and tabs", u"a\r\nb\rc\n\td  ", true},
      {"accents and CJK", u"\u00e9t\u00e9 \u65e5\u672c", true},
      {"a pair of surrogates", u"\U0001F600 x", true},
      {"4096 characters", std::u16string(4096, u'z'), true},
      {"NUL", std::u16string(u"a\0b", 3), false},
      {"control characters", u"\x01\x1f\x0b", false},
      {"lone high surrogate", u"a\xd800", false},
      {"lone low surrogate", u"\xdc00z", false},
      {"reversed pair", u"\xdc00\xd800", false},
      {"U+FFFE and U+FFFF", u"\xfffe\xffff", false},
  };
  for (const auto& c : cases) {
    TPackageProgress progress = Sample(c.text);
    progress.LastItem = c.text;                                   // every field of the document alike
    progress.Items[c.text].Sessions = 3;                          // item identifiers
    // The suffix keeps the name from being blank in the "empty" row and from meeting one of the
    // names Sample already uses.
    progress.Items[u"ITEM_1"].Values[c.text + u"name"] = c.text;  // value names
    const std::string xml = ProgressToXml(progress);
    // Attributes written as units have names ending in "-utf16", so a single one anywhere in the
    // document marks it. For a readable text there must be none at all, in the names, the
    // identifiers, the values or the last item.
    EXPECT_EQ(xml.find("-utf16=") == std::string::npos, c.readable) << c.what;
    // Declared outside the assertion because the macro runs its statement in a block of its own,
    // where a variable declared there would end.
    TPackageProgress back;
    ASSERT_NO_THROW(back = ProgressFromXml(xml)) << c.what << "\n" << xml;
    EXPECT_EQ(back, progress) << c.what << "\n" << xml;
  }
}

// Pins the exact text of the format, since saved documents must stay readable: version 2, tabs for
// depth, values in the order of their names and not of their insertion, and an item without values
// still written as an opening and a closing tag. A tab inside a value becomes a character
// reference, because an XML parser would otherwise turn it into a space.
TEST(ProgressDocumentTest, Layout) {
  TPackageProgress progress = Sample(u"x<\"\ty");
  // The length is given because a literal read up to its first NUL would be an empty string. The
  // one unit is then written as four hexadecimal digits, "0000".
  progress.Items[u"ITEM_1"].Values[u"cmi.comments"] = std::u16string(u"\0", 1);
  EXPECT_EQ(ProgressToXml(progress),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<progress version=\"2\" last=\"ITEM_2\">\n"
            "\t<item id=\"ITEM_1\" sessions=\"2\">\n"
            "\t\t<value name=\"cmi.comments\" text-utf16=\"0000\"/>\n"
            "\t\t<value name=\"cmi.core.lesson_status\" text=\"completed\"/>\n"
            "\t\t<value name=\"cmi.suspend_data\" text=\"x&lt;&quot;&#9;y\"/>\n"
            "\t</item>\n"
            "\t<item id=\"ITEM_2\" sessions=\"1\">\n"
            "\t</item>\n"
            "</progress>\n");
  EXPECT_EQ(ProgressFromXml(ProgressToXml(TPackageProgress{})), TPackageProgress{});
}

// Follows one item through three attempts. The two sessions of Sample go into EarlierAttempts
// first, then an attempt of one session, while the attempt with no session leaves no trace; with
// the current one launched, the count is 2 earlier + 1 current = 3.
TEST(ProgressDocumentTest, EarlierAttemptsAreKeptAndCounted) {
  TPackageProgress progress = Sample(u"here");
  TScoRecord& one = progress.Items[u"ITEM_1"];
  one.StartNewAttempt();
  EXPECT_TRUE(one.Values.empty());
  EXPECT_EQ(one.Sessions, 0);
  EXPECT_EQ(one.AttemptCount(), 1);  // the new one is not launched yet
  one.Sessions = 1;
  one.Values[u"cmi.core.lesson_status"] = u"incomplete";
  one.StartNewAttempt();
  one.StartNewAttempt();  // an attempt never launched is not kept
  one.Sessions = 3;
  EXPECT_EQ(one.AttemptCount(), 3);
  const std::string xml = ProgressToXml(progress);
  // Earlier attempts stand inside the item, the oldest first, each with its own session count. The
  // item's own "sessions" belongs to the current attempt, which has no values here, so the item
  // closes right after them.
  EXPECT_NE(xml.find("\t<item id=\"ITEM_1\" sessions=\"3\">\n"
                     "\t\t<attempt sessions=\"2\">\n"
                     "\t\t\t<value name=\"cmi.core.lesson_status\" text=\"completed\"/>\n"
                     "\t\t\t<value name=\"cmi.suspend_data\" text=\"here\"/>\n"
                     "\t\t</attempt>\n"
                     "\t\t<attempt sessions=\"1\">\n"
                     "\t\t\t<value name=\"cmi.core.lesson_status\" text=\"incomplete\"/>\n"
                     "\t\t</attempt>\n"
                     "\t</item>\n"),
            std::string::npos)
      << xml;
  const TPackageProgress back = ProgressFromXml(xml);
  EXPECT_EQ(back, progress);
  // The free function looks the item up by its identifier. ITEM_2 was launched once and has no
  // earlier attempts, which gives 1, and an item that the progress does not hold gives 0 and no
  // exception.
  EXPECT_EQ(AttemptCount(back, u"ITEM_1"), 3);
  EXPECT_EQ(AttemptCount(back, u"ITEM_2"), 1);
  EXPECT_EQ(AttemptCount(back, u"ITEM_9"), 0);
}

// Progress saved before attempts were kept: "attempts" counted the launches
// of the one attempt there was.
TEST(ProgressDocumentTest, FirstVersionReadsAsOneAttempt) {
  // In a version 1 document "attempts" goes into Sessions, not into the attempt count: 4 launches
  // read as one attempt of 4 sessions, and 0 launches as no attempt.
  const TPackageProgress back = ProgressFromXml(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<progress version=\"1\" last=\"ITEM_1\">\n"
      "\t<item id=\"ITEM_1\" attempts=\"4\">\n"
      "\t\t<value name=\"cmi.core.lesson_status\" text=\"passed\"/>\n"
      "\t</item>\n"
      "\t<item id=\"ITEM_2\" attempts=\"0\">\n"
      "\t</item>\n"
      "</progress>\n");
  const TScoRecord& one = back.Items.at(u"ITEM_1");
  EXPECT_EQ(one.Sessions, 4);
  EXPECT_TRUE(one.EarlierAttempts.empty());
  EXPECT_EQ(one.Values.at(u"cmi.core.lesson_status"), u"passed");
  EXPECT_EQ(AttemptCount(back, u"ITEM_1"), 1);
  EXPECT_EQ(AttemptCount(back, u"ITEM_2"), 0);
}

// Each text must raise EXmlParseError and must not come back as a partial progress. They cover
// missing and crossed tags, a foreign root element, a run of hexadecimal digits that is not a
// multiple of four ("004"), a digit that is none ("00G1"), and bytes that are no XML.
TEST(ProgressDocumentTest, DamagedTextsRaise) {
  const char* texts[] = {
      "",
      "<progress>",
      "<progress><item id=\"a\"></progress>",
      "<tracking/>",
      "<progress><item id-utf16=\"004\"/></progress>",
      "<progress><item id-utf16=\"00G1\"/></progress>",
      "\x01\x02garbage",
  };
  for (const char* text : texts) EXPECT_THROW(ProgressFromXml(text), EXmlParseError) << text;
}

// ---- The store, in both forms ----

class ProgressStoreTest : public ::testing::TestWithParam<const char*> {
 protected:
  // Must stay the first member: temp_ refers into it and track_ is built from temp_, and members
  // are initialised in the order they are declared.
  testing_support::TempStores stores_;
  const TempDir& temp_ = stores_.temp;
  std::string track_ = temp_ / "track";

  // GetParam gives a char pointer; the string around it makes this a comparison of the text and
  // not of addresses.
  bool Registry() const { return std::string(GetParam()) == "reg"; }
  // Leaves PackageDigest at its default, so that progress is kept under the identifier alone. A
  // test that needs a digest sets it on the result.
  TPackageStoreSettings Settings(std::u16string package = u"com.example.golf") const {
    return {U16(GetParam()), U16(track_), std::move(package)};
  }
  // The stored progress document of a learner, as its store holds it.
  std::string Stored(const std::string& package, const std::string& learner) const {
    // Reads the registry value or the file directly and not through Load, so a mistake shared by
    // Save and Load would still show. Where nothing is stored the answer has to be "" in both
    // forms; the test of the move relies on that.
    if (Registry())
      return U8(
          ReadRegString(U16("\\Software\\tesmor\\tracking\\" + package + "\\" + learner), u"Progress", u""));
    return ReadFile(track_ + "/" + package + "/" + learner + "/progress.xml");
  }
};

// A learner or a package never seen is no error: Load gives a default progress and Learners an
// empty list, neither raises.
TEST_P(ProgressStoreTest, NothingStoredIsAnEmptyProgress) {
  TScormProgressStore store(Settings());
  EXPECT_EQ(store.Load(u"Jane"), TPackageProgress{});
  EXPECT_TRUE(store.Learners().empty());
}

TEST_P(ProgressStoreTest, SavedProgressReadsBackInTheNextRun) {
  // The value mixes an accent, a surrogate pair and a NUL, so the document has to use the form in
  // UTF-16 units on its way through both stores. The NUL is added with an explicit length, as a
  // plain literal would lose it.
  const TPackageProgress progress = Sample(u"page=3;\u00e9\U0001F600" + std::u16string(u"\0", 1));
  {
    // The block ends this store before the next one is opened, as between two runs of the player;
    // what is read afterwards can only come from what was stored.
    TScormProgressStore store(Settings());
    std::string failure;
    ASSERT_TRUE(store.Save(u"Jane Doe", progress, failure)) << failure;
  }
  EXPECT_EQ(Stored("com.example.golf", "Jane Doe"), ProgressToXml(progress));
  TScormProgressStore next(Settings());
  EXPECT_EQ(next.Load(u"Jane Doe"), progress);
  EXPECT_EQ(next.Load(u"John"), TPackageProgress{});
  // Only the end of the place is compared, because the part before it depends on the temporary
  // folder or on the registry's root.
  EXPECT_NE(next.Describe(u"Jane Doe")
                .find(Registry() ? "tracking\\com.example.golf\\Jane Doe, value \"Progress\""
                                 : "/com.example.golf/Jane Doe/progress.xml"),
            std::string::npos)
      << next.Describe(u"Jane Doe");
}

TEST_P(ProgressStoreTest, LearnersInTheOrderAddedNeverTwice) {
  {
    // Five calls leave three names: adding a name already listed succeeds without changing its
    // position. An empty name is refused, and a cause must be given for it.
    TScormProgressStore store(Settings());
    std::string failure;
    for (const char16_t* name : {u"Zoe", u"Adam", u"Zoe", u"\u00c9mile", u"Adam"})
      ASSERT_TRUE(store.AddLearner(name, failure)) << failure;
    EXPECT_FALSE(store.AddLearner(u"", failure));
    EXPECT_FALSE(failure.empty());
  }
  // Kept at once: a store opened afterwards reads the list.
  TScormProgressStore next(Settings());
  EXPECT_EQ(next.Learners(), (std::vector<std::u16string>{u"Zoe", u"Adam", u"\u00c9mile"}));
  const std::string stored =
      Registry() ? U8(ReadRegString(u"\\Software\\tesmor\\tracking\\com.example.golf", u"Learners", u""))
                 : ReadFile(track_ + "/com.example.golf/learners.xml");
  EXPECT_NE(stored.find("<learner name=\"Adam\"/>"), std::string::npos) << stored;
  // Another package keeps learners of its own.
  EXPECT_TRUE(TScormProgressStore(Settings(u"other")).Learners().empty());
}

// "Ann" and "ann" are one learner: the name kept first stands for both.
TEST_P(ProgressStoreTest, ALearnerIsOneWhateverTheLetterCase) {
  // Ten names leave five learners. Letter case is ignored beyond ASCII too, in accented Latin,
  // Cyrillic and Polish letters, and the spelling added first stays in the list.
  TScormProgressStore store(Settings());
  std::string failure;
  for (const char16_t* name :
       {u"Ann", u"ann", u"ANN", u"\u00c9mile", u"\u00e9MILE", u"\u0416\u0430\u043d\u043d\u0430",
        u"\u0436\u0410\u041d\u041d\u0410", u"\u0141ucja", u"\u0142ucja", u"Ann Smith"})
    ASSERT_TRUE(store.AddLearner(name, failure)) << failure;
  EXPECT_EQ(store.Learners(),
            (std::vector<std::u16string>{u"Ann", u"\u00c9mile", u"\u0416\u0430\u043d\u043d\u0430",
                                         u"\u0141ucja", u"Ann Smith"}));
  // These two letters are U+0178 and U+00FF, so they are not 0x20 apart as U+00C9 and U+00E9 are;
  // folding by a fixed distance would miss them.
  EXPECT_TRUE(SameLearner(u"\u0178ves", u"\u00ffves"));
  // A shared beginning is not enough, and an accent makes another learner, unlike letter case.
  EXPECT_FALSE(SameLearner(u"Ann", u"Anne"));
  EXPECT_FALSE(SameLearner(u"Ann", u"\u00c1nn"));
}

// Two packages that share an identifier keep their own progress; what was
// kept under the identifier alone moves to the first package opened, once.
TEST_P(ProgressStoreTest, ProgressIsKeyedByIdentifierAndDigestAndMovesOnce) {
  std::string failure;
  {
    TScormProgressStore before(Settings());  // as progress was kept until now
    ASSERT_TRUE(before.AddLearner(u"Jane", failure)) << failure;
    ASSERT_TRUE(before.AddLearner(u"Bob", failure)) << failure;
    ASSERT_TRUE(before.Save(u"Jane", Sample(u"old"), failure)) << failure;
  }
  // Both packages have the identifier com.example.golf and differ in nothing but the digest.
  TPackageStoreSettings first = Settings(), second = Settings();
  first.PackageDigest = u"00000000000000aa";
  second.PackageDigest = u"00000000000000bb";
  {
    TScormProgressStore store(first);
    // Opening the package with a digest brings over the learner list and the documents kept under
    // the identifier alone. Bob was listed but never saved, so his progress is empty and not an
    // error.
    EXPECT_EQ(store.Learners(), (std::vector<std::u16string>{u"Jane", u"Bob"}));
    EXPECT_EQ(store.Load(u"Jane"), Sample(u"old"));
    EXPECT_EQ(store.Load(u"Bob"), TPackageProgress{});
    ASSERT_TRUE(store.Save(u"Jane", Sample(u"first"), failure)) << failure;
  }
  // The level in the store is the identifier, a hyphen and the digest.
  EXPECT_EQ(Stored("com.example.golf-00000000000000aa", "Jane"), ProgressToXml(Sample(u"first")));
  // Moved, not copied: the other package and the identifier alone find nothing.
  EXPECT_TRUE(TScormProgressStore(second).Learners().empty());
  EXPECT_EQ(TScormProgressStore(second).Load(u"Jane"), TPackageProgress{});
  EXPECT_TRUE(TScormProgressStore(Settings()).Learners().empty());
  EXPECT_EQ(Stored("com.example.golf", "Jane"), "");
  // The first package keeps its own, also once the other one saved.
  ASSERT_TRUE(TScormProgressStore(second).Save(u"Jane", Sample(u"second"), failure)) << failure;
  EXPECT_EQ(TScormProgressStore(first).Load(u"Jane"), Sample(u"first"));
  EXPECT_EQ(TScormProgressStore(second).Load(u"Jane"), Sample(u"second"));
  if (!Registry()) {
    // In the file form the old document stays beside its former place, renamed after the package
    // it went to. It still holds "old", because the later save of "first" went to the new place.
    EXPECT_EQ(
        ReadFile(track_ + "/com.example.golf/Jane/progress.xml.moved-to-com.example.golf-00000000000000aa"),
        ProgressToXml(Sample(u"old")));
  }
}

// Damages a saved document behind the store's back, then checks three things in turn: Load raises
// and says where the document was and where it is kept, the damaged text is still there unchanged,
// and the learner can start and save again.
TEST_P(ProgressStoreTest, DamagedDocumentIsKeptAsideAndNamed) {
  std::string failure;
  ASSERT_TRUE(TScormProgressStore(Settings()).Save(u"Jane", Sample(u"x"), failure)) << failure;
  const std::string damaged = "<progress><item id=\"a\">";
  if (Registry())
    WriteRegString(u"\\Software\\tesmor\\tracking\\com.example.golf\\Jane", u"Progress", U16(damaged));
  else
    WriteFile(track_ + "/com.example.golf/Jane/progress.xml", damaged);
  TScormProgressStore next(Settings());
  try {
    next.Load(u"Jane");
    // Reached only when Load did not raise.
    ADD_FAILURE() << "a damaged document loads";
  } catch (const EXmlParseError& error) {
    const std::string what = error.what();
    EXPECT_NE(what.find(next.Describe(u"Jane")), std::string::npos) << what;
    EXPECT_NE(what.find(Registry() ? "kept in the value \"Progress.damaged-" : "kept as "), std::string::npos)
        << what;
  }
  if (!Registry()) {
    // The name goes on after the prefix, so the folder is searched for it. There must be exactly
    // one such file, with the damaged bytes as they were.
    int aside = 0;
    for (const auto& e : fs::directory_iterator(track_ + "/com.example.golf/Jane"))
      if (e.path().filename().string().starts_with("progress.xml.damaged-")) {
        ++aside;
        EXPECT_EQ(ReadFile(e.path().string()), damaged);
      }
    EXPECT_EQ(aside, 1);
  }
  // Gone from its place: the learner starts again, and the next save writes a new one.
  EXPECT_EQ(next.Load(u"Jane"), TPackageProgress{});
  ASSERT_TRUE(next.Save(u"Jane", Sample(u"new"), failure)) << failure;
  EXPECT_EQ(TScormProgressStore(Settings()).Load(u"Jane"), Sample(u"new"));
}

TEST(ProgressFileStoreTest, ADamagedDocumentIsKeptAsideBeforeASaveThatDidNotLoadIt) {
  testing_support::TempStores stores;
  const std::string folder = stores.temp / "track/pkg/Jane";
  WriteFile(folder + "/progress.xml", "<progress><item");
  std::string failure;
  // This store saves without having loaded, so Save itself has to find out that the document in
  // place cannot be read and set it aside before writing. Otherwise the damaged text would be lost
  // under the new document.
  ASSERT_TRUE(
      TScormProgressStore({u"file", U16(stores.temp / "track"), u"pkg"}).Save(u"Jane", Sample(u"x"), failure))
      << failure;
  std::vector<std::string> aside;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().starts_with("progress.xml.damaged-"))
      aside.push_back(ReadFile(e.path().string()));
  EXPECT_EQ(aside, std::vector<std::string>{"<progress><item"});
  EXPECT_EQ(ReadFile(folder + "/progress.xml"), ProgressToXml(Sample(u"x")));
}

TEST_P(ProgressStoreTest, DamagedLearnerListIsKeptAsideAndStartsAgain) {
  const std::string damaged = "<learners><learner name=\"a\"";
  if (Registry())
    WriteRegString(u"\\Software\\tesmor\\tracking\\com.example.golf", u"Learners", U16(damaged));
  else
    WriteFile(track_ + "/com.example.golf/learners.xml", damaged);
  TScormProgressStore store(Settings());
  // The first reading raises. After it the same store must accept a name again and list that name
  // alone.
  EXPECT_THROW(store.Learners(), EXmlParseError);
  std::string failure;
  ASSERT_TRUE(store.AddLearner(u"Bob", failure)) << failure;
  EXPECT_EQ(store.Learners(), std::vector<std::u16string>{u"Bob"});
}

// Identifiers and names that cannot name a level get a stable name of their
// own below the folder; a name that can keeps its text.
TEST_P(ProgressStoreTest, HostileNamesStayBelowTheFolder) {
  // Relative and absolute paths with both kinds of separator, a NUL, a name longer than the 255
  // bytes file systems usually allow, a name in the form the store itself makes up, a lone
  // surrogate and an empty name. Lengths are given where a literal would end at its NUL.
  const std::u16string hostile[] = {
      u"..",
      u".",
      u"/",
      u"\\",
      u"../../outside",
      u"..\\..\\outside",
      u"a/b",
      u"C:\\x",
      std::u16string(u"nul\0here", 8),
      std::u16string(300, u'n'),
      u"~0123456789abcdef",
      u"lone\xd800",
      u"",
  };
  std::set<std::string> described;
  for (const std::u16string& name : hostile) {
    for (const bool as_package : {true, false}) {
      // Each name is tried twice, as the package with the learner "learner" and as the learner in
      // the package "pkg".
      const std::u16string package = as_package ? name : u"pkg";
      const std::u16string learner = as_package ? u"learner" : name;
      // The text carries both names, so a document read from another name's place would not
      // compare equal.
      const TPackageProgress progress = Sample(u"for " + package + u"/" + learner);
      {
        TScormProgressStore store(Settings(package));
        std::string failure;
        ASSERT_TRUE(store.Save(learner, progress, failure)) << failure;
        ASSERT_TRUE(store.AddLearner(u"someone", failure)) << failure;
        // The insertion fails if two names share a place. The 13 names in two roles must give 26
        // different places.
        EXPECT_TRUE(described.insert(store.Describe(learner)).second) << store.Describe(learner);
      }
      EXPECT_EQ(TScormProgressStore(Settings(package)).Load(learner), progress)
          << U8(package) << " / " << U8(learner);
    }
  }
  // Only the temporary folder's own files and the store's folder are there.
  for (const auto& e : fs::recursive_directory_iterator(temp_.path())) {
    const std::string path = e.path().string();
    EXPECT_TRUE(path.starts_with(track_) || e.path().parent_path() == temp_.path()) << path;
  }
  if (!Registry()) {
    EXPECT_TRUE(fs::exists(track_ + "/pkg/learner") == false);  // no learner of that name was saved
    // A name that cannot be a level is replaced by one that begins with "~", directly below the
    // store's folder.
    const std::string hashed = TScormProgressStore(Settings(u"..")).Describe(u"x");
    EXPECT_NE(hashed.find("/track/~"), std::string::npos) << hashed;
  }
}

TEST_P(ProgressStoreTest, ALearnerOpenInAnotherPlayerIsNotWrittenOver) {
  TScormProgressStore first(Settings());
  std::string failure;
  ASSERT_TRUE(first.Save(u"Jane", Sample(u"first"), failure)) << failure;
  EXPECT_EQ(first.Load(u"Jane"), Sample(u"first"));
  // The first store has saved and loaded Jane and is still alive, so it holds her when the second
  // one asks. The second may read her but not save her, other learners stay open to it, and the
  // first can go on saving.
  TScormProgressStore second(Settings());
  EXPECT_FALSE(first.HeldElsewhere());
  EXPECT_EQ(second.Load(u"Jane"), Sample(u"first"));  // read, not written
  EXPECT_TRUE(second.HeldElsewhere());
  EXPECT_FALSE(second.Save(u"Jane", Sample(u"second"), failure));
  EXPECT_NE(failure.find("another player"), std::string::npos) << failure;
  EXPECT_TRUE(second.Save(u"John", Sample(u"john"), failure)) << failure;  // another learner is free
  EXPECT_TRUE(first.Save(u"Jane", Sample(u"again"), failure)) << failure;
  EXPECT_EQ(TScormProgressStore(Settings()).Load(u"John"), Sample(u"john"));
}

// Runs every TEST_P of the fixture twice, once with the documents in files and once in the
// registry.
INSTANTIATE_TEST_SUITE_P(BothStores, ProgressStoreTest, ::testing::Values("file", "reg"));

TEST(ProgressFileStoreTest, FailedSaveKeepsThePreviousDocument) {
  testing_support::TempStores stores;
  const std::string track = stores.temp / "track";
  TScormProgressStore store({u"file", U16(track), u"pkg"});
  std::string failure;
  ASSERT_TRUE(store.Save(u"Jane", Sample(u"before"), failure)) << failure;
  const std::string file = track + "/pkg/Jane/progress.xml";
  const std::string before = ReadFile(file);
  // The mode takes the write permission from the file but not from its folder, so the refusal has
  // to respect the file's own mode. The learner's earlier document must then be unchanged, byte
  // for byte.
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  EXPECT_FALSE(store.Save(u"Jane", Sample(u"after"), failure));
  EXPECT_NE(failure.find("read-only"), std::string::npos) << failure;
  EXPECT_EQ(ReadFile(file), before);

  // A file where the package's folder should be.
  WriteFile(stores.temp / "plain/pkg", "x");
  // "pkg" is a plain file here, so no learner folder can be created below it. The save must report
  // this and leave the file alone.
  TScormProgressStore blocked({u"file", U16(stores.temp / "plain"), u"pkg"});
  // Emptied because it still holds the text of the refusal above, which would satisfy the check
  // for a cause below.
  failure.clear();
  EXPECT_FALSE(blocked.Save(u"Jane", Sample(u"x"), failure));
  EXPECT_FALSE(failure.empty());
  EXPECT_EQ(ReadFile(stores.temp / "plain/pkg"), "x");
}

// What the progress store does when its store fails a write or the learner
// is open in another player, on a store in memory: the document saved
// before stays, and the cause is given.
TEST(ProgressMemoryStoreTest, AFailedSaveOrALearnerOpenElsewhereKeepsTheDocumentBefore) {
  // Both progress stores receive the address of this object, so it has to outlive them.
  TMemoryTrackingStore memory;
  const TPackageStoreSettings settings{u"file", u"/track", u"pkg"};
  // Spells out the place where the store must put Jane's document: the levels are joined by
  // backslashes below the folder, and the file name stands apart. The checks below read this place
  // straight from memory.
  const TStorePlace place{false, true, u"/track\\pkg\\Jane", u"progress.xml", {}};
  TScormProgressStore store(settings, &memory);
  std::string failure;
  ASSERT_TRUE(store.Save(u"Jane", Sample(u"before"), failure)) << failure;
  EXPECT_EQ(memory.Read(place).Bytes, ProgressToXml(Sample(u"before")));

  // While this text is set, writes fail with it as their cause. It is cleared before the next
  // part, where the refusal must come from the hold alone.
  memory.WriteFailure = "No space left on device";
  EXPECT_FALSE(store.Save(u"Jane", Sample(u"after"), failure));
  EXPECT_NE(failure.find("No space left on device"), std::string::npos) << failure;
  EXPECT_EQ(memory.Read(place).Bytes, ProgressToXml(Sample(u"before")));
  memory.WriteFailure.clear();

  memory.HoldElsewhere(place);
  TScormProgressStore second(settings, &memory);
  EXPECT_EQ(second.Load(u"Jane"), Sample(u"before"));
  EXPECT_TRUE(second.HeldElsewhere());
  failure.clear();
  EXPECT_FALSE(second.Save(u"Jane", Sample(u"second"), failure));
  EXPECT_NE(failure.find("open in another player"), std::string::npos) << failure;
  EXPECT_EQ(TScormProgressStore(settings, &memory).Load(u"Jane"), Sample(u"before"));
  // Neither the failed write nor the refused one may leave a second document, such as a partial or
  // temporary one.
  EXPECT_EQ(memory.DocumentCount(), 1u);  // nothing else was written
}

TEST(ProgressFileStoreTest, DefaultFolderIsBelowTheDocumentsFolder) {
  testing_support::TempStores stores;
  // Points the home and configuration folders into the temporary folder, so the result does not
  // depend on the account that runs the test. With an empty folder in the settings, the store must
  // then choose drovane_player below this home.
  testing_support::ScopedEnv home("HOME", stores.temp.path().c_str());
  testing_support::ScopedEnv config("XDG_CONFIG_HOME", (stores.temp / "config").c_str());
  TScormProgressStore store({u"file", u"", u"pkg"});
  EXPECT_EQ(store.Describe(u"Jane"), stores.temp / "drovane_player/pkg/Jane/progress.xml");
}

}  // namespace
}  // namespace drovane
