// Locales for the tests of other languages. A locale the machine lacks is
// generated with localedef (Debian's "locales" package) into a folder of the
// build tree, once, and reached through LOCPATH; when that cannot be done the
// reason is given, for the test to skip with it.
#pragma once

#include <locale.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace drovane::testing_support {

// The folder of generated locales (LOCPATH), below the build tree.
inline std::string GeneratedLocaleFolder() {
#ifdef DROVANE_BINARY_DIR
  return std::string(DROVANE_BINARY_DIR) + "/test-locales";
#else
  return std::filesystem::temp_directory_path().string() + "/drovane-test-locales";
#endif
}

inline bool LocaleAvailable(const std::string& name) {
  locale_t l = ::newlocale(LC_ALL_MASK, name.c_str(), nullptr);
  if (l) ::freelocale(l);
  return l != nullptr;
}

// Makes "ll_TT.UTF-8" loadable; nullopt when it is, else why not.
inline std::optional<std::string> EnsureLocale(const std::string& name) {
  if (name == "C") return std::nullopt;
  const std::string folder = GeneratedLocaleFolder();
  // A generated locale is judged by its files: the C library keeps a locale
  // it did not find as not found, and newlocale with LOCPATH set leaks its
  // search path when it fails.
  const auto generated = [&] { return std::filesystem::exists(folder + "/" + name + "/LC_TIME"); };
  if (generated()) {
    ::setenv("LOCPATH", folder.c_str(), 1);
    return std::nullopt;
  }
  if (!std::getenv("LOCPATH") && LocaleAvailable(name)) return std::nullopt;  // installed on the machine
  const std::string source = name.substr(0, name.find('.'));
  if (!std::filesystem::exists("/usr/share/i18n/locales/" + source))
    return "the locale source /usr/share/i18n/locales/" + source +
           " is missing (Debian package \"locales\"); scripts/setup installs it";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // Built under a name of its own and moved in whole: parallel tests may
  // generate the same locale at the same time.
  const std::string temp = folder + "/." + name + "." + std::to_string(::getpid());
  const pid_t pid = ::fork();
  if (pid == 0) {
    const char* argv[] = {"localedef", "-c", "-i", source.c_str(), "-f", "UTF-8", temp.c_str(), nullptr};
    ::execvp("localedef", const_cast<char* const*>(argv));
    ::_exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) == 127)
    return "localedef could not be run (Debian package \"libc-bin\")";
  std::filesystem::rename(temp, folder + "/" + name, ec);
  if (ec) std::filesystem::remove_all(temp, ec);
  ::setenv("LOCPATH", folder.c_str(), 1);
  if (!generated()) return "localedef did not make the locale " + name + " in " + folder;
  return std::nullopt;
}

}  // namespace drovane::testing_support
