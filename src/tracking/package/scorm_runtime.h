// TScormRuntime: the SCORM 1.2 run-time API of the player of standard
// packages, for one attempt at one SCO: the eight calls a page makes on
// window.API, and the CMI (computer-managed instruction) data model behind
// them with its rules (read-only and write-only elements, data types,
// _children and _count, every error code) and the LMS's rules on what the SCO
// leaves (lesson_status from the mastery score, entry after a suspend,
// total_time grown by session_time). No browser here: the page's calls
// arrive as text and go back as text.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace drovane {

struct TScormElement;

// What the learner's record of a SCO keeps between attempts: every element
// the SCO may read back (core values, suspend_data, comments, objectives,
// student_preference) and those an LMS keeps for reports (interactions), by
// their full dotted name, with the counts of the arrays implied by them.
// An attempt ends when the learner starts a new one (ab-initio, with no
// suspend data or location); the attempts before it are kept as they were left.
struct TScoAttempt {
  std::map<std::u16string, std::u16string> Values;
  int Sessions = 0;  // the launches (LMSInitialize calls) it took
  bool operator==(const TScoAttempt&) const = default;
};

struct TScoRecord {
  std::map<std::u16string, std::u16string> Values;  // the current attempt's
  int Sessions = 0;                                 // launches of the current attempt
  std::vector<TScoAttempt> EarlierAttempts;         // oldest first
  // The lesson_status is the LMS's own ("incomplete" for a lesson left
  // without a status), which the SCO's LMSFinish may still complete.
  bool StatusByLms = false;

  // The attempts made at the SCO: the earlier ones, and the current one once
  // it was launched.
  int AttemptCount() const;
  // Keeps the current attempt among the earlier ones and starts an empty
  // one, which the next launch opens ab-initio.
  void StartNewAttempt();
  bool operator==(const TScoRecord&) const = default;
};

// What the LMS tells the SCO at launch.
struct TScoLaunch {
  std::u16string StudentId;
  std::u16string StudentName;  // "Last, First" as the learner chose it
  std::u16string Credit = u"credit";
  std::u16string LessonMode = u"normal";  // "browse", "normal" or "review"
  std::u16string LaunchData;              // adlcp:datafromlms
  std::u16string MasteryScore;            // adlcp:masteryscore; empty: none
  std::u16string MaxTimeAllowed;          // adlcp:maxtimeallowed
  std::u16string TimeLimitAction;         // adlcp:timelimitaction
  std::u16string CommentsFromLms;
};

class TScormRuntime {
 public:
  TScormRuntime(TScoLaunch launch, TScoRecord record);

  // The API, as the page calls it: "true"/"false", values, error codes as text.
  std::u16string LMSInitialize(std::u16string_view parameter);
  std::u16string LMSFinish(std::u16string_view parameter);
  std::u16string LMSGetValue(std::u16string_view element);
  std::u16string LMSSetValue(std::u16string_view element, std::u16string_view value);
  std::u16string LMSCommit(std::u16string_view parameter);
  std::u16string LMSGetLastError() const;
  std::u16string LMSGetErrorString(std::u16string_view code) const;
  std::u16string LMSGetDiagnostic(std::u16string_view code) const;

  enum class TState { NotInitialized, Running, Finished };
  TState State() const { return state_; }

  // The record as it stands now; after LMSFinish (or Abandon) with the
  // attempt's rules applied (status, entry, total_time). In "review" and
  // "browse" (no credit) it is the record the SCO was launched with: what
  // the SCO sets it reads back but does not keep, and only a lesson not
  // attempted before becomes "browsed".
  const TScoRecord& Record() const { return Kept() ? kept_ : record_; }
  // The lesson_status of the record ("not attempted" when unset).
  std::u16string LessonStatus() const;
  // cmi.core.exit as the SCO set it in this attempt ("", "time-out", "suspend", "logout").
  std::u16string ExitValue() const;
  // The window was closed or another item chosen without LMSFinish: the
  // session ends, once (OnCommit included), the lesson "incomplete" when
  // the SCO left no status.
  void Abandon();

  // Called with the record by LMSCommit and LMSFinish: it saves it; false
  // with the cause makes the call fail with error 101.
  std::function<bool(const TScoRecord& record, std::string& failure)> OnCommit;

 private:
  // An element name taken apart once: the pattern ("cmi.objectives.n.id")
  // that finds it in the model, and its indices.
  struct TName {
    std::u16string pattern;
    int index[2] = {-1, -1};
    int indices = 0;
    std::size_t after_first = 0;  // where the name goes on after the first index
    bool bad_index = false;
  };
  static void ParseName(std::u16string_view name, TName& out);

  std::u16string Fail(int code, std::u16string diagnostic);
  std::u16string Succeed();
  std::u16string Commit(std::u16string_view call);
  std::u16string NotRunning(std::u16string_view call) const;
  // finished: the SCO's own LMSFinish, the only end that may complete a
  // lesson whose SCO set no status.
  void EndAttempt(bool finished);
  // Whether this launch leaves the record as it was (review, browse).
  bool Kept() const { return launch_.LessonMode == u"review" || launch_.LessonMode == u"browse"; }
  void CountArrays();
  const TScormElement* Lookup(std::u16string_view element, std::u16string& why, int& error);
  bool ResolveIndices(const TScormElement* found, std::u16string_view element, bool set, int& absolute,
                      std::u16string& why);

  TScoLaunch launch_;
  TScoRecord record_;
  TScoRecord kept_;          // the record at launch, for review and browse
  bool status_set_ = false;  // the SCO set lesson_status in this session
  TState state_ = TState::NotInitialized;
  int last_error_ = 0;
  std::u16string diagnostic_;
  std::map<std::u16string, std::u16string> session_;  // this attempt's values not kept in the record
  std::u16string entry_;
  // The arrays' counts as the record holds them. Interactions are a journal:
  // each attempt's are kept after those of the attempts before, from
  // interaction_base_ on, and the SCO sees its own from 0.
  int objectives_ = 0;
  int interactions_ = 0;
  int interaction_base_ = 0;
  std::map<std::pair<int, int>, int> nested_;  // (interaction, 0 objectives / 1 correct_responses) -> count
  TName name_;
};

// The text of an error code of the API ("101" -> "General exception"); empty
// for a code the model does not know.
std::u16string ScormErrorString(int code);

}  // namespace drovane
