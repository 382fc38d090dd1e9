#include "programs/drovane_headless/disc_driver.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <istream>
#include <ostream>
#include <thread>

#include "app/disc/movie_files.h"
#include "desktop/canvas/paper.h"
#include "desktop/canvas/pdf_report.h"
#include "lib/file_io.h"
#include "lib/textlib.h"
#include "programs/drovane_headless/json_line.h"
#include "programs/drovane_headless/script_line.h"
#include "system/codepage/codepage.h"

namespace drovane {
namespace {

const std::u16string kQueueVariable = u"API._sCommand";

std::u16string Wide(std::string_view utf8) { return Utf8ToUtf16(utf8); }

std::string SettingsJson(const TMovieSettings& s) {
  std::string json = TJsonLine()
                         .Text("AllowScriptAccess", s.AllowScriptAccess)
                         .Number("ScaleMode", s.ScaleMode)
                         .Number("Quality", s.Quality)
                         .Text("BGColor", s.BGColor)
                         .Boolean("StandartMenu", s.StandartMenu)
                         .Str();
  return json;
}

TJsonLine Event(std::string_view name) { return std::move(TJsonLine().Text("event", Wide(name))); }

std::unique_ptr<TReportSystem> PdfOnly(const TReportDestination& destination) {
  if (destination.Kind != TReportDestination::TKind::PdfFile) return nullptr;
  return std::make_unique<TPdfReportSystem>(SystemPath(destination.FileName), DefaultPaper());
}

}  // namespace

THeadlessDiscDriver::THeadlessDiscDriver(std::string program_folder, std::ostream& out)
    : out_(out), program_folder_(std::move(program_folder)), movies_(this), reports_(PdfOnly) {
  TFormHost host = Host(movies_, this);
  host.StoreWait = this;
  form_ = std::make_unique<TFormDVP>(host, program_folder_);
}

THeadlessDiscDriver::~THeadlessDiscDriver() {
  // Controls freed at the end are not part of the run.
  movies_.SetObserver(nullptr);
  form_.reset();
  out_.flush();
}

void THeadlessDiscDriver::Emit(const std::string& json) { out_ << json << '\n'; }

void THeadlessDiscDriver::Invalid(std::string_view reason) {
  Emit(Event("invalid").Number("line", line_number_).Text("reason", Wide(reason)).Str());
}

void THeadlessDiscDriver::Start() {
  form_->FormCreate();
  form_->FormShow();
  out_.flush();
}

int THeadlessDiscDriver::Run(std::istream& in) {
  Start();
  std::string line;
  while (!closed_ && std::getline(in, line))
    if (!HandleLine(line)) break;
  out_.flush();
  return 0;
}

TScriptedMovieControl* THeadlessDiscDriver::Control(std::string_view which) {
  TFlashPlayerControl* control = nullptr;
  if (which == "menu") control = form_->MenuMovie.get();
  if (which == "player") control = form_->PlayerMovie.get();
  return dynamic_cast<TScriptedMovieControl*>(control);
}

bool THeadlessDiscDriver::HandleLine(std::string_view line) {
  ++line_number_;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty() || line.front() == '#') return true;
  const std::string_view verb = SplitScriptLine(line, 2).front();

  if (verb == "quit") return false;
  if (verb == "tick") {
    if (TimerEnabled) form_->TimerSWFTimer();
  } else if (verb == "home") {
    form_->ButtonBackDVPClick();
  } else if (verb == "menu" || verb == "player") {
    const auto f = SplitScriptLine(line, 3);
    TScriptedMovieControl* control = Control(verb);
    if (!control)
      Invalid(std::string("no ") + std::string(verb) + " movie");
    else
      control->Fire(f.size() > 1 ? UnescapeField(f[1]) : u"", f.size() > 2 ? UnescapeField(f[2]) : u"");
  } else if (verb == "ready" || verb == "take" || verb == "get" || verb == "set") {
    const auto f = SplitScriptLine(line, verb == "set" ? 4 : 3);
    TScriptedMovieControl* control = f.size() > 1 ? Control(f[1]) : nullptr;
    if (!control) {
      Invalid(f.size() > 1 ? "no " + std::string(f[1]) + " movie" : "menu or player expected");
    } else if (verb == "ready") {
      const std::optional<std::int32_t> state = f.size() > 2 ? TryStrToInt(f[2]) : std::nullopt;
      if (state)
        control->SetReadyState(*state);
      else
        Invalid("ready state expected");
    } else if (verb == "take") {
      const std::optional<std::u16string> value = control->Take(kQueueVariable);
      queues_.erase(control);
      TJsonLine json = Event("take").Text("control", Wide(control->Label));
      Emit((value ? json.Text("value", *value) : json.Null("value")).Str());
    } else if (f.size() < 3) {
      Invalid("variable name expected");
    } else if (verb == "get") {
      const std::u16string name = UnescapeField(f[2]);
      const auto& vars = control->Variables();
      const auto it = vars.find(name);
      TJsonLine json = Event("get").Text("control", Wide(control->Label)).Text("name", name);
      Emit((it != vars.end() ? json.Text("value", it->second) : json.Null("value")).Str());
    } else {
      control->SetOwnVariable(UnescapeField(f[2]), f.size() > 3 ? UnescapeField(f[3]) : u"");
      queues_.erase(control);
    }
  } else if (verb == "answer") {
    const auto f = SplitScriptLine(line, 3);
    const std::string_view kind = f.size() > 1 ? f[1] : std::string_view();
    if (kind == "save" && f.size() > 2)
      answers_.push_back({TAnswer::TKind::Save, UnescapeField(f[2])});
    else if (kind == "print")
      answers_.push_back({TAnswer::TKind::Print, {}});
    else if (kind == "cancel")
      answers_.push_back({TAnswer::TKind::Cancel, {}});
    else if (kind == "wait")
      answers_.push_back({TAnswer::TKind::Wait, {}});
    else if (kind == "stop")
      answers_.push_back({TAnswer::TKind::Stop, {}});
    else
      Invalid("save PATH, print, cancel, wait or stop expected");
  } else {
    Invalid("unknown line");
  }
  out_.flush();
  return !closed_;
}

