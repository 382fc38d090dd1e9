#include "lib/xml.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <initializer_list>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

#include "base/errors.h"
#include "base/text/utf8.h"
#include "lib/file_io.h"
#include "lib/textlib.h"
#include "system/codepage/codepage.h"

namespace drovane {
namespace {

unsigned char Byte(char c) { return static_cast<unsigned char>(c); }

// Letter case folding of the Windows-1252 code page: ASCII, the Latin-1
// capitals (except the multiplication sign) and the five capitals that the
// code page adds in 0x80-0x9F.
constexpr std::array<unsigned char, 256> MakeFoldTable() {
  std::array<unsigned char, 256> fold{};
  for (int c = 0; c < 256; ++c) fold[c] = static_cast<unsigned char>(c);
  for (int c = 'A'; c <= 'Z'; ++c) fold[c] = static_cast<unsigned char>(c + 32);
  for (int c = 0xC0; c <= 0xDE; ++c)
    if (c != 0xD7) fold[c] = static_cast<unsigned char>(c + 32);
  fold[0x8A] = 0x9A;  // S caron
  fold[0x8C] = 0x9C;  // OE
  fold[0x8E] = 0x9E;  // Z caron
  fold[0x9F] = 0xFF;  // Y diaeresis
  return fold;
}
constexpr std::array<unsigned char, 256> kFold = MakeFoldTable();

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (kFold[Byte(a[i])] != kFold[Byte(b[i])]) return false;
  return true;
}

// Spaces, tabs, line ends and the other control codes.
bool IsBlank(char c) { return Byte(c) <= 32; }

// Bytes that end an element name and an attribute name.
enum : unsigned char { kEndsElementName = 1, kEndsAttributeName = 2 };
constexpr std::array<unsigned char, 256> MakeStopTable() {
  std::array<unsigned char, 256> stop{};
  for (int c = 0; c <= 32; ++c) stop[c] = kEndsElementName | kEndsAttributeName;
  for (unsigned char c : {'/', '>', '<'}) stop[c] = kEndsElementName | kEndsAttributeName;
  for (unsigned char c : {'=', '"', '\''}) stop[c] = kEndsAttributeName;
  return stop;
}
constexpr std::array<unsigned char, 256> kStop = MakeStopTable();

int DigitValue(char c, int base) {
  int d = 99;
  if (c >= '0' && c <= '9')
    d = c - '0';
  else if (c >= 'a' && c <= 'f')
    d = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F')
    d = c - 'A' + 10;
  return d < base ? d : -1;
}

// The reference that starts with the "&" at text[at]: appends its
// replacement and gives the number of bytes it spans, or 0 when it is not
// one that resolves (it then stays as written).
std::size_t ResolveReference(std::string_view text, std::size_t at, bool utf8, std::string& out) {
  std::size_t i = at + 1;
  if (i < text.size() && text[i] == '#') {
    int base = 10;
    ++i;
    if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
      base = 16;
      ++i;
    }
    const std::size_t digits = i;
    unsigned code = 0;
    for (int d; i < text.size() && (d = DigitValue(text[i], base)) >= 0; ++i)
      code = std::min<unsigned>(code * static_cast<unsigned>(base) + static_cast<unsigned>(d), 0x110000);
    if (i == digits || i >= text.size() || text[i] != ';') return 0;
    // Codes below 65535 in UTF-8 mode, else single bytes below 255.
    if (code >= (utf8 ? 65535u : 255u)) return 0;
    if (utf8)
      AppendUtf8(out, static_cast<char32_t>(code));
    else
      out += static_cast<char>(code);
    return i + 1 - at;
  }
  static constexpr struct {
    std::string_view name;
    char character;
  } kNamed[] = {{"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"apos;", '\''}, {"quot;", '"'}};
  const std::string_view rest = text.substr(i);
  for (const auto& named : kNamed) {
    if (rest.starts_with(named.name)) {
      out += named.character;
      return 1 + named.name.size();
    }
  }
  return 0;
}

std::string ResolveEntities(std::string_view raw, bool utf8) {
  std::size_t amp = raw.find('&');
  if (amp == std::string_view::npos) return std::string(raw);
  std::string out;
  out.reserve(raw.size());
  std::size_t start = 0;
  while (amp != std::string_view::npos) {
    out.append(raw.substr(start, amp - start));
    const std::size_t used = ResolveReference(raw, amp, utf8, out);
    if (used == 0) out += '&';
    start = amp + std::max<std::size_t>(used, 1);
    amp = raw.find('&', start);
  }
  out.append(raw.substr(start));
  return out;
}

// UTF-8 sequences of one to three bytes (characters up to 65535). A byte that
// does not begin a complete, shortest-form sequence of that kind (a 4-byte
// lead, a stray continuation byte, a cut or overlong sequence) is widened on
// its own through the ANSI code page: text that was stored in the code page
// rather than in UTF-8 still reads as its letters, and nothing is lost.
std::u16string DecodeUtf8(std::string_view s) {
  return Utf8ToUtf16(s, {.FourBytes = false, .Surrogates = true}, AnsiCharToWide);
}

std::uint64_t Load8(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

std::uint32_t Load4(const char* p) {
  std::uint32_t word;
  std::memcpy(&word, p, 4);
  return word;
}

// Equal bytes a word at a time, the last word overlapping the one before:
// names are short, a library call costs more.
[[gnu::always_inline]] inline bool SameBytes(const char* a, const char* b, std::size_t size) {
  if (size >= 8) {
    for (std::size_t i = 0; i + 8 < size; i += 8)
      if (Load8(a + i) != Load8(b + i)) return false;
    return Load8(a + size - 8) == Load8(b + size - 8);
  }
  if (size >= 4) return Load4(a) == Load4(b) && Load4(a + size - 4) == Load4(b + size - 4);
  if (size == 0) return true;
  // The first, middle and last byte are all of them.
  return a[0] == b[0] && a[size / 2] == b[size / 2] && a[size - 1] == b[size - 1];
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Trailing spaces, carriage returns and line feeds are cut from text runs.
std::uint32_t TrimmedRunSize(const char* text, std::uint32_t offset, std::uint32_t size) {
  while (size > 0) {
    const char c = text[offset + size - 1];
    if (c != ' ' && c != '\r' && c != '\n') break;
    --size;
  }
  return size;
}

// A name for an error message: quoted, and cut when it is long.
std::string Quoted(std::string_view name) {
  constexpr std::size_t kMax = 80;
  std::string quoted(1, '"');
  quoted.append(name.substr(0, kMax)).append(name.size() > kMax ? "...\"" : "\"");
  return quoted;
}

// The stack of a depth-first search, kept from one search to the next on
// the thread: a reader searches each of many small elements a few times. One
// that a deep document made large is let go after its search. A search
// never calls out, so no two use one stack at once.
template <class T>
class TSearchStack {
 public:
  TSearchStack() : stack_(Kept()) {}
  ~TSearchStack() {
    if (stack_.capacity() > kKeep) std::vector<T>().swap(stack_);
  }
  TSearchStack(const TSearchStack&) = delete;
  TSearchStack& operator=(const TSearchStack&) = delete;
  std::vector<T>& operator*() { return stack_; }

 private:
  static constexpr std::size_t kKeep = 1024;
  static std::vector<T>& Kept() {
    thread_local std::vector<T> kept;
    return kept;
  }
  std::vector<T>& stack_;
};

}  // namespace

// Nodes live in blocks that never move, so node references stay valid
// while the document grows; releasing them is releasing the blocks. The
// parser constructs each node when it takes it, so that a block's memory is
// written once.
std::byte* TNativeXml::NewNodeBlock() {
  static_assert(std::is_trivially_destructible_v<TXmlNode>);
  block_size_ = std::clamp<std::size_t>(block_size_ * 2, 64, 65536);
  node_blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(block_size_ * sizeof(TXmlNode)));
  return node_blocks_.back().get();
}

// Room for at least `need` entries in the child table, of which the first
// `used` are kept.
const TXmlNode** TNativeXml::GrowChildren(std::size_t used, std::size_t need) {
  // About one node per 16 bytes of markup to begin with.
  const std::size_t capacity = std::max({need, 2 * children_capacity_, pieces_ ? 0 : text_.size() / 16});
  auto grown = std::make_unique_for_overwrite<const TXmlNode*[]>(capacity);
  std::copy_n(children_.get(), used, grown.get());
  children_ = std::move(grown);
  children_capacity_ = capacity;
  return children_.get();
}

// Attributes live in blocks too: an element's attributes are one run in one
// block, so a block that fills up in the middle of a tag gets that tag's
// attributes moved to the next one.
TNativeXml::TAttribute* TNativeXml::NewAttributeBlock(std::size_t need, std::size_t& size) {
  attribute_block_size_ = std::max(need, std::clamp<std::size_t>(attribute_block_size_ * 2, 64, 16384));
  attribute_blocks_.push_back(std::make_unique_for_overwrite<TAttribute[]>(attribute_block_size_));
  size = attribute_block_size_;
  return attribute_blocks_.back().get();
}

namespace {

// Whether text[from, to) holds a carriage return. Most runs looked at are
// the short layout before an end tag: no call for those.
bool HasCarriageReturn(const char* from, const char* to) {
  if (to - from > 32) return std::memchr(from, '\r', static_cast<std::size_t>(to - from)) != nullptr;
  for (; from < to; ++from)
    if (*from == '\r') return true;
  return false;
}

// The first byte from q on that is no blank, or end.
[[gnu::always_inline]] inline const char* SkipBlanks(const char* q, const char* end) {
  constexpr std::uint64_t kEachByte = 0x0101010101010101ULL;
  if (q < end && !IsBlank(*q)) return q;  // most often there are none
  for (; end - q >= 8; q += 8) {
    const std::uint64_t word = Load8(q);
    // The high bit of each byte above 32; it is taken off before the add so
    // that no carry crosses into the next byte.
    const std::uint64_t marks =
        (((word & (0x7F * kEachByte)) + 0x5F * kEachByte) | word) & (0x80 * kEachByte);
    if (marks != 0) {
      const int bit =
          std::endian::native == std::endian::little ? std::countr_zero(marks) : std::countl_zero(marks);
      return q + bit / 8;
    }
  }
  while (q < end && IsBlank(*q)) ++q;
  return q;
}

// The end of a name that starts at q: four bytes a step while they last.
[[gnu::always_inline]] inline const char* ScanName(const char* q, const char* end, unsigned char ends) {
  for (; end - q >= 4; q += 4) {
    if (kStop[Byte(q[0])] & ends) return q;
    if (kStop[Byte(q[1])] & ends) return q + 1;
    if (kStop[Byte(q[2])] & ends) return q + 2;
    if (kStop[Byte(q[3])] & ends) return q + 3;
  }
  while (q < end && !(kStop[Byte(*q)] & ends)) ++q;
  return q;
}

}  // namespace

// One pass over the text. Open elements live on an explicit stack, so the
// depth of nesting costs heap, never call stack. Children of the open
// elements gather on one scratch stack and move into the document's child
// table, contiguous per element, when their parent closes. The element path
// is one loop that keeps its position, its stacks and the node storage in
// locals; rare markup, growth and every error leave it through calls.
class TXmlParser {
 public:
  explicit TXmlParser(TNativeXml& document) : doc_(document) {}
  // A parse that hands over the children of the list element at list_depth
  // (the root is at 1) as they complete; see LoadListFromOwnedText.
  TXmlParser(TNativeXml& document, int list_depth, const std::function<void(const TXmlNode&)>& take)
      : doc_(document), list_depth_(static_cast<std::size_t>(list_depth)), take_(&take) {}

  // kPieces: the parse of a list an item at a time, a separate instance so
  // that the whole parse carries none of its checks.
  template <bool kPieces>
  void Parse() {
    begin_ = doc_.text_.data();
    end_ = begin_ + doc_.text_.size();
    const char* const begin = begin_;
    const char* const end = end_;
    const char* p = begin;

    TOpenElement* open = GrowOpen();
    std::size_t depth = 0, open_capacity = open_.size();
    TXmlNode** scratch = GrowScratch();
    std::size_t scratch_size = 0, scratch_capacity = scratch_.size();
    std::byte* nodes = nullptr;
    std::byte* nodes_end = nullptr;
    const TXmlNode** children = nullptr;
    std::size_t children_size = 0, children_capacity = 0;
    TNativeXml::TAttribute* attributes = nullptr;
    TNativeXml::TAttribute* attributes_end = nullptr;

    // Where the storage stood when the list item being read began.
    struct TMark {
      std::size_t node_blocks = 0, attribute_blocks = 0, children = 0;
      std::byte* nodes = nullptr;
      TNativeXml::TAttribute* attributes = nullptr;
    } mark;
    // The list element is open: its every child is an item.
    auto in_list = [&]() __attribute__((always_inline)) {
      return kPieces && depth == list_depth_ && path_open_ == depth;
    };
    auto begin_item = [&]() __attribute__((always_inline)) {
      mark = {doc_.node_blocks_.size(), doc_.attribute_blocks_.size(), children_size, nodes, attributes};
    };
    // Hands the item over, then takes its storage back: its nodes are the
    // last pushed, and every node, child entry and attribute made since the
    // mark belongs to it. Of the blocks added since, the last (the largest)
    // is kept for the next item.
    auto end_item = [&](const TXmlNode* item) {
      (*take_)(*item);
      handed_ = true;
      --scratch_size;
      children_size = mark.children;
      if (doc_.node_blocks_.size() == mark.node_blocks) {
        nodes = mark.nodes;
      } else {
        auto& blocks = doc_.node_blocks_;
        blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(mark.node_blocks), blocks.end() - 1);
        nodes = blocks.back().get();
        nodes_end = nodes + doc_.block_size_ * sizeof(TXmlNode);
      }
      if (doc_.attribute_blocks_.size() == mark.attribute_blocks) {
        attributes = mark.attributes;
      } else {
        auto& blocks = doc_.attribute_blocks_;
        blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(mark.attribute_blocks), blocks.end() - 1);
        attributes = blocks.back().get();
        attributes_end = attributes + doc_.attribute_block_size_;
      }
    };

    auto new_node = [&]() __attribute__((always_inline)) {
      if (nodes == nodes_end) {
        nodes = doc_.NewNodeBlock();
        nodes_end = nodes + doc_.block_size_ * sizeof(TXmlNode);
      }
      TXmlNode* node = new (nodes) TXmlNode;
      nodes += sizeof(TXmlNode);
      node->document_ = &doc_;
      return node;
    };
    auto push_child = [&](TXmlNode * node) __attribute__((always_inline)) {
      if (scratch_size == scratch_capacity) {
        scratch = GrowScratch();
        scratch_capacity = scratch_.size();
      }
      scratch[scratch_size++] = node;
    };
    // The open element's character data starts afresh after a markup child.
    auto after_markup_child = [&]() __attribute__((always_inline)) {
      open[depth - 1].markup_end = p;
      open[depth - 1].cr_seen = false;
    };
    // Closes the innermost open element, whose end tag starts at tag.
    auto close = [&](const char* tag) __attribute__((always_inline)) {
      if constexpr (kPieces)
        if (path_open_ == depth) --path_open_;
      const TOpenElement& top = open[depth - 1];
      TXmlNode* node = top.node;
      const std::size_t count = scratch_size - top.first_scratch;
      TXmlNode* const* first = scratch + top.first_scratch;
      // Line ends after the last markup child mark an indented layout: its
      // trailing blanks are layout, not text.
      if (top.markup_end && (top.cr_seen || HasCarriageReturn(top.markup_end, tag)))
        TrimLayout(node, first, top.has_run_child ? count : 0);
      node->first_child_ = static_cast<std::uint32_t>(children_size);
      node->child_count_ = static_cast<std::uint32_t>(count);
      if (count > 0) {
        if (children_capacity - children_size < count) {
          children = doc_.GrowChildren(children_size, children_size + count);
          children_capacity = doc_.children_capacity_;
        }
        // Most elements have a child or two: a plain loop beats a block copy.
        for (std::size_t i = 0; i < count; ++i) children[children_size + i] = first[i];
        children_size += count;
      }
      scratch_size = top.first_scratch;
      if (--depth == 0)
        Complete(node);
      else
        after_markup_child();
      if (in_list()) end_item(node);
    };
    // Character data after the last markup child is looked at for line ends
    // only outside what is skipped.
    auto before_skip = [&]() __attribute__((always_inline)) {
      TOpenElement& top = open[depth - 1];
      if (top.markup_end && !top.cr_seen) top.cr_seen = HasCarriageReturn(top.markup_end, p);
    };
    auto after_skip = [&]() __attribute__((always_inline)) {
      TOpenElement& top = open[depth - 1];
      if (top.markup_end) top.markup_end = p;
    };
    auto comment_or_cdata = [&](TXmlNodeKind kind, std::size_t open_size, std::string_view close_token,
                                const char* what) __attribute__((always_inline)) {
      const char* content = p + open_size;
      const char* finish = Find(close_token, content);
      if (!finish) Fail({what, " is unfinished"}, Offset(p));
      p = finish + close_token.size();
      const bool item = in_list();
      if (item) begin_item();
      TXmlNode* node = new_node();
      node->kind_ = kind;
      node->parent_ = open[depth - 1].node;
      node->text_offset_ = Offset(content);
      node->text_size_ = static_cast<std::uint32_t>(finish - content);
      push_child(node);
      after_markup_child();
      if (item) end_item(node);
    };

    while (true) {
      if (depth == 0) {
        const char* lt = Find('<', p);
        if (!lt) break;  // character data outside the root element is set aside
        p = lt;
        const char c = p + 1 < end ? p[1] : '\0';
        if (c == '?' || c == '!' || c == '/') {
          p = TopLevelMarkup(p);
          continue;
        }
      } else {
        // Character data up to the next "<". Blank runs (mostly indentation) are dropped.
        const char* q = SkipBlanks(p, end);
        if (q == end || *q != '<') {
          const char* lt = q == end ? nullptr : Find('<', q);
          if (!lt) NoEndTag(open[depth - 1].node);
          TOpenElement& top = open[depth - 1];
          TXmlNode* parent = top.node;
          // In the list, a run after an item handed over is an item.
          if (parent->text_size_ == 0 && scratch_size == top.first_scratch && !(in_list() && handed_)) {
            parent->text_offset_ = Offset(p);  // the first child is a text run: the own text
            parent->text_size_ = static_cast<std::uint32_t>(lt - p);
          } else {
            const bool item = in_list();
            if (item) begin_item();
            TXmlNode* run = new_node();
            run->kind_ = TXmlNodeKind::Text;
            run->parent_ = parent;
            run->text_offset_ = Offset(p);
            run->text_size_ = static_cast<std::uint32_t>(lt - p);
            top.has_run_child = true;
            push_child(run);
            if (item) end_item(run);
          }
          q = lt;
        }
        p = q;
        const char c = p + 1 < end ? p[1] : '\0';
        if (c == '/') {
          const char* tag = p;
          const TXmlNode* node = open[depth - 1].node;
          const char* name = p + 2;
          const std::size_t size = node->name_size_;
          // The usual case: the start tag's name exactly.
          if (static_cast<std::size_t>(end - name) > size && name[size] == '>' &&
              SameBytes(name, begin + node->name_offset_, size))
            p = name + size + 1;
          else
            p = EndTag(p, node);
          close(tag);
          continue;
        }
        if (c == '!') {
          if (end - p >= 4 && p[2] == '-' && p[3] == '-') {
            comment_or_cdata(TXmlNodeKind::Comment, 4, "-->", "comment");
          } else if (end - p >= 9 && SameBytes(p + 1, "![CDATA[", 8)) {
            comment_or_cdata(TXmlNodeKind::CData, 9, "]]>", "CDATA section");
          } else {
            before_skip();
            p = SkipDeclaration(p);
            after_skip();
          }
          continue;
        }
        if (c == '?') {
          before_skip();
          p = SkipProcessingInstruction(p);
          after_skip();
          continue;
        }
      }

      // A start tag at p.
      const char* tag = p;
      const char* q = ScanName(p + 1, end, kEndsElementName);
      const std::string_view name(p + 1, static_cast<std::size_t>(q - p - 1));
      if (name.empty()) Fail({"element without a name"}, Offset(tag));
      if (depth == 0 && root_done_) Fail({"more than one root element (", Quoted(name), ")"}, Offset(tag));
      // A first child on the path from the root opens the next level of it.
      bool item = false, on_path = false, empty = false;
      if constexpr (kPieces) {
        item = in_list();
        if (item) begin_item();
        on_path = depth == path_open_ && depth < list_depth_ &&
                  (depth == 0 || scratch_size == open[depth - 1].first_scratch);
      }
      TXmlNode* node = new_node();
      node->name_offset_ = Offset(name.data());
      node->name_size_ = static_cast<std::uint32_t>(name.size());
      node->attributes_ = attributes;
      if (depth > 0) {
        node->parent_ = open[depth - 1].node;
        push_child(node);
      }
      while (true) {
        q = SkipBlanks(q, end);
        if (q == end) Unfinished(name, tag);
        if (*q == '>') {
          p = q + 1;
          if (depth == open_capacity) {
            open = GrowOpen();
            open_capacity = open_.size();
          }
          open[depth++] = {node, scratch_size, nullptr, false, false};
          if (on_path) path_open_ = depth;
          break;
        }
        if (*q == '/') {
          if (q + 1 >= end || q[1] != '>') Unfinished(name, tag);
          p = q + 2;
          if (depth == 0)
            Complete(node);
          else
            after_markup_child();
          empty = true;
          break;
        }
        const char* attribute = q;
        q = ScanName(q, end, kEndsAttributeName);
        const std::string_view attribute_name(attribute, static_cast<std::size_t>(q - attribute));
        if (attribute_name.empty())
          Fail({"unexpected character '", std::string_view(q, 1), "' in the tag of element ", Quoted(name)},
               Offset(q));
        q = SkipBlanks(q, end);
        if (q < end && *q == '=')
          q = SkipBlanks(q + 1, end);
        else if (q < end)
          Fail({"attribute ", Quoted(attribute_name), " of element ", Quoted(name), " has no value"},
               Offset(attribute));
        if (q == end) Unfinished(name, tag);
        if (*q != '"' && *q != '\'')
          Fail({"attribute ", Quoted(attribute_name), " of element ", Quoted(name), " has no quoted value"},
               Offset(attribute));
        const char* value = q + 1;
        const char* quote = value;
        while (quote < end && *quote != *q) ++quote;  // values are short: no call
        if (quote == end) Unfinished(name, tag);
        if (attributes == attributes_end) {
          const auto count = static_cast<std::size_t>(attributes - node->attributes_);
          std::size_t size = 0;
          TNativeXml::TAttribute* block = doc_.NewAttributeBlock(2 * count + 1, size);
          std::copy_n(node->attributes_, count, block);
          node->attributes_ = block;
          attributes = block + count;
          attributes_end = block + size;
        }
        *attributes++ = {Offset(attribute), static_cast<std::uint32_t>(attribute_name.size()), Offset(value),
                         static_cast<std::uint32_t>(quote - value)};
        q = quote + 1;
      }
      node->attribute_count_ = static_cast<std::uint32_t>(attributes - node->attributes_);
      if (item && empty) end_item(node);  // an empty element is complete at its tag's end
    }
    if (!root_done_) Fail({"no root element"}, Offset(end));
  }

