#include "tracking/scotracking.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "lib/textlib.h"
#include "lib/xml.h"
#include "system/codepage/codepage.h"
#include "system/locale/locale_clock.h"

namespace drovane {
namespace {


// A line of fixed text after the indent.
void AppendLine(TDocumentText& out, std::u16string_view indent, std::u16string_view text) {
  out.Append(indent);
  out.Append(text);
}

// A value line: the indent, the start tag (with its tabs), the value in
// CDATA sections and the end tag with the line end.
void AppendValueLine(TDocumentText& out, std::u16string_view indent, std::u16string_view start_tag,
                     std::u16string_view value, std::u16string_view end_tag) {
  out.Append(indent);
  out.Append(start_tag);
  AppendCData(out, value);
  out.Append(end_tag);
}

// The attribute value with "&", "<", ">" and the double quote as entities.
void AppendEscaped(TDocumentText& out, std::u16string_view value) {
  std::size_t plain = 0;  // start of the run not yet written
  for (std::size_t i = 0; i < value.size(); ++i) {
    std::u16string_view entity;
    switch (value[i]) {
      case u'&':
        entity = u"&amp;";
        break;
      case u'<':
        entity = u"&lt;";
        break;
      case u'>':
        entity = u"&gt;";
        break;
      case u'"':
        entity = u"&quot;";
        break;
      default:
        continue;
    }
    out.Append(value.substr(plain, i - plain));
    out.Append(entity);
    plain = i + 1;
  }
  out.Append(value.substr(plain));
}

// Widens the ANSI bytes into the string, reusing its storage; ASCII as it
// is. In a double-byte code page a character may take two bytes: the text
// outside ASCII is widened whole.
void WidenInto(std::u16string& to, std::string_view bytes) {
  const bool double_byte = IsDoubleByteCodePage();
  to.resize(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte < 0x80) {
      to[i] = static_cast<char16_t>(byte);
    } else if (double_byte) {
      to.resize(i);
      to += WidenAnsi(bytes.substr(i));
      return;
    } else {
      to[i] = AnsiCharToWide(byte);
    }
  }
}

// Decodes the bytes into the string, reusing its storage: a long history
// reads hundreds of thousands of values.
void AssignDecoded(std::u16string& to, const TXmlNode& node, std::string_view bytes) {
  if (node.Document().Utf8Mode()) {
    to = Utf8ToUtf16(bytes);
    return;
  }
  WidenInto(to, bytes);
}

// A CDATA section's content exactly as it stands in the source: the XML
// layer resolves entity references even there, which would change a value
// such as "a&amp;b" that a movie stored.
void AppendRawCData(std::u16string& to, const TXmlNode& section) {
  std::u16string piece;
  AssignDecoded(piece, section, section.StoredText());
  to += piece;
}

// StoredValueText into the string, its storage reused when the value is one
// CDATA section (as every written document has it).
void AssignStoredValue(std::u16string& to, const TXmlNode* element) {
  const TXmlNode* first = element ? element->Child(0) : nullptr;
  const TXmlNode* second = first ? element->Child(1) : nullptr;
  if (first && first->Kind() == TXmlNodeKind::CData && (!second || second->Kind() != TXmlNodeKind::CData))
    AssignDecoded(to, *first, first->StoredText());
  else
    to = StoredValueText(element);
}

}  // namespace

TSCOTracking::TSCOTracking(const TSCO* sco) : TSCOTracking(sco, TodayShortDate()) {}

TSCOTracking::TSCOTracking(const TSCO* sco, std::u16string date) : Date(std::move(date)), Sco(sco) {}

void TDocumentText::Reserve(std::size_t size) {
  if (ansi_)
    ansi_->reserve(std::max(size, ansi_->size()));
  else
    out_->reserve(size);
}