void THeadlessDiscDriver::Close() {
  closed_ = true;
  Emit(Event("close").Str());
}

void THeadlessDiscDriver::AppendLine(std::string_view ansi_line) {
  Emit(Event("log").Text("line", WidenAnsi(ansi_line)).Str());
}

void THeadlessDiscDriver::ShowError(std::string_view message) {
  Emit(Event("error").Text("message", Wide(message)).Str());
}

void THeadlessDiscDriver::ShowMessage(std::string_view text) {
  Emit(Event("message").Text("text", Wide(text)).Str());
}

std::optional<std::string> THeadlessDiscDriver::OpenDocument(std::string_view ansi_path) {
  Emit(Event("open").Text("path", WidenAnsi(ansi_path)).Str());
  if (IsWebOrMailAddress(ansi_path) || FileExists(ansi_path) || FolderExists(ansi_path)) return std::nullopt;
  return std::string(std::strerror(ENOENT));
}

std::optional<THeadlessDiscDriver::TAnswer> THeadlessDiscDriver::NextAnswer() {
  if (answers_.empty()) return std::nullopt;
  TAnswer answer = answers_.front();
  answers_.pop_front();
  return answer;
}

std::optional<std::u16string> THeadlessDiscDriver::Execute(const TSaveDialogOptions& options) {
  std::optional<std::u16string> chosen;
  if (const auto answer = NextAnswer(); answer && answer->Kind == TAnswer::TKind::Save)
    chosen = AddDefaultExtension(answer->Path, options.DefaultExt);
  TJsonLine json = Event("dialog").Text("kind", u"save");
  if (chosen)
    json.Text("answer", *chosen);
  else
    json.Null("answer");
  Emit(json.Text("folder", options.InitialDir)
           .Text("ext", options.DefaultExt)
           .Text("filter", options.Filter)
           .Text("name", options.FileName)
           .Str());
  return chosen;
}

bool THeadlessDiscDriver::Wait(std::string_view reason) {
  const auto answer = NextAnswer();
  const bool wait = answer && answer->Kind == TAnswer::TKind::Wait;
  Emit(Event("storewait").Text("reason", Wide(reason)).Text("answer", wait ? u"wait" : u"stop").Str());
  out_.flush();
  if (wait) std::this_thread::sleep_for(std::chrono::seconds(1));
  return wait;
}

bool THeadlessDiscDriver::Execute() {
  const auto answer = NextAnswer();
  const bool confirmed = answer && answer->Kind == TAnswer::TKind::Print;
  TJsonLine json = Event("dialog").Text("kind", u"print");
  Emit((confirmed ? json.Text("answer", u"print") : json.Null("answer")).Str());
  return confirmed;
}

void THeadlessDiscDriver::RunReport(std::string_view ansi_markup, const TReportDestination& destination,
                                    double margin_inches) {
  const bool pdf = destination.Kind == TReportDestination::TKind::PdfFile;
  TJsonLine json = Event("report").Text("destination", pdf ? u"pdf" : u"printer");
  if (pdf) json.Text("path", destination.FileName);
  Emit(json.Decimal("margin", margin_inches).Text("markup", WidenAnsi(ansi_markup)).Str());
  out_.flush();
  reports_.RunReport(ansi_markup, destination, margin_inches);
}

void THeadlessDiscDriver::MovieSet(TScriptedMovieControl& control) {
  if (form_->MenuMovie.get() == &control) control.Label = "menu";
  if (form_->PlayerMovie.get() == &control) control.Label = "player";
  Emit(Event("movie")
           .Text("control", Wide(control.Label))
           .Text("url", control.Url())
           .Raw("settings", SettingsJson(control.Settings()))
           .Str());
}

void THeadlessDiscDriver::VariableSet(TScriptedMovieControl& control, const std::u16string& name,
                                      const std::u16string& value) {
  TJsonLine json = Event("setvar").Text("control", Wide(control.Label)).Text("name", name);
  if (name != kQueueVariable) {
    Emit(json.Text("value", value).Str());
    return;
  }
  // A movie that never takes its queue would otherwise have the whole queue
  // printed again at every reply.
  std::u16string& printed = queues_[&control];
  if (!printed.empty() && value.size() > printed.size() && value[printed.size()] == u'|' &&
      std::u16string_view(value).starts_with(printed))
    Emit(json.Text("append", std::u16string_view(value).substr(printed.size() + 1)).Str());
  else
    Emit(json.Text("value", value).Str());
  printed = value;
}

void THeadlessDiscDriver::Released(TScriptedMovieControl& control) {
  queues_.erase(&control);
  Emit(Event("release").Text("control", Wide(control.Label)).Str());
}

}  // namespace drovane
