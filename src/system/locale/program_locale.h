// The locale of every program of the player (both players, the headless
// driver, drovane_report), set once at its start: the user's regional
// settings, with text in UTF-8 where the user named no language.
#pragma once

namespace drovane {

// setlocale(LC_ALL, "") for the user's settings. Where no language is named
// (LANG unset, or "C" or "POSIX", and LC_ALL not set), the character type
// becomes "C.UTF-8", in this process's environment too so that GTK and the
// web processes agree: window titles, file names and messages then keep
// their non-ASCII text, as they would in a UTF-8 locale. Dates, numbers and
// paper stay those of the C locale, and so does the ANSI code page (1252).
void SetProgramLocale();

}  // namespace drovane
