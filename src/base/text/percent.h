// The one percent-decoder, for every reader of escaped text: the paths of the
// player's addresses, a movie's start-up variables, and what a page's
// encodeURIComponent made. Readers differ only in what "+" stands for and in
// what becomes of a "%" that two hex digits do not follow, which each
// chooses with TPercentRules.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/text/ascii.h"

namespace drovane {

struct TPercentRules {
  // "+" outside an escape stands for a space (a query's form encoding).
  bool PlusIsSpace = false;
  // A "%" without two hex digits after it stays as written; otherwise the
  // whole text is refused.
  bool KeepMalformed = false;
};

// Walks text once: each unit outside an escape goes to unit(c), "+" already
// read as a space when the rules say so, and each run of consecutive
// escapes to bytes(run) as the std::string of their bytes. Returns false, at
// the first malformed escape, when the rules refuse it.
template <typename Char, typename OnUnit, typename OnBytes>
bool WalkPercentText(std::basic_string_view<Char> text, TPercentRules rules, OnUnit&& unit, OnBytes&& bytes) {
  std::string run;
  auto flush = [&] {
    if (run.empty()) return;
    bytes(run);
    run.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const Char c = text[i];
    if (c == Char('%')) {
      const int hi = i + 2 < text.size() ? HexDigitValue(text[i + 1]) : -1;
      const int lo = i + 2 < text.size() ? HexDigitValue(text[i + 2]) : -1;
      if (hi >= 0 && lo >= 0) {
        run += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
      if (!rules.KeepMalformed) return false;
    }
    flush();
    unit(rules.PlusIsSpace && c == Char('+') ? Char(' ') : c);
  }
  flush();
  return true;
}

// The bytes that a percent-encoded text stands for, or nullopt for a
// malformed escape that the rules refuse.
std::optional<std::string> PercentDecode(std::string_view text, TPercentRules rules = {});

}  // namespace drovane
