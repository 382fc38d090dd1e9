// The run-time API as a conformance suite drives it: tables of calls, each
// with its arguments, the answer and the last error it must leave.
#include "tracking/package/scorm_runtime.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "support/tracking_support.h"

namespace drovane {
namespace {

using testing_support::U8;

// One value for each API function a table row can call. LMSGetLastError has none, because Play
// calls it itself after a row.
enum class TFn { Init, Finish, Commit, Get, Set, ErrorString, Diagnostic };

// One call and what it must leave behind. Only Set uses b; the rows of the other functions leave
// it blank.
struct TCall {
  TFn fn;
  std::u16string a;
  std::u16string b;
  std::u16string answer;  // for Diagnostic: a part the text must hold
  std::u16string error;   // the last error after the call; empty: not checked
};

// The launch data most tests start from. Credit and LessonMode are not set here, and the tables
// read their defaults back as "credit" and "normal". The mastery score of 80 matters as soon as a
// raw score is set, so tests of other status rules clear it or set no score.
TScoLaunch Launch() {
  TScoLaunch launch;
  launch.StudentId = u"s-042";
  launch.StudentName = u"Doe, Jane";
  launch.LaunchData = u"chapter=2";
  launch.MasteryScore = u"80";
  launch.MaxTimeAllowed = u"0001:30:00";
  launch.TimeLimitAction = u"continue,no message";
  launch.CommentsFromLms = u"Read chapter 1 first.";
  return launch;
}

// Makes texts of an exact length, to test a limit on both sides: 255 and 256, or 4096 and 4097
// characters.
std::u16string Repeat(std::size_t n, char16_t c = u'x') { return std::u16string(n, c); }

// Makes the calls in their order on one runtime, so each row sees the state that the rows before
// it left. A row moved or taken out can therefore change what later rows must expect. Failures are
// reported without stopping, with the number of the row counted from 0.
void Play(TScormRuntime& api, std::span<const TCall> calls) {
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const TCall& c = calls[i];
    std::u16string got;
    const char* name = "";
    switch (c.fn) {
      case TFn::Init:
        got = api.LMSInitialize(c.a), name = "LMSInitialize";
        break;
      case TFn::Finish:
        got = api.LMSFinish(c.a), name = "LMSFinish";
        break;
      case TFn::Commit:
        got = api.LMSCommit(c.a), name = "LMSCommit";
        break;
      case TFn::Get:
        got = api.LMSGetValue(c.a), name = "LMSGetValue";
        break;
      case TFn::Set:
        got = api.LMSSetValue(c.a, c.b), name = "LMSSetValue";
        break;
      case TFn::ErrorString:
        got = api.LMSGetErrorString(c.a), name = "LMSGetErrorString";
        break;
      case TFn::Diagnostic:
        got = api.LMSGetDiagnostic(c.a), name = "LMSGetDiagnostic";
        break;
    }
    // Arguments are cut to 60 and 30 characters, or the rows with thousands of characters would
    // fill the report.
    const std::string where = "call " + std::to_string(i) + ": " + name + "(\"" + U8(c.a.substr(0, 60)) +
                              "\"" + (c.fn == TFn::Set ? ", \"" + U8(c.b.substr(0, 30)) + "\"" : "") + ")";
    // A part is searched for, not the whole text. A blank part is found in any text, so a
    // Diagnostic row with no answer checks nothing but the last error.
    if (c.fn == TFn::Diagnostic) {
      EXPECT_NE(got.find(c.answer), std::u16string::npos) << where << " gave \"" << U8(got) << "\"";
    } else {
      // Compared as UTF-8, so a failure prints as readable text.
      EXPECT_EQ(U8(got), U8(c.answer)) << where;
    }
    // Asked only after the call has been judged. Several rows in a sequence expect the same code,
    // so asking must not reset it.
    if (!c.error.empty()) {
      EXPECT_EQ(U8(api.LMSGetLastError()), U8(c.error)) << where;
    }
  }
}

// Short names that let the tables below read like a script of calls.
constexpr TFn Init = TFn::Init, Finish = TFn::Finish, Commit = TFn::Commit, Get = TFn::Get, Set = TFn::Set,
              ErrStr = TFn::ErrorString, Diag = TFn::Diagnostic;

// Walks one runtime through its whole life: not initialized, running, finished. There is no way
// back, so one object serves one launch.
TEST(ScormRuntimeTest, StateRules) {
  TScormRuntime api(Launch(), {});
  // Before LMSInitialize and after LMSFinish the calls answer 301, and only the diagnostic tells
  // the two cases apart. An argument that is not blank gives 201 and leaves the state alone: after
  // LMSFinish("x") the session is still open and LMSFinish("") succeeds. LMSInitialize gives 101
  // both while running and after the end. No OnCommit is set, and a commit then still answers
  // "true".
  const std::vector<TCall> calls = {
      {Get, u"cmi.core.student_id", u"", u"", u"301"},
      {Set, u"cmi.core.lesson_location", u"p1", u"false", u"301"},
      {Commit, u"", u"", u"false", u"301"},
      {Finish, u"", u"", u"false", u"301"},
      {Diag, u"", u"", u"LMSInitialize was not called", u"301"},
      {ErrStr, u"301", u"", u"Not initialized", u"301"},  // reading errors changes none
      {Init, u"x", u"", u"false", u"201"},
      {Init, u"", u"", u"true", u"0"},
      {Init, u"", u"", u"false", u"101"},
      {Diag, u"", u"", u"already", u"101"},
      {Get, u"cmi.core.student_id", u"", u"s-042", u"0"},
      {Commit, u"x", u"", u"false", u"201"},
      {Commit, u"", u"", u"true", u"0"},
      {Finish, u"x", u"", u"false", u"201"},
      {Finish, u"", u"", u"true", u"0"},
      {Get, u"cmi.core.student_id", u"", u"", u"301"},
      {Set, u"cmi.core.lesson_location", u"p2", u"false", u"301"},
      {Diag, u"", u"", u"LMSFinish has ended", u"301"},
      {Commit, u"", u"", u"false", u"301"},
      {Finish, u"", u"", u"false", u"301"},
      {Init, u"", u"", u"false", u"101"},
  };
  Play(api, calls);
  EXPECT_EQ(api.State(), TScormRuntime::TState::Finished);
}

// Covers the two functions that explain errors. LMSGetErrorString gives a fixed text for each
// code, while LMSGetDiagnostic can name the element and the reason of the last error.
TEST(ScormRuntimeTest, ErrorStringsAndDiagnostics) {
  TScormRuntime api(Launch(), {});
  // The code is compared as text, so "0101" is unknown although its number is 101, and unknown
  // codes give a blank. LMSGetDiagnostic gives the detail of the last error when the argument is
  // blank or that error's own code, and the general text for another known code. After the 403,
  // for example, "403" names cmi.core.student_name and "404" only says that an element is write
  // only. A later successful call clears both the code and the detail.
  const std::vector<TCall> calls = {
      {ErrStr, u"0", u"", u"No error", u""},
      {ErrStr, u"101", u"", u"General exception", u""},
      {ErrStr, u"201", u"", u"Invalid argument error", u""},
      {ErrStr, u"202", u"", u"Element cannot have children", u""},
      {ErrStr, u"203", u"", u"Element not an array - cannot have count", u""},
      {ErrStr, u"301", u"", u"Not initialized", u""},
      {ErrStr, u"401", u"", u"Not implemented error", u""},
      {ErrStr, u"402", u"", u"Invalid set value, element is a keyword", u""},
      {ErrStr, u"403", u"", u"Element is read only", u""},
      {ErrStr, u"404", u"", u"Element is write only", u""},
      {ErrStr, u"405", u"", u"Incorrect data type", u""},
      {ErrStr, u"999", u"", u"", u""},
      {ErrStr, u"", u"", u"", u""},
      {ErrStr, u"0101", u"", u"", u""},
      {Init, u"", u"", u"true", u"0"},
      {Diag, u"", u"", u"", u"0"},
      {Set, u"cmi.core.student_name", u"x", u"false", u"403"},
      {Diag, u"", u"", u"cmi.core.student_name is read only", u"403"},
      {Diag, u"403", u"", u"cmi.core.student_name is read only", u"403"},
      {Diag, u"404", u"", u"Element is write only", u"403"},  // another code: its text
      {Diag, u"999", u"", u"", u"403"},
      {Set, u"cmi.core.score.raw", u"100.5", u"false", u"405"},
      {Diag, u"", u"", u"cmi.core.score.raw: the value is not a CMIDecimal from 0 to 100", u"405"},
      {Set, u"cmi.objectives.3.id", u"o", u"false", u"201"},
      {Diag, u"", u"", u"index 3 is beyond the 0 entries", u"201"},
      {Get, u"cmi.core.nothing", u"", u"", u"401"},
      {Diag, u"", u"", u"cmi.core.nothing is not an element", u"401"},
      {Get, u"cmi.core.student_id", u"", u"s-042", u"0"},
      {Diag, u"", u"", u"", u"0"},
  };
  Play(api, calls);
  // Checked outside the table, since Play finds a blank part in any text and could not show that
  // the diagnostic is really empty.
  EXPECT_EQ(api.LMSGetDiagnostic(u""), u"");
}

// Goes through the cmi.core elements and the simple cmi ones in a single session: which can be
// read, which can be set, and which texts their types accept.
TEST(ScormRuntimeTest, CoreElementsAccessAndTypes) {
  TScormRuntime api(Launch(), {});
  // The names and their order are both part of the answer, because Play compares it as a whole.
  const std::u16string core_children =
      u"student_id,student_name,lesson_location,credit,lesson_status,entry,score,total_time,lesson_mode,exit,"
      u"session_time";
  // A refused set must leave the value before it, which is why some refusals are followed by a
  // Get. A score may be ".5" but not "5.", and has neither exponent, sign, blank nor comma. A
  // timespan takes two to four digits for the hours and at most two decimals, so "24:00:00" passes
  // while "1:00:00" and "00:00:00.123" do not. The status vocabulary is exact in letter case.
  const std::vector<TCall> calls = {
      {Init, u"", u"", u"true", u"0"},
      {Get, u"cmi.core._children", u"", core_children, u"0"},
      {Get, u"cmi.core.student_id", u"", u"s-042", u"0"},
      {Set, u"cmi.core.student_id", u"x", u"false", u"403"},
      {Get, u"cmi.core.student_name", u"", u"Doe, Jane", u"0"},
      {Set, u"cmi.core.student_name", u"x", u"false", u"403"},
      // CMIString255
      {Get, u"cmi.core.lesson_location", u"", u"", u"0"},
      {Set, u"cmi.core.lesson_location", Repeat(255), u"true", u"0"},
      {Get, u"cmi.core.lesson_location", u"", Repeat(255), u"0"},
      {Set, u"cmi.core.lesson_location", Repeat(256), u"false", u"405"},
      {Get, u"cmi.core.lesson_location", u"", Repeat(255), u"0"},  // a refused set changes nothing
      {Set, u"cmi.core.lesson_location", u"", u"true", u"0"},
      {Get, u"cmi.core.credit", u"", u"credit", u"0"},
      {Set, u"cmi.core.credit", u"no-credit", u"false", u"403"},
      // lesson_status: the vocabulary, without "not attempted"
      {Get, u"cmi.core.lesson_status", u"", u"not attempted", u"0"},
      {Set, u"cmi.core.lesson_status", u"not attempted", u"false", u"405"},
      {Set, u"cmi.core.lesson_status", u"Completed", u"false", u"405"},
      {Set, u"cmi.core.lesson_status", u"done", u"false", u"405"},
      {Set, u"cmi.core.lesson_status", u"", u"false", u"405"},
      {Set, u"cmi.core.lesson_status", u"passed", u"true", u"0"},
      {Set, u"cmi.core.lesson_status", u"failed", u"true", u"0"},
      {Set, u"cmi.core.lesson_status", u"browsed", u"true", u"0"},
      {Set, u"cmi.core.lesson_status", u"completed", u"true", u"0"},
      {Set, u"cmi.core.lesson_status", u"incomplete", u"true", u"0"},
      {Get, u"cmi.core.lesson_status", u"", u"incomplete", u"0"},
      {Get, u"cmi.core.entry", u"", u"ab-initio", u"0"},
      {Set, u"cmi.core.entry", u"resume", u"false", u"403"},
      // score: CMIDecimal from 0 to 100, or blank
      {Get, u"cmi.core.score._children", u"", u"raw,min,max", u"0"},
      {Get, u"cmi.core.score.raw", u"", u"", u"0"},
      {Set, u"cmi.core.score.raw", u"-1", u"false", u"405"},
      {Set, u"cmi.core.score.raw", u"100.5", u"false", u"405"},
      {Set, u"cmi.core.score.raw", u"5.", u"false", u"405"},
      {Set, u"cmi.core.score.raw", u"1e2", u"false", u"405"},
      {Set, u"cmi.core.score.raw", u" 5", u"false", u"405"},
      {Set, u"cmi.core.score.raw", u"+5", u"false", u"405"},
      {Set, u"cmi.core.score.raw", u"5,5", u"false", u"405"},
      {Set, u"cmi.core.score.raw", u"-", u"false", u"405"},
      {Set, u"cmi.core.score.raw", u"100", u"true", u"0"},
      {Set, u"cmi.core.score.raw", u"0", u"true", u"0"},
      {Set, u"cmi.core.score.raw", u".5", u"true", u"0"},
      {Set, u"cmi.core.score.raw", u"85.25", u"true", u"0"},
      {Get, u"cmi.core.score.raw", u"", u"85.25", u"0"},
      {Set, u"cmi.core.score.raw", u"", u"true", u"0"},
      {Get, u"cmi.core.score.raw", u"", u"", u"0"},
      {Set, u"cmi.core.score.min", u"0", u"true", u"0"},
      {Set, u"cmi.core.score.max", u"100", u"true", u"0"},
      {Set, u"cmi.core.score.max", u"101", u"false", u"405"},
      {Get, u"cmi.core.score.max", u"", u"100", u"0"},
      {Get, u"cmi.core.total_time", u"", u"0000:00:00", u"0"},
      {Set, u"cmi.core.total_time", u"0001:00:00", u"false", u"403"},
      {Get, u"cmi.core.lesson_mode", u"", u"normal", u"0"},
      {Set, u"cmi.core.lesson_mode", u"browse", u"false", u"403"},
      // exit: write only, a vocabulary with the blank
      {Get, u"cmi.core.exit", u"", u"", u"404"},
      {Set, u"cmi.core.exit", u"quit", u"false", u"405"},
      {Set, u"cmi.core.exit", u"time-out", u"true", u"0"},
      {Set, u"cmi.core.exit", u"logout", u"true", u"0"},
      {Set, u"cmi.core.exit", u"", u"true", u"0"},
      {Set, u"cmi.core.exit", u"suspend", u"true", u"0"},
      // session_time: write only, CMITimespan
      {Get, u"cmi.core.session_time", u"", u"", u"404"},
      {Set, u"cmi.core.session_time", u"0099:59:59.99", u"true", u"0"},
      {Set, u"cmi.core.session_time", u"24:00:00", u"true", u"0"},
      {Set, u"cmi.core.session_time", u"00:00:00.5", u"true", u"0"},
      {Set, u"cmi.core.session_time", u"1:00:00", u"false", u"405"},
      {Set, u"cmi.core.session_time", u"00001:00:00", u"false", u"405"},
      {Set, u"cmi.core.session_time", u"00:60:00", u"false", u"405"},
      {Set, u"cmi.core.session_time", u"00:00:60", u"false", u"405"},
      {Set, u"cmi.core.session_time", u"00:00:00.123", u"false", u"405"},
      {Set, u"cmi.core.session_time", u"00:00:00.", u"false", u"405"},
      {Set, u"cmi.core.session_time", u"00:00", u"false", u"405"},
      {Set, u"cmi.core.session_time", u"PT1H", u"false", u"405"},
      {Set, u"cmi.core.session_time", u"", u"false", u"405"},
      // the other cmi elements
      {Set, u"cmi.suspend_data", Repeat(4096), u"true", u"0"},
      {Set, u"cmi.suspend_data", Repeat(4097), u"false", u"405"},
      {Get, u"cmi.suspend_data", u"", Repeat(4096), u"0"},
      {Get, u"cmi.launch_data", u"", u"chapter=2", u"0"},
      {Set, u"cmi.launch_data", u"x", u"false", u"403"},
      {Set, u"cmi.comments", u"first", u"true", u"0"},
      {Set, u"cmi.comments", u"second", u"true", u"0"},
      {Get, u"cmi.comments", u"", u"second", u"0"},  // a set replaces the whole text
      {Set, u"cmi.comments", Repeat(4097), u"false", u"405"},
      {Get, u"cmi.comments_from_lms", u"", u"Read chapter 1 first.", u"0"},
      {Set, u"cmi.comments_from_lms", u"x", u"false", u"403"},
  };
  Play(api, calls);
  // Of the four values accepted for exit the last one counts. The script cannot read it back, as
  // the element is write only, so the runtime and its record are asked instead. There was no
  // LMSFinish: the record holds the value as soon as it is set.
  EXPECT_EQ(api.ExitValue(), u"suspend");
  EXPECT_EQ(api.Record().Values.at(u"cmi.core.exit"), u"suspend");
  EXPECT_FALSE(api.Record().Values.contains(u"cmi.core.session_time"));  // kept for this attempt only
}

// 401 for a name outside the model (another model, a SCORM 2004 name, a
// misspelt or wrongly cased one, a group that is no element); 201 for a
// name of the model with an index that is none; keywords as they apply.
TEST(ScormRuntimeTest, KeywordsAndNamesOutsideTheModel) {
  TScormRuntime api(Launch(), {});
  // The kind of call matters for keywords: reading cmi.core._count gives 203 because it is no
  // array, setting it gives 402. The _children of an entry can be read before the entry exists, as
  // they describe the model and not the data. An index with a leading zero, such as "01", or too
  // large for the list, such as 99999999999, gives 201, while a letter in its place makes the name
  // unknown and gives 401.
  const std::vector<TCall> calls = {
      {Init, u"", u"", u"true", u"0"},
      {Set, u"cmi.core._children", u"student_id", u"false", u"402"},
      {Set, u"cmi.core.score._children", u"raw", u"false", u"402"},
      {Set, u"cmi.objectives._count", u"1", u"false", u"402"},
      {Set, u"cmi.interactions._children", u"id", u"false", u"402"},
      {Set, u"cmi.interactions._count", u"1", u"false", u"402"},
      {Set, u"cmi.core._count", u"1", u"false", u"402"},
      {Get, u"cmi.core.student_id._children", u"", u"", u"202"},
      {Get, u"cmi.suspend_data._children", u"", u"", u"202"},
      {Get, u"cmi.interactions.0.objectives._children", u"", u"id", u"0"},
      {Get, u"cmi.interactions.3.correct_responses._children", u"", u"pattern", u"0"},
      {Get, u"cmi.objectives.7.score._children", u"", u"raw,min,max", u"0"},  // before it is written
      {Get, u"cmi.interactions.01.objectives._children", u"", u"", u"201"},
      {Get, u"cmi._version", u"", u"3.4", u"0"},
      {Set, u"cmi._version", u"3.3", u"false", u"402"},
      {Set, u"cmi.interactions.0.objectives._children", u"id", u"false", u"402"},
      {Get, u"cmi.core._version", u"", u"", u"401"},
      {Get, u"cmi.core._count", u"", u"", u"203"},
      {Get, u"cmi.core.score._count", u"", u"", u"203"},
      {Get, u"cmi.student_data._count", u"", u"", u"203"},
      {Get, u"cmi.objectives.0.score._count", u"", u"", u"203"},
      {Get, u"cmi.core.lesson_status._count", u"", u"", u"203"},
      {Get, u"cmi.core.foo", u"", u"", u"401"},
      {Get, u"cmi.location", u"", u"", u"401"},
      {Get, u"cmi.learner_name", u"", u"", u"401"},
      {Get, u"xyz.score.result", u"", u"", u"401"},
      {Get, u"CMI.core.student_id", u"", u"", u"401"},
      {Get, u"cmi.core.student_id ", u"", u"", u"401"},
      {Get, u"cmi.core", u"", u"", u"401"},
      {Get, u"cmi.foo._children", u"", u"", u"401"},
      {Get, u"cmi._children", u"", u"", u"401"},
      {Get, u"cmi.objectives.x.id", u"", u"", u"401"},
      {Get, u"cmi.objectives.n.id", u"", u"", u"401"},
      {Set, u"cmi.interactions.n.id", u"q1", u"false", u"401"},
      {Get, u"cmi.interactions.0.objectives.n.id._count", u"", u"", u"401"},
      {Get, u"cmi.objectives.0.foo", u"", u"", u"401"},
      {Set, u"cmi.bogus", u"1", u"false", u"401"},
      {Set, u"cmi.core.nothing._children", u"1", u"false", u"401"},
      {Get, u"", u"", u"", u"201"},
      {Set, u"", u"x", u"false", u"201"},
      {Get, u"cmi.objectives.01.id", u"", u"", u"201"},
      {Set, u"cmi.objectives.00.id", u"o", u"false", u"201"},
      {Set, u"cmi.objectives.99999999999.id", u"o", u"false", u"201"},
  };
  Play(api, calls);
}

// Lists grow one entry at a time: a set may use an index up to the count, a get only one below it.
TEST(ScormRuntimeTest, ObjectivesIndicesAndTypes) {
  TScormRuntime api(Launch(), {});
  // With no entries, index 1 is refused and index 0 opens the first. Any member opens an entry, so
  // a blank score.raw at index 1 raises the count to 2, and index 3 is then refused because 2
  // would be next. An objective's status starts blank and may be set to "not attempted", unlike
  // cmi.core.lesson_status, which starts with that text and refuses it.
  const std::vector<TCall> calls = {
      {Init, u"", u"", u"true", u"0"},
      {Get, u"cmi.objectives._children", u"", u"id,score,status", u"0"},
      {Get, u"cmi.objectives._count", u"", u"0", u"0"},
      {Get, u"cmi.objectives.0.id", u"", u"", u"201"},
      {Set, u"cmi.objectives.1.id", u"obj_2", u"false", u"201"},  // skips one
      {Set, u"cmi.objectives.0.id", u"obj_1", u"true", u"0"},     // the next one
      {Get, u"cmi.objectives._count", u"", u"1", u"0"},
      {Set, u"cmi.objectives.0.id", u"urn:obj-1.a", u"true", u"0"},  // an existing one
      {Set, u"cmi.objectives.0.id", u"has space", u"false", u"405"},
      {Set, u"cmi.objectives.0.id", u"tab\there", u"false", u"405"},
      {Set, u"cmi.objectives.0.id", u"", u"false", u"405"},
      {Set, u"cmi.objectives.0.id", Repeat(256), u"false", u"405"},
      {Set, u"cmi.objectives.0.id", Repeat(255), u"true", u"0"},
      {Get, u"cmi.objectives.0.id", u"", Repeat(255), u"0"},
      {Get, u"cmi.objectives.0.status", u"", u"", u"0"},
      {Set, u"cmi.objectives.0.status", u"not attempted", u"true", u"0"},
      {Set, u"cmi.objectives.0.status", u"done", u"false", u"405"},
      {Set, u"cmi.objectives.0.status", u"passed", u"true", u"0"},
      {Get, u"cmi.objectives.0.status", u"", u"passed", u"0"},
      {Get, u"cmi.objectives.0.score._children", u"", u"raw,min,max", u"0"},
      {Set, u"cmi.objectives.0.score.raw", u"101", u"false", u"405"},
      {Set, u"cmi.objectives.0.score.raw", u"-1", u"false", u"405"},
      {Set, u"cmi.objectives.0.score.raw", u"50", u"true", u"0"},
      {Get, u"cmi.objectives.0.score.raw", u"", u"50", u"0"},
      {Set, u"cmi.objectives.1.score.raw", u"", u"true", u"0"},  // any member opens the next one
      {Get, u"cmi.objectives._count", u"", u"2", u"0"},
      {Get, u"cmi.objectives.1.id", u"", u"", u"0"},
      {Set, u"cmi.objectives.3.id", u"obj_4", u"false", u"201"},
      {Get, u"cmi.objectives.2.id", u"", u"", u"201"},
      {Get, u"cmi.objectives._count", u"", u"2", u"0"},
  };
  Play(api, calls);
  EXPECT_EQ(api.Record().Values.at(u"cmi.objectives.0.status"), u"passed");
  // The blank score is kept as a value of its own; at() would raise if it had been dropped.
  EXPECT_EQ(api.Record().Values.at(u"cmi.objectives.1.score.raw"), u"");
}

// The student data comes from the launch and can only be read. The preferences can be set, and
// read as "0" until they are.
TEST(ScormRuntimeTest, StudentDataAndPreferences) {
  TScormRuntime api(Launch(), {});
  // The three numeric preferences take whole numbers with both ends included: audio from -1 to
  // 100, speed from -100 to 100, text from -1 to 1. A blank is refused for audio, although a blank
  // score is accepted elsewhere. After a refused "2" the text preference still reads "1".
  const std::vector<TCall> calls = {
      {Init, u"", u"", u"true", u"0"},
      {Get, u"cmi.student_data._children", u"", u"mastery_score,max_time_allowed,time_limit_action", u"0"},
      {Get, u"cmi.student_data.mastery_score", u"", u"80", u"0"},
      {Set, u"cmi.student_data.mastery_score", u"10", u"false", u"403"},
      {Get, u"cmi.student_data.max_time_allowed", u"", u"0001:30:00", u"0"},
      {Set, u"cmi.student_data.max_time_allowed", u"0001:00:00", u"false", u"403"},
      {Get, u"cmi.student_data.time_limit_action", u"", u"continue,no message", u"0"},
      {Set, u"cmi.student_data.time_limit_action", u"exit,message", u"false", u"403"},
      {Get, u"cmi.student_preference._children", u"", u"audio,language,speed,text", u"0"},
      {Get, u"cmi.student_preference.audio", u"", u"0", u"0"},
      {Set, u"cmi.student_preference.audio", u"-1", u"true", u"0"},
      {Set, u"cmi.student_preference.audio", u"100", u"true", u"0"},
      {Set, u"cmi.student_preference.audio", u"101", u"false", u"405"},
      {Set, u"cmi.student_preference.audio", u"-2", u"false", u"405"},
      {Set, u"cmi.student_preference.audio", u"1.5", u"false", u"405"},
      {Set, u"cmi.student_preference.audio", u"", u"false", u"405"},
      {Set, u"cmi.student_preference.audio", u"50", u"true", u"0"},
      {Get, u"cmi.student_preference.audio", u"", u"50", u"0"},
      {Set, u"cmi.student_preference.language", Repeat(255), u"true", u"0"},
      {Set, u"cmi.student_preference.language", Repeat(256), u"false", u"405"},
      {Set, u"cmi.student_preference.language", u"fr-FR", u"true", u"0"},
      {Get, u"cmi.student_preference.language", u"", u"fr-FR", u"0"},
      {Get, u"cmi.student_preference.speed", u"", u"0", u"0"},
      {Set, u"cmi.student_preference.speed", u"-100", u"true", u"0"},
      {Set, u"cmi.student_preference.speed", u"100", u"true", u"0"},
      {Set, u"cmi.student_preference.speed", u"101", u"false", u"405"},
      {Set, u"cmi.student_preference.speed", u"-101", u"false", u"405"},
      {Get, u"cmi.student_preference.text", u"", u"0", u"0"},
      {Set, u"cmi.student_preference.text", u"-1", u"true", u"0"},
      {Set, u"cmi.student_preference.text", u"1", u"true", u"0"},
      {Set, u"cmi.student_preference.text", u"2", u"false", u"405"},
      {Get, u"cmi.student_preference.text", u"", u"1", u"0"},
  };
  Play(api, calls);
}

// What an interaction holds can be set but not read back, so Get answers 404 even for a value just
// written. The counts and the _children can be read, and a script uses them to find the next free
// index.
TEST(ScormRuntimeTest, InteractionsAreWriteOnlyAndKeptInTheRecord) {
  TScormRuntime api(Launch(), {});
  // Nested lists follow the same rule of the next index as the outer one. With one interaction
  // stored, the nested count at index 1 is 0 because that entry could be opened next, and at index
  // 2 it is an error. Setting a nested objective at index 1 opens the interaction as well. A time
  // is a time of day and stops before 24:00:00, while latency is a timespan, and result takes
  // either a word of its vocabulary or a number.
  const std::vector<TCall> calls = {
      {Init, u"", u"", u"true", u"0"},
      {Get, u"cmi.interactions._children", u"",
       u"id,objectives,time,type,correct_responses,weighting,student_response,result,latency", u"0"},
      {Get, u"cmi.interactions._count", u"", u"0", u"0"},
      {Set, u"cmi.interactions.1.id", u"q2", u"false", u"201"},
      {Set, u"cmi.interactions.0.id", u"q1", u"true", u"0"},
      {Get, u"cmi.interactions.0.id", u"", u"", u"404"},
      {Get, u"cmi.interactions._count", u"", u"1", u"0"},
      {Set, u"cmi.interactions.0.id", u"q 1", u"false", u"405"},
      {Set, u"cmi.interactions.0.type", u"essay", u"false", u"405"},
      {Set, u"cmi.interactions.0.type", u"choice", u"true", u"0"},
      {Get, u"cmi.interactions.0.type", u"", u"", u"404"},
      {Set, u"cmi.interactions.0.time", u"24:00:00", u"false", u"405"},
      {Set, u"cmi.interactions.0.time", u"12:00", u"false", u"405"},
      {Set, u"cmi.interactions.0.time", u"12:60:00", u"false", u"405"},
      {Set, u"cmi.interactions.0.time", u"23:59:59.99", u"true", u"0"},
      {Set, u"cmi.interactions.0.time", u"09:05:00.5", u"true", u"0"},
      {Get, u"cmi.interactions.0.objectives._count", u"", u"0", u"0"},
      {Set, u"cmi.interactions.0.objectives.1.id", u"obj_1", u"false", u"201"},
      {Set, u"cmi.interactions.0.objectives.0.id", u"obj 1", u"false", u"405"},
      {Set, u"cmi.interactions.0.objectives.0.id", u"obj_1", u"true", u"0"},
      {Get, u"cmi.interactions.0.objectives._count", u"", u"1", u"0"},
      {Get, u"cmi.interactions.0.objectives.0.id", u"", u"", u"404"},
      {Get, u"cmi.interactions.0.correct_responses._count", u"", u"0", u"0"},
      {Set, u"cmi.interactions.0.correct_responses.0.pattern", Repeat(256), u"false", u"405"},
      {Set, u"cmi.interactions.0.correct_responses.0.pattern", u"b", u"true", u"0"},
      {Set, u"cmi.interactions.0.correct_responses.1.pattern", u"c", u"true", u"0"},
      {Get, u"cmi.interactions.0.correct_responses._count", u"", u"2", u"0"},
      {Set, u"cmi.interactions.0.weighting", u"x", u"false", u"405"},
      {Set, u"cmi.interactions.0.weighting", u"-2.5", u"true", u"0"},
      {Set, u"cmi.interactions.0.student_response", u"a,b", u"true", u"0"},
      {Set, u"cmi.interactions.0.result", u"right", u"false", u"405"},
      {Set, u"cmi.interactions.0.result", u"correct", u"true", u"0"},
      {Set, u"cmi.interactions.0.result", u"wrong", u"true", u"0"},
      {Set, u"cmi.interactions.0.result", u"unanticipated", u"true", u"0"},
      {Set, u"cmi.interactions.0.result", u"neutral", u"true", u"0"},
      {Set, u"cmi.interactions.0.result", u"0.5", u"true", u"0"},
      {Set, u"cmi.interactions.0.latency", u"5s", u"false", u"405"},
      {Set, u"cmi.interactions.0.latency", u"0000:00:05.5", u"true", u"0"},
      // a nested count on the next interaction is 0; beyond it there is none
      {Get, u"cmi.interactions.1.objectives._count", u"", u"0", u"0"},
      {Get, u"cmi.interactions.2.objectives._count", u"", u"", u"201"},
      {Set, u"cmi.interactions.1.objectives.0.id", u"obj_2", u"true", u"0"},  // opens interaction 1
      {Get, u"cmi.interactions._count", u"", u"2", u"0"},
  };
  Play(api, calls);
  // The API answers 404 for these elements, so only the record can show what was kept. Where a
  // member was set several times, as time and result were, the last accepted text is there.
  const auto& v = api.Record().Values;
  EXPECT_EQ(v.at(u"cmi.interactions.0.id"), u"q1");
  EXPECT_EQ(v.at(u"cmi.interactions.0.time"), u"09:05:00.5");
  EXPECT_EQ(v.at(u"cmi.interactions.0.objectives.0.id"), u"obj_1");
  EXPECT_EQ(v.at(u"cmi.interactions.0.correct_responses.1.pattern"), u"c");
  EXPECT_EQ(v.at(u"cmi.interactions.0.result"), u"0.5");
  EXPECT_EQ(v.at(u"cmi.interactions.0.latency"), u"0000:00:05.5");
  EXPECT_EQ(v.at(u"cmi.interactions.1.objectives.0.id"), u"obj_2");
}

// ---- The LMS's rules over several attempts ----

// One attempt on the record: the calls, then the record as it was left.
TScoRecord Attempt(TScoRecord record, const std::vector<TCall>& calls, TScoLaunch launch = Launch()) {
  // Both arguments are taken by value, so the caller's record does not change until it assigns the
  // result. The runtime ends with this function, and a copy of its record is returned. The calls
  // must include LMSFinish if the rules of the end are to be applied.
  TScormRuntime api(std::move(launch), std::move(record));
  Play(api, calls);
  return api.Record();
}

TEST(ScormRuntimeTest, EntryAndTotalTimeAcrossAttempts) {
  // The first launch is "ab-initio" and starts from a total of zero. It leaves by LMSFinish with
  // exit "suspend", which the next launch must find.
  TScoRecord record = Attempt({}, {
                                      {Init, u"", u"", u"true", u"0"},
                                      {Get, u"cmi.core.entry", u"", u"ab-initio", u"0"},
                                      {Get, u"cmi.core.total_time", u"", u"0000:00:00", u"0"},
                                      {Set, u"cmi.core.lesson_location", u"page3", u"true", u"0"},
                                      {Set, u"cmi.suspend_data", u"a=1;b=2", u"true", u"0"},
                                      {Set, u"cmi.core.session_time", u"0000:59:59.50", u"true", u"0"},
                                      {Set, u"cmi.core.exit", u"suspend", u"true", u"0"},
                                      {Finish, u"", u"", u"true", u"0"},
                                  });
  EXPECT_EQ(record.Sessions, 1);
  // The total is the sum of the session times and is brought up to date when the session ends: 0 +
  // 59:59.50.
  EXPECT_EQ(record.Values.at(u"cmi.core.total_time"), u"0000:59:59.50");

  // The suspend before makes this launch a "resume", and location and suspend data are back. This
  // session sets no exit of its own, so the old "suspend" must not count again: the launch after
  // it has a blank entry.
  record = Attempt(record, {
                               {Init, u"", u"", u"true", u"0"},
                               {Get, u"cmi.core.entry", u"", u"resume", u"0"},
                               {Get, u"cmi.core.total_time", u"", u"0000:59:59.50", u"0"},
                               {Get, u"cmi.core.lesson_location", u"", u"page3", u"0"},
                               {Get, u"cmi.suspend_data", u"", u"a=1;b=2", u"0"},
                               {Set, u"cmi.core.session_time", u"0000:00:00.60", u"true", u"0"},
                               {Finish, u"", u"", u"true", u"0"},
                           });
  EXPECT_EQ(record.Sessions, 2);
  // 59:59.50 and 0.60 seconds make 3600.10 seconds. The carry goes through seconds and minutes
  // into the hours, and the hundredths are kept.
  EXPECT_EQ(record.Values.at(u"cmi.core.total_time"), u"0001:00:00.10");

  // Not suspended: entry is blank, the values stay; no session_time adds nothing.
  record = Attempt(record, {
                               {Init, u"", u"", u"true", u"0"},
                               {Get, u"cmi.core.entry", u"", u"", u"0"},
                               {Get, u"cmi.suspend_data", u"", u"a=1;b=2", u"0"},
                               {Set, u"cmi.core.session_time", u"9999:00:00", u"true", u"0"},
                               {Set, u"cmi.core.exit", u"logout", u"true", u"0"},
                               {Finish, u"", u"", u"true", u"0"},
                           });
  // 1:00:00.10 and 9999:00:00 would make 10000:00:00.10, which needs a fifth digit for the hours,
  // so the total stops at the largest value instead of wrapping.
  EXPECT_EQ(record.Values.at(u"cmi.core.total_time"), u"9999:59:59.99");  // the longest a timespan holds
  // A session that reports no time leaves the total as it was, but it is still counted as a
  // session.
  record = Attempt(record, {
                               {Init, u"", u"", u"true", u"0"},
                               {Get, u"cmi.core.entry", u"", u"", u"0"},
                               {Finish, u"", u"", u"true", u"0"},
                           });
  EXPECT_EQ(record.Sessions, 4);
  EXPECT_EQ(record.Values.at(u"cmi.core.total_time"), u"9999:59:59.99");
}

// The status left at LMSFinish: the SCO's, "completed" (or "browsed") when
// it set none, and with a mastery score, credit and normal mode the score
// decides, unless the SCO said "incomplete".
TEST(ScormRuntimeTest, StatusAtFinish) {
  // A blank status or raw means that the SCO does not set that element at all.
  struct TCase {
    std::u16string mastery, credit, mode, status, raw, expected;
  };
  // The score has to reach the mastery score, so 80 against 80 passes and 79.99 fails, whatever
  // the SCO said apart from "incomplete". With no score, no mastery score or one that is no number
  // ("eighty"), with no credit, or outside normal mode, the score decides nothing. A browse ends
  // as "browsed" and a review leaves the "not attempted" it found.
  const TCase cases[] = {
      {u"80", u"credit", u"normal", u"completed", u"85", u"passed"},
      {u"80", u"credit", u"normal", u"passed", u"70", u"failed"},  // the LMS overrides the SCO
      {u"80", u"credit", u"normal", u"failed", u"80", u"passed"},
      {u"80", u"credit", u"normal", u"", u"79.99", u"failed"},
      {u"80", u"credit", u"normal", u"incomplete", u"90", u"incomplete"},
      {u"80", u"credit", u"normal", u"completed", u"", u"completed"},
      {u"80", u"credit", u"normal", u"", u"", u"completed"},
      {u"", u"credit", u"normal", u"completed", u"10", u"completed"},
      {u"", u"credit", u"normal", u"failed", u"95", u"failed"},
      {u"eighty", u"credit", u"normal", u"completed", u"10", u"completed"},
      {u"80", u"no-credit", u"normal", u"completed", u"10", u"completed"},
      {u"80", u"no-credit", u"normal", u"", u"", u"completed"},
      {u"80", u"credit", u"browse", u"", u"", u"browsed"},
      {u"80", u"no-credit", u"browse", u"", u"10", u"browsed"},
      {u"80", u"credit", u"browse", u"incomplete", u"", u"browsed"},  // a browse keeps nothing else
      {u"80", u"credit", u"review", u"completed", u"10", u"not attempted"},
  };
  for (const TCase& c : cases) {
    TScoLaunch launch = Launch();
    launch.MasteryScore = c.mastery;
    launch.Credit = c.credit;
    launch.LessonMode = c.mode;
    TScormRuntime api(launch, {});
    api.LMSInitialize(u"");
    // Holds in each of the modes: before the SCO sets anything, a new record reads as not
    // attempted.
    EXPECT_EQ(api.LMSGetValue(u"cmi.core.lesson_status"), u"not attempted");
    // Skipped when blank, because setting a blank status would be refused with 405 and would not
    // test a SCO that stays silent.
    if (!c.status.empty()) api.LMSSetValue(u"cmi.core.lesson_status", c.status);
    if (!c.raw.empty()) api.LMSSetValue(u"cmi.core.score.raw", c.raw);
    EXPECT_EQ(api.LMSFinish(u""), u"true");
    EXPECT_EQ(U8(api.LessonStatus()), U8(c.expected))
        << "mastery " << U8(c.mastery) << ", " << U8(c.credit) << ", " << U8(c.mode) << ", status \""
        << U8(c.status) << "\", raw \"" << U8(c.raw) << "\"";
  }
}

// Opening a lesson is not completing it: only the SCO's own LMSFinish,
// without a suspend, completes a lesson whose SCO set no status.
TEST(ScormRuntimeTest, EachWayOfLeavingLeavesItsStatus) {
  // One session, described by the status it finds, what the SCO sets, and how it ends.
  struct TCase {
    const char* what;
    std::u16string before;  // the status kept from earlier sessions
    std::u16string set;     // what the SCO sets this session; empty: nothing
    std::u16string exit;
    bool finish;  // LMSFinish; else the session is abandoned
    std::u16string expected;
    // Only one row changes this, the one where the SCO itself said "incomplete" in an earlier
    // session.
    bool by_lms = true;  // the status kept is the player's
  };
  // With no status from the SCO, LMSFinish gives "completed" unless the exit is "suspend"; a
  // suspend or an abandoned session gives "incomplete". A status set in this session stays however
  // the session ends. One kept from before stays if the SCO gave it: "incomplete" from the player
  // becomes "completed" at LMSFinish, the same word from the SCO does not. A "browsed" kept by the
  // player is replaced in the same way as a status never set.
  const TCase cases[] = {
      {"finish, nothing set", u"", u"", u"", true, u"completed"},
      {"finish with time-out", u"", u"", u"time-out", true, u"completed"},
      {"finish with logout", u"", u"", u"logout", true, u"completed"},
      {"finish with suspend", u"", u"", u"suspend", true, u"incomplete"},
      {"abandoned (another item, Next, Exit, window closed)", u"", u"", u"", false, u"incomplete"},
      {"abandoned after a suspend", u"", u"", u"suspend", false, u"incomplete"},
      {"abandoned, the SCO said completed", u"", u"completed", u"", false, u"completed"},
      {"finish, the SCO said incomplete", u"", u"incomplete", u"", true, u"incomplete"},
      {"finish with suspend, the SCO said completed", u"", u"completed", u"suspend", true, u"completed"},
      {"an earlier session left incomplete, finish", u"incomplete", u"", u"", true, u"completed"},
      {"an earlier session left incomplete, abandoned", u"incomplete", u"", u"", false, u"incomplete"},
      {"the SCO said incomplete earlier, finish", u"incomplete", u"", u"", true, u"incomplete", false},
      {"failed earlier, finish without a status", u"failed", u"", u"", true, u"failed"},
      {"passed earlier, abandoned", u"passed", u"", u"", false, u"passed"},
      {"browsed earlier, finish", u"browsed", u"", u"", true, u"completed"},
      {"browsed earlier, abandoned", u"browsed", u"", u"", false, u"incomplete"},
  };
  for (const TCase& c : cases) {
    TScoLaunch launch = Launch();
    // Takes the mastery score out, so that only the way of leaving and the earlier status decide.
    launch.MasteryScore.clear();
    TScoRecord record;
    if (!c.before.empty()) {
      // A status in the record implies an earlier launch, so one session goes with it.
      record.Sessions = 1;
      record.Values[u"cmi.core.lesson_status"] = c.before;
      // "passed" and "failed" are marked here as the SCO's own in any case, though their rows
      // leave by_lms at true, so a session without a status must not replace them.
      record.StatusByLms = c.by_lms && c.before != u"passed" && c.before != u"failed";
    }
    TScormRuntime api(launch, record);
    api.LMSInitialize(u"");
    if (!c.set.empty()) api.LMSSetValue(u"cmi.core.lesson_status", c.set);
    if (!c.exit.empty()) api.LMSSetValue(u"cmi.core.exit", c.exit);
    if (c.finish)
      api.LMSFinish(u"");
    else
      api.Abandon();
    // The status given by the runtime and the one in the record must agree, because the record is
    // what gets saved.
    EXPECT_EQ(U8(api.LessonStatus()), U8(c.expected)) << c.what;
    EXPECT_EQ(U8(api.Record().Values.at(u"cmi.core.lesson_status")), U8(c.expected)) << c.what;
  }
}

// Review and browse give the SCO its stored values and keep nothing it sets;
// a browse marks a lesson never attempted "browsed".
TEST(ScormRuntimeTest, ReviewAndBrowseKeepTheRecordAsItWas) {
  // A record with a status, a score, a time and a place in the lesson, so that a change to any one
  // of them would show in the comparisons below.
  TScoRecord passed;
  passed.Sessions = 2;
  passed.Values = {{u"cmi.core.lesson_status", u"passed"},
                   {u"cmi.core.score.raw", u"92"},
                   {u"cmi.core.total_time", u"0000:12:00"},
                   {u"cmi.suspend_data", u"q=5"},
                   {u"cmi.core.lesson_location", u"end"}};
  for (const std::u16string mode : {u"review", u"browse"}) {
    SCOPED_TRACE(U8(mode));
    TScoLaunch launch = Launch();
    launch.LessonMode = mode;
    launch.Credit = u"no-credit";
    TScormRuntime api(launch, passed);
    int commits = 0;
    // The record handed on is compared at each commit, not only at the end, since a save made
    // halfway would be enough to lose the learner's result. The returned expression counts the
    // call and is true, so the commits are reported as successful.
    api.OnCommit = [&](const TScoRecord& record, std::string&) {
      EXPECT_EQ(record, passed);
      return ++commits > 0;
    };
    // Sets are accepted and can be read back during the session: the score reads "10" after it was
    // set. They live beside the record, which keeps its 92. The five minutes of session time are
    // not added either.
    const std::vector<TCall> calls = {
        {Init, u"", u"", u"true", u"0"},
        {Get, u"cmi.core.lesson_mode", u"", mode, u"0"},
        {Get, u"cmi.core.credit", u"", u"no-credit", u"0"},
        {Get, u"cmi.core.lesson_status", u"", u"passed", u"0"},
        {Get, u"cmi.core.score.raw", u"", u"92", u"0"},
        {Get, u"cmi.suspend_data", u"", u"q=5", u"0"},
        {Set, u"cmi.core.lesson_status", u"failed", u"true", u"0"},
        {Set, u"cmi.core.score.raw", u"10", u"true", u"0"},
        {Set, u"cmi.suspend_data", u"q=1", u"true", u"0"},
        {Get, u"cmi.core.score.raw", u"", u"10", u"0"},  // the SCO reads back what it set
        {Set, u"cmi.core.session_time", u"00:05:00", u"true", u"0"},
        {Commit, u"", u"", u"true", u"0"},
        {Finish, u"", u"", u"true", u"0"},
    };
    Play(api, calls);
    // One commit comes from LMSCommit and one from LMSFinish. Both still happen in these modes,
    // but with the record as it was.
    EXPECT_EQ(commits, 2);
    EXPECT_EQ(api.Record(), passed);
    EXPECT_EQ(api.LessonStatus(), u"passed");
  }
  // The other half of the rule: a browse of a lesson that has no record yet.
  TScoLaunch launch = Launch();
  launch.LessonMode = u"browse";
  launch.Credit = u"no-credit";
  TScormRuntime fresh(launch, {});
  fresh.LMSInitialize(u"");
  fresh.LMSSetValue(u"cmi.core.lesson_status", u"completed");
  fresh.LMSSetValue(u"cmi.suspend_data", u"x");
  fresh.Abandon();
  // The whole map is compared, so the suspend data, an exit or a total time left behind would fail
  // the test. The SCO said "completed", and the record still says "browsed".
  EXPECT_EQ(fresh.Record().Values,
            (std::map<std::u16string, std::u16string>{{u"cmi.core.lesson_status", u"browsed"}}));
  // A browse is not counted as a session.
  EXPECT_EQ(fresh.Record().Sessions, 0);
}

// A new attempt opens ab-initio with nothing of the last one, which is kept.
TEST(ScormRuntimeTest, ANewAttemptStartsAfresh) {
  TScoRecord record;
  record.Sessions = 3;
  // The exit "suspend" matters here: if it reached the new attempt, the entry would be "resume"
  // and not "ab-initio".
  record.Values = {{u"cmi.core.lesson_status", u"completed"}, {u"cmi.core.exit", u"suspend"},
                   {u"cmi.suspend_data", u"page=9"},          {u"cmi.core.lesson_location", u"p9"},
                   {u"cmi.core.total_time", u"0000:30:00"},   {u"cmi.interactions.0.id", u"q1"}};
  // Copied first, because StartNewAttempt moves the values out of the record that it is called on.
  const TScoRecord before = record;
  record.StartNewAttempt();
  TScormRuntime api(Launch(), record);
  // Each element that the old attempt had filled is asked for and must give its initial value,
  // down to the count of the interactions.
  Play(api, std::vector<TCall>{
                {Init, u"", u"", u"true", u"0"},
                {Get, u"cmi.core.entry", u"", u"ab-initio", u"0"},
                {Get, u"cmi.core.lesson_status", u"", u"not attempted", u"0"},
                {Get, u"cmi.suspend_data", u"", u"", u"0"},
                {Get, u"cmi.core.lesson_location", u"", u"", u"0"},
                {Get, u"cmi.core.total_time", u"", u"0000:00:00", u"0"},
                {Get, u"cmi.interactions._count", u"", u"0", u"0"},
                {Finish, u"", u"", u"true", u"0"},
            });
  // Stops the test when the list has another size, as the checks below read its first entry.
  ASSERT_EQ(api.Record().EarlierAttempts.size(), 1u);
  EXPECT_EQ(api.Record().EarlierAttempts[0].Values, before.Values);
  EXPECT_EQ(api.Record().EarlierAttempts[0].Sessions, 3);
  EXPECT_EQ(api.Record().AttemptCount(), 2);
  // The three sessions went with the earlier attempt, and the new attempt counts its own launch
  // from 0.
  EXPECT_EQ(api.Record().Sessions, 1);
}

// Shows what a later session finds in the record. Objectives and preferences continue where they
// were, while interactions start again at index 0 for the SCO and are added behind the stored
// ones.
TEST(ScormRuntimeTest, RecordKeptFromEarlierAttemptsIsReadBack) {
  TScoRecord record;
  record.Sessions = 1;
  // Two objectives and two interactions are stored. One objective has only an identifier and the
  // other only a status, and both must be counted.
  record.Values = {{u"cmi.core.lesson_status", u"incomplete"},
                   {u"cmi.objectives.0.id", u"obj_a"},
                   {u"cmi.objectives.1.status", u"passed"},
                   {u"cmi.student_preference.audio", u"20"},
                   {u"cmi.interactions.0.id", u"q1"},
                   {u"cmi.interactions.1.id", u"q2"},
                   {u"cmi.interactions.1.objectives.0.id", u"obj_a"}};
  // The SCO sees no interactions, so index 1 is refused and index 0 is the next one, although the
  // record already holds entries 0 and 1. The nested counts, too, are those of this session only.
  record = Attempt(record, {
                               {Init, u"", u"", u"true", u"0"},
                               {Get, u"cmi.core.lesson_status", u"", u"incomplete", u"0"},
                               {Get, u"cmi.objectives._count", u"", u"2", u"0"},
                               {Get, u"cmi.objectives.1.status", u"", u"passed", u"0"},
                               {Get, u"cmi.objectives.0.id", u"", u"obj_a", u"0"},
                               {Get, u"cmi.student_preference.audio", u"", u"20", u"0"},
                               // each attempt's interactions are its own, kept after the earlier ones
                               {Get, u"cmi.interactions._count", u"", u"0", u"0"},
                               {Set, u"cmi.interactions.1.id", u"q3", u"false", u"201"},
                               {Set, u"cmi.interactions.0.id", u"q3", u"true", u"0"},
                               {Set, u"cmi.interactions.0.objectives.0.id", u"obj_b", u"true", u"0"},
                               {Get, u"cmi.interactions._count", u"", u"1", u"0"},
                               {Get, u"cmi.interactions.0.objectives._count", u"", u"1", u"0"},
                               {Finish, u"", u"", u"true", u"0"},
                           });
  EXPECT_EQ(record.Values.at(u"cmi.interactions.0.id"), u"q1");
  EXPECT_EQ(record.Values.at(u"cmi.interactions.1.objectives.0.id"), u"obj_a");
  // The runtime shifts the index by the number of interactions stored before: the SCO's 0 becomes
  // 0 + 2 = 2 in the record, in nested names as well. Without the shift, q3 would replace q1.
  EXPECT_EQ(record.Values.at(u"cmi.interactions.2.id"), u"q3");
  EXPECT_EQ(record.Values.at(u"cmi.interactions.2.objectives.0.id"), u"obj_b");
  // StatusByLms was not set on this record, and LMSFinish leaves "incomplete" in place and does
  // not complete the lesson.
  EXPECT_EQ(record.Values.at(u"cmi.core.lesson_status"), u"incomplete");
}

TEST(ScormRuntimeTest, CommitHandsTheRecordOnAndReportsAFailure) {
  TScormRuntime api(Launch(), {});
  // Keeps a copy of each record handed on, so the state at an earlier commit can still be checked
  // after the runtime has moved on.
  std::vector<TScoRecord> saved;
  bool fail = false;
  // The handler receives the record and a text to fill, and its answer decides the one the SCO
  // gets. Both variables are captured by reference, which lets the test turn failure on between
  // two commits.
  api.OnCommit = [&](const TScoRecord& record, std::string& failure) {
    saved.push_back(record);
    if (fail) failure = "disk full";
    return !fail;
  };
  Play(api, std::vector<TCall>{
                {Init, u"", u"", u"true", u"0"},
                {Set, u"cmi.core.lesson_location", u"p1", u"true", u"0"},
                {Commit, u"", u"", u"true", u"0"},
            });
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].Values.at(u"cmi.core.lesson_location"), u"p1");
  // The session is already counted at the first commit, so a player that stops later has still
  // saved that the lesson was launched.
  EXPECT_EQ(saved[0].Sessions, 1);
  fail = true;
  // A failed save gives "false" and 101, and the handler's own text is found in the diagnostic
  // behind the name of the call. The set between the two failures works and clears the error,
  // which shows that a failed commit does not end the session.
  Play(api, std::vector<TCall>{
                {Commit, u"", u"", u"false", u"101"},
                {Diag, u"", u"", u"LMSCommit: the progress could not be saved: disk full", u"101"},
                {Set, u"cmi.core.session_time", u"00:01:00", u"true", u"0"},
                {Finish, u"", u"", u"false", u"101"},
                {Diag, u"", u"", u"LMSFinish: the progress could not be saved: disk full", u"101"},
            });
  // The attempt has ended all the same, with its rules applied to what was handed on.
  EXPECT_EQ(api.State(), TScormRuntime::TState::Finished);
  // One good commit, one failed commit and the failed LMSFinish make three; the handler is called
  // again after a failure.
  ASSERT_EQ(saved.size(), 3u);
  // The SCO set no status and no score, so LMSFinish completes the lesson. The record must have
  // been updated before it was handed on, or the copy would lack this status and the total time.
  EXPECT_EQ(saved[2].Values.at(u"cmi.core.lesson_status"), u"completed");
  EXPECT_EQ(saved[2].Values.at(u"cmi.core.total_time"), u"0000:01:00");
}

