// The one UTF-8 decoder and the one UTF-8 and UTF-16 encoders, for every
// level that reads or writes Unicode text. Readers differ only in which
// sequences they take (TUtf8Rules) and in what a byte that begins none
// becomes, which each decides itself: U+FFFD, the byte as Latin-1, or the
// byte through the ANSI code page (system/codepage).
#pragma once

#include <cstddef>
#include <string>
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

// What a byte that begins no sequence the rules take becomes.
using TUtf8BadByte = char16_t (*)(unsigned char byte);

// UTF-8 -> UTF-16 by the rules. Each byte that begins no sequence they take
// becomes bad_byte(byte), U+FFFD when none is given, and the next byte is
// read on its own.
std::u16string Utf8ToUtf16(std::string_view utf8, TUtf8Rules rules = {}, TUtf8BadByte bad_byte = nullptr);

// Whether the whole text is sequences the rules take.
bool IsUtf8(std::string_view text, TUtf8Rules rules = {});

struct TUtf16Char {
  char32_t Code = 0;
  std::size_t Length = 0;  // 2 for a surrogate pair, else 1
};

// The character at wide[at] (at < wide.size()): a surrogate pair joined, any
// other unit (a lone surrogate too) as it is.
TUtf16Char DecodeUtf16Char(std::u16string_view wide, std::size_t at);

// Whether the code is one half of a surrogate pair (U+D800 to U+DFFF).
constexpr bool IsSurrogate(char32_t code) { return code >= 0xD800 && code <= 0xDFFF; }

// Appends the UTF-8 form of one code point (at most U+10FFFF).
void AppendUtf8(std::string& out, char32_t code);

// Appends the UTF-16 form of one code point: a surrogate pair above U+FFFF.
void AppendUtf16(std::u16string& out, char32_t code);

// UTF-16 -> UTF-8. A lone surrogate is written as U+FFFD.
std::string Utf16ToUtf8(std::u16string_view wide);

}  // namespace drovane
