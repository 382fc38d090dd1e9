#include "tracking/package/scorm_progress.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "base/errors.h"
#include "lib/file_io.h"
#include "lib/reglib.h"
#include "lib/xml.h"
#include "system/codepage/codepage.h"

namespace drovane {
namespace {

// ---- Texts in the documents ----

// Whether every unit is a character XML can carry: tab, line feed, carriage
// return, U+0020 to U+FFFD without U+FFFE/U+FFFF, surrogates in pairs.
bool XmlCarries(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') return false;
    if (c == 0xFFFE || c == 0xFFFF) return false;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

// name="text" in UTF-8, with the characters that an attribute would not
// keep as they are written as references; a text XML cannot carry at all
// (NUL, other control characters, a lone surrogate) is written as
// name-utf16="..." instead: four hexadecimal digits per UTF-16 unit.
void AppendField(std::string& out, std::string_view name, std::u16string_view text) {
  out += ' ';
  out += name;
  if (!XmlCarries(text)) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += "-utf16=\"";
    for (const char16_t c : text)
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
    out += '"';
    return;
  }
  out += "=\"";
  for (const char c : Utf16ToUtf8(text)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\t':
        out += "&#9;";
        break;
      case '\n':
        out += "&#10;";
        break;
      case '\r':
        out += "&#13;";
        break;
      default:
        out += c;
    }
  }
  out += '"';
}

[[noreturn]] void Damaged(const std::string& why) { throw EXmlParseError(why, 0); }

// The text of a field written by AppendField; empty when it is absent.
std::u16string ReadField(const TXmlNode& node, const std::string& name) {
  const std::string hex_name = name + "-utf16";
  if (!node.HasAttribute(hex_name)) return Utf8ToUtf16(node.Attribute(name));
  const std::string hex = node.Attribute(hex_name);
  if (hex.size() % 4) Damaged("the attribute " + hex_name + " of <" + node.Name() + "> is not whole");
  std::u16string text;
  text.reserve(hex.size() / 4);
  for (std::size_t i = 0; i < hex.size(); i += 4) {
    unsigned unit = 0;
    for (std::size_t k = i; k < i + 4; ++k) {
      const char c = hex[k];
      const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (digit < 0) Damaged("the attribute " + hex_name + " of <" + node.Name() + "> is not hexadecimal");
      unit = unit * 16 + static_cast<unsigned>(digit);
    }
    text += static_cast<char16_t>(unit);
  }
  return text;
}

// The root of a document of ours, parsed in UTF-8 mode.
const TXmlNode& ParseRoot(TNativeXml& document, std::string_view utf8, std::string_view root) {
  document.SetUtf8Mode(true);
  document.LoadFromText(utf8);
  if (document.Root().Name() != root) Damaged("the document's root is not <" + std::string(root) + ">");
  return document.Root();
}

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// ---- Names of the store's levels ----

// The identifier's own text when it can name one level below the tracking
// folder and one registry key; otherwise "~" and a 64-bit hash of it (FNV-1a
// over its UTF-16 units), the same on every machine. "~" heads no own name,
// so that a hashed name never meets an identifier of that form.
std::u16string Level(std::u16string_view name) {
  const bool own = !name.empty() && name != u"." && name != u".." && name[0] != u'~' &&
                   !HasLoneSurrogate(name) && Utf16ToUtf8(name).size() <= 200 &&
                   std::none_of(name.begin(), name.end(), [](char16_t c) {
                     return c < 0x20 || c == 0x7F || c == u'/' || c == u'\\' || c == u':';
                   });
  if (own) return std::u16string(name);
  std::uint64_t hash = 0xCBF29CE484222325ULL;
  for (const char16_t c : name) {
    for (const unsigned byte : {static_cast<unsigned>(c & 0xFF), static_cast<unsigned>(c >> 8)}) {
      hash ^= byte;
      hash *= 0x100000001B3ULL;
    }
  }
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
  return u"~" + Utf8ToUtf16(digits);
}

// A stored document as UTF-8: files hold it so, registry values wide.
std::string Utf8Of(const TStoredText& text) {
  return text.Bytes.empty() ? Utf16ToUtf8(text.Wide) : text.Bytes;
}

constexpr std::u16string_view kProgressFile = u"progress.xml";
constexpr std::u16string_view kLearnersFile = u"learners.xml";
constexpr std::u16string_view kProgressValue = u"Progress";
constexpr std::u16string_view kLearnersValue = u"Learners";

}  // namespace