namespace {

// Copies the units to bytes, blocks of 16 at a time so that the compiler
// vectorises the copy; true when a unit outside ASCII was met.
bool CopyLowBytes(const char16_t* __restrict from, char* __restrict to, std::size_t count) {
  char16_t seen = 0;
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    char16_t block = 0;
    for (std::size_t k = 0; k < 16; ++k) block |= from[i + k];
    for (std::size_t k = 0; k < 16; ++k) to[i + k] = static_cast<char>(from[i + k]);
    seen |= block;
  }
  for (; i < count; ++i) {
    seen |= from[i];
    to[i] = static_cast<char>(from[i]);
  }
  return seen >= 0x80;
}

}  // namespace

TDocumentText::TDocumentText(TKeptDocument& kept)
    : out_(&pending_), ansi_(&kept.text_), kept_(&kept), matching_(true) {
  last_placements_.swap(kept.placements_);
  kept.placements_.clear();
}

void TDocumentText::StopMatching() {
  matching_ = false;
  last_tail_.assign(*ansi_, end_);
  last_tail_at_ = end_;
  ansi_->resize(end_);
}

void TDocumentText::Flush() {
  if (!ansi_ || pending_.empty()) return;
  const std::size_t at = end_;
  // Over a kept document the narrowed bytes go beyond its end first, and are
  // moved into place only when they differ from the last build's.
  const std::size_t to_at = matching_ ? ansi_->size() : at;
  ansi_->resize(to_at + pending_.size());
  // ASCII as it is; the rest through the code page, whose characters may
  // take two bytes.
  if (CopyLowBytes(pending_.data(), ansi_->data() + to_at, pending_.size())) {
    ansi_->resize(to_at);
    ansi_->append(NarrowAnsi(pending_));
  }
  const std::size_t size = ansi_->size() - to_at;
  pending_.clear();
  if (matching_) {
    const std::string_view bytes(ansi_->data() + to_at, size);
    if (to_at - at >= size && std::string_view(ansi_->data() + at, size) == bytes) {
      ansi_->resize(to_at);
    } else {
      const std::string made(bytes);
      ansi_->resize(to_at);
      StopMatching();
      ansi_->append(made);
    }
  }
  end_ = at + size;
}

bool TDocumentText::AppendKept(const void* owner, std::uint64_t version) {
  if (!kept_) return false;
  Flush();
  const auto is_it = [&](const TKeptDocument::TPlacement& p) {
    return p.owner == owner && p.version == version;
  };
  if (matching_) {
    // The same text of the same owner at the same place: left where it is.
    if (next_placement_ < last_placements_.size() && is_it(last_placements_[next_placement_]) &&
        last_placements_[next_placement_].offset == end_) {
      const TKeptDocument::TPlacement& p = last_placements_[next_placement_++];
      kept_->placements_.push_back({owner, version, end_, p.size});
      end_ += p.size;
      return true;
    }
    StopMatching();
  }
  // Texts come in the order of the last build, some left out: the search
  // goes on forward from the last one found.
  for (std::size_t i = next_placement_; i < last_placements_.size(); ++i) {
    const TKeptDocument::TPlacement& p = last_placements_[i];
    // Only a text of the part set aside can be taken from it.
    if (!is_it(p) || p.offset < last_tail_at_ || p.offset - last_tail_at_ + p.size > last_tail_.size())
      continue;
    next_placement_ = i + 1;
    const std::size_t at = end_;
    ansi_->resize(at + p.size);
    std::memcpy(ansi_->data() + at, last_tail_.data() + (p.offset - last_tail_at_), p.size);
    kept_->placements_.push_back({owner, version, at, p.size});
    end_ += p.size;
    return true;
  }
  return false;
}

void TDocumentText::BeginKept() {
  Flush();
  kept_begin_ = end_;
}

void TDocumentText::EndKept(const void* owner, std::uint64_t version) {
  Flush();
  if (kept_) kept_->placements_.push_back({owner, version, kept_begin_, end_ - kept_begin_});
}

void TDocumentText::Finish() {
  Flush();
  if (kept_ && ansi_->size() != end_) ansi_->resize(end_);
  matching_ = false;
  std::string().swap(last_tail_);
}

std::u16string TSCOTracking::ToXml(std::u16string_view indent) const {
  std::u16string out;
  TDocumentText text(out);
  AppendXml(text, indent);
  return out;
}

