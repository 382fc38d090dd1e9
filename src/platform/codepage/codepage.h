// The system's 8-bit ANSI code page (Windows-1252) and the UTF-8 boundary.
//
// Wide text is UTF-16 (std::u16string); 8-bit text is Windows-1252 bytes
// (std::string). The five bytes that Windows-1252 leaves undefined (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) map to the code points of the same value, as
// Windows does, so every byte survives a round trip. A character the code
// page lacks becomes "?".
#pragma once

#include <string>
#include <string_view>

namespace drovane {

// Byte of the ANSI code page -> UTF-16 code unit.
char16_t AnsiCharToWide(unsigned char byte);

// Widen 8-bit ANSI text to UTF-16.
std::u16string WidenAnsi(std::string_view ansi);

// Narrow UTF-16 text to the ANSI code page; unmapped characters become "?".
std::string NarrowAnsi(std::u16string_view wide);

// Appends the UTF-8 form of one code point.
void AppendUtf8(std::string& out, char32_t code_point);

// UTF-16 -> UTF-8. A lone surrogate is written as U+FFFD.
std::string Utf16ToUtf8(std::u16string_view wide);

// UTF-8 -> UTF-16. Invalid or truncated sequences give U+FFFD per bad byte.
std::u16string Utf8ToUtf16(std::string_view utf8);

// ANSI bytes -> UTF-8 (for file names and the system).
std::string AnsiToUtf8(std::string_view ansi);

// UTF-8 -> ANSI bytes (names read from the system).
std::string Utf8ToAnsi(std::string_view utf8);

}  // namespace drovane
