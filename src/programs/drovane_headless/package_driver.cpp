#include "programs/drovane_headless/package_driver.h"

#include <istream>
#include <ostream>
#include <utility>

#include "base/errors.h"
#include "desktop/canvas/paper.h"
#include "desktop/canvas/pdf_report.h"
#include "lib/file_io.h"
#include "programs/drovane_headless/json_line.h"
#include "programs/drovane_headless/script_line.h"
#include "system/codepage/codepage.h"

namespace drovane {
namespace {

TJsonLine Event(std::u16string_view name) { return std::move(TJsonLine().Text("event", name)); }

std::string EntriesJson(const std::vector<TOutlineEntry>& entries) {
  std::string json = "[";
  for (const TOutlineEntry& entry : entries) {
    if (json.size() > 1) json += ',';
    json += TJsonLine()
                .Text("id", entry.Identifier)
                .Text("title", entry.Title)
                .Number("depth", entry.Depth)
                .Text("status", entry.Status)
                .Boolean("launchable", entry.Launchable)
                .Boolean("available", entry.Available)
                .Boolean("sco", entry.Sco)
                .Number("attempts", entry.Attempts)
                .Boolean("review", entry.Review)
                .Str();
  }
  return json + "]";
}

}  // namespace

THeadlessPackageDriver::THeadlessPackageDriver(std::string folder, TScormPackage package,
                                               TPackageStoreSettings settings, std::ostream& out)
    : out_(out),
      folder_(folder),
      settings_(settings),
      player_(std::move(folder), std::move(package), std::move(settings), *this) {}

void THeadlessPackageDriver::Emit(const std::string& json) { out_ << json << '\n'; }

void THeadlessPackageDriver::Invalid(std::string_view reason) {
  Emit(Event(u"invalid").Number("line", line_number_).Text("reason", Utf8ToUtf16(reason)).Str());
}

void THeadlessPackageDriver::Begin() {
  const TScormPackage& package = player_.Package();
  Emit(Event(u"package")
           .Text("identifier", package.Identifier)
           .Text("title", package.Title)
           .Text("folder", WidenAnsi(folder_))
           .Str());
  out_.flush();
}

int THeadlessPackageDriver::Run(std::istream& in) {
  Begin();
  std::string line;
  while (!ended_ && std::getline(in, line))
    if (!HandleLine(line)) break;
  out_.flush();
  return 0;
}

bool THeadlessPackageDriver::HandleLine(std::string_view line) {
  ++line_number_;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty() || line.front() == '#') return true;
  const auto fields = SplitScriptLine(line, 2);
  const std::string_view verb = fields.front();
  try {
    if (verb == "quit") {
      ended_ = true;
    } else if (verb == "api") {
      Api(line, false);
    } else if (verb == "onunload") {
      Api(line, true);
    } else if (verb == "results") {
      Results(line);
    } else if (verb == "export") {
      Export(line);
    } else if (verb == "learner") {
      if (started_) {
        Invalid("the learner is chosen once, at the start");
      } else {
        answer_ = fields.size() > 1 ? std::optional(UnescapeField(fields[1])) : std::nullopt;
        started_ = player_.Start();
        if (!started_) Close();  // cancelled: the player ends
      }
    } else if (verb != "choose" && verb != "attempt" && verb != "browse" && verb != "next" &&
               verb != "previous" && verb != "exit" && verb != "unload") {
      Invalid("unknown line");
    } else if (!started_) {
      Invalid("no learner chosen yet");
    } else if (verb == "choose" || verb == "attempt") {
      const std::u16string id = fields.size() > 1 ? UnescapeField(fields[1]) : u"";
      const auto& entries = player_.Outline().Entries;
      int entry = -1;
      for (std::size_t i = 0; i < entries.size() && entry < 0; ++i)
        if (entries[i].Identifier == id) entry = static_cast<int>(i);
      if (entry < 0)
        Invalid("no item " + Utf16ToUtf8(id) + " in the outline");
      else if (verb == "choose")
        player_.Choose(entry);
      else
        player_.NewAttempt(entry);
    } else if (verb == "browse") {
      const std::string_view on = fields.size() > 1 ? fields[1] : "";
      if (on == "on" || on == "off")
        player_.SetBrowse(on == "on");
      else
        Invalid("browse on|off expected");
    } else if (verb == "next") {
      player_.Next();
    } else if (verb == "previous") {
      player_.Previous();
    } else if (verb == "exit") {
      player_.Exit();
    } else {
      player_.ContentUnloaded();
    }
  } catch (const EDrovaneError& e) {
    Emit(Event(u"error").Text("message", Utf8ToUtf16(e.what())).Str());
  }
  out_.flush();
  return !ended_;
}

// "api" TAB function [TAB first [TAB second]]: the page's call, answered
// with its value and the last error asked right after it, as a page does.
// "onunload" with the same fields keeps the call for the page's unload
// handler, made when the content shown next goes.
void THeadlessPackageDriver::Api(std::string_view line, bool on_unload) {
  const auto f = SplitScriptLine(line, 4);
  if (f.size() < 2 || f[1].empty()) {
    Invalid(std::string(f.front()) + " FUNCTION [ARG1 [ARG2]] expected");
    return;
  }
  TCall call{UnescapeField(f[1]), f.size() > 2 ? UnescapeField(f[2]) : u"",
             f.size() > 3 ? UnescapeField(f[3]) : u""};
  if (on_unload)
    unload_calls_.push_back(std::move(call));
  else
    Answer(call);
}