// Abandon is for a session that ends without LMSFinish. It must do nothing before LMSInitialize
// and nothing a second time, so a caller can use it without asking for the state first.
TEST(ScormRuntimeTest, AbandonEndsARunningAttemptOnce) {
  int commits = 0;
  {
    TScormRuntime api(Launch(), {});
    api.OnCommit = [&](const TScoRecord&, std::string&) { return ++commits > 0; };
    api.Abandon();  // nothing was opened
    EXPECT_EQ(commits, 0);
    EXPECT_EQ(api.State(), TScormRuntime::TState::NotInitialized);
    EXPECT_EQ(api.Record().Sessions, 0);
  }
  TScormRuntime api(Launch(), {});
  // Counts on with the same variable, which is still 0 because the runtime above committed
  // nothing.
  api.OnCommit = [&](const TScoRecord&, std::string&) { return ++commits > 0; };
  api.LMSInitialize(u"");
  api.LMSSetValue(u"cmi.core.session_time", u"00:10:00");
  api.LMSSetValue(u"cmi.core.exit", u"suspend");
  // The first call applies the rules of the end and commits. The second finds the session
  // finished, so it neither saves again nor adds the ten minutes twice.
  api.Abandon();
  api.Abandon();
  EXPECT_EQ(commits, 1);
  EXPECT_EQ(api.State(), TScormRuntime::TState::Finished);
  EXPECT_EQ(api.LessonStatus(), u"incomplete");
  EXPECT_EQ(api.Record().Values.at(u"cmi.core.total_time"), u"0000:10:00");
  // An LMSFinish that arrives after the session was abandoned is refused like any call after the
  // end, and changes nothing that was saved.
  EXPECT_EQ(api.LMSFinish(u""), u"false");
  EXPECT_EQ(api.LMSGetLastError(), u"301");
  // The suspend holds for the next launch.
  TScormRuntime next(Launch(), api.Record());
  next.LMSInitialize(u"");
  // The exit set before the session was abandoned is in the record, and the next runtime reads it
  // from there, just as after an LMSFinish.
  EXPECT_EQ(next.LMSGetValue(u"cmi.core.entry"), u"resume");
}

// The free function takes the code as a number, while LMSGetErrorString takes it as text. An
// unknown number such as 102, which lies between two known codes, gives a blank.
TEST(ScormRuntimeTest, ErrorStringOfCodes) {
  EXPECT_EQ(ScormErrorString(405), u"Incorrect data type");
  EXPECT_EQ(ScormErrorString(0), u"No error");
  EXPECT_EQ(ScormErrorString(102), u"");
}

}  // namespace
}  // namespace drovane
