#include "desktop/ruffle/command_bridge.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "base/text/percent.h"
#include "desktop/ruffle/course_scheme.h"
#include "desktop/ui/event_gate.h"
#include "desktop/web/page_values.h"
#include "desktop/web/player_scheme.h"
#include "system/codepage/codepage.h"

namespace drovane {

namespace {

// The text of what encodeURIComponent made; nullopt for a malformed escape.
std::optional<std::u16string> DecodeComponent(std::string_view text) {
  const auto bytes = PercentDecode(text);
  if (!bytes) return std::nullopt;
  return Utf8ToUtf16(*bytes);
}

}  // namespace

void TCommandBridge::Serve(WebKitURISchemeRequest* request, const std::string& rest) {
  TPageView* page = wiring_.PageOf(webkit_uri_scheme_request_get_web_view(request));
  const std::string body = SchemeRequestBody(request);
  if (rest == "answer") {
    if (!call_ || call_->Page != page || call_->Waiting || call_->Answers >= call_->Reads) {
      RespondText(request, 200, "{}", "application/json", kFlashSchemeHeaders);
      return;
    }
    call_->Answer.reset();
    if (!body.empty() && body[0] == '=')
      if (const auto value = DecodeComponent(std::string_view(body).substr(1)))
        call_->Answer = Utf16ToUtf8(*value);
    ++call_->Answers;
    call_->Waiting = RetainGObject(request);
    if (call_->Overdue) LetGo();
    return;
  }
  if (rest.rfind("later/", 0) == 0) {
    ServeLater(page, rest.substr(6), body);
    RespondText(request, 200, "{}", "application/json", kFlashSchemeHeaders);
    return;
  }
  const auto slash = rest.find('/');
  const auto amp = body.find('&');
  const auto command =
      amp == std::string::npos ? std::nullopt : DecodeComponent(std::string_view(body).substr(0, amp));
  const auto args =
      amp == std::string::npos ? std::nullopt : DecodeComponent(std::string_view(body).substr(amp + 1));
  if (!page || slash == std::string::npos || !command || !args) {
    RespondText(request, 404, "not found", "text/plain",
                kFlashSchemeHeaders);  // the page sends it the asynchronous way
    return;
  }
  auto call = std::make_shared<TCommandCall>();
  call->Page = page;
  call->Control = std::atoi(rest.substr(0, slash).c_str());
  call->Generation = std::atoi(rest.substr(slash + 1).c_str());
  call->Ready = rest.size() > 6 && rest.compare(rest.size() - 6, 6, "/ready") == 0;
  call->Command = *command;
  call->Args = *args;
  call->Waiting = RetainGObject(request);
  // A command that came while an earlier one still runs (after a dialog let
  // the page go) waits for it, as commands do while events are held.
  if (call_) {
    call->Async = true;
    FinishCall(*call);
  }
  TEventGate::Deliver([this, call] { RunCall(call); });
  if (!call->Started) {
    call->Async = true;
    FinishCall(*call);
  }
}

// Commands that the handler only logs, sent together after the movie's
// frame or before its next command that runs at once: one "command&args"
// a line, each part as encodeURIComponent made it. They go as the
// asynchronous commands do, in order, before anything the page sends next.
void TCommandBridge::ServeLater(TPageView* page, const std::string& rest, const std::string& body) {
  const auto slash = rest.find('/');
  if (!page || slash == std::string::npos) return;
  const int id = std::atoi(rest.substr(0, slash).c_str());
  const int generation = std::atoi(rest.substr(slash + 1).c_str());
  const bool ready = rest.size() > 6 && rest.compare(rest.size() - 6, 6, "/ready") == 0;
  auto commands = std::make_shared<std::vector<std::pair<std::u16string, std::u16string>>>();
  for (std::size_t at = 0; at < body.size();) {
    const std::size_t end = std::min(body.find('\n', at), body.size());
    const std::string_view line = std::string_view(body).substr(at, end - at);
    at = end + 1;
    const auto amp = line.find('&');
    if (amp == std::string_view::npos) continue;
    auto command = DecodeComponent(line.substr(0, amp));
    auto args = DecodeComponent(line.substr(amp + 1));
    if (command && args) commands->emplace_back(std::move(*command), std::move(*args));
  }
  TEventGate::Deliver([this, id, generation, ready, commands] {
    for (const auto& [command, args] : *commands) {
      // The handler may end the control (a change of movie): looked up for each.
      if (!wiring_.Handle(id, generation, ready, command, args)) return;
    }
  });
}

void TCommandBridge::RunCall(const std::shared_ptr<TCommandCall>& call) {
  call->Started = true;
  if (!call->Async) {
    call_ = call;
    call->Timer = g_timeout_add(
        static_cast<guint>(std::max(0, wiring_.CommandWaitMilliseconds)),
        [](gpointer self) -> gboolean {
          auto* bridge = static_cast<TCommandBridge*>(self);
          if (bridge->call_) bridge->call_->Timer = 0;
          bridge->LetGo();
          return G_SOURCE_REMOVE;
        },
        this);
  }
  // The handler may end the control (a change of movie): nothing of it is used afterwards.
  wiring_.Handle(call->Control, call->Generation, call->Ready, call->Command, call->Args);
  if (call->Timer) g_source_remove(call->Timer);
  call->Timer = 0;
  if (call_ == call) call_.reset();
  FinishCall(*call);
}

void TCommandBridge::FinishCall(TCommandCall& call, const std::string& more) {
  if (!call.Waiting) return;
  const TGObjectRef<WebKitURISchemeRequest> request = std::move(call.Waiting);
  const std::string answer = "{\"writes\":[" + call.Writes + "]" + more + "}";
  call.Writes.clear();
  RespondText(request.get(), 200, answer, "application/json", kFlashSchemeHeaders);
}

void TCommandBridge::LetGo() {
  if (!call_ || call_->Async) return;
  if (!call_->Waiting) {
    call_->Overdue = true;  // the page is answering a read; it goes at its next request
    return;
  }
  call_->Async = true;
  if (call_->Timer) g_source_remove(call_->Timer);
  call_->Timer = 0;
  wiring_.Log("a movie command goes on after the movie went on; its answer follows as the command runs: " +
              Utf16ToUtf8(call_->Command));
  FinishCall(*call_);
}

bool TCommandBridge::AddWrite(const TPageView& page, int id, const char* op, const std::u16string& name,
                              const std::u16string& value) {
  if (!call_ || call_->Async || call_->Page != &page) return false;
  // Another movie of the page is written after the waiting one went on.
  if (id != call_->Control) return false;
  if (!call_->Writes.empty()) call_->Writes += ",";
  call_->Writes +=
      "[" + std::to_string(id) + ",\"" + op + "\"," + JsString(name) + "," + JsString(value) + "]";
  return true;
}

std::optional<std::optional<std::string>> TCommandBridge::ReadInCall(const TPageView& page, int id,
                                                                     const std::u16string& name) {
  if (!call_ || call_->Async || call_->Page != &page) return std::nullopt;
  // Only the waiting movie can be read while it waits: for another, the
  // page is let go first.
  if (id != call_->Control) {
    LetGo();
    TEventGate::WaitUntil([&] { return !call_ || call_->Async; }, wiring_.WaitMilliseconds);
    return std::nullopt;
  }
  const std::shared_ptr<TCommandCall> call = call_;
  TEventGate::WaitUntil([&] { return call->Waiting || call->Async; }, wiring_.WaitMilliseconds);
  if (!call->Waiting || call->Async) return std::nullopt;  // the page is free: read it as usual
  const int read = ++call->Reads;
  FinishCall(*call, ",\"read\":[" + std::to_string(id) + "," + JsString(name) + "]");
  if (!TEventGate::WaitUntil([&] { return call->Answers >= read; }, wiring_.WaitMilliseconds)) {
    wiring_.Log("a movie did not answer within " + std::to_string(wiring_.WaitMilliseconds) + " ms");
    return std::optional<std::string>();
  }
  return call->Answer;
}

void TCommandBridge::Forget(const TPageView* page) {
  if (!call_ || call_->Page != page) return;
  LetGo();
  call_->Page = nullptr;
}

void TCommandBridge::Close() {
  if (!call_) return;
  if (call_->Timer) g_source_remove(call_->Timer);
  call_->Timer = 0;
  FinishCall(*call_);
}

}  // namespace drovane
