#include "system/registry/reg_import.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "base/errors.h"
#include "base/text/ascii.h"
#include "system/codepage/codepage.h"

namespace drovane {
namespace {

constexpr std::u16string_view kRegedit4 = u"REGEDIT4";
constexpr std::u16string_view kRegedit5 = u"Windows Registry Editor Version 5.00";

std::u16string Decode(std::string_view bytes) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (bytes.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE) {
    std::u16string out;
    out.reserve(bytes.size() / 2);
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
      out.push_back(static_cast<char16_t>(byte(i) | (byte(i + 1) << 8)));
    return out;
  }
  if (bytes.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF)
    return Utf8ToUtf16(bytes.substr(3));
  return WidenAnsi(bytes);
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view TrimRight(std::u16string_view s) {
  while (!s.empty() && (IsBlank(s.back()) || s.back() == u'\r')) s.remove_suffix(1);
  return s;
}

std::u16string_view TrimLeft(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

bool SameAsciiIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

// What makes a key path one the store cannot hold, named for the message.
std::string KeyFault(std::u16string_view path) {
  if (path.starts_with(u'\\')) path.remove_prefix(1);
  if (path.ends_with(u'\\')) path.remove_suffix(1);
  std::size_t levels = 0;
  for (std::size_t start = 0;; ++levels) {
    const std::size_t end = std::min(path.find(u'\\', start), path.size());
    if (end == start) return "key with an empty level";
    if (end - start > kMaxKeyNameLength)
      return "key with a level of " + std::to_string(end - start) + " characters (at most " +
             std::to_string(kMaxKeyNameLength) + ")";
    if (end == path.size()) break;
    start = end + 1;
  }
  if (levels + 1 > kMaxKeyDepth)
    return "key of " + std::to_string(levels + 1) + " levels (at most " + std::to_string(kMaxKeyDepth) + ")";
  return "key that cannot be stored";
}

const char* RootName(TRegistryRoot root) {
  return root == TRegistryRoot::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

// A key for a message: its first 300 characters.
std::string Shortened(std::u16string_view text) {
  return text.size() <= 300 ? Utf16ToUtf8(text) : Utf16ToUtf8(text.substr(0, 300)) + "...";
}

class TParser {
 public:
  explicit TParser(std::u16string text) : t_(std::move(text)) {}

  TRegImport Run() {
    if (t_.empty()) Fail("not a Windows registry export: the file is empty");
    const std::u16string_view header = TrimRight(NextLine());
    if (header == kRegedit5) {
      unicode_ = true;
    } else if (header != kRegedit4) {
      line_ = 1;  // the header's, not the next one that NextLine counted
      Fail("not a Windows registry export: the first line is neither \"REGEDIT4\" nor \"" +
           Utf16ToUtf8(kRegedit5) + "\"");
    }
    while (pos_ < t_.size()) {
      SkipBlanks();
      if (AtLineEnd()) {
        NextLine();
      } else if (t_[pos_] == u';') {
        NextLine();
      } else if (t_[pos_] == u'[') {
        KeyLine();
      } else if (t_[pos_] == u'"' || t_[pos_] == u'@') {
        ValueLine();
      } else {
        Fail("unrecognised line");
      }
    }
    return std::move(out_);
  }

 private:
  enum class TKeyState { None, Skipped, Active };

  [[noreturn]] void Fail(const std::string& what) const {
    throw ERegistryError("line " + std::to_string(line_) + ": " + what);
  }

  void SkipBlanks() {
    while (pos_ < t_.size() && IsBlank(t_[pos_])) ++pos_;
  }
  bool AtLineEnd() const {
    return pos_ >= t_.size() || t_[pos_] == u'\n' ||
           (t_[pos_] == u'\r' && (pos_ + 1 >= t_.size() || t_[pos_ + 1] == u'\n'));
  }
  // The rest of the current line without its line break, which is consumed.
  std::u16string_view NextLine() {
    const std::size_t end = std::min(t_.find(u'\n', pos_), t_.size());
    std::u16string_view line(t_.data() + pos_, end - pos_);
    if (line.ends_with(u'\r')) line.remove_suffix(1);
    pos_ = end;
    if (pos_ < t_.size()) {
      ++pos_;
      ++line_;
    }
    return line;
  }
  void ExpectLineEnd() {
    SkipBlanks();
    if (!AtLineEnd()) Fail("unexpected text after the value");
    NextLine();
  }

  std::string KeyText() const {
    return std::string(RootName(root_)) + (key_.empty() ? "" : "\\" + Utf16ToUtf8(key_));
  }

  void Add(TRegImportEntry::TKind kind, std::u16string name = {}, std::u16string data = {}) {
    out_.Entries.push_back({kind, root_, key_, std::move(name), std::move(data)});
  }

  void KeyLine() {
    const int line = line_;
    std::u16string_view text = TrimRight(NextLine());
    const std::size_t close = text.rfind(u']');
    if (close == std::u16string_view::npos) {
      line_ = line;
      Fail("key line without a closing \"]\"");
    }
    if (!TrimLeft(text.substr(close + 1)).empty()) {
      line_ = line;
      Fail("unexpected text after the key");
    }
    std::u16string_view inner = text.substr(1, close - 1);
    const bool remove = inner.starts_with(u'-');
    if (remove) inner.remove_prefix(1);
    const std::size_t slash = inner.find(u'\\');
    const std::u16string_view root_name = inner.substr(0, slash);
    const std::u16string_view rest =
        slash == std::u16string_view::npos ? std::u16string_view() : inner.substr(slash + 1);

    if (SameAsciiIgnoringCase(root_name, u"HKEY_CURRENT_USER") || SameAsciiIgnoringCase(root_name, u"HKCU")) {
      root_ = TRegistryRoot::CurrentUser;
    } else if (SameAsciiIgnoringCase(root_name, u"HKEY_LOCAL_MACHINE") ||
               SameAsciiIgnoringCase(root_name, u"HKLM")) {
      root_ = TRegistryRoot::LocalMachine;
    } else {
      for (std::u16string_view other :
           {u"HKEY_CLASSES_ROOT", u"HKEY_USERS", u"HKEY_CURRENT_CONFIG", u"HKEY_DYN_DATA",
            u"HKEY_PERFORMANCE_DATA", u"HKCR", u"HKU", u"HKCC"}) {
        if (SameAsciiIgnoringCase(root_name, other)) {
          out_.Warnings.push_back("line " + std::to_string(line) + ": skipped key [" + Utf16ToUtf8(inner) +
                                  "]: only HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE are carried over");
          state_ = TKeyState::Skipped;
          return;
        }
      }
      line_ = line;
      Fail("unknown root key \"" + Utf16ToUtf8(root_name) + "\"");
    }
    if (!SplitKeyPath(rest)) {
      line_ = line;
      Fail(KeyFault(rest) + ": [" + Shortened(inner) + "]");
    }
    key_ = std::u16string(rest);
    if (remove) {
      state_ = TKeyState::Skipped;
      if (SplitKeyPath(rest)->empty())
        out_.Warnings.push_back("line " + std::to_string(line) + ": a root key cannot be deleted");
      else
        Add(TRegImportEntry::TKind::DeleteKey);
      return;
    }
    state_ = TKeyState::Active;
    Add(TRegImportEntry::TKind::CreateKey);
  }

  // Quoted text at pos_, with the escapes \\ and \"; it may run over lines,
  // whose breaks it keeps.
  std::u16string Quoted() {
    const int start_line = line_;
    std::u16string out;
    ++pos_;
    while (true) {
      if (pos_ >= t_.size()) {
        line_ = start_line;
        Fail("quoted text without its closing quote");
      }
      const char16_t c = t_[pos_++];
      if (c == u'"') return out;
      if (c == u'\\' && pos_ < t_.size() && (t_[pos_] == u'\\' || t_[pos_] == u'"')) {
        out.push_back(t_[pos_++]);
        continue;
      }
      if (c == u'\n') ++line_;
      out.push_back(c);
    }
  }

  // The comma-separated bytes after "hex...:", joining lines that end in "\".
  std::u16string HexList() {
    std::u16string joined;
    while (true) {
      std::u16string_view part = TrimRight(NextLine());
      const bool more = part.ends_with(u'\\');
      if (more) part.remove_suffix(1);
      joined += part;
      if (!more || pos_ >= t_.size()) break;
      SkipBlanks();
    }
    return joined;
  }

  std::string Bytes(std::u16string_view list, int line) {
    std::string bytes;
    list = TrimLeft(TrimRight(list));
    if (list.empty()) return bytes;
    std::size_t start = 0;
    while (true) {
      const std::size_t comma = list.find(u',', start);
      const std::u16string_view item = TrimLeft(TrimRight(list.substr(start, comma - start)));
      int value = 0;
      if (item.empty() || item.size() > 2) {
        line_ = line;
        Fail("bad byte \"" + Utf16ToUtf8(item) + "\" in hex data");
      }
      for (char16_t c : item) {
        const int d = HexDigitValue(c);
        if (d < 0) {
          line_ = line;
          Fail("bad byte \"" + Utf16ToUtf8(item) + "\" in hex data");
        }
        value = value * 16 + d;
      }
      bytes.push_back(static_cast<char>(value));
      if (comma == std::u16string_view::npos) break;
      start = comma + 1;
    }
    return bytes;
  }

  // String data of hex(1) and hex(2): UTF-16LE in version 5 files, ANSI in
  // REGEDIT4 ones, ending with a NUL terminator that is not part of the text.
  std::u16string StringFromBytes(const std::string& bytes) const {
    std::u16string text;
    if (unicode_) {
      for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    } else {
      text = WidenAnsi(bytes);
    }
    while (!text.empty() && text.back() == u'\0') text.pop_back();
    return text;
  }

  void ValueLine() {
    const int line = line_;
    if (state_ == TKeyState::None) Fail("value before any key");
    std::u16string name;
    if (t_[pos_] == u'@')
      ++pos_;
    else
      name = Quoted();
    SkipBlanks();
    if (pos_ >= t_.size() || t_[pos_] != u'=') Fail("expected \"=\" after the value name");
    ++pos_;
    SkipBlanks();
    const bool keep = state_ == TKeyState::Active;
    if (pos_ < t_.size() && t_[pos_] == u'"') {
      std::u16string data = Quoted();
      ExpectLineEnd();
      if (keep) Add(TRegImportEntry::TKind::SetValue, std::move(name), std::move(data));
      return;
    }
    if (pos_ < t_.size() && t_[pos_] == u'-') {
      ++pos_;
      ExpectLineEnd();
      if (keep) Add(TRegImportEntry::TKind::DeleteValue, std::move(name));
      return;
    }
    const std::size_t colon = t_.find(u':', pos_);
    const std::size_t eol = std::min(t_.find(u'\n', pos_), t_.size());
    if (colon >= eol) Fail("unrecognised value data");
    const std::u16string type = t_.substr(pos_, colon - pos_);
    pos_ = colon + 1;
    const std::u16string list = HexList();
    std::int64_t kind = -1;  // the registry type of hex(N)
    if (type.size() > 5 && SameAsciiIgnoringCase(type.substr(0, 4), u"hex(") && type.back() == u')' &&
        type.size() <= 12) {
      kind = 0;
      for (char16_t c : std::u16string_view(type).substr(4, type.size() - 5)) {
        if (HexDigitValue(c) < 0) Fail("unrecognised value type \"" + Utf16ToUtf8(type) + "\"");
        kind = kind * 16 + HexDigitValue(c);
      }
    } else if (!SameAsciiIgnoringCase(type, u"hex") && !SameAsciiIgnoringCase(type, u"dword")) {
      line_ = line;
      Fail("unrecognised value type \"" + Utf16ToUtf8(type) + "\"");
    }
    if (kind == 1 || kind == 2) {
      std::u16string data = StringFromBytes(Bytes(list, line));
      if (keep) Add(TRegImportEntry::TKind::SetValue, std::move(name), std::move(data));
      return;
    }
    if (keep)
      out_.Warnings.push_back("line " + std::to_string(line) + ": skipped value \"" + Utf16ToUtf8(name) +
                              "\" of [" + KeyText() + "]: type " + Utf16ToUtf8(type) + " is not a string");
  }

  std::u16string t_;
  std::size_t pos_ = 0;
  int line_ = 1;
  bool unicode_ = false;
  TKeyState state_ = TKeyState::None;
  TRegistryRoot root_ = TRegistryRoot::CurrentUser;
  std::u16string key_;
  TRegImport out_;
};

}  // namespace

bool TRegImport::Uses(TRegistryRoot root) const {
  for (const TRegImportEntry& e : Entries)
    if (e.Root == root) return true;
  return false;
}

TRegImport ParseRegExport(std::string_view bytes) { return TParser(Decode(bytes)).Run(); }

TRegImportResult ApplyRegImport(const TRegImport& import, TRegistryStore* user, TRegistryStore* machine) {
  if ((import.Uses(TRegistryRoot::CurrentUser) && !user) ||
      (import.Uses(TRegistryRoot::LocalMachine) && !machine))
    throw ERegistryError("the import needs a registry store that was not opened");
  std::optional<TRegistryStore::TTransaction> user_tx, machine_tx;
  if (user && import.Uses(TRegistryRoot::CurrentUser)) user_tx.emplace(*user);
  if (machine && import.Uses(TRegistryRoot::LocalMachine)) machine_tx.emplace(*machine);
  TRegImportResult result;
  for (const TRegImportEntry& e : import.Entries) {
    TRegistryStore& store = e.Root == TRegistryRoot::CurrentUser ? *user : *machine;
    const std::string key = std::string(RootName(e.Root)) + (e.Key.empty() ? "" : "\\" + Utf16ToUtf8(e.Key));
    switch (e.Kind) {
      case TRegImportEntry::TKind::CreateKey:
        store.CreateKey(e.Key);
        break;
      case TRegImportEntry::TKind::DeleteKey:
        if (store.DeleteKey(e.Key)) result.Deletions.push_back("key " + key + " with everything below it");
        break;
      case TRegImportEntry::TKind::SetValue:
        store.WriteValue(store.CreateKey(e.Key), e.Name, e.Data);
        ++result.Values;
        break;
      case TRegImportEntry::TKind::DeleteValue:
        if (const auto id = store.OpenKey(e.Key); id && store.DeleteValue(*id, e.Name))
          result.Deletions.push_back("value \"" + Utf16ToUtf8(e.Name) + "\" of " + key);
        break;
    }
  }
  if (machine_tx) machine_tx->Commit();
  if (user_tx) user_tx->Commit();
  return result;
}

}  // namespace drovane