void TSCOTracking::AppendXml(TDocumentText& out, std::u16string_view indent) const {
  out.Append(indent);
  out.Append(u"<sco ");
  AppendAttribute(out, u"id", Id);
  out.Append(u" ");
  AppendAttribute(out, u"date", Date);
  out.Append(u">\r\n");

  AppendLine(out, indent, u"\t<cmi>\r\n");
  AppendValueLine(out, indent, u"\t\t<lesson_location>", LessonLocation, u"</lesson_location>\r\n");
  AppendValueLine(out, indent, u"\t\t<lesson_status>", LessonStatus, u"</lesson_status>\r\n");
  AppendValueLine(out, indent, u"\t\t<score>", Score, u"</score>\r\n");
  AppendValueLine(out, indent, u"\t\t<session_time>", SessionTime, u"</session_time>\r\n");
  AppendValueLine(out, indent, u"\t\t<suspend_data>", SuspendData, u"</suspend_data>\r\n");
  AppendLine(out, indent, u"\t</cmi>\r\n");

  AppendLine(out, indent, u"\t<manifest>\r\n");
  AppendValueLine(out, indent, u"\t\t<title>", Sco ? EscapeText(Sco->Title) : std::u16string(),
                  u"</title>\r\n");
  AppendValueLine(out, indent, u"\t\t<mastery_score>", IntToWide(Sco ? Sco->MasteryScore : 0),
                  u"</mastery_score>\r\n");
  AppendLine(out, indent, u"\t</manifest>\r\n");

  // The description's language strings stand one tab less deep than the
  // title's; readers of existing documents see them so.
  AppendLine(out, indent, u"\t<metadata>\r\n");
  AppendLine(out, indent, u"\t\t<title>\r\n");
  if (Sco)
    for (const TLOMMetadata& lom : Sco->LOMList)
      AppendValueLine(out, indent, u"\t\t\t<langstring>", lom.Title, u"</langstring>\r\n");
  AppendLine(out, indent, u"\t\t</title>\r\n");
  AppendLine(out, indent, u"\t\t<description>\r\n");
  if (Sco)
    for (const TLOMMetadata& lom : Sco->LOMList)
      AppendValueLine(out, indent, u"\t\t<langstring>", lom.Description, u"</langstring>\r\n");
  AppendLine(out, indent, u"\t\t</description>\r\n");
  AppendLine(out, indent, u"\t</metadata>\r\n");

  AppendLine(out, indent, u"</sco>\r\n");
}

void TSCOTracking::AddTextInputs(TTextInputs& inputs) const {
  for (const std::u16string* field :
       {&Id, &Date, &LessonLocation, &LessonStatus, &Score, &SessionTime, &SuspendData})
    inputs.Add(*field);
  inputs.Add(static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(Sco)));
  if (!Sco) return;
  inputs.Add(Sco->Title);
  inputs.Add(Sco->MasteryScore);
  inputs.Add(static_cast<std::int64_t>(Sco->LOMList.size()));
  for (const TLOMMetadata& lom : Sco->LOMList) {
    inputs.Add(lom.Title);
    inputs.Add(lom.Description);
  }
}

void TTextInputs::Record(std::u16string_view value) {
  const auto size = static_cast<std::uint32_t>(value.size());
  const char16_t length[2] = {static_cast<char16_t>(size >> 16), static_cast<char16_t>(size)};
  units_.append(length, 2).append(value);
}

void TTextInputs::Compare(std::u16string_view value) {
  const std::size_t size = value.size();
  const char16_t* kept = units_.data() + at_;
  at_ += 2 + size;
  if (at_ > units_.size() || kept[0] != static_cast<char16_t>(size >> 16) ||
      kept[1] != static_cast<char16_t>(size)) {
    same_ = false;
    return;
  }
  // Most values are short: words of four units cost less than a library call.
  const char16_t* now = value.data();
  std::size_t i = 0;
  for (; i + 4 <= size; i += 4) {
    std::uint64_t a, b;
    std::memcpy(&a, kept + 2 + i, sizeof a);
    std::memcpy(&b, now + i, sizeof b);
    if (a != b) {
      same_ = false;
      return;
    }
  }
  for (; i < size; ++i)
    if (kept[2 + i] != now[i]) {
      same_ = false;
      return;
    }
}

