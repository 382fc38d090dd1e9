// XML document access for both players and drovane_report: the system's own
// parser and document model.
//
// A document (TNativeXml) always has one root element; names, own texts and
// attribute values are kept as 8-bit text exactly as they stand in the
// source, entity references unresolved until they are read. Nodes are owned
// by their document and stay valid until it is released or reloaded.
// Names are compared without regard to letter case (Windows-1252 letters).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace drovane {

class TNativeXml;
class TXmlNode;

// A list of node references (the document owns the nodes).
using TXmlNodeList = std::vector<const TXmlNode*>;

enum class TXmlNodeKind : std::uint8_t { Element, CData, Comment, Text };

// One node of a document: an element, a CDATA section, a comment or a text run.
class TXmlNode {
 public:
  TXmlNodeKind Kind() const;

  // The element's name; empty for the other kinds.
  std::string Name() const;
  // Own text, entities resolved, decoded (UTF-8 in Utf8Mode, else ANSI).
  std::u16string Text() const;
  // Own text, entities resolved, not decoded.
  std::string RawText() const;
  // Own text exactly as it stands in the source, entities unresolved; a view
  // into the document, valid while it lives.
  std::string_view StoredText() const;

  // Value of the first attribute of that name, entities resolved; empty when none.
  std::string Attribute(std::string_view name) const;
  // Attribute, or the default when it is absent or empty.
  std::string AttributeOr(std::string_view name, std::string_view fallback) const;
  // Attribute read as a whole number (TryStrToInt); the default otherwise.
  std::int32_t AttributeInt(std::string_view name, std::int32_t fallback) const;
  bool HasAttribute(std::string_view name) const;
  // The attributes in the order written: the name as stored (prefix
  // included) and the value with entities resolved, for readers that match
  // names by their local part whatever the prefix.
  int AttributeCount() const;
  std::string_view AttributeName(int index) const;
  std::string AttributeValue(int index) const;

  int ChildCount() const;
  // Child at a zero-based index; nullptr when out of range.
  const TXmlNode* Child(int index) const;
  const TXmlNode* FindChild(std::string_view name) const;
  // All direct children of that name, in document order (the list is emptied first).
  void FindChildren(std::string_view name, TXmlNodeList& list) const;
  // Depth-first, document order: a descendant whose name or whose path
  // ("/a/b/c" from the root element) equals name; never the node itself.
  const TXmlNode* FindDescendant(std::string_view name) const;
  // FindDescendant of each name, in one walk where none is a path: found[i]
  // becomes the result for names[i]. The two spans have the same size.
  void FindDescendants(std::span<const std::string_view> names, std::span<const TXmlNode*> found) const;

  // The node and its subtree as text, indented when the document's
  // ReadableFormat is on. The empty root gives the empty text.
  std::string ToText() const;

  const TXmlNode* Parent() const;
  const TNativeXml& Document() const;

 private:
  friend class TNativeXml;
  friend class TXmlParser;
  TXmlNode() = default;

  std::string_view NameView() const;
  std::string_view RawView() const;  // own text as stored, entities unresolved
  std::optional<std::string_view> RawAttribute(std::string_view name) const;

  // An attribute as two slices of the text: the name and the value inside its quotes.
  struct TAttribute {
    std::uint32_t name_offset, name_size, value_offset, value_size;
  };

  // Slices of the document's text; children are a range of the document's
  // child table, attributes a run in one of its attribute blocks.
  const TNativeXml* document_ = nullptr;
  const TXmlNode* parent_ = nullptr;
  const TAttribute* attributes_ = nullptr;
  std::uint32_t name_offset_ = 0, name_size_ = 0;
  std::uint32_t text_offset_ = 0, text_size_ = 0;
  std::uint32_t first_child_ = 0, child_count_ = 0;
  std::uint32_t attribute_count_ = 0;
  TXmlNodeKind kind_ = TXmlNodeKind::Element;
};

// TNativeXml: one XML document (the name the system's units have always used
// for their XML document class), owning its text and its nodes.
class TNativeXml {
 public:
  TNativeXml();
  ~TNativeXml();
  TNativeXml(const TNativeXml&) = delete;
  TNativeXml& operator=(const TNativeXml&) = delete;