 private:
  struct TOpenElement {
    TXmlNode* node = nullptr;
    std::size_t first_scratch = 0;
    // Where the character data after the last markup child (an element,
    // CDATA section or comment) begins; nullptr before the first.
    const char* markup_end = nullptr;
    bool cr_seen = false;        // a CR in that character data before something skipped in it
    bool has_run_child = false;  // a text-run child besides the own text
  };

  // The message: the fault, its pieces joined, then where it is.
  [[noreturn, gnu::noinline, gnu::cold]] void Fail(std::initializer_list<std::string_view> fault,
                                                   std::size_t offset) const {
    const auto line = 1 + static_cast<std::size_t>(std::count(begin_, begin_ + offset, '\n'));
    std::string message = "XML parse error: ";
    for (const std::string_view piece : fault) message.append(piece);
    message.append(" (line ").append(std::to_string(line)).append(", byte ").append(std::to_string(offset));
    throw EXmlParseError(message.append(")"), offset);
  }

  [[noreturn, gnu::noinline, gnu::cold]] void Unfinished(std::string_view name, const char* tag) const {
    Fail({"tag of element ", Quoted(name), " is unfinished"}, Offset(tag));
  }

  [[noreturn, gnu::noinline, gnu::cold]] void NoEndTag(const TXmlNode* open) const {
    Fail({"element ", Quoted(open->NameView()), " has no end tag"}, open->name_offset_ - 1);
  }