void TTextInputs::Add(std::int64_t number) {
  const auto bits = static_cast<std::uint64_t>(number);
  const char16_t units[4] = {static_cast<char16_t>(bits >> 48), static_cast<char16_t>(bits >> 32),
                             static_cast<char16_t>(bits >> 16), static_cast<char16_t>(bits)};
  Add(std::u16string_view(units, 4));
}

void TSCOTracking::ReadFromNode(const TXmlNode& node, bool reset_session_time) {
  AssignWideAttribute(Date, node, "date");
  static constexpr std::string_view kNames[] = {"lesson_location", "lesson_status", "score", "suspend_data",
                                                "session_time"};
  const TXmlNode* found[std::size(kNames)];
  node.FindDescendants(kNames, found);
  AssignStoredValue(LessonLocation, found[0]);
  AssignStoredValue(LessonStatus, found[1]);
  AssignStoredValue(Score, found[2]);
  AssignStoredValue(SuspendData, found[3]);
  if (reset_session_time)
    SessionTime = u"00:00:00";
  else
    AssignStoredValue(SessionTime, found[4]);
}

namespace {

// Where a CDATA section must close so that its bytes hold no "]]>": before
// the ">" of "]]>", and in a double-byte code page also before the ">" of
// "]>" after a character whose trail byte is "]" (932's "ゾ" is 0x83 0x5D).
std::size_t CDataBreak(std::u16string_view value) {
  const std::size_t close = value.find(u"]]>");
  const std::size_t limit = close == std::u16string_view::npos ? value.size() : close;
  if (IsDoubleByteCodePage())
    for (std::size_t at = value.find(u"]>"); at != std::u16string_view::npos && at < limit;
         at = value.find(u"]>", at + 1))
      if (at > 0 && value[at - 1] >= 0x80 && NarrowAnsi(value.substr(at - 1, 1)).ends_with(']'))
        return at + 1;
  return close == std::u16string_view::npos ? close : close + 2;
}

}  // namespace

void AppendCData(TDocumentText& out, std::u16string_view value) {
  out.Append(u"<![CDATA[");
  for (std::size_t pos = CDataBreak(value); pos != std::u16string_view::npos; pos = CDataBreak(value)) {
    // "]]" closes this section, ">" opens the next one.
    out.Append(value.substr(0, pos));
    out.Append(u"]]><![CDATA[");
    value.remove_prefix(pos);
  }
  out.Append(value);
  out.Append(u"]]>");
}

void AppendAttribute(TDocumentText& out, std::u16string_view name, std::u16string_view value) {
  out.Append(name);
  out.Append(u"=\"");
  AppendEscaped(out, value);
  out.Append(u"\"");
}

std::u16string EscapeAttribute(std::u16string_view value) {
  std::u16string out;
  TDocumentText text(out);
  AppendEscaped(text, value);
  return out;
}

std::u16string CommentSafe(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (const char16_t c : text) {
    if (c == u'-' && !out.empty() && out.back() == u'-') out += u' ';
    out += c;
  }
  return out;
}

std::u16string StoredValueText(const TXmlNode* element) {
  if (!element) return {};
  const TXmlNode* first = element->Child(0);
  if (!first || first->Kind() != TXmlNodeKind::CData) return NodeText(element);
  std::u16string value;
  for (int i = 0; const TXmlNode* child = element->Child(i); ++i) {
    if (child->Kind() != TXmlNodeKind::CData) break;
    AppendRawCData(value, *child);
  }
  return value;
}

std::u16string WideAttribute(const TXmlNode& node, std::string_view name) {
  return WidenAnsi(node.Attribute(name));
}

void AssignWideAttribute(std::u16string& to, const TXmlNode& node, std::string_view name) {
  WidenInto(to, node.Attribute(name));
}

}  // namespace drovane