// ---- Learners' names ----

namespace {

char16_t FoldCase(char16_t c) {
  if (c >= u'A' && c <= u'Z') return c + 0x20;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
    // Pairs: even upper, odd lower from U+0100 to U+0137 and U+014A to
    // U+0177; odd upper, even lower from U+0139 to U+0148 and U+0179 to U+017E.
    const bool odd_upper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (c == 0x178) return 0xFF;
    if (odd_upper) return (c & 1) ? c + 1 : c;
    return (c & 1) ? c : c + 1;
  }
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  return c;
}

}  // namespace

bool SameLearner(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

// ---- The progress document ----

namespace {

void AppendValues(std::string& out, const std::map<std::u16string, std::u16string>& values,
                  std::string_view indent) {
  for (const auto& [name, value] : values) {
    out += indent;
    out += "<value";
    AppendField(out, "name", name);
    AppendField(out, "text", value);
    out += "/>\n";
  }
}

void ReadValues(const TXmlNode& parent, std::map<std::u16string, std::u16string>& values) {
  for (int k = 0; const TXmlNode* value = parent.Child(k); ++k)
    if (value->Kind() == TXmlNodeKind::Element && value->Name() == "value")
      values[ReadField(*value, "name")] = ReadField(*value, "text");
}

}  // namespace

// An item holds the current attempt's values and, before them, each earlier
// attempt in an <attempt> of its own; status-by="lms" marks a status the
// player set. Documents of the first version count the launches in
// "attempts" and keep one attempt only.
std::string ProgressToXml(const TPackageProgress& progress) {
  std::string out(kDeclaration);
  out += "<progress version=\"2\"";
  AppendField(out, "last", progress.LastItem);
  out += ">\n";
  for (const auto& [id, record] : progress.Items) {
    out += "\t<item";
    AppendField(out, "id", id);
    out += " sessions=\"" + std::to_string(record.Sessions) + "\"";
    if (record.StatusByLms) out += " status-by=\"lms\"";
    out += ">\n";
    for (const TScoAttempt& attempt : record.EarlierAttempts) {
      out += "\t\t<attempt sessions=\"" + std::to_string(attempt.Sessions) + "\">\n";
      AppendValues(out, attempt.Values, "\t\t\t");
      out += "\t\t</attempt>\n";
    }
    AppendValues(out, record.Values, "\t\t");
    out += "\t</item>\n";
  }
  for (const auto& [id, time] : progress.Visits) {
    out += "\t<visit";
    AppendField(out, "item", id);
    AppendField(out, "time", time);
    out += "/>\n";
  }
  out += "</progress>\n";
  return out;
}

TPackageProgress ProgressFromXml(std::string_view utf8) {
  TNativeXml document;
  const TXmlNode& root = ParseRoot(document, utf8, "progress");
  TPackageProgress progress;
  progress.LastItem = ReadField(root, "last");
  for (int i = 0; const TXmlNode* item = root.Child(i); ++i) {
    if (item->Kind() == TXmlNodeKind::Element && item->Name() == "visit")
      progress.Visits[ReadField(*item, "item")] = ReadField(*item, "time");
    if (item->Kind() != TXmlNodeKind::Element || item->Name() != "item") continue;
    TScoRecord& record = progress.Items[ReadField(*item, "id")];
    const char* sessions = item->HasAttribute("sessions") ? "sessions" : "attempts";
    record.Sessions = std::max(0, item->AttributeInt(sessions, 0));
    record.StatusByLms = item->Attribute("status-by") == "lms";
    ReadValues(*item, record.Values);
    for (int k = 0; const TXmlNode* attempt = item->Child(k); ++k) {
      if (attempt->Kind() != TXmlNodeKind::Element || attempt->Name() != "attempt") continue;
      TScoAttempt& earlier = record.EarlierAttempts.emplace_back();
      earlier.Sessions = std::max(0, attempt->AttributeInt("sessions", 0));
      ReadValues(*attempt, earlier.Values);
    }
  }
  return progress;
}

std::u16string VisitTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return Utf8ToUtf16(text);
}

int AttemptCount(const TPackageProgress& progress, std::u16string_view item) {
  const auto it = progress.Items.find(std::u16string(item));
  return it == progress.Items.end() ? 0 : it->second.AttemptCount();
}

