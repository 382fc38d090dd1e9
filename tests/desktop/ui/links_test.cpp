// Links of a course movie in the desktop player reach the user's default
// application through GIO: the test's stand-in application (a desktop file
// of its own, made the default for web and mail addresses and for PDF files)
// records every address it is started with.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop_fixture.h"
#include "support/test_movies.h"

namespace drovane::testing_support {
namespace {

const std::string kDemoCourse = std::string(DROVANE_BINARY_DIR) + "/demo-course/";

class LinksTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    data_ = std::make_unique<ScopedEnv>("XDG_DATA_HOME", (home_dir_ / ".local/share").c_str());
    const std::string script = home_dir_ / "record.sh";
    WriteFile(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + Record() + "'\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    WriteFile(home_dir_ / ".local/share/applications/drovane-recorder.desktop",
              "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + script +
                  " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;"
                  "application/pdf;\n");
    std::string defaults = "[Default Applications]\n";
    for (const char* type :
         {"x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto", "application/pdf"})
      defaults += std::string(type) + "=drovane-recorder.desktop\n";
    WriteFile(home_dir_ / ".config/mimeapps.list", defaults);
  }

  std::string Record() const { return home_dir_ / "opened.txt"; }
  std::vector<std::string> Opened() const {
    std::vector<std::string> lines;
    std::string all = FileExists(Record()) ? ReadFile(Record()) : "";
    for (std::size_t at = 0, end; (end = all.find('\n', at)) != std::string::npos; at = end + 1)
      lines.push_back(all.substr(at, end - at));
    return lines;
  }

  std::unique_ptr<ScopedEnv> data_;
  TempDir course_;
};

TEST_F(LinksTest, EveryFormOfGetUrlReachesTheDefaultApplication) {
  ASSERT_TRUE(FileExists(kDemoCourse + "cdrom/cdrom.swf")) << "the demo course is built with the tree";
  std::filesystem::copy(kDemoCourse, course_.path(), std::filesystem::copy_options::recursive);
  WriteFile(course_ / "cdrom/guide.pdf", "%PDF-1.4\n");
  TTestMovieOptions stage;
  stage.Width = 800;
  stage.Height = 600;
  WriteFile(course_ / "cdrom/cdrom.swf", LinkMovie({{"http://example.com/blank", "_blank"},
                                                    {"https://example.com/new", "_new"},
                                                    {"http://example.com/named", "glossary"},
                                                    {"guide.pdf", "_blank"},
                                                    {"javascript:void(0)", "_blank"},
                                                    {"mailto:learner@example.com", ""}},
                                                   stage));
  Start(course_.path() + "/");
  ASSERT_TRUE(PumpUntil([&] { return Opened().size() >= 5; }, 20000)) << Opened().size();
  PumpFor(500);
  std::vector<std::string> opened = Opened();
  std::sort(opened.begin(), opened.end());
  // GIO hands a local file to the application as its path.
  const std::string pdf = std::filesystem::canonical(course_.path()).string() + "/cdrom/guide.pdf";
  EXPECT_EQ(opened, (std::vector<std::string>{pdf, "http://example.com/blank", "http://example.com/named",
                                              "https://example.com/new", "mailto:learner@example.com"}));
  EXPECT_TRUE(LogHas("OnOpenDocument : cdrom/guide.pdf"));
  EXPECT_TRUE(LogHas("link refused: javascript:void(0)"));
}

}  // namespace
}  // namespace drovane::testing_support
