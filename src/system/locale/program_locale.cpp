#include "system/locale/program_locale.h"

#include <clocale>
#include <cstdlib>
#include <string_view>

namespace drovane {
namespace {

bool Named(const char* value) { return value && *value; }

// The language the environment asks for the character type, as setlocale reads it.
std::string_view RequestedCharacterType() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"})
    if (const char* value = std::getenv(variable); Named(value)) return value;
  return {};
}

bool IsNeutral(std::string_view name) { return name.empty() || name == "C" || name == "POSIX"; }

}  // namespace

void SetProgramLocale() {
  std::setlocale(LC_ALL, "");
  // An explicit LC_ALL is the user's last word, as for other programs.
  if (Named(std::getenv("LC_ALL")) || !IsNeutral(RequestedCharacterType())) return;
  if (!std::setlocale(LC_CTYPE, "C.UTF-8")) return;
  ::setenv("LC_CTYPE", "C.UTF-8", 1);
}

}  // namespace drovane