namespace {

std::string LearnersToXml(const std::vector<std::u16string>& learners) {
  std::string out(kDeclaration);
  out += "<learners>\n";
  for (const std::u16string& name : learners) {
    out += "\t<learner";
    AppendField(out, "name", name);
    out += "/>\n";
  }
  out += "</learners>\n";
  return out;
}

std::vector<std::u16string> LearnersFromXml(std::string_view utf8) {
  TNativeXml document;
  const TXmlNode& root = ParseRoot(document, utf8, "learners");
  std::vector<std::u16string> learners;
  for (int i = 0; const TXmlNode* learner = root.Child(i); ++i)
    if (learner->Kind() == TXmlNodeKind::Element && learner->Name() == "learner") {
      std::u16string name = ReadField(*learner, "name");
      if (std::none_of(learners.begin(), learners.end(),
                       [&](const std::u16string& kept) { return SameLearner(kept, name); }))
        learners.push_back(std::move(name));
    }
  return learners;
}

}  // namespace

// ---- The store ----

TScormProgressStore::TScormProgressStore(TPackageStoreSettings settings, const TTrackingStore* store)
    : settings_(std::move(settings)), store_(store), lock_(std::make_unique<TLearnerLock>()) {
  if (settings_.TrackPath.empty()) settings_.TrackPath = MyDocumentsFolder() + u"/drovane_player";
  if (settings_.PackageDigest.empty()) {
    package_level_ = Level(settings_.PackageId);
  } else {
    package_level_ = Level(settings_.PackageId + u"-" + settings_.PackageDigest);
    identifier_level_ = Level(settings_.PackageId);
  }
}

// The progress of the learners kept under the identifier alone is written
// to the package's place, learner by learner, then the list; only then are
// the old documents renamed aside, so that no other package sharing the
// identifier takes them again. A failure leaves them where they were.
void TScormProgressStore::MoveFromIdentifier() {
  if (moved_) return;
  moved_ = true;
  if (identifier_level_.empty() || identifier_level_ == package_level_) return;
  const TTrackingStore& store = Store();
  const TStorePlace new_users = store.UsersPlace(Names({}));
  if (!store.Read(new_users).Empty()) return;
  const TStorePlace old_users = store.UsersPlace(NamesAt(identifier_level_, {}));
  const std::string list = Utf8Of(store.Read(old_users));
  if (list.empty()) return;
  std::vector<std::u16string> learners;
  try {
    learners = LearnersFromXml(list);
  } catch (const EXmlParseError&) {
    return;
  }
  std::vector<TStorePlace> moved;
  std::string failure;
  for (const std::u16string& learner : learners) {
    const TStorePlace from = store.TrackingPlace(NamesAt(identifier_level_, Level(learner)), {});
    const std::string text = Utf8Of(store.Read(from));
    if (text.empty()) continue;
    if (!WriteDocument(ProgressPlace(learner), text, failure)) return;
    moved.push_back(from);
  }
  if (!WriteDocument(new_users, list, failure)) return;
  moved.push_back(old_users);
  const std::u16string aside = u".moved-to-" + package_level_;
  for (const TStorePlace& from : moved) StoreOf(from).KeepAside(from, from.Name + aside);
}

const TTrackingStore& TScormProgressStore::Store() const {
  return store_ ? *store_ : TTrackingStore::ForMode(settings_.Mode == u"reg" ? u"reg" : u"file");
}

const TTrackingStore& TScormProgressStore::StoreOf(const TStorePlace& place) const {
  return store_ ? *store_ : TTrackingStore::ForPlace(place);
}

TStorePlace TScormProgressStore::ProgressPlace(std::u16string_view learner) const {
  const std::u16string level = Level(learner);
  return Store().TrackingPlace(Names(level), {});
}

TStoreNames TScormProgressStore::Names(std::u16string_view learner_level) const {
  return NamesAt(package_level_, learner_level);
}

TStoreNames TScormProgressStore::NamesAt(std::u16string_view package_level,
                                         std::u16string_view learner_level) const {
  TStoreNames names{package_level, learner_level, settings_.TrackPath, kProgressFile, kLearnersFile};
  names.TrackingValueName = kProgressValue;
  names.UsersValueName = kLearnersValue;
  return names;
}

std::string TScormProgressStore::Describe(std::u16string_view learner) const {
  const TStorePlace place = ProgressPlace(learner);
  return StoreOf(place).Describe(place);
}

