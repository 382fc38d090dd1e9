// TApiLog, for the player of standard packages: the log of a package's
// run-time calls for course makers: each call of the page with its arguments,
// its answer and the error it left (code, text, diagnostic), the item it went
// to and the time; the last calls kept for a panel to show, and, once the log
// is written, every line appended to a file of its own (replaced at each
// start, owner-only, bounded).
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace drovane {

class TPackagePlayer;

// One call as the log keeps it.
struct TApiLogEntry {
  std::string Time;     // local time of day, "HH:MM:SS.mmm"
  std::u16string Item;  // the item launched when the call came (a replaced page may still call)
  std::u16string Function, First, Second;
  std::u16string Answer;
  std::u16string Error;       // the last error after the call, "0" for none
  std::u16string Diagnostic;  // the run-time's diagnostic of that error
};

// The entry as one line of UTF-8, without its line end:
// 12:00:01.250 [item] LMSSetValue("cmi.core.lesson_status", "done") = "false" error 405
// (Incorrect data type: ...). Line ends and control characters in the texts
// are escaped, so that one call is one line.
std::string ApiLogLine(const TApiLogEntry& entry);

// The file of a package's log: $XDG_STATE_HOME/drovane_player/api-log/<name>.log
// (~/.local/state when unset), the name made of the identifier's plain
// characters and a hash of it.
std::string ApiLogPath(std::u16string_view package_id);

class TApiLog {
 public:
  static constexpr std::size_t kKeptEntries = 2000;
  static constexpr std::size_t kMaxFileBytes = std::size_t{16} << 20;

  // The call through the player, logged with the error it left and the item
  // it went to; the player's answer is returned unchanged.
  std::u16string Call(TPackagePlayer& player, std::u16string_view function, std::u16string_view first,
                      std::u16string_view second);
  void Add(TApiLogEntry entry);

  // Starts writing to path (created or replaced, mode 0600, its folders
  // 0700): the calls kept so far first. False with the cause.
  bool WriteTo(const std::string& path, std::string& failure);
  bool Writing() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }

  const std::deque<TApiLogEntry>& Entries() const { return entries_; }
  // Told of each entry added (the panel).
  std::function<void(const TApiLogEntry&)> OnEntry;

  TApiLog() = default;
  ~TApiLog();
  TApiLog(const TApiLog&) = delete;
  TApiLog& operator=(const TApiLog&) = delete;

 private:
  void Write(const std::string& line);

  std::deque<TApiLogEntry> entries_;
  std::string path_;
  int fd_ = -1;
  std::size_t written_ = 0;
};

}  // namespace drovane
