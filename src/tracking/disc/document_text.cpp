#include "tracking/disc/document_text.h"

#include <algorithm>
#include <cstring>

#include "system/codepage/codepage.h"

namespace drovane {
namespace {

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

}  // namespace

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

void TTextInputs::Record(std::u16string_view value) {
  const auto size = static_cast<std::uint32_t>(value.size());
  const char16_t length[2] = {static_cast<char16_t>(size >> 16), static_cast<char16_t>(size)};
  units_.append(length, 2).append(value);
}

void TTextInputs::Add(std::int64_t number) {
  const auto bits = static_cast<std::uint64_t>(number);
  const char16_t units[4] = {static_cast<char16_t>(bits >> 48), static_cast<char16_t>(bits >> 32),
                             static_cast<char16_t>(bits >> 16), static_cast<char16_t>(bits)};
  Add(std::u16string_view(units, 4));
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

}  // namespace drovane
