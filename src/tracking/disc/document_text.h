// The text forms shared by every document of the tracking store of the player
// of Flash course discs: tags and values are written as text, values in CDATA
// sections, attribute values with XML character entities; a document is built
// wide or in the ANSI code page, and a kept document is rebuilt from what
// changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace drovane {

// An 8-bit document kept from one build to the next, with where each kept
// text (a session's, TDocumentText::AppendKept) stands in it: a rebuild
// leaves in place the run of unchanged texts at its head and copies the
// unchanged texts after it from the last build, so that a long history
// whose last session changed costs little more than that session.
class TKeptDocument {
 public:
  const std::string& Text() const { return text_; }

 private:
  friend class TDocumentText;
  struct TPlacement {
    const void* owner;
    std::uint64_t version;  // of the owner's text; a new text takes a new version
    std::size_t offset, size;
  };
  std::string text_;
  std::vector<TPlacement> placements_;
};

// The text of a document being built: wide, or narrowed to the ANSI code
// page for the file store, in chunks, so that a long history is never held in
// both forms at once. Flush (or the end of its life) completes the 8-bit text.
// Over a kept document, the bytes are compared with the document of the last
// build while they agree, and only what differs from there on is written.
class TDocumentText {
 public:
  explicit TDocumentText(std::u16string& wide) : out_(&wide) {}
  explicit TDocumentText(std::string& ansi) : out_(&pending_), ansi_(&ansi), end_(ansi.size()) {}
  explicit TDocumentText(TKeptDocument& kept);
  ~TDocumentText() { Finish(); }
  TDocumentText(const TDocumentText&) = delete;
  TDocumentText& operator=(const TDocumentText&) = delete;

  void Append(std::u16string_view piece) {
    out_->append(piece);
    if (ansi_ && pending_.size() >= kChunk) Flush();
  }
  // Whether the text is built in the code page (the kept texts are 8-bit).
  bool IsAnsi() const { return ansi_ != nullptr; }
  // The text that owner made as its version, taken from the last build of a
  // kept document: true when it stood there. Otherwise false, and the owner
  // writes it between BeginKept and EndKept, which note where it stands.
  bool AppendKept(const void* owner, std::uint64_t version);
  void BeginKept();
  void EndKept(const void* owner, std::uint64_t version);
  std::size_t Size() const { return ansi_ ? end_ + pending_.size() : out_->size(); }
  void Reserve(std::size_t size);
  void Flush();
  // Flush, and over a kept document the end of the build: what the last
  // build left beyond the new end goes.
  void Finish();

 private:
  // Over a kept document: from end_ on, the text is no longer the last
  // build's; what the last build had there is set aside for AppendKept.
  void StopMatching();

  static constexpr std::size_t kChunk = 1 << 16;
  std::u16string pending_;
  std::u16string* out_;
  std::string* ansi_ = nullptr;
  std::size_t end_ = 0;  // of the 8-bit text built so far
  TKeptDocument* kept_ = nullptr;
  bool matching_ = false;  // the 8-bit text so far equals the head of the last build's
  std::vector<TKeptDocument::TPlacement> last_placements_;
  std::size_t next_placement_ = 0;  // where the search of last_placements_ goes on
  std::string last_tail_;           // the last build's text from last_tail_at_ on
  std::size_t last_tail_at_ = 0;
  std::size_t kept_begin_ = 0;  // of the text between BeginKept and EndKept
};

// The inputs a text was made from, kept flat (each as its length and its
// units), so that whether any of them changed is one pass of comparisons.
// Record keeps them afresh; Compare checks them against the kept ones.
class TTextInputs {
 public:
  void BeginRecord() { Begin(true); }
  void BeginCompare() { Begin(false); }
  void Add(std::u16string_view value) {
    if (recording_)
      Record(value);
    else if (same_)
      Compare(value);
  }
  void Add(std::int64_t number);
  // After a comparison: every input as kept, none more, none fewer.
  bool Same() const { return same_ && at_ == units_.size(); }

 private:
  void Record(std::u16string_view value);
  // In the header: a long history compares hundreds of thousands of values
  // at each commit, most of them a few units long.
  void Compare(std::u16string_view value) {
    const std::size_t size = value.size();
    const char16_t* kept = units_.data() + at_;
    at_ += 2 + size;
    if (at_ > units_.size() || kept[0] != static_cast<char16_t>(size >> 16) ||
        kept[1] != static_cast<char16_t>(size)) {
      same_ = false;
      return;
    }
    const char16_t* now = value.data();
    // A longer value (suspend data) is compared by the library, a vector at
    // a time; a short one in words of four units.
    if (size > 12) {
      same_ = std::memcmp(kept + 2, now, size * sizeof(char16_t)) == 0;
      return;
    }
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
  void Begin(bool recording) {
    if (recording) units_.clear();
    recording_ = recording;
    same_ = true;
    at_ = 0;
  }
  std::u16string units_;
  std::size_t at_ = 0;
  bool recording_ = false;
  bool same_ = false;
};

// The declaration at the head of the tracking and users documents.
inline constexpr std::u16string_view kXmlDeclaration = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// The value in CDATA sections; a value holding "]]>" is split inside that
// sequence across adjacent sections, so that it reads back unchanged.
void AppendCData(TDocumentText& out, std::u16string_view value);

// name="value" with "&", "<", ">" and the double quote as entities.
void AppendAttribute(TDocumentText& out, std::u16string_view name, std::u16string_view value);
std::u16string EscapeAttribute(std::u16string_view value);

// The text with a space put between two hyphens in a row, so that it can
// stand inside an XML comment ("a--b" gives "a- -b").
std::u16string CommentSafe(std::u16string_view text);

}  // namespace drovane
