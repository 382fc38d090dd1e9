// The main form on a damaged or hostile course: random sequences of menu and
// player commands with random arguments, ticks, ready-state changes, queue
// takes, the movie's own writes to its queue and dialog answers, on scripted
// movie controls. Everything the program may write (stores, home, temporary
// folder, course, current folder) lies in one sandbox folder. Checked at
// every step:
//  - no exception leaves a command event, the timer or the Home button;
//  - a file or folder changes only on the path that the running command
//    names (a text file's target, the tracking folder below TrackPath, the
//    capture folder); a change outside the sandbox on such a path is logged
//    and refused, so that a run never writes outside its sandbox;
//  - every tracking and users document that the store wrote still parses,
//    in the files of the sandbox and in the registry database;
//  - the log line of "AddUser" holds the login and never the password.
//
// Input: steps separated by "\n", the fields of a step by "\t". The first
// field is the verb letter and its selector bytes; the next fields are texts
// in which printable ASCII stands for itself, bytes from 0x80 and most control
// bytes pick a piece (placeholder, separator, path, name, markup, odd
// character), 0x00 is NUL, 0x01 takes the next two bytes as one UTF-16 unit
// and 0x02 repeats the text so far up to 1 MB (512K UTF-16 units).
//   m S  TEXT [TEXT]  menu command number S (past the names: TEXT is the name)
//   p S  TEXT [TEXT]  player command, numbered as for m
//   c I S TEXT        command S on the I-th live control (released ones too)
//   t                 timer tick
//   r W N             ready state N % 6 (5 is -1) of the menu (W even) or player
//   k W               the movie takes its queue
//   v W TEXT          the movie sets its queue variable itself
//   a K D S TEXT [TEXT]  queue a dialog answer: K % 3 save TEXT, cancel, print;
//                     D % 3: nothing, a tick, or command S with the second TEXT
//                     inside the dialog's loop
//   h                 the Home button
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <climits>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/disc/dvp.h"
#include "app/disc/report_job.h"
#include "app/form_host.h"
#include "app/movie/scripted_movie.h"
#include "app/null_host.h"
#include "base/errors.h"
#include "lib/arraylib.h"
#include "lib/file_io.h"
#include "lib/textlib.h"
#include "lib/xml.h"
#include "report/recording_canvas.h"
#include "system/codepage/codepage.h"
#include "system/registry/registry_store.h"
#include "tracking/disc/lms.h"
#include "tracking/disc/recovery.h"
#include "tracking/disc/users.h"

namespace fs = std::filesystem;

namespace drovane {
namespace {

constexpr std::size_t kMaxSteps = 48;
constexpr std::size_t kBigArgument = 1 << 19;  // UTF-16 units: 1 MB
constexpr int kMaxBigArguments = 1;
constexpr int kMaxNesting = 3;

// FORM_FUZZ_TRACE=1 shows what the form does, to follow an input by hand.
const bool trace = std::getenv("FORM_FUZZ_TRACE") != nullptr;

void Trace(std::string_view kind, std::string_view text) {
  if (trace)
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(kind.size()), kind.data(),
                 static_cast<int>(std::min<std::size_t>(text.size(), 300)), text.data());
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "form_fuzz: %s\n", what.c_str());
  std::abort();
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, std::string_view bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The form's current folder while an input runs (the sandbox's).
std::string current_folder = "/";

// Walks the levels of a file-system name as the system would reach them,
// from the current folder when it is relative, "." and ".." taken lexically
// (the sandbox holds no symbolic links); visit gets the absolute name after
// each level and may stop the walk by returning true. The system stops at a
// NUL and takes no name longer than PATH_MAX.
template <typename Visit>
bool WalkLevels(std::string_view path, Visit&& visit) {
  path = path.substr(0, std::min(path.find('\0'), std::size_t{PATH_MAX}));
  std::string out;
  std::vector<std::size_t> marks;  // the size of out before each level
  const auto walk = [&](std::string_view name, bool report) {
    for (std::size_t start = 0; start <= name.size();) {
      std::size_t end = name.find('/', start);
      if (end == std::string_view::npos) end = name.size();
      const std::string_view level = name.substr(start, end - start);
      start = end + 1;
      if (level.empty() || level == ".") continue;
      if (level == "..") {
        if (!marks.empty()) out.resize(marks.back()), marks.pop_back();
      } else {
        marks.push_back(out.size());
        out.append("/").append(level);
      }
      if (report && visit(out.empty() ? std::string("/") : out)) return true;
    }
    return false;
  };
  if (!path.starts_with('/')) walk(current_folder, false);
  return walk(path, true);
}