std::string TScormProgressStore::KeepAside(const TStorePlace& place, const std::string& parse_error,
                                           bool* stays) const {
  const TTrackingStore& store = StoreOf(place);
  const std::string head =
      "The stored document " + store.Describe(place) + " cannot be read (" + parse_error + ").";
  const TStoreAside result = store.KeepAside(place, place.Name + u".damaged-" + WidenAnsi(AsideTimestamp()));
  switch (result.Result) {
    case TStoreAside::TResult::Kept:
      return head + " " + result.Told + "; a new document is saved in its place.";
    case TStoreAside::TResult::Untouched:
      return head + " " + result.Told;
    case TStoreAside::TResult::Failed:
      break;
  }
  if (stays) *stays = true;
  return head + " It could not be kept aside (" + result.Told + "), so it is not written over.";
}

std::vector<std::u16string> TScormProgressStore::Learners() {
  MoveFromIdentifier();
  const TStorePlace place = Store().UsersPlace(Names({}));
  const std::string text = Utf8Of(Store().Read(place));
  if (text.empty()) return {};
  try {
    return LearnersFromXml(text);
  } catch (const EXmlParseError& error) {
    throw EXmlParseError(KeepAside(place, error.what()), error.Offset());
  }
}

bool TScormProgressStore::AddLearner(std::u16string_view name, std::string& failure) {
  if (name.empty()) {
    failure = "a learner needs a name";
    return false;
  }
  std::vector<std::u16string> learners;
  try {
    learners = Learners();
  } catch (const EXmlParseError&) {
    // kept aside: the list starts again with this learner
  }
  for (const std::u16string& kept : learners)
    if (SameLearner(kept, name)) return true;
  learners.emplace_back(name);
  return WriteDocument(Store().UsersPlace(Names({})), LearnersToXml(learners), failure);
}

TPackageProgress TScormProgressStore::Load(std::u16string_view learner) {
  MoveFromIdentifier();
  const TStorePlace place = ProgressPlace(learner);
  LockLearner(place);
  checked_.insert(place);
  const std::string text = Utf8Of(Store().Read(place));
  if (text.empty()) return {};
  try {
    return ProgressFromXml(text);
  } catch (const EXmlParseError& error) {
    throw EXmlParseError(KeepAside(place, error.what()), error.Offset());
  }
}

bool TScormProgressStore::Save(std::u16string_view learner, const TPackageProgress& progress,
                               std::string& failure) {
  MoveFromIdentifier();
  const TStorePlace place = ProgressPlace(learner);
  const TTrackingStore& store = StoreOf(place);
  // The learner's folder first, so that the lock file can be made in it.
  if (!store.Prepare(place, failure)) return false;
  if (!lock_place_ || *lock_place_ != place || (!lock_->Held() && !read_only_)) LockLearner(place);
  if (read_only_) {
    failure = "the learner is open in another player, which saves the progress";
    return false;
  }
  // A document that does not parse is not written over before it is kept aside.
  if (checked_.insert(place).second) {
    std::string bytes;
    try {
      if (store.ReadOwn(place, bytes)) ProgressFromXml(bytes);
    } catch (const EXmlParseError& error) {
      bool stays = false;
      const std::string told = KeepAside(place, error.what(), &stays);
      if (stays) {
        checked_.erase(place);
        failure = told;
        return false;
      }
    } catch (const EInOutError&) {
      // not readable at all: left to the write, which says why
    }
  }
  return WriteDocument(place, ProgressToXml(progress), failure);
}

bool TScormProgressStore::WriteDocument(const TStorePlace& place, const std::string& utf8,
                                        std::string& failure) const {
  const TTrackingStore& store = StoreOf(place);
  if (!store.Prepare(place, failure)) return false;
  const TStoreWrite result = place.Registry ? store.Write(place, Utf8ToUtf16(utf8), {}, kShortRegistryWaitMs)
                                            : store.Write(place, {}, utf8, 0);
  if (result.Written) return true;
  failure = !result.Failure.empty()  ? result.Failure
            : !result.Notice.empty() ? result.Notice
                                     : "the store did not take the document";
  return false;
}

void TScormProgressStore::LockLearner(const TStorePlace& place) {
  lock_place_ = place;
  read_only_ = StoreOf(place).Lock(*lock_, place) == TLearnerLock::TResult::HeldElsewhere;
}

}  // namespace drovane
