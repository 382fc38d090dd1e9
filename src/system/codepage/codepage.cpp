#include "system/codepage/codepage.h"

#include <iconv.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "base/text/utf8.h"

namespace drovane {
namespace {

// Windows-1252 bytes 0x80..0x9F; undefined bytes map to themselves.
constexpr std::array<char16_t, 32> kHigh = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                            0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr int kWestern = 1252;
constexpr std::uint16_t kNone = 0;  // no form in the code page (U+0000 is always 0x00)

// One code page, both ways. Single bytes in `single`; in a double-byte code
// page a lead byte's characters in `pairs` ((lead - 0x80) * 256 + trail, 0
// where undefined). `narrow` gives each BMP character its byte (< 0x100) or
// its lead and trail byte (lead * 256 + trail).
struct TCodePageTable {
  int CodePage = kWestern;
  bool DoubleByte = false;
  std::array<char16_t, 256> Single{};
  std::array<bool, 256> Lead{};
  std::vector<char16_t> Pairs;
  std::vector<std::uint16_t> Narrow = std::vector<std::uint16_t>(0x10000, kNone);
};

std::unique_ptr<TCodePageTable> MakeWesternTable() {
  auto t = std::make_unique<TCodePageTable>();
  for (int b = 0; b < 256; ++b) {
    t->Single[b] = b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : static_cast<char16_t>(b);
    t->Narrow[t->Single[b]] = static_cast<std::uint16_t>(b);
  }
  return t;
}

const char* IconvName(int code_page) {
  switch (code_page) {
    case 874:
      return "CP874";
    case 932:
      return "CP932";
    case 936:
      return "CP936";
    case 949:
      return "CP949";
    case 950:
      return "CP950";
    case 1250:
      return "CP1250";
    case 1251:
      return "CP1251";
    case 1253:
      return "CP1253";
    case 1254:
      return "CP1254";
    case 1255:
      return "CP1255";
    case 1256:
      return "CP1256";
    case 1257:
      return "CP1257";
    case 1258:
      return "CP1258";
    default:
      return nullptr;
  }
}

// An iconv descriptor, reset before each use.
class TIconv {
 public:
  TIconv(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}
  ~TIconv() {
    if (ok()) ::iconv_close(cd_);
  }
  TIconv(const TIconv&) = delete;
  TIconv& operator=(const TIconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts the whole input and flushes any held state; EINVAL for an
  // incomplete sequence, EILSEQ for an invalid one, 0 when all went well.
  int Convert(const char* in, std::size_t in_size, std::string& out) {
    ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char buffer[16];
    char* in_ptr = const_cast<char*>(in);
    char* out_ptr = buffer;
    std::size_t out_left = sizeof buffer;
    int err = 0;
    if (::iconv(cd_, &in_ptr, &in_size, &out_ptr, &out_left) == static_cast<std::size_t>(-1)) err = errno;
    if (err == 0 && ::iconv(cd_, nullptr, nullptr, &out_ptr, &out_left) == static_cast<std::size_t>(-1))
      err = errno;
    out.assign(buffer, static_cast<std::size_t>(out_ptr - buffer));
    return err;
  }

 private:
  iconv_t cd_;
};

// The one UTF-16 unit of a conversion, or 0 when it gave anything else.
char16_t OneUnit(const std::string& utf16le) {
  if (utf16le.size() != 2) return 0;
  const auto unit = static_cast<char16_t>(static_cast<unsigned char>(utf16le[0]) |
                                          (static_cast<unsigned char>(utf16le[1]) << 8));
  return unit >= 0xD800 && unit <= 0xDFFF ? 0 : unit;
}

// Reads the code page from iconv one character at a time, so that no
// combining or state of the converter joins two characters. ASCII is ASCII
// in every code page; a single byte the code page leaves undefined maps to
// the code point of the same value (as Windows-1252 does), so that every
// byte of a stored file survives a round trip.
std::unique_ptr<TCodePageTable> MakeIconvTable(int code_page) {
  const char* name = IconvName(code_page);
  TIconv decode("UTF-16LE", name), encode(name, "UTF-16LE");
  if (!name || !decode.ok() || !encode.ok()) return nullptr;
  auto t = std::make_unique<TCodePageTable>();
  t->CodePage = code_page;
  std::string out;
  std::array<bool, 256> undefined{};
  for (int b = 0; b < 256; ++b) {
    if (b < 0x80) {
      t->Single[b] = static_cast<char16_t>(b);
      continue;
    }
    const char byte = static_cast<char>(b);
    const int err = decode.Convert(&byte, 1, out);
    if (err == EINVAL) {
      t->Lead[b] = t->DoubleByte = true;
    } else if (const char16_t unit = err ? 0 : OneUnit(out)) {
      t->Single[b] = unit;
    } else {
      undefined[b] = true;
    }
  }
  if (t->DoubleByte) {
    t->Pairs.assign(128 * 256, 0);
    for (int lead = 0x80; lead < 256; ++lead) {
      if (!t->Lead[lead]) continue;
      for (int trail = 0x40; trail < 256; ++trail) {
        const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        if (decode.Convert(pair, 2, out) == 0) t->Pairs[(lead - 0x80) * 256 + trail] = OneUnit(out);
      }
    }
  }
  for (char32_t c = 1; c < 0x10000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (c < 0x80) {
      t->Narrow[c] = static_cast<std::uint16_t>(c);
      continue;
    }
    const char unit[2] = {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    if (encode.Convert(unit, 2, out) != 0) continue;
    const auto b0 = out.empty() ? 0 : static_cast<unsigned char>(out[0]);
    if (out.size() == 1 && b0 >= 0x80 && !t->Lead[b0] && t->Single[b0] == c)
      t->Narrow[c] = static_cast<std::uint16_t>(b0);
    else if (out.size() == 2 && t->Lead[b0] &&
             t->Pairs[(b0 - 0x80) * 256 + static_cast<unsigned char>(out[1])] == c)
      t->Narrow[c] = static_cast<std::uint16_t>(b0 << 8 | static_cast<unsigned char>(out[1]));
  }
  // A character that the encoder does not give back (a duplicate the code
  // page holds twice) keeps the first byte that stands for it.
  for (int b = 0x80; b < 256; ++b)
    if (!t->Lead[b] && !undefined[b] && t->Narrow[t->Single[b]] == kNone)
      t->Narrow[t->Single[b]] = static_cast<std::uint16_t>(b);
  if (t->DoubleByte)
    for (int i = 0; i < 128 * 256; ++i)
      if (const char16_t c = t->Pairs[i]; c && t->Narrow[c] == kNone)
        t->Narrow[c] = static_cast<std::uint16_t>((0x80 + i / 256) << 8 | (i % 256));
  for (int b = 0x80; b < 256; ++b) {
    if (!undefined[b]) continue;
    // When the code point of the same value is taken, a private-use code
    // point (U+F700 + byte) keeps the byte.
    const auto own = static_cast<char16_t>(t->Narrow[b] == kNone ? b : 0xF700 + b);
    t->Single[b] = own;
    t->Narrow[own] = static_cast<std::uint16_t>(b);
  }
  return t;
}

// Languages whose Windows locales use another code page than 1252.
struct TLanguageCodePage {
  std::string_view Language;
  int CodePage;
};

constexpr TLanguageCodePage kLanguages[] = {
    // Central European
    {"pl", 1250},
    {"cs", 1250},
    {"sk", 1250},
    {"hu", 1250},
    {"sl", 1250},
    {"hr", 1250},
    {"bs", 1250},
    {"ro", 1250},
    {"sq", 1250},
    {"dsb", 1250},
    {"hsb", 1250},
    {"tk", 1250},
    // Cyrillic
    {"ru", 1251},
    {"uk", 1251},
    {"be", 1251},
    {"bg", 1251},
    {"mk", 1251},
    {"sr", 1251},
    {"kk", 1251},
    {"ky", 1251},
    {"tt", 1251},
    {"mn", 1251},
    {"ba", 1251},
    {"sah", 1251},
    {"tg", 1251},
    {"cv", 1251},
    {"os", 1251},
    {"el", 1253},
    {"tr", 1254},
    {"az", 1254},
    {"uz", 1254},
    {"he", 1255},
    {"iw", 1255},
    {"yi", 1255},
    {"ar", 1256},
    {"fa", 1256},
    {"ur", 1256},
    {"ug", 1256},
    {"ps", 1256},
    {"sd", 1256},
    {"ckb", 1256},
    {"et", 1257},
    {"lv", 1257},
    {"lt", 1257},
    {"vi", 1258},
    {"th", 874},
    {"lo", 874},
    {"ja", 932},
    {"ko", 949},
};

// Territories that change a language's code page.
int ChineseCodePage(std::string_view territory) {
  return territory == "TW" || territory == "HK" || territory == "MO" ? 950 : 936;
}

std::atomic<int> g_override{0};
std::once_flag g_environment_once;
int g_environment_code_page = kWestern;

std::mutex g_tables_mutex;
std::map<int, std::unique_ptr<TCodePageTable>>& Tables() {
  static std::map<int, std::unique_ptr<TCodePageTable>> tables;
  return tables;
}

const TCodePageTable& WesternTable() {
  static const std::unique_ptr<TCodePageTable> table = MakeWesternTable();
  return *table;
}

// The table of the active code page; Windows-1252 when iconv lacks one.
const TCodePageTable& Active() {
  const int code_page = SystemCodePage();
  if (code_page == kWestern) return WesternTable();
  thread_local const TCodePageTable* last = nullptr;
  if (last && last->CodePage == code_page) return *last;
  std::lock_guard lock(g_tables_mutex);
  auto& slot = Tables()[code_page];
  if (!slot) slot = MakeIconvTable(code_page);
  last = slot ? slot.get() : &WesternTable();
  return *last;
}

std::optional<int> ParseCodePage(const char* text) {
  if (!text || !*text) return std::nullopt;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (*end != '\0' || !IsSupportedCodePage(static_cast<int>(value))) return std::nullopt;
  return static_cast<int>(value);
}

// The code-page form of one character, or kNone.
std::uint16_t NarrowOne(const TCodePageTable& t, char16_t c) {
  if (c == 0) return 0;
  return c >= 0xD800 && c <= 0xDFFF ? kNone : t.Narrow[c];
}

}  // namespace

bool IsSupportedCodePage(int code_page) { return code_page == kWestern || IconvName(code_page) != nullptr; }

int CodePageForLocale(std::string_view name) {
  const std::size_t end = name.find_first_of(".@");
  const std::string_view modifier =
      name.find('@') == std::string_view::npos ? std::string_view() : name.substr(name.find('@') + 1);
  const std::string_view head = name.substr(0, end);
  const std::size_t underscore = head.find('_');
  const std::string_view language = head.substr(0, underscore);
  const std::string_view territory =
      underscore == std::string_view::npos ? std::string_view() : head.substr(underscore + 1);
  if (language == "zh") return ChineseCodePage(territory);
  if ((language == "sr" || language == "be") && modifier == "latin") return 1250;
  if (language == "uz" && modifier == "cyrillic") return 1251;
  for (const TLanguageCodePage& entry : kLanguages)
    if (entry.Language == language) return entry.CodePage;
  return kWestern;
}

int CodePageFromEnvironment() {
  if (const auto chosen = ParseCodePage(std::getenv("DROVANE_CODEPAGE"))) return *chosen;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return CodePageForLocale(value);
  }
  return kWestern;
}

std::optional<std::string> UnsupportedCodePageSetting() {
  const char* value = std::getenv("DROVANE_CODEPAGE");
  if (!value || ParseCodePage(value)) return std::nullopt;
  return std::string(value);
}

int SystemCodePage() {
  if (const int code_page = g_override.load(std::memory_order_relaxed)) return code_page;
  std::call_once(g_environment_once, [] { g_environment_code_page = CodePageFromEnvironment(); });
  return g_environment_code_page;
}

CodePageOverride::CodePageOverride(int code_page) : old_(g_override.load()) {
  g_override = IsSupportedCodePage(code_page) ? code_page : kWestern;
}

CodePageOverride::~CodePageOverride() { g_override = old_; }

bool IsDoubleByteCodePage() { return Active().DoubleByte; }

bool IsLeadByte(unsigned char byte) { return Active().Lead[byte]; }

char16_t AnsiCharToWide(unsigned char byte) {
  const TCodePageTable& t = Active();
  return t.Lead[byte] ? u'\uFFFD' : t.Single[byte];
}

std::u16string WidenAnsi(std::string_view ansi) {
  const TCodePageTable& t = Active();
  std::u16string out(ansi.size(), u'\0');
  if (!t.DoubleByte) {
    for (std::size_t i = 0; i < ansi.size(); ++i) out[i] = t.Single[static_cast<unsigned char>(ansi[i])];
    return out;
  }
  std::size_t n = 0;
  for (std::size_t i = 0; i < ansi.size(); ++i) {
    const auto b = static_cast<unsigned char>(ansi[i]);
    if (!t.Lead[b]) {
      out[n++] = t.Single[b];
      continue;
    }
    const char16_t pair =
        i + 1 < ansi.size() ? t.Pairs[(b - 0x80) * 256 + static_cast<unsigned char>(ansi[i + 1])] : 0;
    out[n++] = pair ? pair : u'\uFFFD';
    if (pair) ++i;
  }
  out.resize(n);
  return out;
}

std::string NarrowAnsi(std::u16string_view wide) {
  const TCodePageTable& t = Active();
  std::string out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const char16_t c = wide[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF)
      ++i;  // a character beyond the BMP is one character, one "?"
    const std::uint16_t form = NarrowOne(t, c);
    if (form == kNone) {
      out += '?';
    } else if (form >= 0x100) {
      out += static_cast<char>(form >> 8);
      out += static_cast<char>(form & 0xFF);
    } else {
      out += static_cast<char>(form);
    }
  }
  return out;
}

bool RepresentableInAnsi(std::u16string_view wide) {
  const TCodePageTable& t = Active();
  for (const char16_t c : wide)
    if (c >= 0x80 && NarrowOne(t, c) == kNone) return false;
  return true;
}

bool HasLoneSurrogate(std::u16string_view wide) {
  for (std::size_t i = 0; i < wide.size();) {
    const TUtf16Char c = DecodeUtf16Char(wide, i);
    if (IsSurrogate(c.Code)) return true;
    i += c.Length;
  }
  return false;
}

std::string AnsiToUtf8(std::string_view ansi) { return Utf16ToUtf8(WidenAnsi(ansi)); }

std::string Utf8ToAnsi(std::string_view utf8) { return NarrowAnsi(Utf8ToUtf16(utf8)); }

}  // namespace drovane
