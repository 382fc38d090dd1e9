// Courses built in memory and the fixed clock of the tracking tests.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "course/disc/parcours.h"
#include "system/codepage/codepage.h"
#include "system/locale/locale_clock.h"
#include "temp_dir.h"

namespace drovane::testing_support {

inline std::unique_ptr<TSCO> MakeSco(std::u16string title, int mastery = 0, TLOMList lom = {}) {
  auto sco = std::make_unique<TSCO>();
  sco->Title = std::move(title);
  sco->MasteryScore = mastery;
  sco->LOMList = std::move(lom);
  return sco;
}

// A course of n SCOs titled "S1", "S2", ...
inline std::unique_ptr<TParcours> MakeCourse(int n) {
  auto course = std::make_unique<TParcours>();
  for (int i = 1; i <= n; ++i) course->AddSCO(MakeSco(u"S" + Utf8ToUtf16(std::to_string(i))));
  return course;
}

// 5 March 2024, day/month/year with "/".
struct FixedClock {
  LocaleOverride clock{TCalendarDate{2024, 3, 5}, std::string("%d/%m/%Y")};
};

// A temporary folder with both registry stores pointed into it, never the real ones.
struct TempStores {
  TempDir temp;
  ScopedEnv user_registry{"DROVANE_REGISTRY_USER", (temp / "user.sqlite").c_str()};
  ScopedEnv machine_registry{"DROVANE_REGISTRY_MACHINE", (temp / "machine.sqlite").c_str()};
};

inline std::string U8(std::u16string_view wide) { return Utf16ToUtf8(wide); }
inline std::u16string U16(std::string_view utf8) { return Utf8ToUtf16(utf8); }

}  // namespace drovane::testing_support
