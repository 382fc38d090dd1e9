// One UTF-8 decoder for every reader of UTF-8 bytes, in every program.
// Readers differ only in which sequences they take (TUtf8Rules) and in what a
// byte that begins none becomes, which each decides itself: U+FFFD, the byte
// as Latin-1, or the byte through the ANSI code page.
#pragma once

#include <cstddef>
#include <string_view>

namespace drovane {

struct TUtf8Rules {
  // Four-byte sequences (characters above U+FFFF, up to U+10FFFF).
  bool FourBytes = true;
  // Three-byte forms of U+D800 to U+DFFF, which no well-formed text holds.
  bool Surrogates = false;
};

struct TUtf8Char {
  char32_t Code = 0;
  std::size_t Length = 0;  // 0: the byte at the place begins no sequence the rules take
};

// The character whose sequence starts at text[at] (at < text.size()): ASCII
// as it is, else a complete, shortest-form sequence the rules take.
TUtf8Char DecodeUtf8Char(std::string_view text, std::size_t at, TUtf8Rules rules = {});

}  // namespace drovane