  std::uint32_t Offset(const char* p) const { return static_cast<std::uint32_t>(p - begin_); }

  const char* Find(char c, const char* from) const {
    return static_cast<const char*>(std::memchr(from, c, static_cast<std::size_t>(end_ - from)));
  }
  // The first occurrence of token at or after from, or nullptr.
  const char* Find(std::string_view token, const char* from) const {
    for (const char* at = from; (at = Find(token[0], at)) != nullptr; ++at)
      if (static_cast<std::size_t>(end_ - at) >= token.size() && SameBytes(at, token.data(), token.size()))
        return at;
    return nullptr;
  }
  bool At(const char* p, std::string_view token) const {
    return static_cast<std::size_t>(end_ - p) >= token.size() && SameBytes(p, token.data(), token.size());
  }

  [[gnu::noinline]] TOpenElement* GrowOpen() {
    open_.resize(std::max<std::size_t>(64, 2 * open_.size()));
    return open_.data();
  }
  [[gnu::noinline]] TXmlNode** GrowScratch() {
    scratch_.resize(std::max<std::size_t>(256, 2 * scratch_.size()));
    return scratch_.data();
  }

  // Markup outside the root element other than a start tag, at p; gives
  // where the parse goes on.
  [[gnu::noinline]] const char* TopLevelMarkup(const char* p) const {
    if (At(p, "<?")) return SkipProcessingInstruction(p);
    if (At(p, "<!--")) return SkipSetAside(p, "<!--", "-->", "comment");
    if (At(p, "<![CDATA[")) return SkipSetAside(p, "<![CDATA[", "]]>", "CDATA section");
    if (At(p, "<!")) return SkipDeclaration(p);
    const char* gt = Find('>', p);
    const std::string_view name = TrimBlanks({p + 2, static_cast<std::size_t>((gt ? gt : end_) - p - 2)});
    Fail({"end tag ", Quoted(name), " without a start tag"}, Offset(p));
  }

