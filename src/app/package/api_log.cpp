#include "app/package/api_log.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "app/package/package_player.h"
#include "system/codepage/codepage.h"

namespace drovane {
namespace {

// A text of the call in double quotes, escaped so that it stays on its line.
void AppendQuoted(std::string& out, std::u16string_view text) {
  out += '"';
  for (const char c : Utf16ToUtf8(text)) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (b < 0x20 || b == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    } else {
      out += c;
    }
  }
  out += '"';
}

std::string TimeOfDay() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  ::localtime_r(&now.tv_sec, &local);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03ld", local.tm_hour, local.tm_min, local.tm_sec,
                now.tv_nsec / 1000000);
  return text;
}

// The calls that take one argument, and the one that takes two.
int Arguments(std::u16string_view function) {
  if (function == u"LMSSetValue") return 2;
  if (function == u"LMSGetLastError") return 0;
  return 1;
}

std::string StateFolder() {
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (!home || !*home)
    if (const passwd* pw = ::getpwuid(::getuid())) home = pw->pw_dir;
  return std::string(home && *home ? home : "/tmp") + "/.local/state";
}

bool MakeFolders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

}  // namespace

std::string ApiLogLine(const TApiLogEntry& entry) {
  std::string line = entry.Time;
  line += " [" + Utf16ToUtf8(entry.Item) + "] " + Utf16ToUtf8(entry.Function) + "(";
  const int arguments = Arguments(entry.Function);
  if (arguments >= 1) AppendQuoted(line, entry.First);
  if (arguments == 2) {
    line += ", ";
    AppendQuoted(line, entry.Second);
  }
  line += ") = ";
  AppendQuoted(line, entry.Answer);
  line += " error " + Utf16ToUtf8(entry.Error.empty() ? u"0" : entry.Error);
  if (!entry.Error.empty() && entry.Error != u"0") {
    std::u16string why = ScormErrorString(std::atoi(Utf16ToUtf8(entry.Error).c_str()));
    if (!entry.Diagnostic.empty()) why += (why.empty() ? u"" : u": ") + entry.Diagnostic;
    line += " (";
    std::string quoted;
    AppendQuoted(quoted, why);
    line += quoted.substr(1, quoted.size() - 2) + ")";
  }
  return line;
}

std::string ApiLogPath(std::u16string_view package_id) {
  const std::string utf8 = Utf16ToUtf8(package_id);
  std::uint32_t hash = 2166136261u;  // FNV-1a: two packages whose plain parts agree stay apart
  for (const char c : utf8) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  std::string name;
  for (const char c : utf8) {
    if (name.size() == 48) break;
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.';
    name += plain ? c : '_';
  }
  if (name.empty() || name[0] == '.') name.insert(0, "package");
  char hex[12];
  std::snprintf(hex, sizeof hex, "-%08x", static_cast<unsigned>(hash));
  return StateFolder() + "/drovane_player/api-log/" + name + hex + ".log";
}

TApiLog::~TApiLog() {
  if (fd_ >= 0) ::close(fd_);
}

std::u16string TApiLog::Call(TPackagePlayer& player, std::u16string_view function, std::u16string_view first,
                             std::u16string_view second) {
  TApiLogEntry entry;
  entry.Time = TimeOfDay();
  const int item = player.CurrentItem();
  if (item >= 0) entry.Item = player.Package().Items[static_cast<std::size_t>(item)].Identifier;
  entry.Function = function;
  entry.First = first;
  entry.Second = second;
  entry.Answer = player.Call(function, first, second);
  // The error queries answer from the attempt the call went to and change nothing.
  if (function == u"LMSGetLastError")
    entry.Error = entry.Answer;
  else
    entry.Error = player.Call(u"LMSGetLastError");
  if (entry.Error != u"0") entry.Diagnostic = player.Call(u"LMSGetDiagnostic", entry.Error);
  std::u16string answer = entry.Answer;
  Add(std::move(entry));
  return answer;
}

void TApiLog::Add(TApiLogEntry entry) {
  if (fd_ >= 0) Write(ApiLogLine(entry));
  entries_.push_back(std::move(entry));
  if (entries_.size() > kKeptEntries) entries_.pop_front();
  if (OnEntry) OnEntry(entries_.back());
}

bool TApiLog::WriteTo(const std::string& path, std::string& failure) {
  if (fd_ >= 0 && path == path_) return true;
  const std::size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash))) {
    failure = "the folder of " + path + " cannot be made: " + std::strerror(errno);
    return false;
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    failure = path + " cannot be written: " + std::strerror(errno);
    return false;
  }
  ::fchmod(fd, 0600);  // a file kept from before may have been readable by others
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  path_ = path;
  written_ = 0;
  for (const TApiLogEntry& entry : entries_) Write(ApiLogLine(entry));
  return true;
}

void TApiLog::Write(const std::string& line) {
  if (written_ >= kMaxFileBytes) return;
  std::string text = line + "\n";
  const bool last = written_ + text.size() >= kMaxFileBytes;
  if (last) text = "... the log stops here: it has reached " + std::to_string(kMaxFileBytes >> 20) + " MB\n";
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      written_ = kMaxFileBytes;  // a full disk: the log stops, the player goes on
      return;
    }
    done += static_cast<std::size_t>(n);
  }
  written_ = last ? kMaxFileBytes : written_ + text.size();
}

}  // namespace drovane
