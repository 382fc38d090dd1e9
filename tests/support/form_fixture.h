// A course folder on disk and a host that records what the form does, for
// the tests of the main form with the scripted movie controls.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/disc/dvp.h"
#include "app/form_host.h"
#include "app/movie/scripted_movie.h"
#include "app/recording_host.h"
#include "system/codepage/codepage.h"
#include "temp_dir.h"

namespace drovane::testing_support {

inline std::u16string W(const std::string& utf8) { return Utf8ToUtf16(utf8); }
inline std::string U8(const std::u16string& wide) { return Utf16ToUtf8(wide); }

// A manifest whose organization holds one item per title.
inline std::string ManifestText(const std::vector<std::string>& titles, const std::string& extra_item = "") {
  std::string items;
  int n = 0;
  for (const std::string& title : titles)
    items += "  <item identifier=\"i" + std::to_string(++n) + "\"><title>" + title + "</title></item>\n";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<manifest identifier=\"m\">\n<organizations>\n"
         "<organization><title>Course</title>\n" +
         items + extra_item + "</organization>\n</organizations>\n</manifest>\n";
}

// A course folder: a menu movie, a manifest with scos items, and the player
// movies of the SCOs listed (all when none are listed).
class TCourseDir {
 public:
  explicit TCourseDir(int scos = 5, std::vector<int> with_player = {}, const std::string& sub = "course") {
    root_ = dir_.path() + "/" + sub + "/";
    WriteFile(root_ + "cdrom/cdrom.swf", "");
    std::vector<std::string> titles;
    for (int i = 1; i <= scos; ++i) titles.push_back("SCO " + std::to_string(i));
    WriteFile(root_ + "imsmanifest.xml", ManifestText(titles));
    if (with_player.empty())
      for (int i = 1; i <= scos; ++i) with_player.push_back(i);
    for (int i : with_player) WriteFile(root_ + ScoFolder(i) + "/player.swf", "");
  }
  static std::string ScoFolder(int n) {
    std::string digits = std::to_string(n);
    while (digits.size() < 4) digits = "0" + digits;
    return "SCO_" + digits;
  }
  // The folder with its trailing "/" (UTF-8).
  const std::string& Root() const { return root_; }
  // The program folder as the form holds it (ANSI).
  std::string ProgramFolder() const { return Utf8ToAnsi(root_); }
  std::string Path(const std::string& rel) const { return root_ + rel; }
  const TempDir& Temp() const { return dir_; }

 private:
  TempDir dir_;
  std::string root_;
};

// The stores, the home and the temporary folder of one test, inside its folder.
struct TIsolatedEnv {
  explicit TIsolatedEnv(const TempDir& dir)
      : user_registry("DROVANE_REGISTRY_USER", (dir / "user.sqlite").c_str()),
        machine_registry("DROVANE_REGISTRY_MACHINE", (dir / "machine.sqlite").c_str()),
        home("HOME", (dir / "home").c_str()),
        config("XDG_CONFIG_HOME", (dir / "home/.config").c_str()),
        cache("XDG_CACHE_HOME", (dir / "home/.cache").c_str()),
        data("XDG_DATA_HOME", (dir / "home/.local/share").c_str()),
        temp("TEMP", (dir / "tmp").c_str()) {
    std::filesystem::create_directories(dir / "tmp");
    std::filesystem::create_directories(dir / "home");
  }
  ScopedEnv user_registry, machine_registry, home, config, cache, data, temp;
};

using TRecordingHost = TRecordingFormHost;

// The form on a course, each test with its own stores, home and temporary folder.
class FormTest : public ::testing::Test {
 protected:
  explicit FormTest(int scos = 5, std::vector<int> with_player = {})
      : course_(scos, std::move(with_player)) {}

  void SetUp() override { NewForm(); }

  void NewForm(bool with_reports = true) {
    form_.reset();
    form_ = std::make_unique<TFormDVP>(host_.Host(with_reports), course_.ProgramFolder());
  }
  // FormCreate and FormShow, then the first tick of the timer, which starts
  // enabled.
  void Start() {
    form_->FormCreate();
    form_->FormShow();
    Tick();
  }
  void Tick() {
    if (host_.TimerEnabled) form_->TimerSWFTimer();
  }
  TScriptedMovieControl* Menu() { return dynamic_cast<TScriptedMovieControl*>(form_->MenuMovie.get()); }
  TScriptedMovieControl* Player() { return dynamic_cast<TScriptedMovieControl*>(form_->PlayerMovie.get()); }
  void MenuCommand(const std::u16string& command, const std::u16string& args = u"") {
    ASSERT_NE(Menu(), nullptr);
    Menu()->Fire(command, args);
  }
  void PlayerCommand(const std::u16string& command, const std::u16string& args = u"") {
    ASSERT_NE(Player(), nullptr);
    Player()->Fire(command, args);
  }
  // From the menu to a SCO's player movie.
  void ShowSco(int n, const std::u16string& location = u"") {
    MenuCommand(u"GoToSCO", location.empty() ? W(std::to_string(n)) : W(std::to_string(n)) + u";" + location);
    Tick();
  }
  // The path the shell is given for a document the player movie opens by a
  // relative name: it lies in the running player movie's folder.
  std::string PlayerDocument(const std::u16string& relative) {
    const std::size_t before = host_.Opened.size();
    PlayerCommand(u"OnOpenDocument", relative);
    return host_.Opened.size() > before ? host_.Opened.back() : std::string();
  }
  // A document and what the shell is given for it (empty: refused, with a
  // message box).
  struct TOpenCase {
    std::u16string arg;
    std::string opened;
  };
  // Sends "OnOpenDocument" for each case; checks what the shell opened and
  // the message boxes, and gives how many were refused.
  std::size_t ExpectOpenedDocuments(const std::vector<TOpenCase>& cases) {
    std::vector<std::string> opened;
    std::size_t refused = 0;
    for (const TOpenCase& c : cases) {
      MenuCommand(u"OnOpenDocument", c.arg);
      if (c.opened.empty())
        ++refused;
      else
        opened.push_back(c.opened);
    }
    EXPECT_EQ(host_.Opened, opened);
    EXPECT_EQ(host_.Messages.size(), refused);
    return refused;
  }
  std::string Folder() const { return course_.ProgramFolder(); }
  std::string Scratch(const std::string& name) const { return course_.Temp() / name; }

  TCourseDir course_;
  TIsolatedEnv env_{course_.Temp()};
  TRecordingHost host_;
  std::unique_ptr<TFormDVP> form_;
};

}  // namespace drovane::testing_support