  // A comment or CDATA section outside the root element: set aside.
  const char* SkipSetAside(const char* p, std::string_view open, std::string_view close,
                           const char* what) const {
    const char* end = Find(close, p + open.size());
    if (!end) Fail({what, " is unfinished"}, Offset(p));
    return end + close.size();
  }

  // The XML declaration and processing instructions: nothing of them is kept.
  [[gnu::noinline]] const char* SkipProcessingInstruction(const char* p) const {
    const char* close = Find("?>", p + 2);
    if (!close) Fail({"processing instruction is unfinished"}, Offset(p));
    return close + 2;
  }

  // A document type or other "<!" declaration, an internal subset in brackets
  // included. Nothing in it is read: its entities are never expanded.
  [[gnu::noinline]] const char* SkipDeclaration(const char* p) const {
    const char* q = p + 2;
    int brackets = 0;
    while (q < end_) {
      const char c = *q;
      if (c == '"' || c == '\'') {
        q = Find(c, q + 1);
        if (!q) break;
      } else if (c == '<' && static_cast<std::size_t>(end_ - q) >= 4 && std::memcmp(q, "<!--", 4) == 0) {
        q = Find("-->", q + 4);
        if (!q) break;
        q += 2;
      } else if (c == '[') {
        ++brackets;
      } else if (c == ']') {
        brackets -= brackets > 0;
      } else if (c == '>' && brackets == 0) {
        return q + 1;
      }
      ++q;
    }
    Fail({"declaration is unfinished"}, Offset(p));
  }

