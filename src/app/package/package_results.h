// The results of a standard package's learners, for the player of standard
// packages and its headless driver, as a learner or a teacher reads them,
// built from the stored progress: each lesson's status, score, time, attempts
// and last visit, with its objectives and the interactions of every attempt;
// and the two forms they are taken away in, CSV and the report markup that
// the report printer lays out (a PDF or a printer).
#pragma once

#include <string>
#include <vector>

#include "course/package/scorm_package.h"
#include "report/report_canvas.h"
#include "tracking/package/scorm_progress.h"

namespace drovane {

struct TObjectiveResult {
  std::u16string Id, Status, Raw, Min, Max;
  bool operator==(const TObjectiveResult&) const = default;
};

struct TInteractionResult {
  int Attempt = 1;  // 1 for the first attempt
  std::u16string Id, Type, Time, Response, Correct, Result, Latency, Weighting;
  bool operator==(const TInteractionResult&) const = default;
};

// One item of the organization. Items without content (headings) carry
// their title and depth only.
struct TLessonResult {
  std::u16string Identifier, Title;
  int Depth = 0;
  bool Launchable = false;
  bool Sco = false;
  std::u16string Status;         // lesson_status; "not attempted" for a lesson never done
  std::u16string Raw, Min, Max;  // the score as the SCO left it
  std::u16string TotalTime;      // CMITimespan; empty when none
  int Attempts = 0;
  std::u16string LastVisit;  // UTC, ISO 8601; empty: never launched
  std::vector<TObjectiveResult> Objectives;
  std::vector<TInteractionResult> Interactions;  // every attempt's, oldest first
  bool operator==(const TLessonResult&) const = default;
};

struct TLearnerResults {
  std::u16string Learner;
  std::string Problem;  // UTF-8: why the progress could not be read; the lessons are then empty
  std::vector<TLessonResult> Lessons;
};

// The results of one learner's progress in the package.
TLearnerResults BuildLearnerResults(const TScormPackage& package, std::u16string learner,
                                    const TPackageProgress& progress);

// The learners of the package, kept where the player keeps them (the
// settings' identifier and digest filled in from the package when empty).
std::vector<std::u16string> PackageLearners(const TScormPackage& package,
                                            const TPackageStoreSettings& settings);

// The results of the learners named (every learner of the package when
// none), each read from the store as it stands, where the player keeps it;
// a learner whose progress cannot be read is given with the problem.
std::vector<TLearnerResults> LoadPackageResults(const TScormPackage& package,
                                                const TPackageStoreSettings& settings,
                                                const std::vector<std::u16string>& learners = {});

// What a view shows: "85" or "85 (0-100)"; "0:12:30.5" for "0000:12:30.50";
// a visit in local time "2027-01-03 19:45"; empty for empty.
std::u16string ScoreText(const TLessonResult& lesson);
std::u16string ScoreText(const TObjectiveResult& objective);
std::u16string TimeText(std::u16string_view timespan);
std::u16string VisitText(std::u16string_view utc);

// CSV (RFC 4180, UTF-8 with a byte order mark, CRLF): one row per lesson,
// objective and interaction, the first column saying which. A cell that a
// spreadsheet would run as a formula starts with an apostrophe.
std::string ResultsToCsv(const std::vector<TLearnerResults>& results);

// The report markup (UTF-8) of the results: the package's title, then per
// learner a table of lessons and the objectives and interactions of each
// lesson that has any; each learner after the first on a page of its own.
// printed: the date line under the title.
std::string ResultsReportMarkup(std::u16string_view package_title,
                                const std::vector<TLearnerResults>& results, std::u16string_view printed);

// Lays the report out on a job of the system (a PDF file, a printer), dated
// now, with the player's half-inch margins; returns when it is written.
// Errors of the job leave as exceptions.
void PrintResultsReport(std::u16string_view package_title, const std::vector<TLearnerResults>& results,
                        TReportSystem& system);

}  // namespace drovane