void THeadlessPackageDriver::Answer(const TCall& call) {
  const std::u16string value = player_.Call(call.Function, call.First, call.Second);
  const std::u16string error = player_.Call(u"LMSGetLastError");
  Emit(Event(u"answer").Text("function", call.Function).Text("value", value).Text("error", error).Str());
}

std::optional<std::u16string> THeadlessPackageDriver::ChooseLearner(
    const std::vector<std::u16string>& learners) {
  std::string names = "[";
  for (const std::u16string& name : learners) {
    if (names.size() > 1) names += ',';
    names += JsonString(name);
  }
  names += "]";
  // The "learner" line answers once; a chooser asked again is cancelled.
  std::optional<std::u16string> answer = std::exchange(answer_, std::nullopt);
  TJsonLine json = Event(u"learners").Raw("names", names);
  Emit((answer ? json.Text("answer", *answer) : json.Null("answer")).Str());
  return answer;
}

void THeadlessPackageDriver::ShowOutline(const TOutlineState& state) {
  TJsonLine json = Event(u"outline").Text("title", state.Title).Text("learner", state.Learner);
  if (state.Current >= 0)
    json.Text("current", state.Entries[static_cast<std::size_t>(state.Current)].Identifier);
  else
    json.Null("current");
  json.Boolean("previous", state.CanPrevious).Boolean("next", state.CanNext).Boolean("browse", state.Browse);
  if (state.Mode.empty())
    json.Null("mode");
  else
    json.Text("mode", state.Mode);
  Emit(json.Text("notice", Utf8ToUtf16(state.Notice)).Raw("entries", EntriesJson(state.Entries)).Str());
}

// The page shown goes first, as in the desktop's view: the calls of its
// unload handler are made and answered before the next content is shown.
void THeadlessPackageDriver::ShowContent(const std::u16string& launch_href) {
  for (const TCall& call : std::exchange(unload_calls_, {})) Answer(call);
  Emit(Event(u"content").Text("href", launch_href).Str());
}

void THeadlessPackageDriver::ShowMessage(std::string_view utf8) {
  Emit(Event(u"message").Text("text", Utf8ToUtf16(utf8)).Str());
}

void THeadlessPackageDriver::Close() {
  ended_ = true;
  Emit(Event(u"closed").Str());
}

// The learner named, "*" for every learner, or when none the one playing.
std::vector<TLearnerResults> THeadlessPackageDriver::ResultsOf(std::string_view learner_field) {
  const std::u16string learner = learner_field.empty() ? player_.Learner() : UnescapeField(learner_field);
  if (learner == u"*") return LoadPackageResults(player_.Package(), settings_);
  if (learner.empty()) return {};
  return LoadPackageResults(player_.Package(), settings_, {learner});
}

void THeadlessPackageDriver::Results(std::string_view line) {
  const auto f = SplitScriptLine(line, 2);
  const auto results = ResultsOf(f.size() > 1 ? f[1] : std::string_view());
  if (results.empty()) return Invalid("results: no learner chosen or named");
  for (const TLearnerResults& learner : results) {
    if (!learner.Problem.empty()) {
      Emit(Event(u"results")
               .Text("learner", learner.Learner)
               .Text("problem", Utf8ToUtf16(learner.Problem))
               .Str());
      continue;
    }
    for (const TLessonResult& lesson : learner.Lessons) {
      if (!lesson.Launchable) continue;
      Emit(Event(u"results")
               .Text("learner", learner.Learner)
               .Text("item", lesson.Identifier)
               .Text("title", lesson.Title)
               .Text("status", lesson.Status)
               .Text("score", lesson.Raw)
               .Text("min", lesson.Min)
               .Text("max", lesson.Max)
               .Text("time", lesson.TotalTime)
               .Number("attempts", lesson.Attempts)
               .Text("visit", lesson.LastVisit)
               .Number("objectives", static_cast<long long>(lesson.Objectives.size()))
               .Number("interactions", static_cast<long long>(lesson.Interactions.size()))
               .Str());
    }
  }
}

void THeadlessPackageDriver::Export(std::string_view line) {
  const auto f = SplitScriptLine(line, 4);
  if (f.size() < 3 || (f[1] != "csv" && f[1] != "pdf") || f[2].empty())
    return Invalid("export csv|pdf FILE [LEARNER|*] expected");
  const auto results = ResultsOf(f.size() > 3 ? f[3] : std::string_view());
  if (results.empty()) return Invalid("export: no learner chosen or named");
  const std::u16string file = UnescapeField(f[2]);
  std::string failure;
  if (f[1] == "csv") {
    if (!WriteStringToFile(ResultsToCsv(results), file, &failure))
      return Emit(
          Event(u"error").Text("message", Utf8ToUtf16("the results could not be written: " + failure)).Str());
  } else {
    TPdfReportSystem pdf(SystemPath(file), DefaultPaper());
    PrintResultsReport(player_.Package().Title, results, pdf);
  }
  Emit(Event(u"exported")
           .Text("format", Utf8ToUtf16(f[1]))
           .Text("file", file)
           .Number("learners", static_cast<long long>(results.size()))
           .Str());
}

}  // namespace drovane