  // An end tag at p that is not the open element's name exactly followed
  // by ">": blanks around the name, another letter case, or a fault.
  [[gnu::noinline]] const char* EndTag(const char* p, const TXmlNode* open) const {
    const char* gt = Find('>', p + 2);
    if (!gt) Fail({"end tag of element ", Quoted(open->NameView()), " is unfinished"}, Offset(p));
    const std::string_view name = TrimBlanks({p + 2, static_cast<std::size_t>(gt - p - 2)});
    if (!SameName(name, open->NameView()))
      Fail({"end tag ", Quoted(name), " does not match element ", Quoted(open->NameView())}, Offset(p));
    return gt + 1;
  }

  // Cuts the layout from the ends of the own text and of the text-run
  // children among the first `count` children.
  void TrimLayout(TXmlNode* node, TXmlNode* const* children, std::size_t count) const {
    node->text_size_ = TrimmedRunSize(begin_, node->text_offset_, node->text_size_);
    for (std::size_t i = 0; i < count; ++i)
      if (children[i]->kind_ == TXmlNodeKind::Text)
        children[i]->text_size_ = TrimmedRunSize(begin_, children[i]->text_offset_, children[i]->text_size_);
  }

  void Complete(const TXmlNode* root) {
    root_done_ = true;
    doc_.root_ = root;
  }

