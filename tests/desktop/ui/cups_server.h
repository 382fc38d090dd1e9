// A CUPS scheduler of the test's own: the system's cupsd with its
// configuration, spool and logs in a temporary folder, listening only on a
// socket there, with one queue whose device is a file. The queue's driver
// takes PDF and passes it through the print system's pdftopdf filter, so that
// every job printed on it lands in that file as PDF.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/temp_dir.h"

extern char** environ;

namespace drovane::testing_support {

class TCupsServer {
 public:
  static std::string Daemon() {
    for (const char* path : {"/usr/sbin/cupsd", "/usr/local/sbin/cupsd"})
      if (::access(path, X_OK) == 0) return path;
    return {};
  }

  explicit TCupsServer(std::string queue) : queue_(std::move(queue)) {
    WriteFile(dir_ / "out/.keep", "");
    ::chmod((dir_ / "out").c_str(), 0777);
    WriteFile(dir_ / "spool/temp/.keep", "");
    WriteFile(dir_ / "log/.keep", "");
    WriteFile(dir_ / "cache/.keep", "");
    WriteFile(dir_ / "run/.keep", "");
    WriteFile(dir_ / "cupsd.conf",
              "Listen " + Socket() +
                  "\nBrowsing Off\nWebInterface No\nLogLevel info\n"
                  "<Location />\nOrder Allow,Deny\nAllow all\n</Location>\n"
                  "<Policy default>\n<Limit All>\nOrder Allow,Deny\nAllow all\n</Limit>\n"
                  "</Policy>\n");
    std::string files =
        "FileDevice Yes\nServerRoot " + dir_.path() + "\nStateDir " + dir_ / "run" + "\nCacheDir " +
        dir_ / "cache" + "\nDataDir /usr/share/cups\nServerBin /usr/lib/cups" + "\nRequestRoot " +
        dir_ / "spool" + "\nTempDir " + dir_ / "spool/temp" + "\nAccessLog " + dir_ / "log/access_log" +
        "\nErrorLog " + dir_ / "log/error_log" + "\nPageLog " + dir_ / "log/page_log" + "\n";
    if (::getuid() != 0) {  // an unprivileged scheduler runs everything as its own user
      if (const passwd* user = ::getpwuid(::getuid())) files += std::string("User ") + user->pw_name + "\n";
      if (const group* grp = ::getgrgid(::getgid())) files += std::string("Group ") + grp->gr_name + "\n";
    }
    WriteFile(dir_ / "cups-files.conf", files);
    WriteFile(dir_ / "printers.conf", "<DefaultPrinter " + queue_ + ">\nInfo Test queue\nDeviceURI file://" +
                                          OutputFile() +
                                          "\nState Idle\nAccepting Yes\nShared No\nJobSheets none none\n"
                                          "</DefaultPrinter>\n");
    WriteFile(dir_ / ("ppd/" + queue_ + ".ppd"), kPdfDriver);
    Start();
  }
  ~TCupsServer() { Stop(); }
  TCupsServer(const TCupsServer&) = delete;
  TCupsServer& operator=(const TCupsServer&) = delete;

  std::string Socket() const { return dir_ / "cups.sock"; }
  std::string OutputFile() const { return dir_ / "out/job.pdf"; }
  const std::string& Queue() const { return queue_; }
  std::string ErrorLog() const { return ReadFile(dir_ / "log/error_log"); }
  bool Running() const { return pid_ > 0; }

  // Ends the scheduler; its socket no longer answers.
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    ::unlink(Socket().c_str());
  }

 private:
  static constexpr const char* kPdfDriver =
      "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n*LanguageVersion: English\n"
      "*LanguageEncoding: ISOLatin1\n*PCFileName: \"PDFFILE.PPD\"\n*Manufacturer: \"Test\"\n"
      "*Product: \"(PDF file)\"\n*ModelName: \"PDF file\"\n*ShortNickName: \"PDF file\"\n"
      "*NickName: \"PDF file\"\n*PSVersion: \"(3010.000) 0\"\n*LanguageLevel: \"3\"\n*ColorDevice: True\n"
      "*DefaultColorSpace: RGB\n*FileSystem: False\n*Throughput: \"1\"\n*TTRasterizer: Type42\n"
      "*cupsFilter2: \"application/vnd.cups-pdf application/pdf 0 -\"\n"
      "*OpenUI *PageSize/Page Size: PickOne\n*OrderDependency: 10 AnySetup *PageSize\n*DefaultPageSize: A4\n"
      "*PageSize A4/A4: \"<</PageSize[595 842]/ImagingBBox null>>setpagedevice\"\n"
      "*PageSize Letter/Letter: \"<</PageSize[612 792]/ImagingBBox null>>setpagedevice\"\n"
      "*CloseUI: *PageSize\n*OpenUI *PageRegion: PickOne\n*OrderDependency: 10 AnySetup *PageRegion\n"
      "*DefaultPageRegion: A4\n*PageRegion A4/A4: \"<</PageSize[595 842]/ImagingBBox null>>setpagedevice\"\n"
      "*PageRegion Letter/Letter: \"<</PageSize[612 792]/ImagingBBox null>>setpagedevice\"\n"
      "*CloseUI: *PageRegion\n*DefaultImageableArea: A4\n*ImageableArea A4/A4: \"0 0 595 842\"\n"
      "*ImageableArea Letter/Letter: \"0 0 612 792\"\n*DefaultPaperDimension: A4\n"
      "*PaperDimension A4/A4: \"595 842\"\n*PaperDimension Letter/Letter: \"612 792\"\n";

  void Start() {
    const std::string daemon = Daemon(), conf = dir_ / "cupsd.conf", files = dir_ / "cups-files.conf";
    if (daemon.empty()) return;
    const char* argv[] = {daemon.c_str(), "-f", "-c", conf.c_str(), "-s", files.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = dir_ / "log/stderr";
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int spawned =
        posix_spawn(&pid, daemon.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return;
    pid_ = pid;
    // Ready once its socket takes a connection.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < end) {
      if (Answers()) return;
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {  // it stopped
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Stop();
  }

  bool Answers() const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = Socket();
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
  }

  // A folder in /tmp that the scheduler's filters, which run as another
  // user, can reach (a test's own temporary folder may be private).
  class TSharedDir {
   public:
    TSharedDir() {
      std::string templ = "/tmp/drovane_cups_XXXXXX";
      if (!::mkdtemp(templ.data())) std::abort();
      ::chmod(templ.c_str(), 0755);
      path_ = templ;
    }
    ~TSharedDir() {
      std::error_code ec;
      std::filesystem::remove_all(path_, ec);
    }
    TSharedDir(const TSharedDir&) = delete;
    TSharedDir& operator=(const TSharedDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

   private:
    std::string path_;
  };

  std::string queue_;
  TSharedDir dir_;
  pid_t pid_ = -1;
};

// A socket that takes connections and never answers: a print server that
// hangs.
class TSilentServer {
 public:
  explicit TSilentServer(std::string path) : path_(std::move(path)) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path_.copy(address.sun_path, sizeof address.sun_path - 1);
    if (fd_ >= 0 && (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
                     ::listen(fd_, 16) != 0)) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~TSilentServer() {
    if (fd_ >= 0) ::close(fd_), ::unlink(path_.c_str());
  }
  TSilentServer(const TSilentServer&) = delete;
  TSilentServer& operator=(const TSilentServer&) = delete;
  bool Listening() const { return fd_ >= 0; }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace drovane::testing_support
