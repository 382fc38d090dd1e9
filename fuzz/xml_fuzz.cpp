// Any text: parse in both modes, read every node through every accessor,
// write it out in both layouts and read the output back.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "lib/xml.h"

namespace {

using drovane::TNativeXml;
using drovane::TXmlNode;

void Check(bool condition) {
  if (!condition) std::abort();
}

void ReadNode(const TXmlNode& node, const TNativeXml& doc) {
  Check(&node.Document() == &doc);
  const std::string name = node.Name();
  Check(node.Kind() == drovane::TXmlNodeKind::Element || name.empty());
  (void)node.Text();
  (void)node.RawText();
  for (const std::string_view attribute :
       {std::string_view(name), std::string_view("id"), std::string_view("x")}) {
    (void)node.Attribute(attribute);
    (void)node.AttributeOr(attribute, "fallback");
    (void)node.AttributeInt(attribute, -1);
    (void)node.HasAttribute(attribute);
  }
  for (int i = 0; i < node.AttributeCount(); ++i)
    Check(node.HasAttribute(node.AttributeName(i)) || node.AttributeName(i).empty());
  Check(node.AttributeName(node.AttributeCount()).empty() && node.AttributeValue(-1).empty());
  Check(node.Child(-1) == nullptr && node.Child(node.ChildCount()) == nullptr);
  drovane::TXmlNodeList list{&node};
  if (const TXmlNode* first = node.Child(0)) {
    Check(node.FindChild(first->Name()) != nullptr);
    node.FindChildren(first->Name(), list);
    Check(!list.empty());
  }
  (void)drovane::NodeText(&node);
}

// Every node once, without recursion; a few searches from the root.
void Walk(const TNativeXml& doc) {
  const TXmlNode& root = doc.Root();
  std::vector<const TXmlNode*> pending{&root};
  std::string path;
  for (const TXmlNode* n = &root; n; n = n->Child(0)) path += "/" + n->Name();
  (void)root.FindDescendant(path);
  (void)root.FindDescendant("sco");
  while (!pending.empty()) {
    const TXmlNode* node = pending.back();
    pending.pop_back();
    ReadNode(*node, doc);
    for (int i = node->ChildCount() - 1; i >= 0; --i) {
      Check(node->Child(i)->Parent() == node);
      pending.push_back(node->Child(i));
    }
  }
}

std::string Reparsed(std::string_view text, bool utf8) {
  TNativeXml doc;
  doc.SetUtf8Mode(utf8);
  doc.LoadFromText(text);  // the writer's output always parses
  return doc.Root().ToText();
}

// Processing instructions and declarations inside an element are set aside
// and may leave two text runs where the written form has one.
bool HasSetAsideMarkup(std::string_view text) {
  for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    const std::string_view rest = text.substr(at);
    if (rest.starts_with("<?") ||
        (rest.starts_with("<!") && !rest.starts_with("<!--") && !rest.starts_with("<![CDATA[")))
      return true;
  }
  return false;
}

// A list read an item at a time hands over the whole parse's children of
// that list, with the same text (a text run's trailing layout aside), and
// fails exactly where the whole parse fails.
void CheckListPieces(std::string_view text, const TNativeXml* whole) {
  for (int steps = 0; steps < 3; ++steps) {
    const TXmlNode* list = whole ? &whole->Root() : nullptr;
    for (int step = 0; list && step < steps; ++step) list = list->Child(0);
    if (list && list->Kind() != drovane::TXmlNodeKind::Element) list = nullptr;
    int index = 0;
    TNativeXml pieces;
    try {
      pieces.LoadListFromOwnedText(std::string(text), steps, [&](const TXmlNode& item) {
        if (!whole) return;  // items before the fault are handed over
        const TXmlNode* expected = list ? list->Child(index++) : nullptr;
        Check(expected != nullptr && expected->Kind() == item.Kind());
        const std::string got = item.ToText();
        const std::string want = expected->ToText();
        Check(got.starts_with(want) && got.find_first_not_of(" \t\r\n", want.size()) == std::string::npos);
      });
    } catch (const drovane::EXmlParseError&) {
      Check(whole == nullptr);
      continue;
    }
    Check(whole != nullptr && index == (list ? list->ChildCount() : 0));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const bool utf8 : {false, true}) {
    TNativeXml doc;
    doc.SetUtf8Mode(utf8);
    try {
      doc.LoadFromText(text);
    } catch (const drovane::EXmlParseError&) {
      Check(doc.Root().Name().empty() && doc.Root().ChildCount() == 0);
      if (!utf8) CheckListPieces(text, nullptr);
      continue;
    }
    if (!utf8) CheckListPieces(text, &doc);
    Walk(doc);
    doc.SetReadableFormat(true);
    (void)Reparsed(doc.Root().ToText(), utf8);
    doc.SetReadableFormat(false);
    const std::string compact = doc.Root().ToText();
    const std::string again = Reparsed(compact, utf8);
    Check(again == compact || HasSetAsideMarkup(text));
    Check(Reparsed(again, utf8) == again);
  }
  return 0;
}