  TNativeXml& doc_;
  const std::size_t list_depth_ = 0;
  const std::function<void(const TXmlNode&)>* const take_ = nullptr;
  std::size_t path_open_ = 0;  // open elements on the path of first children from the root
  bool handed_ = false;        // an item was handed over
  const char* begin_ = nullptr;
  const char* end_ = nullptr;
  std::vector<TOpenElement> open_;
  std::vector<TXmlNode*> scratch_;
  bool root_done_ = false;
};

// ---- TNativeXml

TNativeXml::TNativeXml() { empty_root_.document_ = this; }
TNativeXml::~TNativeXml() = default;

bool TNativeXml::Utf8Mode() const { return utf8_mode_; }
void TNativeXml::SetUtf8Mode(bool on) { utf8_mode_ = on; }
bool TNativeXml::ReadableFormat() const { return readable_format_; }
void TNativeXml::SetReadableFormat(bool on) { readable_format_ = on; }
const TXmlNode& TNativeXml::Root() const { return *root_; }

void TNativeXml::Clear() {
  root_ = &empty_root_;
  std::string().swap(text_);
  std::vector<std::unique_ptr<std::byte[]>>().swap(node_blocks_);
  block_size_ = 0;
  children_.reset();
  children_capacity_ = 0;
  std::vector<std::unique_ptr<TAttribute[]>>().swap(attribute_blocks_);
  attribute_block_size_ = 0;
}

// Any parse error leaves the empty root: a document is either whole or empty.
void TNativeXml::LoadFromText(std::string_view text) {
  Clear();
  if (text.size() >= UINT32_MAX) throw EXmlParseError("XML parse error: the text is too large", 0);
  text_.assign(text);
  Parse();
}

void TNativeXml::LoadFromOwnedText(std::string&& text) {
  Clear();
  if (text.size() >= UINT32_MAX) throw EXmlParseError("XML parse error: the text is too large", 0);
  text_ = std::move(text);
  Parse();
}

void TNativeXml::LoadListFromOwnedText(std::string&& text, int steps,
                                       const std::function<void(const TXmlNode&)>& take) {
  Clear();
  if (text.size() >= UINT32_MAX) throw EXmlParseError("XML parse error: the text is too large", 0);
  text_ = std::move(text);
  Parse(steps + 1, &take);
}

void TNativeXml::Parse(int list_depth, const std::function<void(const TXmlNode&)>* take) {
  pieces_ = take != nullptr;
  try {
    if (take)
      TXmlParser(*this, list_depth, *take).Parse<true>();
    else
      TXmlParser(*this).Parse<false>();
  } catch (...) {
    Clear();
    throw;
  }
}

// ---- TXmlNode

std::string_view TXmlNode::NameView() const { return {document_->text_.data() + name_offset_, name_size_}; }
std::string_view TXmlNode::RawView() const { return {document_->text_.data() + text_offset_, text_size_}; }

TXmlNodeKind TXmlNode::Kind() const { return kind_; }
std::string TXmlNode::Name() const { return std::string(NameView()); }
std::string TXmlNode::RawText() const { return ResolveEntities(RawView(), document_->utf8_mode_); }
std::string_view TXmlNode::StoredText() const { return RawView(); }

std::u16string TXmlNode::Text() const {
  const std::string_view raw = RawView();
  const bool utf8 = document_->utf8_mode_;
  if (raw.find('&') != std::string_view::npos) {
    const std::string resolved = ResolveEntities(raw, utf8);
    return utf8 ? DecodeUtf8(resolved) : WidenAnsi(resolved);
  }
  return utf8 ? DecodeUtf8(raw) : WidenAnsi(raw);
}

// The value of the first attribute of that name, as stored.
std::optional<std::string_view> TXmlNode::RawAttribute(std::string_view name) const {
  const std::string& text = document_->text_;
  for (std::uint32_t i = 0; i < attribute_count_; ++i) {
    const TAttribute& a = attributes_[i];
    if (SameName({text.data() + a.name_offset, a.name_size}, name))
      return std::string_view(text.data() + a.value_offset, a.value_size);
  }
  return std::nullopt;
}

