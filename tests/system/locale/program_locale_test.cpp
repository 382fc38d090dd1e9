#include "system/locale/program_locale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "support/temp_dir.h"
#include "system/codepage/codepage.h"

namespace drovane {
namespace {

using testing_support::ScopedEnv;

// Where the user names no language, the character type is UTF-8 (for GTK and
// the web processes through the environment too); a language named, or an
// explicit LC_ALL, is left as it is, and the code page follows the language.
TEST(ProgramLocale, UnnamedLanguageGetsUtf8CharactersAndKeepsTheCodePage) {
  struct TCase {
    const char *lc_all, *lc_ctype, *lang;
    const char* character_type;  // setlocale(LC_CTYPE) afterwards
    const char* ctype_variable;  // LC_CTYPE in the environment afterwards
    int code_page;
  };
  const TCase cases[] = {
      {nullptr, nullptr, nullptr, "C.UTF-8", "C.UTF-8", 1252},
      {nullptr, nullptr, "C", "C.UTF-8", "C.UTF-8", 1252},
      {nullptr, nullptr, "POSIX", "C.UTF-8", "C.UTF-8", 1252},
      {"", "", "", "C.UTF-8", "C.UTF-8", 1252},
      {nullptr, "C", "ru_RU.UTF-8", "C.UTF-8", "C.UTF-8", 1252},
      {"C", nullptr, nullptr, "C", nullptr, 1252},
      {"POSIX", nullptr, "C", "C", nullptr, 1252},
      // A language that is not installed leaves the C library in "C", but
      // the code page is the language's: nothing is changed.
      {nullptr, nullptr, "ru_RU.UTF-8", "C", nullptr, 1251},
      {nullptr, "C.UTF-8", nullptr, "C.UTF-8", "C.UTF-8", 1252},
  };
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  for (const TCase& c : cases) {
    const std::string name = std::string("LC_ALL=") + (c.lc_all ? c.lc_all : "(unset)") +
                             " LC_CTYPE=" + (c.lc_ctype ? c.lc_ctype : "(unset)") +
                             " LANG=" + (c.lang ? c.lang : "(unset)");
    const ScopedEnv lc_all("LC_ALL", c.lc_all), lc_ctype("LC_CTYPE", c.lc_ctype), lang("LANG", c.lang),
        code_page("DROVANE_CODEPAGE", nullptr), locpath("LOCPATH", nullptr);
    SetProgramLocale();
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), c.character_type) << name;
    const char* variable = std::getenv("LC_CTYPE");
    if (c.ctype_variable)
      EXPECT_STREQ(variable, c.ctype_variable) << name;
    else
      EXPECT_EQ(variable ? std::string(variable) : std::string(), c.lc_ctype ? c.lc_ctype : "") << name;
    EXPECT_EQ(CodePageFromEnvironment(), c.code_page) << name;
    std::setlocale(LC_ALL, saved.c_str());
  }
}

}  // namespace
}  // namespace drovane
