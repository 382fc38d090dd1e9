// Any text as a package's manifest and as a prerequisites script. Checked:
// the items form a tree in document order (each parent before its child,
// one level up); a launchable item's href stays inside the package; every
// fault is EDrovaneError, a script's EConvertError.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/errors.h"
#include "course/package/prerequisites.h"
#include "course/package/scorm_package.h"
#include "system/codepage/codepage.h"

namespace {

namespace fs = std::filesystem;

void Check(bool condition) {
  if (!condition) std::abort();
}

const std::string& Folder() {
  static const std::string folder = [] {
    std::string templ = (fs::temp_directory_path() / "drovane_scorm_fuzz_XXXXXX").string();
    Check(::mkdtemp(templ.data()) != nullptr);
    static std::string removed_at_exit;
    removed_at_exit = templ;
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(removed_at_exit, ec);
    });
    std::ofstream(templ + "/a.html") << "<html/>";
    fs::create_directories(templ + "/d");
    std::ofstream(templ + "/d/b.html") << "<html/>";
    return templ + "/";
  }();
  return folder;
}

// Statuses that depend on the identifier only, so that runs repeat.
std::u16string StatusOf(std::u16string_view identifier) {
  static const char16_t* const kStatuses[] = {u"passed",  u"completed",     u"failed", u"incomplete",
                                              u"browsed", u"not attempted", u""};
  return kStatuses[identifier.size() % 7];
}

bool Met(std::u16string_view expression) {
  try {
    return drovane::PrerequisitesMet(expression, StatusOf);
  } catch (const drovane::EConvertError&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)Met(drovane::Utf8ToUtf16(text));

  const std::string& folder = Folder();
  std::ofstream(folder + "imsmanifest.xml", std::ios::binary | std::ios::trunc) << text;
  drovane::TScormPackage package;
  try {
    package = drovane::ReadScormPackage(folder);
  } catch (const drovane::EDrovaneError&) {
    return 0;
  }
  Check(!package.Items.empty());
  for (std::size_t i = 0; i < package.Items.size(); ++i) {
    const drovane::TScormItem& item = package.Items[i];
    Check(item.Parent < static_cast<int>(i));
    Check(item.Parent < 0 ? item.Depth == 0
                          : item.Depth == package.Items[static_cast<std::size_t>(item.Parent)].Depth + 1);
    Check(item.Resource < static_cast<int>(package.Resources.size()));
    if (item.Launchable()) {
      Check(item.Problem.empty() && item.Resource >= 0);
      // Relative, "/"-separated, without "." or ".." levels, no scheme or drive.
      const std::u16string path = item.LaunchHref.substr(0, item.LaunchHref.find_first_of(u"?#"));
      Check(!path.empty() && path.find(u'\\') == std::u16string::npos);
      std::size_t from = 0;
      for (bool first = true;; first = false) {
        const std::size_t slash = path.find(u'/', from);
        const std::u16string level = path.substr(from, slash - from);
        Check(level != u"." && level != u".." && (slash == std::u16string::npos || !level.empty()));
        Check(!first || level.find(u':') == std::u16string::npos);
        if (slash == std::u16string::npos) break;
        from = slash + 1;
      }
    }
    (void)Met(item.Prerequisites);
  }
  return 0;
}