std::string TXmlNode::Attribute(std::string_view name) const {
  const std::optional<std::string_view> raw = RawAttribute(name);
  return raw ? ResolveEntities(*raw, document_->utf8_mode_) : std::string();
}

std::string TXmlNode::AttributeOr(std::string_view name, std::string_view fallback) const {
  std::string value = Attribute(name);
  return value.empty() ? std::string(fallback) : value;
}

std::int32_t TXmlNode::AttributeInt(std::string_view name, std::int32_t fallback) const {
  return TryStrToInt(Attribute(name)).value_or(fallback);
}

bool TXmlNode::HasAttribute(std::string_view name) const { return RawAttribute(name).has_value(); }

int TXmlNode::AttributeCount() const { return static_cast<int>(attribute_count_); }

std::string_view TXmlNode::AttributeName(int index) const {
  if (index < 0 || static_cast<std::uint32_t>(index) >= attribute_count_) return {};
  const TAttribute& a = attributes_[index];
  return {document_->text_.data() + a.name_offset, a.name_size};
}

std::string TXmlNode::AttributeValue(int index) const {
  if (index < 0 || static_cast<std::uint32_t>(index) >= attribute_count_) return {};
  const TAttribute& a = attributes_[index];
  return ResolveEntities({document_->text_.data() + a.value_offset, a.value_size}, document_->utf8_mode_);
}

int TXmlNode::ChildCount() const { return static_cast<int>(child_count_); }

const TXmlNode* TXmlNode::Child(int index) const {
  if (index < 0 || static_cast<std::uint32_t>(index) >= child_count_) return nullptr;
  return document_->children_[first_child_ + static_cast<std::uint32_t>(index)];
}

const TXmlNode* TXmlNode::FindChild(std::string_view name) const {
  for (std::uint32_t i = 0; i < child_count_; ++i) {
    const TXmlNode* child = document_->children_[first_child_ + i];
    if (SameName(child->NameView(), name)) return child;
  }
  return nullptr;
}

void TXmlNode::FindChildren(std::string_view name, TXmlNodeList& list) const {
  list.clear();
  for (std::uint32_t i = 0; i < child_count_; ++i) {
    const TXmlNode* child = document_->children_[first_child_ + i];
    if (SameName(child->NameView(), name)) list.push_back(child);
  }
}

// Depth first with an explicit stack. A path "/a/b/c" is matched level by
// level: each stack entry knows whether the names from the root element down
// to its node equal the path's first segments.
const TXmlNode* TXmlNode::FindDescendant(std::string_view name) const {
  std::vector<std::string_view> segments;
  bool prefix = false;
  std::size_t depth = 0;  // of this node below the root element
  if (name.starts_with('/')) {
    for (std::size_t from = 1;;) {
      const std::size_t slash = name.find('/', from);
      segments.push_back(name.substr(from, slash - from));
      if (slash == std::string_view::npos) break;
      from = slash + 1;
    }
    std::vector<const TXmlNode*> chain;
    for (const TXmlNode* n = this; n; n = n->parent_) chain.push_back(n);
    depth = chain.size() - 1;
    prefix = chain.size() < segments.size();
    for (std::size_t i = 0; prefix && i < chain.size(); ++i)
      prefix = SameName(chain[chain.size() - 1 - i]->NameView(), segments[i]);
  }

  struct TFrame {
    const TXmlNode* node;
    std::uint32_t next;
    bool prefix;
    std::size_t depth;
  };
  TSearchStack<TFrame> kept;
  std::vector<TFrame>& stack = *kept;
  stack.assign(1, {this, 0, prefix, depth});
  while (!stack.empty()) {
    TFrame& top = stack.back();
    if (top.next == top.node->child_count_) {
      stack.pop_back();
      continue;
    }
    const TXmlNode* child = top.node->document_->children_[top.node->first_child_ + top.next++];
    const std::string_view child_name = child->NameView();
    if (SameName(child_name, name)) return child;
    const std::size_t level = top.depth + 1;
    const bool child_prefix = top.prefix && level < segments.size() && SameName(child_name, segments[level]);
    if (child_prefix && level + 1 == segments.size()) return child;
    if (child->child_count_ > 0) stack.push_back({child, 0, child_prefix, level});
  }
  return nullptr;
}

