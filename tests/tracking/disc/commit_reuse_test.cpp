// Commit reuses the text of the sessions that did not change since the last
// commit: after any change, the document written must be the one written
// from scratch, and a change of settings must never leave an old text.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "support/tracking_support.h"
#include "system/codepage/codepage.h"
#include "tracking/disc/lms.h"
#include "tracking/memory_tracking_store.h"

namespace drovane {
namespace {

using testing_support::FixedClock;
using testing_support::MakeCourse;
using testing_support::U16;

TSCOTracking& Record(TLMSAPI& lms, std::size_t session, std::size_t record) {
  return *lms.Sessions.at(session)->ScoTrackings.at(record);
}

struct TChange {
  const char* what;
  std::function<void(TLMSAPI&, TParcours&)> apply;
  bool alters_document = true;
};

// Every field of an old session (the first) and of the current one (the
// last), what a record copies of its SCO, and the settings that shape the document.
const TChange kChanges[] = {
    {"old record id", [](TLMSAPI& l, TParcours&) { Record(l, 0, 1).Id = u"9"; }},
    {"old record date", [](TLMSAPI& l, TParcours&) { Record(l, 0, 0).Date = u"01/01/2020"; }},
    {"old lesson location", [](TLMSAPI& l, TParcours&) { Record(l, 0, 0).LessonLocation = u"p2"; }},
    {"old lesson status", [](TLMSAPI& l, TParcours&) { Record(l, 0, 1).LessonStatus = u"passed"; }},
    {"old score, same length", [](TLMSAPI& l, TParcours&) { Record(l, 0, 0).Score = u"76"; }},
    {"old session time", [](TLMSAPI& l, TParcours&) { Record(l, 0, 0).SessionTime = u"00:00:01"; }},
    {"old suspend data, one letter", [](TLMSAPI& l, TParcours&) { Record(l, 0, 0).SuspendData[0] = u'X'; }},
    {"old suspend data holding ]]>", [](TLMSAPI& l, TParcours&) { Record(l, 0, 0).SuspendData = u"a]]>b"; }},
    {"old session date", [](TLMSAPI& l, TParcours&) { l.Sessions[0]->Date = u"02/02/2022"; }},
    {"old session id", [](TLMSAPI& l, TParcours&) { l.Sessions[0]->Id = 7; }},
    {"old record dropped", [](TLMSAPI& l, TParcours&) { l.Sessions[0]->ScoTrackings.pop_back(); }},
    {"old record added",
     [](TLMSAPI& l, TParcours& c) {
       l.Sessions[0]->AddScoTracking(std::make_unique<TSCOTracking>(c.SCOs[0].get(), u"03/03/2023"));
     }},
    {"old record tracks another SCO",
     [](TLMSAPI& l, TParcours& c) { Record(l, 0, 0).Sco = c.SCOs[1].get(); }},
    {"old record without SCO", [](TLMSAPI& l, TParcours&) { Record(l, 0, 1).Sco = nullptr; }},
    {"current lesson status", [](TLMSAPI& l, TParcours&) { Record(l, 2, 0).LessonStatus = u"completed"; }},
    {"current suspend data, accented",
     [](TLMSAPI& l, TParcours&) { Record(l, 2, 1).SuspendData = u"\u00e9t\u00e9 \u20ac"; }},
    {"current session time", [](TLMSAPI& l, TParcours&) { Record(l, 2, 1).SessionTime = u"01:02:03"; }},
    {"current session date", [](TLMSAPI& l, TParcours&) { l.Sessions[2]->Date = u"04/04/2024"; }},
    {"a new session", [](TLMSAPI& l, TParcours&) { l.Initialize(); }},
    {"current session dropped", [](TLMSAPI& l, TParcours&) { l.Sessions.pop_back(); }},
    {"old session dropped", [](TLMSAPI& l, TParcours&) { l.Sessions.erase(l.Sessions.begin()); }},
    {"sessions swapped", [](TLMSAPI& l, TParcours&) { std::swap(l.Sessions[0], l.Sessions[1]); }},
    {"SCO title", [](TLMSAPI&, TParcours& c) { c.SCOs[0]->Title = u"S 1"; }},
    {"SCO mastery score", [](TLMSAPI&, TParcours& c) { c.SCOs[1]->MasteryScore = 80; }},
    {"SCO metadata title", [](TLMSAPI&, TParcours& c) { c.SCOs[0]->LOMList[0].Title = u"Titre 2"; }},
    {"SCO metadata description", [](TLMSAPI&, TParcours& c) { c.SCOs[0]->LOMList[0].Description = u"D"; }},
    {"SCO metadata entry added",
     [](TLMSAPI&, TParcours& c) {
       c.SCOs[1]->LOMList.push_back({u"T", u"D"});
     }},
    {"SCO title and metadata changed back",
     [](TLMSAPI& l, TParcours& c) {
       c.SCOs[0]->Title = u"S 1";
       l.Commit();
       c.SCOs[0]->Title = u"S1";
       c.SCOs[0]->LOMList[0].Title = u"Titre 3";
     }},
    // The records still copy the SCOs they point to, now at another place.
    {"SCOs swapped in the course", [](TLMSAPI&, TParcours& c) { std::swap(c.SCOs[0], c.SCOs[1]); }, false},
    {"SCO added to the course", [](TLMSAPI&, TParcours& c) { c.AddSCO(std::make_unique<TSCO>()); }, false},
    {"SCOs swapped, then one renamed",
     [](TLMSAPI& l, TParcours& c) {
       std::swap(c.SCOs[0], c.SCOs[1]);
       l.Commit();
       c.SCOs[0]->Title = u"S 2";
     }},
    {"history length", [](TLMSAPI& l, TParcours&) { l.TrackHistory = 2; }},
    {"history length 1", [](TLMSAPI& l, TParcours&) { l.TrackHistory = 1; }},
    {"login", [](TLMSAPI& l, TParcours&) { l.Login = u"other"; }},
    {"tracking id", [](TLMSAPI& l, TParcours&) { l.TrackingId = u"course2"; }},
    {"a value changed and changed back",
     [](TLMSAPI& l, TParcours&) {
       Record(l, 0, 0).Score = u"1";
       Record(l, 0, 0).Score = u"75";
     },
     false},
};

class CommitReuseTest : public ::testing::Test {
 protected:
  FixedClock clock_;
  // The file form's documents, kept in memory: only the bytes written count here.
  TMemoryTrackingStore store_;