std::string Normal(std::string_view path) {
  std::string last = path.starts_with('/') ? "/" : current_folder;
  WalkLevels(path, [&](const std::string& level) {
    last = level;
    return false;
  });
  return last;
}

bool Below(const std::string& path, const std::string& folder) {
  if (folder == "/") return true;
  return path == folder ||
         (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

// Whether changed is one of the levels that creating a file-system name may
// touch.
bool IsLevelOf(const std::string& changed, std::string_view path) {
  return WalkLevels(path, [&](const std::string& level) { return level == changed; });
}

// The last level of a file-system name in small letters: the store's
// documents are found by name in any letter case, as existing names are matched.
std::string LowerFileName(const std::string& path) {
  std::string name = path.substr(path.rfind('/') + 1);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

bool IsStoreDocumentName(const std::string& path) {
  const std::string name = LowerFileName(path);
  return name == "tracking.xml" || name == "users.xml";
}

// ---- The sandbox ----

// Removes everything a folder holds, through folder handles, so that a tree
// as deep as the system allows costs no more than its size.
void RemoveContents(int folder) {
  for (bool removed = true; removed;) {  // entries removed while reading may be passed over once
    removed = false;
    DIR* dir = ::fdopendir(::dup(folder));
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (entry->d_type == DT_DIR) {
        const int sub = ::openat(folder, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub >= 0) {
          RemoveContents(sub);
          ::close(sub);
        }
        removed |= ::unlinkat(folder, entry->d_name, AT_REMOVEDIR) == 0;
      } else {
        removed |= ::unlinkat(folder, entry->d_name, 0) == 0;
      }
    }
    ::closedir(dir);
  }
}

struct TSandbox {
  std::string outside;                        // the fuzzer's own current folder, kept between inputs
  std::optional<std::string> outside_tmpdir;  // and its TMPDIR, which libFuzzer uses too
  std::string root;                           // canonical, no trailing "/"
  std::string course, home, temp, cwd, user_registry, machine_registry;
  std::string machine_bytes;  // the machine-wide store, written afresh for each input

  void Create() {
    const char* shm = "/dev/shm";
    std::string base = access(shm, W_OK) == 0 ? shm : fs::temp_directory_path().string();
    std::string templ = base + "/drovane_form_fuzz_XXXXXX";
    if (!::mkdtemp(templ.data())) Fail("no sandbox folder");
    root = fs::canonical(templ).string();
    outside = fs::current_path().string();
    course = root + "/course/";
    home = root + "/home";
    temp = root + "/tmp";
    cwd = root + "/cwd";
    user_registry = root + "/reg/user.sqlite";
    machine_registry = root + "/reg/machine.sqlite";
    ::setenv("DROVANE_REGISTRY_USER", user_registry.c_str(), 1);
    ::setenv("DROVANE_REGISTRY_MACHINE", machine_registry.c_str(), 1);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    ::setenv("TEMP", temp.c_str(), 1);
    if (const char* tmpdir = std::getenv("TMPDIR")) outside_tmpdir = tmpdir;
    // "[$PROGRAMFILES]" names a folder of the sandbox.
    fs::create_directories(root + "/reg");
    {
      TRegistryStore machine(machine_registry, TRegistryRoot::LocalMachine,
                             TRegistryStore::TAccess::ReadWrite);
      const TRegKeyId key = machine.CreateKey(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion");
      machine.WriteValue(key, u"ProgramFilesDir", Utf8ToUtf16(root + "/programs"));
    }
    machine_bytes = ReadBytes(machine_registry);
    Reset();
  }

  // A fresh course, home, temporary and current folder, an empty user store.
  void Reset() {
    const int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) Fail("the sandbox went");
    RemoveContents(folder);
    ::close(folder);
    const std::string manifest =
        "<?xml version=\"1.0\"?>\n<manifest identifier=\"m\"><organizations><organization>"
        "<title>Course</title><item identifier=\"i1\"><title>One</title></item>"
        "<item identifier=\"i2\"><title>Two</title></item><item identifier=\"i3\"><title>Three</title></item>"
        "</organization></organizations></manifest>\n";
    WriteBytes(course + "imsmanifest.xml", manifest);
    WriteBytes(course + "cdrom/cdrom.swf", "FWS");
    WriteBytes(course + "SCO_0001/player.swf", "FWS");
    WriteBytes(course + "SCO_0001/_course/course.xml", "<course><design><look>blue</look></design></course>");
    WriteBytes(course + "SCO_0002/player.swf", "FWS");
    WriteBytes(course + "SCO_0003/_course/course.xml", "<course/>");  // no player movie
    WriteBytes(course + "_shared/blue/look.xml", "<look bgcolor=\"#0000FF\"/>");
    WriteBytes(machine_registry, machine_bytes);
    for (const std::string& folder : {home, temp, cwd, root + "/programs", root + "/store"})
      fs::create_directories(folder);
  }

  // The form runs in the sandbox's current folder; the fuzzer reads and
  // writes its corpus from its own.
  void Enter() const {
    if (::chdir(cwd.c_str()) != 0) Fail("cannot enter the sandbox");
    current_folder = cwd;
    ::setenv("TMPDIR", temp.c_str(), 1);
  }
  void Leave() const {
    if (::chdir(outside.c_str()) != 0) Fail("cannot leave the sandbox");
    if (outside_tmpdir)
      ::setenv("TMPDIR", outside_tmpdir->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
};

TSandbox sandbox;

// ---- Pieces of arguments ----

std::vector<std::u16string> Pieces() {
  const std::u16string root = WidenAnsi(Utf8ToAnsi(sandbox.root));
  std::u16string root_backslashes = root;
  for (char16_t& c : root_backslashes)
    if (c == u'/') c = u'\\';
  return {
      u"[$MYDOCUMENTS]",
      u"[$APPLICATION]",
      u"[$PROGRAMFILES]",
      u"[$WINDOWS]",
      u"[$ROOT]",
      u"[$application]",
      u"[$APPLICATION]\\",
      u"[$MYDOCUMENTS]\\",
      u";",
      u"|",
      u";;",
      u"\\",
      u"/",
      u"..",
      u".",
      u"..\\",
      u"../",
      u"C:",
      u"C:\\",
      u"D:/",
      root + u"/",
      root_backslashes + u"\\",
      u"/etc/",
      u"/tmp/",
      u"\\\\server\\share\\",
      u"tracking.xml",
      u"users.xml",
      u"TRACKING.XML",
      u"a.txt",
      u"notes",
      u"store",
      u"course1",
      u"learner1",
      u"SCO_0001",
      u"SCO_0003",
      u"player.swf",
      u"cdrom",
      u"imsmanifest.xml",
      u"_shared",
      u"reg",
      u"user.sqlite",
      u"reg\\user.sqlite",
      u"-journal",
      u"docs/a.pdf",
      u".pdf",
      u"pdf",
      u"txt",
      u"lesson_location",
      u"lesson_status",
      u"score",
      u"session_time",
      u"suspend_data",
      u"cmi.core.lesson_status",
      u"cmi.suspend_data",
      u"completed",
      u"incomplete",
      u"passed",
      u"i",
      u"true",
      u"TRUE",
      u"yes",
      u"reg",
      u"file",
      u"back",
      u"fr",
      u"00:12:34",
      u"0",
      u"1",
      u"2",
      u"3",
      u"4",
      u"-1",
      u"2147483647",
      u"-2147483648",
      u"4294967297",
      u"99999999999999999999",
      u"0x10",
      u" 3",
      u"+3",
      u"3 ",
      u"1e3",
      u"3.5",
      u"<",
      u">",
      u"&",
      u"\"",
      u"'",
      u"]]>",
      u"<![CDATA[",
      u"--",
      u"<!--",
      u"-->",
      u"&amp;",
      u"&#0;",
      u"&#x10FFFF;",
      u"&bogus;",
      u"<?xml version=\"1.0\"?>",
      u"<trackings><tracking><sessions><session id=\"1\">",
      u"</session></sessions></tracking></trackings>",
      u"<users><user login=\"a\" password=\"b\"/></users>",
      u"<r>",
      u"</r>",
      u"<p>",
      u"</p>",
      u"<br/>",
      u"<pg/>",
      u"<hr/>",
      u"<table><tr><td>",
      u"</td></tr></table>",
      u"<img src=\"",
      u"\"/>",
      u"<mathml><math><mi>x</mi></math></mathml>",
      u"<p fontsize=\"1e9\">",
      u"\r\n",
      u"\t",
      u"\n",
      u"\r",
      u" ",
      u"%20",
      u"%",
      u"=",
      u"&sParam=",
      u"?",
      u"*",
      u"\u00e9",
      u"\u20ac",
      u"\u0100",
      u"\u4e2d",
      u"\u00ff",
      u"\u0081",
      std::u16string(1, char16_t(0xD800)),
      std::u16string(1, char16_t(0xDC00)),
      std::u16string(1, char16_t(0xD83D)) + std::u16string(1, char16_t(0xDE00)),
      std::u16string(1, char16_t(0xFFFF)),
      std::u16string(1, char16_t(0xFEFF)),
      std::u16string(1, u'\0'),
      std::u16string(300, u'x'),
      std::u16string(5000, u'y'),
      u".profile",
      u".config\\autostart\\",
  };
}

std::vector<std::u16string> pieces;
std::vector<std::u16string> command_names;  // menu names, then player names, then near misses

void CollectNames() {
  for (const TCommandTable* table : {&MenuCommandTable(), &PlayerCommandTable()})
    for (const TCommandEntry& entry : *table)
      if (!entry.Name.empty()) command_names.emplace_back(entry.Name);
  for (const char16_t* miss : {u"lmscommit", u" LMSCommit", u"LMSCommit ", u""})
    command_names.emplace_back(miss);
}

// ---- One run of the form ----

enum class TExpect { Nothing, Store, TextFile, Capture };

// What the running command may change.
struct TStep {
  TExpect expect = TExpect::Nothing;
  // The ANSI path it names: a text file, TrackPath and "\\" for the store (an
  // empty TrackPath puts the store's folders at the root), the temporary folder.
  std::string named;
  std::string what;                        // for the messages
  std::string system_named, normal_named;  // the file-system name of named, and that normalised
  // The store builds its locations as wide text, which reaches the file
  // system in full (characters the code page lacks included).
  std::u16string wide_named;
  bool at_end = false;  // the end of the run, which may write recovery files
};

struct TAnswer {
  int kind = 0;  // 0 save, 1 cancel, 2 print
  std::u16string path;
  int during = 0;  // 0 nothing, 1 tick, 2 a command
  std::size_t command = 0;
  std::u16string args;
};

class TRun;
TRun* current_run = nullptr;

class TRun final : public TNullFormHost, public TScriptedMovieObserver {
 public:
  TRun() : movies_(this), reports_(RecordingSystem) {
    form_ = std::make_unique<TFormDVP>(Host(movies_, &reports_), Utf8ToAnsi(sandbox.course));
    current_run = this;
  }
  ~TRun() override {
    movies_.SetObserver(nullptr);
    // The end of a run writes the learner list whole (and what is still
    // unsaved): below TrackPath, as the store's commands do.
    steps_.push_back(StoreStep("the end of the run"));
    steps_.back().at_end = true;
    // Saved once more and what is left kept in recovery files, without the
    // few seconds' wait for a busy store of a program that has no one to ask.
    form_->LMS().SaveAtEnd({});
    form_.reset();
    steps_.pop_back();
    current_run = nullptr;
  }
  TRun(const TRun&) = delete;
  TRun& operator=(const TRun&) = delete;

  bool Closed() const { return closed_; }

  void Start() {
    Event(TStep{TExpect::Nothing, {}, "start"}, [&] {
      form_->FormCreate();
      form_->FormShow();
    });
  }

  // One step of the input.
  void Step(std::string_view line);

  // The watch on file changes (see the head of this file).
  bool Watch(const std::string& system_path);

  void CheckStoredDocuments();

  // TFormWindow (the timer and the window's look are the null host's)
  void Close() override { closed_ = true; }
  // TDebugLog, TErrorReport, TMessageBox
  void AppendLine(std::string_view line) override {
    if (log_count_++ == mark_) marked_line_ = std::string(line);
    if (trace) Trace("log", AnsiToUtf8(line));
  }
  void ShowError(std::string_view message) override { Trace("error", message); }
  void ShowMessage(std::string_view text) override { Trace("message", text); }
  // TShell: opens nothing; fails for a file that does not exist.
  std::optional<std::string> OpenDocument(std::string_view path) override {
    if (FileExists(path)) return std::nullopt;
    return std::string("No such file or directory");
  }
  // TSaveDialog, TPrintDialog: the queued answers; the loop of a dialog may run a tick or a command.
  std::optional<std::u16string> Execute(const TSaveDialogOptions& options) override {
    const TAnswer answer = NextAnswer();
    DuringDialog(answer);
    if (answer.kind != 0) return std::nullopt;
    std::u16string chosen = AddDefaultExtension(answer.path, options.DefaultExt);
    chosen_.push_back(SystemPath(ExtractFilePath(chosen)));
    // The file that a text export of this command now names.
    if (!steps_.empty() && steps_.back().expect == TExpect::TextFile && steps_.back().named.empty())
      steps_.back().named = NarrowAnsi(form_->ResolvePathPlaceholders(chosen));
    return chosen;
  }
  bool Execute() override {
    const TAnswer answer = NextAnswer();
    DuringDialog(answer);
    return answer.kind == 2;
  }
  // TScriptedMovieObserver
  void MovieSet(TScriptedMovieControl& control) override {
    control.Label = form_->MenuMovie.get() == &control ? "menu" : "player";
  }

 private:
  static std::unique_ptr<TReportSystem> RecordingSystem(const TReportDestination&) {
    auto system = std::make_unique<TRecordingReportSystem>();
    system->SetMaxOps(2000);
    return system;
  }

  std::u16string Text(std::string_view bytes);
  TScriptedMovieControl* Menu() { return dynamic_cast<TScriptedMovieControl*>(form_->MenuMovie.get()); }
  TScriptedMovieControl* Player() { return dynamic_cast<TScriptedMovieControl*>(form_->PlayerMovie.get()); }
  TStep StoreStep(std::string what) const {
    TStep step{TExpect::Store, NarrowAnsi(form_->LMS().TrackPath + u"\\"), std::move(what)};
    step.wide_named = form_->LMS().TrackPath + u"\\";
    return step;
  }
  TStep Expectation(const TScriptedMovieControl& control, const std::u16string& command,
                    const std::u16string& args) const;
  bool InTextFilePlace(const std::string& changed) const;
  void Fire(TScriptedMovieControl* control, const std::u16string& command, const std::u16string& args);
  void Tick();
  TAnswer NextAnswer();
  void DuringDialog(const TAnswer& answer);

  // Runs one event of the form; nothing may leave it.
  template <typename Body>
  void Event(TStep step, Body&& body) {
    const bool store = step.expect == TExpect::Store;
    steps_.push_back(std::move(step));
    try {
      body();
    } catch (const std::exception& error) {
      Fail("an exception left " + steps_.back().what + ": " + error.what());
    } catch (...) {
      Fail("an unknown exception left " + steps_.back().what);
    }
    steps_.pop_back();
    if (store && form_->LMS().TrackMode == u"reg") {
      registry_written_.emplace_back(form_->LMS().TrackingRegistryKey(), u"tracking");
      registry_written_.emplace_back(form_->LMS().UsersRegistryKey(), u"users");
    }
  }

  TScriptedMovieHost movies_;
  TReportJob reports_;
  std::unique_ptr<TFormDVP> form_;                              // freed before the movie host
  std::set<std::pair<std::string, std::string>> store_places_;  // every store step's named place
  bool closed_ = false;
  std::size_t log_count_ = 0;
  std::size_t mark_ = 0;
  std::string marked_line_;  // log line number mark_
  std::deque<TAnswer> answers_;
  std::vector<TStep> steps_;  // innermost last
  int big_arguments_ = 0;
  std::vector<std::pair<std::u16string, std::u16string>> registry_written_;  // key, value name
  std::vector<std::string> chosen_;  // the folders of the files chosen in save dialogs
  bool registry_replaced_ = false;   // a text file took the place of the store's database
  // The last kind of step that changed each store document's name in the sandbox.
  std::map<std::string, TExpect> writers_;
};

bool WatchChange(const std::string& system_path) {
  return current_run ? current_run->Watch(system_path) : true;
}

std::u16string TRun::Text(std::string_view bytes) {
  std::u16string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b >= 0x20 && b < 0x7F) {
      out += static_cast<char16_t>(b);
    } else if (b == 0x00) {
      out += u'\0';
    } else if (b == 0x01) {
      if (i + 2 >= bytes.size()) break;
      out += static_cast<char16_t>(static_cast<unsigned char>(bytes[i + 1]) << 8 |
                                   static_cast<unsigned char>(bytes[i + 2]));
      i += 2;
    } else if (b == 0x02) {
      if (big_arguments_ >= kMaxBigArguments) continue;
      ++big_arguments_;
      if (out.empty()) out = u"x";
      while (out.size() < kBigArgument) out += out;
    } else {
      out += pieces[(b < 0x20 ? b + 0x80u : b - 0x80u) % pieces.size()];
    }
  }
  return out;
}

TStep TRun::Expectation(const TScriptedMovieControl& control, const std::u16string& command,
                        const std::u16string& args) const {
  TStep step{TExpect::Nothing, {}, control.Label + " command \"" + Utf16ToUtf8(command) + "\""};
  if (control.Label == "menu") {
    // Loading may keep a damaged document aside and takes the learner's lock file.
    if (command == u"LMSCommit" || command == u"AddUser" || command == u"LMSLoad" ||
        command == u"GetUserList")
      step = StoreStep(step.what);
    if (command == u"WriteTextFileAs") step.expect = TExpect::TextFile;  // named by the dialog
    if (command == u"WriteTextFile") {
      const TWideStringArray fields = SplitString(args, u";");
      if (fields.size() >= 2) {
        step.expect = TExpect::TextFile;
        step.named = NarrowAnsi(form_->ResolvePathPlaceholders(fields[0]));
      }
    }
  } else {
    if (command == u"sendQuit" || command == u"sendGoToHome") step = StoreStep(step.what);
    if (command == u"sendPrintPagePDF") step = TStep{TExpect::Capture, NarrowAnsi(TempFolder()), step.what};
  }
  return step;
}

void TRun::Fire(TScriptedMovieControl* control, const std::u16string& command, const std::u16string& args) {
  if (!control || closed_) return;
  const bool add_user = control->Label == "menu" && command == u"AddUser";
  const std::size_t mark = log_count_;
  mark_ = mark;
  Event(Expectation(*control, command, args), [&] { control->Fire(command, args); });
  if (add_user) {
    // The call's first line: the command and the login, never the password.
    const TWideStringArray fields = SplitString(args, u";");
    std::u16string login = fields.empty() ? u"" : fields[0];
    // The log keeps the first 64 Ki characters of an argument.
    if (login.size() > 65536)
      login = login.substr(0, 65536) + u" [... " + IntToWide(static_cast<long long>(login.size() - 65536)) +
              u" more characters]";
    const std::string expected = NarrowAnsi(u"AddUser : " + login);
    if (log_count_ == mark || marked_line_ != expected) Fail("the log line of AddUser is not its login");
  }
}

void TRun::Tick() {
  if (!TimerEnabled || closed_) return;
  Event(TStep{TExpect::Nothing, {}, "the timer tick"}, [&] { form_->TimerSWFTimer(); });
}

TAnswer TRun::NextAnswer() {
  if (answers_.empty()) return TAnswer{1, {}, 0, 0, {}};
  TAnswer answer = answers_.front();
  answers_.pop_front();
  return answer;
}

void TRun::DuringDialog(const TAnswer& answer) {
  if (steps_.size() > kMaxNesting) return;
  if (answer.during == 1) Tick();
  if (answer.during == 2) {
    // A movie's command arriving while the dialog's loop runs.
    const std::vector<TScriptedMovieControl*> live = movies_.Controls();
    if (!live.empty())
      Fire(live[answer.command % live.size()], command_names[answer.command % command_names.size()],
           answer.args);
  }
}

void TRun::Step(std::string_view line) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(
        line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  const std::string_view head = fields[0];
  const auto selector = [&](std::size_t i) -> std::size_t {
    return i < head.size() ? static_cast<unsigned char>(head[i]) : 0;
  };
  const auto text = [&](std::size_t i) { return i < fields.size() ? Text(fields[i]) : std::u16string(); };
  const std::size_t names = command_names.size();

  switch (head.empty() ? 't' : head[0]) {
    case 'm':
    case 'p': {
      TScriptedMovieControl* control = head[0] == 'm' ? Menu() : Player();
      const std::size_t s = selector(1) % (names + 1);
      if (s == names)
        Fire(control, text(1), text(2));
      else
        Fire(control, command_names[s], text(1));
      break;
    }
    case 'c': {
      const std::vector<TScriptedMovieControl*> live = movies_.Controls();
      if (!live.empty()) Fire(live[selector(1) % live.size()], command_names[selector(2) % names], text(1));
      break;
    }
    case 'r': {
      TScriptedMovieControl* control = selector(1) % 2 ? Player() : Menu();
      const int state = static_cast<int>(selector(2) % 6);
      if (control) control->SetReadyState(state == 5 ? -1 : state);
      break;
    }
    case 'k':
      if (TScriptedMovieControl* control = selector(1) % 2 ? Player() : Menu())
        control->Take(u"API._sCommand");
      break;
    case 'v':
      if (TScriptedMovieControl* control = selector(1) % 2 ? Player() : Menu())
        control->SetOwnVariable(u"API._sCommand", text(1));
      break;
    case 'a':
      answers_.push_back(TAnswer{static_cast<int>(selector(1) % 3), text(1),
                                 static_cast<int>(selector(2) % 3), selector(3), text(2)});
      break;
    case 'h':
      if (!closed_)
        Event(TStep{TExpect::Nothing, {}, "the Home button"}, [&] { form_->ButtonBackDVPClick(); });
      break;
    default:
      Tick();
      break;
  }
}

bool TRun::Watch(const std::string& system_path) {
  if (system_path.empty() || system_path[0] == '\0') return true;  // the system names nothing by it
  const std::string changed = Normal(system_path);
  TStep idle{TExpect::Nothing, {}, "no event"};
  TStep& step = steps_.empty() ? idle : steps_.back();
  // The named path as the system takes it, once per step: creating the
  // missing levels that it names does not change how the others resolve.
  if (!step.named.empty() && step.system_named.empty()) {
    step.system_named = step.wide_named.empty() ? SystemPath(step.named) : SystemPath(step.wide_named);
    step.normal_named = Normal(step.system_named);
  }
  bool named = false;
  switch (step.expect) {
    case TExpect::Nothing:
      break;
    case TExpect::Store:  // below TrackPath, and the missing levels of TrackPath
      named = IsLevelOf(changed, step.system_named) || Below(changed, step.normal_named);
      if (!step.at_end) {
        store_places_.emplace(step.system_named, step.normal_named);
        break;
      }
      // The end of a run saves again what failed before, in the places named
      // then, and what it still cannot save goes to the recovery folder.
      for (const auto& [system_named, normal_named] : store_places_)
        named = named || IsLevelOf(changed, system_named) || Below(changed, normal_named);
      named = named || IsLevelOf(changed, RecoveryFolder()) || Below(changed, Normal(RecoveryFolder()));
      break;
    case TExpect::TextFile:  // the file and its missing folders, in a place text files may go
      named = !step.named.empty() && step.named.find('\0') == std::string::npos &&
              IsLevelOf(changed, step.system_named);
      if (named && !InTextFilePlace(changed))
        Fail(step.what + " changed " + changed + ", outside the places text files may go or hidden in one");
      break;
    case TExpect::Capture:  // inside the temporary folder
      named = Below(changed, step.normal_named);
      break;
  }
  if (!named)
    Fail(step.what + " changed " + changed + ", which it does not name (it names \"" + step.named + "\")");
  if (!Below(changed, sandbox.root)) {
    Trace("refused outside the sandbox", step.what + ": " + changed);
    return false;
  }
  if (IsStoreDocumentName(changed)) writers_[changed] = step.expect;
  Trace("change", changed);
  if (step.expect == TExpect::TextFile && changed.starts_with(sandbox.user_registry))
    registry_replaced_ = true;
  return true;
}

bool HasHiddenLevel(std::string_view path) {
  for (std::size_t start = 0; start < path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start + 1 && path[start] == '.' && path.substr(start, end - start) != "..") return true;
    start = end + 1;
  }
  return false;
}

// Whether a text file's change lies in the course, the home (the documents
// folder), the temporary folder, the tracking folder (when it is not hidden)
// or a folder chosen in a save dialog, with no hidden level below it; the
// missing levels above such a folder may be made too.
bool TRun::InTextFilePlace(const std::string& changed) const {
  std::vector<std::string> places = {Normal(sandbox.course), sandbox.home, sandbox.temp};
  const std::string track = SystemPath(form_->LMS().TrackPath);
  if (track.starts_with('/') && !HasHiddenLevel(Normal(track))) places.push_back(Normal(track));
  for (const std::string& folder : chosen_)
    if (folder.starts_with('/')) places.push_back(Normal(folder));
  for (const std::string& place : places) {
    if (place == "/") continue;
    if (IsLevelOf(changed, place)) return true;
    if (Below(changed, place)) return !HasHiddenLevel(std::string_view(changed).substr(place.size()));
  }
  return false;
}

void CheckTracking(const TParcours& course, std::u16string_view text, const std::string& where) {
  try {
    TLMSAPI reader(course);
    reader.ParseTracking(text);
  } catch (const std::exception& error) {
    Fail("the tracking document " + where + " does not parse: " + error.what());
  }
}

void CheckUsers(std::u16string_view text, const std::string& where) {
  try {
    TUsers users;
    users.LoadFromXml(text);
  } catch (const std::exception& error) {
    Fail("the users document " + where + " does not parse: " + error.what());
  }
}

void TRun::CheckStoredDocuments() {
  for (const auto& [path, kind] : writers_) {
    std::error_code ec;
    if (kind != TExpect::Store || !fs::is_regular_file(path, ec)) continue;
    const std::string name = LowerFileName(path);
    const std::string bytes = ReadBytes(path);
    if (name == "tracking.xml") CheckTracking(form_->Parcours(), WidenAnsi(bytes), path);
    if (name == "users.xml") CheckUsers(WidenAnsi(bytes), path);
  }
  // The registry values that the store steps wrote, read back as the store reads them.
  for (const auto& [key, name] : registry_written_) {
    if (registry_replaced_) break;
    const std::u16string value = ReadStoredString(TRegistryRoot::CurrentUser, key, name);
    if (value.empty()) continue;  // not written
    const std::string where = "in the registry value " + Utf16ToUtf8(name) + " of a key of " +
                              std::to_string(key.size()) + " characters";
    if (name == u"tracking") CheckTracking(form_->Parcours(), value, where);
    if (name == u"users") CheckUsers(value, where);
  }
  registry_written_.clear();
}

// A crash inside an input happens in the sandbox's current folder: its
// artifact goes to the fuzzer's own folder unless a prefix is given.
void KeepArtifactsOutside(int* argc, char*** argv) {
  static std::vector<std::string> added;
  static std::vector<char*> args;
  for (int i = 0; i < *argc; ++i)
    if (std::string_view((*argv)[i]).starts_with("-artifact_prefix=") ||
        std::string_view((*argv)[i]).starts_with("-exact_artifact_path="))
      return;
  added.push_back("-artifact_prefix=" + sandbox.outside + "/");
  args.assign(*argv, *argv + *argc);
  args.push_back(added.back().data());
  args.push_back(nullptr);
  *argc = static_cast<int>(args.size() - 1);
  *argv = args.data();
}

}  // namespace
}  // namespace drovane

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  using namespace drovane;
  sandbox.Create();
  KeepArtifactsOutside(argc, argv);
  pieces = Pieces();
  CollectNames();
  SetFileChangeWatch(WatchChange);
  std::atexit([] {
    std::error_code ec;
    sandbox.Leave();
    fs::remove_all(sandbox.root, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace drovane;
  sandbox.Reset();
  sandbox.Enter();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  TRun run;
  run.Start();
  std::size_t start = 0;
  for (std::size_t n = 0; n < kMaxSteps && start <= input.size() && !run.Closed(); ++n) {
    std::size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    run.Step(input.substr(start, end - start));
    run.CheckStoredDocuments();
    start = end + 1;
  }
  sandbox.Leave();
  return 0;
}