void TXmlNode::FindDescendants(std::span<const std::string_view> names,
                               std::span<const TXmlNode*> found) const {
  std::size_t missing = names.size();
  for (std::size_t i = 0; i < names.size(); ++i) {
    found[i] = nullptr;
    if (names[i].starts_with('/')) {  // a path: searched on its own
      found[i] = FindDescendant(names[i]);
      --missing;
    }
  }
  if (missing == 0) return;
  // The lengths of the names looked for, one bit each below 64: most nodes
  // passed are told apart by their length alone.
  std::uint64_t lengths = 0;
  bool long_name = false;
  for (const std::string_view name : names) {
    if (name.size() < 64)
      lengths |= std::uint64_t{1} << name.size();
    else
      long_name = true;
  }
  // Depth first, document order: the first match of each name is the one
  // FindDescendant gives. Most searches stay shallow (a reader looks for
  // values in each of many small elements): ranges of the child table on
  // the call stack first, the kept stack only for a deeper subtree.
  const auto matches = [&](const TXmlNode* child) {
    const std::string_view child_name = child->NameView();
    const bool maybe = child_name.size() < 64 ? (lengths >> child_name.size() & 1) != 0 : long_name;
    for (std::size_t i = 0; maybe && i < names.size(); ++i) {
      if (found[i] || !SameName(child_name, names[i])) continue;
      found[i] = child;
      if (--missing == 0) return true;
    }
    return false;
  };
  {
    constexpr std::size_t kShallow = 32;
    struct TRange {
      const TXmlNode* const* next;
      const TXmlNode* const* end;
    };
    TRange ranges[kShallow];
    const TXmlNode* const* table = document_->children_.get();
    std::size_t depth = 0;
    if (child_count_ > 0) ranges[depth++] = {table + first_child_, table + first_child_ + child_count_};
    while (depth > 0) {
      TRange& top = ranges[depth - 1];
      if (top.next == top.end) {
        --depth;
        continue;
      }
      const TXmlNode* child = *top.next++;
      if (matches(child)) return;
      if (child->child_count_ == 0) continue;
      if (depth == kShallow) break;  // deeper: searched again below
      ranges[depth++] = {table + child->first_child_, table + child->first_child_ + child->child_count_};
    }
    if (depth == 0) return;
  }
  missing = 0;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (!names[i].starts_with('/')) {
      found[i] = nullptr;
      ++missing;
    }
  TSearchStack<std::pair<const TXmlNode*, std::uint32_t>> kept;
  std::vector<std::pair<const TXmlNode*, std::uint32_t>>& stack = *kept;
  stack.assign(1, {this, 0});
  while (!stack.empty()) {
    auto& [node, next] = stack.back();
    if (next == node->child_count_) {
      stack.pop_back();
      continue;
    }
    const TXmlNode* child = document_->children_[node->first_child_ + next++];
    if (matches(child)) return;
    if (child->child_count_ > 0) stack.push_back({child, 0});
  }
}

std::string TXmlNode::ToText() const {
  // The empty root (no name, nothing in it) has no text form.
  if (kind_ == TXmlNodeKind::Element && name_size_ == 0) return {};
  const bool readable = document_->readable_format_;
  const std::string& source = document_->text_;
  int depth = 0;
  for (const TXmlNode* n = parent_; n; n = n->parent_) ++depth;

  std::string out;
  if (!parent_) out.reserve(source.size());
  struct TFrame {
    const TXmlNode* node;
    std::uint32_t next;
    int depth;
  };
  std::vector<TFrame> open;
  auto indent = [&](int level) {
    if (readable) out.append(2 * static_cast<std::size_t>(level), ' ');
  };
  auto line_break = [&] {
    if (readable) out += "\r\n";
  };
  // Writes a node; an element with children stays open on the stack.
  auto write = [&](const TXmlNode* node, int level) {
    switch (node->kind_) {
      case TXmlNodeKind::Text:
        out += node->RawView();
        return;
      case TXmlNodeKind::CData:
        indent(level);
        out.append("<![CDATA[").append(node->RawView()).append("]]>");
        return;
      case TXmlNodeKind::Comment:
        indent(level);
        out.append("<!--").append(node->RawView()).append("-->");
        return;
      case TXmlNodeKind::Element:
        break;
    }
    indent(level);
    out.append("<").append(node->NameView());
    for (std::uint32_t i = 0; i < node->attribute_count_; ++i) {
      const TAttribute& a = node->attributes_[i];
      const char quote = source[a.value_offset - 1];
      out.append(" ").append(source, a.name_offset, a.name_size).append("=");
      out.append(1, quote).append(source, a.value_offset, a.value_size).append(1, quote);
    }
    if (node->text_size_ == 0 && node->child_count_ == 0) {
      out += "/>";
      return;
    }
    out.append(">").append(node->RawView());
    if (node->child_count_ > 0) {
      line_break();
      open.push_back({node, 0, level});
      return;
    }
    out.append("</").append(node->NameView()).append(">");
  };

  write(this, depth);
  while (!open.empty()) {
    TFrame& top = open.back();
    if (top.next < top.node->child_count_) {
      const TXmlNode* child = document_->children_[top.node->first_child_ + top.next++];
      const int level = top.depth + 1;
      const std::size_t before = open.size();
      write(child, level);
      if (open.size() == before) line_break();
      continue;
    }
    indent(top.depth);
    out.append("</").append(top.node->NameView()).append(">");
    open.pop_back();
    if (!open.empty()) line_break();
  }
  return out;
}

const TXmlNode* TXmlNode::Parent() const { return parent_; }
const TNativeXml& TXmlNode::Document() const { return *document_; }

// ---- Loaders

std::unique_ptr<TNativeXml> LoadXmlFile(std::u16string_view path, std::u16string_view encoding) {
  if (!FileExists(path)) return nullptr;
  auto document = std::make_unique<TNativeXml>();
  document->SetUtf8Mode(encoding == u"UTF8");
  // The 8-bit lines of ReadTextFile, without the round trip through wide text.
  const std::string text = ReadTextFileBytes(NarrowAnsi(path), kMaxXmlDocumentBytes);
  if (text.empty()) return document;
  try {
    document->LoadFromText(text);
  } catch (const EXmlParseError&) {
    // An unreadable document reads as the empty root: callers keep their defaults.
  }
  return document;
}

TXmlRoot LoadXmlRoot(std::u16string_view path, std::u16string_view encoding) {
  std::unique_ptr<TNativeXml> document = LoadXmlFile(path, encoding);
  return document ? TXmlRoot(std::move(document)) : TXmlRoot();
}

TXmlRoot LoadXmlRootAnsi(std::u16string_view path) { return LoadXmlRoot(path, u""); }
TXmlRoot LoadXmlRootUtf8(std::u16string_view path) { return LoadXmlRoot(path, u"UTF8"); }

std::u16string NodeText(const TXmlNode* node) {
  if (!node) return {};
  if (const TXmlNode* first = node->Child(0)) return first->Text();
  return node->Text();
}

}  // namespace drovane