  // A learner in the file store with three sessions of distinct values.
  std::unique_ptr<TLMSAPI> Learner(const TParcours& course) const {
    auto lms = std::make_unique<TLMSAPI>(course);
    lms->DocumentStore = &store_;
    lms->TrackMode = u"file";
    lms->TrackPath = u"/track";
    lms->TrackingId = u"course1";
    lms->Login = u"learner1";
    for (int s = 0; s < 3; ++s) {
      lms->Initialize();
      for (int sco = 1; sco <= 2; ++sco) {
        lms->ScoNumber = sco;
        lms->SetValue(u"score", u"75");
        lms->SetValue(u"suspend_data", U16("s" + std::to_string(s) + "r" + std::to_string(sco)));
      }
    }
    return lms;
  }
  static TStorePlace TrackingPlace(const TLMSAPI& lms) {
    return {false, true, lms.TrackingFolder(), lms.TrackingFileName, lms.Login};
  }
  std::string Stored(const TLMSAPI& lms) const { return store_.Read(TrackingPlace(lms)).Bytes; }
};

TEST_F(CommitReuseTest, DocumentAfterAChangeIsTheOneWrittenFromScratch) {
  for (const TChange& change : kChanges) {
    SCOPED_TRACE(change.what);
    const auto course = MakeCourse(2);
    course->SCOs[0]->LOMList = {{u"Titre", u"Description"}};
    auto lms = Learner(*course);
    lms->Commit();
    const std::string before = Stored(*lms);
    ASSERT_EQ(before, NarrowAnsi(lms->TrackingXml()));

    change.apply(*lms, *course);
    lms->Commit();
    // The wide document is always built afresh: it is the reference.
    const std::string after = Stored(*lms);
    EXPECT_EQ(after, NarrowAnsi(lms->TrackingXml()));
    if (change.alters_document) {
      EXPECT_NE(after, before);
    }
    // A second commit without change writes the same again.
    lms->Commit();
    EXPECT_EQ(Stored(*lms), after);
  }
}

// Sessions loaded from the store are new objects: the texts kept for the
// sessions before the load never stand in for them.
TEST_F(CommitReuseTest, SessionsLoadedAfterACommitAreWrittenAsLoaded) {
  const auto course = MakeCourse(2);
  auto lms = Learner(*course);
  lms->Commit();
  // Another run's document, written while this one holds the learner.
  auto other = Learner(*course);
  Record(*other, 0, 0).SuspendData = u"written by another run";
  store_.Put(TrackingPlace(*lms), other->TrackingXml());

  lms->LoadTracking();
  ASSERT_EQ(lms->Sessions.size(), 3u);
  lms->Commit();
  EXPECT_EQ(Stored(*lms), NarrowAnsi(other->TrackingXml()));
}

}  // namespace
}  // namespace drovane
