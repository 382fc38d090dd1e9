// The system's 8-bit ANSI code page and the UTF-8 boundary, for every
// program.
//
// Wide text is UTF-16 (std::u16string); 8-bit text is bytes of the ANSI code
// page (std::string). The code page is the one Windows gives the user's
// language: Windows-1252 for Western Europe and for the C locale, 1250 for
// Polish or Czech, 1251 for Russian, 932 for Japanese and so on (see
// CodePageForLocale). DROVANE_CODEPAGE=NNNN in the environment overrides it.
//
// Windows-1252 keeps its own table: the five bytes it leaves undefined (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) map to the code points of the same value, as
// Windows does, so every byte survives a round trip. The other code pages
// are read from glibc's iconv once, one character at a time, and undefined
// single bytes follow the same rule. In the double-byte code pages (932, 936,
// 949, 950) a lead byte and its trail byte form one character. A character
// the code page lacks becomes "?".
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The conversions between UTF-8 and UTF-16 (Utf8ToUtf16, Utf16ToUtf8,
// AppendUtf8), which know no code page, come with this header.
#include "base/text/utf8.h"

namespace drovane {

// The code pages known here: 874, 932, 936, 949, 950 and 1250 to 1258.
bool IsSupportedCodePage(int code_page);

// The ANSI code page of a locale name ("ru_RU.UTF-8", "sr_RS@latin", "C"),
// from its language and territory as Windows maps locales; 1252 for C, POSIX,
// an empty name and every language Windows gives no other code page.
int CodePageForLocale(std::string_view locale_name);

// What the environment asks for: DROVANE_CODEPAGE when it names a supported
// code page, else the locale of the first non-empty LC_ALL, LC_CTYPE, LANG.
int CodePageFromEnvironment();

// The text of a DROVANE_CODEPAGE value that names no supported code page
// (for a warning at start); nullopt when the variable is unset or valid.
std::optional<std::string> UnsupportedCodePageSetting();

// The active code page: CodePageFromEnvironment, read once, unless a
// CodePageOverride is alive.
int SystemCodePage();

// Whether the active code page has two-byte characters (932, 936, 949, 950).
bool IsDoubleByteCodePage();

// Whether the active code page has two-byte characters and this byte starts one.
bool IsLeadByte(unsigned char byte);

// Sets the active code page for the life of the object (tests, tools).
class CodePageOverride {
 public:
  explicit CodePageOverride(int code_page);
  ~CodePageOverride();
  CodePageOverride(const CodePageOverride&) = delete;
  CodePageOverride& operator=(const CodePageOverride&) = delete;

 private:
  int old_;
};

// One byte read alone: in a double-byte code page a lead byte gives U+FFFD.
char16_t AnsiCharToWide(unsigned char byte);

// Widen 8-bit ANSI text to UTF-16. A lead byte without a valid trail byte
// gives U+FFFD and the next byte is read on its own.
std::u16string WidenAnsi(std::string_view ansi);

// Narrow UTF-16 text to the ANSI code page; unmapped characters become "?".
std::string NarrowAnsi(std::u16string_view wide);

// Whether every character of the text has a form in the active code page.
bool RepresentableInAnsi(std::u16string_view wide);

// Whether the UTF-16 text holds a lone surrogate (which UTF-8 cannot carry).
bool HasLoneSurrogate(std::u16string_view wide);

// ANSI bytes -> UTF-8 (for file names and the system).
std::string AnsiToUtf8(std::string_view ansi);

// UTF-8 -> ANSI bytes (names read from the system).
std::string Utf8ToAnsi(std::string_view utf8);

}  // namespace drovane