  bool Utf8Mode() const;
  void SetUtf8Mode(bool on);
  bool ReadableFormat() const;
  void SetReadableFormat(bool on);

  // Parses text into the document, replacing its content. Raises
  // EXmlParseError on malformed text; node references taken before are invalid.
  void LoadFromText(std::string_view text);
  // The same, the document taking over the text instead of a copy of it.
  void LoadFromOwnedText(std::string&& text);
  // The same, except that each child of one list element is handed to take
  // as soon as it is complete and its nodes are then let go: a long list is
  // read an item at a time, one item's nodes held at once. The list element
  // is the one reached from the root by taking the first child `steps`
  // times; it keeps no children in the document. A parse error is raised as
  // LoadFromOwnedText raises it, after the items before the fault were
  // handed over. A text run handed over keeps its trailing layout.
  void LoadListFromOwnedText(std::string&& text, int steps, const std::function<void(const TXmlNode&)>& take);

  // The root element; an empty element (no name, nothing in it) when nothing
  // has been loaded or the parse failed before the root was complete.
  const TXmlNode& Root() const;

 private:
  friend class TXmlNode;
  friend class TXmlParser;

  using TAttribute = TXmlNode::TAttribute;

  void Clear();
  void Parse(int list_depth = 0, const std::function<void(const TXmlNode&)>* take = nullptr);
  std::byte* NewNodeBlock();  // a new block of block_size_ nodes' storage
  const TXmlNode** GrowChildren(std::size_t used, std::size_t need);
  // A new block of at least `need` attributes' storage; its size in `size`.
  TAttribute* NewAttributeBlock(std::size_t need, std::size_t& size);

  std::string text_;                                       // the parsed text; every slice points into it
  std::vector<std::unique_ptr<std::byte[]>> node_blocks_;  // raw storage of the nodes
  std::size_t block_size_ = 0;
  // Each element's children, contiguous, in document order.
  std::unique_ptr<const TXmlNode*[]> children_;
  std::size_t children_capacity_ = 0;
  std::vector<std::unique_ptr<TAttribute[]>> attribute_blocks_;
  std::size_t attribute_block_size_ = 0;
  TXmlNode empty_root_;
  const TXmlNode* root_ = &empty_root_;
  bool utf8_mode_ = false;
  bool readable_format_ = false;
  bool pieces_ = false;  // loaded a list item at a time: the child table stays small
};

// A root element together with the ownership of its document.
class TXmlRoot {
 public:
  TXmlRoot() = default;
  explicit TXmlRoot(std::unique_ptr<TNativeXml> document) : document_(std::move(document)) {}
  explicit operator bool() const { return document_ != nullptr; }
  const TXmlNode* operator->() const { return &document_->Root(); }
  const TXmlNode& operator*() const { return document_->Root(); }
  const TXmlNode* get() const { return document_ ? &document_->Root() : nullptr; }

 private:
  std::unique_ptr<TNativeXml> document_;
};

// The bound of the documents this player writes itself and reads back (a
// learner's tracking, the learner list): far above what a learner reaches,
// within what the parser's 32-bit offsets hold, and low enough that a
// hostile file of many gigabytes is refused before anything is read.
inline constexpr std::size_t kMaxOwnDocumentBytes = std::size_t{2} << 30;

// Loads a file through ReadTextFile; Utf8Mode exactly when encoding is "UTF8".
// nullptr when the file does not exist; a parse error gives an empty root.
// Raises EInOutError for a file that cannot be read, is no regular file or
// is larger than kMaxXmlDocumentBytes.
std::unique_ptr<TNativeXml> LoadXmlFile(std::u16string_view path, std::u16string_view encoding);
TXmlRoot LoadXmlRoot(std::u16string_view path, std::u16string_view encoding);
TXmlRoot LoadXmlRootAnsi(std::u16string_view path);
TXmlRoot LoadXmlRootUtf8(std::u16string_view path);

// Wide Text of the node's first child when it has one, else its own Text;
// empty for nullptr.
std::u16string NodeText(const TXmlNode* node);

}  // namespace drovane
