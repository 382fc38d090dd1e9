/*
 * Tells what kind of course a folder holds and reads a SCORM manifest into a flat package. The
 * reader takes the resources first, then the items of one organization, and last works out each
 * item's launch address, which needs both. A fault in one item is recorded as a problem and leaves
 * the item without a launch address, while a manifest that is missing, does not parse or holds no
 * organization or item throws. The folder is joined to file names as it stands, so it must end in
 * a separator.
 */
#include "course/package/scorm_package.h"

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "base/text/ascii.h"
#include "lib/file_io.h"
#include "lib/xml.h"
#include "system/codepage/codepage.h"

namespace drovane {

// The order of the tests decides: a folder that holds both the menu movie and a manifest is a
// Flash disc.
TCourseKind DetectCourseKind(const std::string& folder) {
  // The menu movie alone makes a Flash course too: it opens as it always
  // has, without SCOs.
  if (FileExists(folder + "cdrom/cdrom.swf")) return TCourseKind::FlashDisc;
  if (FileExists(folder + "imsmanifest.xml")) return TCourseKind::StandardPackage;
  return TCourseKind::None;
}

// Mixes the outline and the resources into 64 bits, byte by byte, and writes them as hex. Titles,
// mastery scores, prerequisites and time limits are left out, so a change to them keeps the
// digest. Reordering items or resources feeds the fields in another order and so counts as a
// change.
std::u16string PackageDigest(const TScormPackage& package) {
  std::uint64_t hash = 0xCBF29CE484222325ULL;
  // Each field is followed by a unit no text holds, so that fields cannot run into each other.
  const auto add = [&hash](std::u16string_view field) {
    for (const char16_t c : field) {
      // The low byte goes first by arithmetic, not by memory layout, so the digest does not depend
      // on the machine's byte order.
      for (const unsigned byte : {static_cast<unsigned>(c & 0xFF), static_cast<unsigned>(c >> 8)}) {
        hash ^= byte;
        hash *= 0x100000001B3ULL;
      }
    }
    hash ^= 0xFF;
    hash *= 0x100000001B3ULL;
  };
  add(package.Organization);
  for (const TScormItem& item : package.Items) {
    add(u"item");
    add(item.Identifier);
    // The depth is fed as a run of dots: an item at depth 2 adds "..", so moving it to another
    // level changes the digest.
    add(std::u16string(static_cast<std::size_t>(item.Depth), u'.'));
    add(item.IsVisible ? u"visible" : u"hidden");
    add(item.IdentifierRef);
    add(item.Parameters);
  }
  for (const TScormResource& resource : package.Resources) {
    add(u"resource");
    add(resource.Identifier);
    add(resource.ScormType);
    add(resource.Href);
  }
  std::u16string digits;
  // Starts at the top four bits and keeps leading zeros, so the result is 16 digits long for any
  // hash.
  for (int shift = 60; shift >= 0; shift -= 4) digits += u"0123456789abcdef"[(hash >> shift) & 0xF];
  return digits;
}

// When identifiers repeat, the first item in document order is found; -1 means none.
int TScormPackage::ItemIndex(std::u16string_view identifier) const {
  for (std::size_t i = 0; i < Items.size(); ++i)
    if (Items[i].Identifier == identifier) return static_cast<int>(i);
  return -1;
}

namespace {

// ---- Names: elements and attributes are matched by their local part,
// whatever prefix the manifest binds to the namespaces of the content
// packaging and its SCORM extension, and without regard to letter case.

bool SameAsciiName(std::string_view a, std::string_view b) {
  // Equal lengths keep b[i] in range in the loop below.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

// "adlcp:masteryscore" gives "masteryscore". The result is a view into the name given, so it must
// not outlive that text.
std::string_view LocalName(std::string_view name) {
  const std::size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool IsElement(const TXmlNode& node, std::string_view local) {
  return node.Kind() == TXmlNodeKind::Element && SameAsciiName(LocalName(node.Name()), local);
}

// Looks at direct children only and returns a node the document owns, or nullptr.
const TXmlNode* FirstChild(const TXmlNode& node, std::string_view local) {
  for (int i = 0; i < node.ChildCount(); ++i)
    if (const TXmlNode* child = node.Child(i); IsElement(*child, local)) return child;
  return nullptr;
}

// Keeps document order and does not descend, so nested items are left for ReadItems to reach level
// by level.
std::vector<const TXmlNode*> Children(const TXmlNode& node, std::string_view local) {
  std::vector<const TXmlNode*> found;
  for (int i = 0; i < node.ChildCount(); ++i)
    if (const TXmlNode* child = node.Child(i); IsElement(*child, local)) found.push_back(child);
  return found;
}

std::u16string Trimmed(std::u16string text) {
  const auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
  std::size_t begin = 0, end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// An attribute without prefix (identifier, href, parameters, ...).
std::u16string Attribute(const TXmlNode& node, std::string_view name) {
  // Bytes that are not UTF-8 become U+FFFD, as no other replacement is passed.
  return Utf8ToUtf16(node.Attribute(name));
}

// An attribute of the SCORM extension (adlcp:scormtype) under any prefix.
std::u16string PrefixedAttribute(const TXmlNode& node, std::string_view local) {
  for (int i = 0; i < node.AttributeCount(); ++i) {
    const std::string_view name = node.AttributeName(i);
    // The colon is required, so a plain "scormtype" is passed over. Letter case is ignored, so
    // "adlcp:scormType" matches too.
    if (name.find(':') != std::string_view::npos && SameAsciiName(LocalName(name), local))
      return Utf8ToUtf16(node.AttributeValue(i));
  }
  return {};
}

// The element's text: its own text and that of its text and CDATA children,
// trimmed (titles are written on their own lines or in CDATA sections).
std::u16string ElementText(const TXmlNode* node) {
  // Taking nullptr as empty text lets ChildText pass on a child that was not found.
  if (!node) return {};
  std::u16string text = node->Text();
  for (int i = 0; i < node->ChildCount(); ++i) {
    const TXmlNode* child = node->Child(i);
    if (child->Kind() == TXmlNodeKind::CData || child->Kind() == TXmlNodeKind::Text) text += child->Text();
  }
  return Trimmed(std::move(text));
}

std::u16string ChildText(const TXmlNode& node, std::string_view local) {
  return ElementText(FirstChild(node, local));
}

std::string Quoted(std::u16string_view text) { return "\"" + Utf16ToUtf8(text) + "\""; }

// ---- Hrefs

// "http:", "file:", "C:": a scheme (a drive letter is one letter long).
bool HasScheme(std::u16string_view href) {
  // Scans the letters, digits and signs a scheme may hold and then wants a colon. "a/b:c" is no
  // scheme, since "/" stops the scan first, and neither is "1a:", which starts with a digit.
  std::size_t i = 0;
  while (i < href.size() && ((href[i] >= u'a' && href[i] <= u'z') || (href[i] >= u'A' && href[i] <= u'Z') ||
                             (i > 0 && ((href[i] >= u'0' && href[i] <= u'9') || href[i] == u'+' ||
                                        href[i] == u'-' || href[i] == u'.'))))
    ++i;
  return i > 0 && i < href.size() && href[i] == u':';
}

bool IsAbsolute(std::u16string_view href) {
  return HasScheme(href) || href.starts_with(u'/') || href.starts_with(u'\\');
}

// A reference read against an xml:base. A base names a folder, whether or
// not it ends in "/" (authors leave it out as often as not).
std::u16string JoinBase(std::u16string_view base, std::u16string_view reference) {
  // "sco1" and "index.htm" give "sco1/index.htm". An empty reference gives "sco1/", and the next
  // join does not double that "/".
  if (base.empty() || IsAbsolute(reference)) return std::u16string(reference);
  std::u16string joined(base);
  if (!joined.ends_with(u'/') && !joined.ends_with(u'\\')) joined += u'/';
  return joined.append(reference);
}

}  // namespace

// A query goes before the href's own fragment, where a browser reads it.
std::u16string JoinLaunchParameters(std::u16string_view href, std::u16string_view parameters) {
  // One leading "?" or "&" is dropped because the fitting one is chosen below: "a.htm?x=1#top"
  // with "?y=2" gives "a.htm?x=1&y=2#top".
  if (parameters.starts_with(u'?') || parameters.starts_with(u'&')) parameters.remove_prefix(1);
  if (parameters.empty()) return std::u16string(href);
  const std::size_t hash = href.find(u'#');
  // Parameters that are themselves a fragment are added only when the href has none; otherwise the
  // href's own fragment wins and they are dropped.
  if (parameters.starts_with(u'#'))
    return hash == std::u16string_view::npos ? std::u16string(href).append(parameters) : std::u16string(href);
  // Without a "#" the position is npos, and substr then takes the whole href.
  const std::u16string_view before = href.substr(0, hash);
  const std::u16string_view fragment = hash == std::u16string_view::npos ? u"" : href.substr(hash);
  std::u16string joined(before);
  joined += before.find(u'?') == std::u16string_view::npos ? u'?' : u'&';
  return joined.append(parameters).append(fragment);
}

namespace {

// The href's path with "\" read as "/" and "." and ".." levels resolved; its
// query and fragment stay as written. False when ".." climbs out of the
// package.
bool NormalizeHref(std::u16string_view href, std::u16string& normalized) {
  // The path ends at the first "?" or "#", so a ".." in the query is left alone:
  // "a/b/../c.htm?x=../y" becomes "a/c.htm?x=../y".
  const std::size_t end = href.find_first_of(u"?#");
  const std::u16string_view path = href.substr(0, end);
  std::vector<std::u16string> levels;
  std::u16string level;
  // Ends the level collected so far. The last level is told apart because a path that names a
  // folder must keep its final "/".
  const auto close = [&](bool last) {
    if (level == u"..") {
      // There is no level left to leave: "../x" fails here, and so does "a/../../x" at its second
      // "..".
      if (levels.empty()) return false;
      levels.pop_back();
      if (last) levels.emplace_back();  // "a/.." names the folder
    } else if (level == u".") {
      if (last) levels.emplace_back();
    } else if (!level.empty() || last) {
      // Empty levels inside the path vanish, so "a//b" becomes "a/b", while the empty last level
      // of "a/" is kept. A leading "/" would vanish too, which is why ResolveLaunch turns absolute
      // paths away beforehand.
      levels.push_back(level);
    }
    level.clear();
    return true;
  };
  for (const char16_t c : path) {
    if (c == u'/' || c == u'\\') {
      if (!close(false)) return false;
    } else {
      level += c;
    }
  }
  if (!close(true)) return false;
  // Written only once the whole path has passed, so a false result leaves the caller's string as
  // it was.
  normalized.clear();
  for (std::size_t i = 0; i < levels.size(); ++i) {
    if (i > 0) normalized += u'/';
    normalized += levels[i];
  }
  if (end != std::u16string_view::npos) normalized.append(href.substr(end));
  return true;
}

// The file that a normalized href names, percent-escapes decoded (UTF-8).
std::u16string HrefFile(std::u16string_view href) {
  const std::string path = Utf16ToUtf8(href.substr(0, href.find_first_of(u"?#")));
  std::string decoded;
  // One pass only: "%252e" becomes "%2e" and is not decoded again.
  for (std::size_t i = 0; i < path.size(); ++i) {
    // A "%" without two hex digits after it stays as written, as in "100%.htm".
    if (path[i] == '%' && i + 2 < path.size() && HexDigitValue(path[i + 1]) >= 0 &&
        HexDigitValue(path[i + 2]) >= 0) {
      // For "%2E" this is 2 * 16 + 14 = 46, the code of ".".
      decoded += static_cast<char>(HexDigitValue(path[i + 1]) * 16 + HexDigitValue(path[i + 2]));
      i += 2;
    } else {
      decoded += path[i];
    }
  }
  return Utf8ToUtf16(decoded);
}

// Whether a path has a "." or ".." level ("/" and "\\" alike).
bool HasDotLevel(std::u16string_view path) {
  std::size_t from = 0;
  for (;;) {
    const std::size_t end = path.find_first_of(u"/\\", from);
    // At the last level end is npos; the count is then larger than what is left, and substr stops
    // at the end of the path.
    const std::u16string_view level = path.substr(from, end - from);
    if (level == u"." || level == u"..") return true;
    if (end == std::u16string_view::npos) return false;
    from = end + 1;
  }
}

// Fills one package through a single call of Read. It holds references to the folder and the
// package, so both must outlive it.
class TManifestReader {
 public:
  TManifestReader(const std::string& folder, TScormPackage& package) : folder_(folder), package_(package) {}

  void Read(const TXmlNode& root) {
    package_.Identifier = Attribute(root, "identifier");
    const std::u16string manifest_base = Attribute(root, "xml:base");
    ReadResources(root, manifest_base);
    const TXmlNode* organization = DefaultOrganization(root);
    package_.Organization = Attribute(*organization, "identifier");
    package_.Title = ChildText(*organization, "title");
    if (package_.Title.empty()) package_.Title = package_.Identifier;
    ReadItems(*organization);
    if (package_.Items.empty())
      throw EDrovaneError("The manifest " + ManifestName() + " holds no item in its organization " +
                          Quoted(package_.Organization));
    // Comes last because it looks items up in the finished resource list and hands out pointers to
    // items, which a growing list would make stale.
    for (TScormItem& item : package_.Items) ResolveLaunch(item);
  }

 private:
  std::string ManifestName() const { return AnsiToUtf8(folder_ + "imsmanifest.xml"); }

  // The item keeps its first problem only, the package collects them all. A null item marks a
  // fault of the manifest as a whole. The text is copied to the item before it is moved into the
  // list.
  void Problem(TScormItem* item, std::string text) {
    if (item && item->Problem.empty()) item->Problem = text;
    package_.Problems.push_back(std::move(text));
  }

  void ReadResources(const TXmlNode& root, const std::u16string& manifest_base) {
    const TXmlNode* resources = FirstChild(root, "resources");
    // Not an error by itself: items that refer to a resource get their problem in ResolveLaunch.
    if (!resources) return;
    const std::u16string base = JoinBase(manifest_base, Attribute(*resources, "xml:base"));
    for (const TXmlNode* node : Children(*resources, "resource")) {
      TScormResource resource;
      resource.Identifier = Attribute(*node, "identifier");
      resource.Type = Attribute(*node, "type");
      const std::u16string scorm_type = PrefixedAttribute(*node, "scormtype");
      // Whatever is not "sco" in some letter case counts as an asset, a missing type included.
      resource.ScormType = SameAsciiName(Utf16ToUtf8(scorm_type), "sco") ? u"sco" : u"asset";
      const std::u16string href = Attribute(*node, "href");
      // The bases nest from manifest to resources to resource: "content/", "sco1" and the href
      // "index.htm" give "content/sco1/index.htm". Without an href the field stays empty, even
      // when there is a base, so that ResolveLaunch can tell.
      if (!href.empty()) resource.Href = JoinBase(JoinBase(base, Attribute(*node, "xml:base")), href);
      package_.Resources.push_back(std::move(resource));
    }
  }

  const TXmlNode* DefaultOrganization(const TXmlNode& root) {
    const TXmlNode* organizations = FirstChild(root, "organizations");
    const std::vector<const TXmlNode*> all =
        organizations ? Children(*organizations, "organization") : std::vector<const TXmlNode*>{};
    // Also covers a missing "organizations" element, so the pointer may be followed below.
    if (all.empty()) throw EDrovaneError("The manifest " + ManifestName() + " holds no organization");
    const std::u16string wanted = Attribute(*organizations, "default");
    if (wanted.empty()) return all.front();
    for (const TXmlNode* organization : all)
      if (Attribute(*organization, "identifier") == wanted) return organization;
    Problem(nullptr, "The default organization " + Quoted(wanted) +
                         " is not in the manifest; the first organization plays instead");
    return all.front();
  }

  // Every item below the organization in document order, however deep,
  // walked with a stack of its own.
  void ReadItems(const TXmlNode& organization) {
    struct TPending {
      const TXmlNode* node;
      int parent;
      int depth;
    };
    // An explicit stack keeps deep nesting in a manifest from using up the call stack.
    std::vector<TPending> pending;
    const auto push_children = [&](const TXmlNode& node, int parent, int depth) {
      const std::vector<const TXmlNode*> items = Children(node, "item");
      // Pushed last to first, so that the first child is popped first. With A holding A1, followed
      // by B, the stack gives A, then A1, then B.
      for (auto it = items.rbegin(); it != items.rend(); ++it) pending.push_back({*it, parent, depth});
    };
    push_children(organization, -1, 0);
    while (!pending.empty()) {
      const TPending next = pending.back();
      pending.pop_back();
      package_.Items.push_back(ReadItem(*next.node, next.parent, next.depth));
      // The parent is the item just appended, so a parent's index is always lower than those of
      // its children.
      push_children(*next.node, static_cast<int>(package_.Items.size()) - 1, next.depth + 1);
    }
  }

  static TScormItem ReadItem(const TXmlNode& node, int parent, int depth) {
    TScormItem item;
    item.Identifier = Attribute(node, "identifier");
    item.Title = ChildText(node, "title");
    item.Parent = parent;
    item.Depth = depth;
    // Only "false" hides an item; a missing or misspelled value leaves it visible.
    item.IsVisible = !SameAsciiName(Utf16ToUtf8(Trimmed(Attribute(node, "isvisible"))), "false");
    item.IdentifierRef = Attribute(node, "identifierref");
    item.Parameters = Attribute(node, "parameters");
    // This and the limits below stay as text, without a check of their form; a missing element
    // gives an empty string.
    item.MasteryScore = ChildText(node, "masteryscore");
    item.DataFromLms = ChildText(node, "datafromlms");
    item.MaxTimeAllowed = ChildText(node, "maxtimeallowed");
    item.TimeLimitAction = ChildText(node, "timelimitaction");
    item.Prerequisites = ChildText(node, "prerequisites");
    return item;
  }

  int ResourceIndex(const std::u16string& identifier) {
    // Built at the first lookup and not refreshed, so the resources must be complete by then.
    if (resource_index_.empty())
      for (std::size_t i = 0; i < package_.Resources.size(); ++i)
        resource_index_.emplace(package_.Resources[i].Identifier, static_cast<int>(i));  // the first one wins
    const auto it = resource_index_.find(identifier);
    return it == resource_index_.end() ? -1 : it->second;
  }

  // Checks the launch step by step and stops at the first problem. LaunchHref is set only on the
  // last line, so an item that has it passed every check.
  void ResolveLaunch(TScormItem& item) {
    if (item.IdentifierRef.empty()) return;  // a folder of the outline
    const std::string name = "The item " + Quoted(item.Identifier);
    item.Resource = ResourceIndex(item.IdentifierRef);
    if (item.Resource < 0) {
      Problem(&item, name + " refers to the resource " + Quoted(item.IdentifierRef) +
                         ", which the manifest does not hold");
      return;
    }
    const TScormResource& resource = package_.Resources[static_cast<std::size_t>(item.Resource)];
    // Set before the href is checked, so an item that cannot be launched still tells whether it is
    // a SCO.
    item.Sco = resource.ScormType == u"sco";
    if (resource.Href.empty()) {
      Problem(&item, name + " launches the resource " + Quoted(resource.Identifier) + ", which has no href");
      return;
    }
    // The colon's place tells a scheme from a drive letter: in "http:" it is at 4, in "C:" at 1. A
    // drive path goes on to the next check.
    if (HasScheme(resource.Href) && resource.Href.find(u':') > 1) {
      Problem(&item, name + " launches the address " + Quoted(resource.Href) +
                         ", which lies outside the package and cannot be played offline");
      return;
    }
    if (IsAbsolute(resource.Href)) {
      Problem(&item, name + " launches the absolute path " + Quoted(resource.Href) +
                         ", which lies outside the package");
      return;
    }
    std::u16string launch;
    // A browser reads "%2e%2e" as ".." too.
    const std::u16string file = NormalizeHref(JoinLaunchParameters(resource.Href, item.Parameters), launch)
                                    ? HrefFile(launch)
                                    : std::u16string(u"..");
    // A path that NormalizeHref refused arrives as "..", so it gets the same message as one whose
    // escapes decode to a dot level.
    if (HasDotLevel(file)) {
      Problem(&item, name + " launches " + Quoted(resource.Href) + ", which climbs out of the package");
      return;
    }
    // The test uses the decoded name without query and fragment, while the stored launch address
    // keeps both and its escapes.
    if (!FileExists(WidenAnsi(folder_) + file)) {
      Problem(&item, name + " launches " + Quoted(resource.Href) + ", which is not in the package");
      return;
    }
    item.LaunchHref = std::move(launch);
  }

  const std::string& folder_;
  TScormPackage& package_;
  // Maps a resource identifier to its position in package_.Resources.
  std::unordered_map<std::u16string, int> resource_index_;
};

// UTF-8 without its byte order mark; a manifest saved as UTF-16 (as some
// Windows tools save "Unicode" text) becomes UTF-8.
std::string WithoutByteOrderMark(std::string text) {
  if (text.starts_with("\xEF\xBB\xBF")) return text.substr(3);
  const bool little = text.starts_with("\xFF\xFE"), big = text.starts_with("\xFE\xFF");
  if (!little && !big) return text;
  std::u16string wide;
  wide.reserve(text.size() / 2);
  // Starts behind the two bytes of the mark; an odd byte at the end is dropped.
  for (std::size_t i = 2; i + 1 < text.size(); i += 2) {
    const auto first = static_cast<unsigned char>(text[i]), second = static_cast<unsigned char>(text[i + 1]);
    // Bytes 41 00 in little order and 00 41 in big order both give U+0041. The unsigned casts
    // above keep bytes from 80 up from turning negative.
    wide += static_cast<char16_t>(little ? first | second << 8 : first << 8 | second);
  }
  // Converted as a whole, so that surrogate pairs are joined; a lone half becomes U+FFFD.
  return Utf16ToUtf8(wide);
}

}  // namespace

TScormPackage ReadScormPackage(const std::string& folder) {
  const std::string path = folder + "imsmanifest.xml";
  if (!FileExists(path)) throw EInOutError("Cannot read the manifest " + AnsiToUtf8(path) + ": no such file");
  // The limit bounds the bytes read from disk, before the text is converted.
  std::string text = ReadFileBytes(path, kMaxXmlDocumentBytes);
  text = WithoutByteOrderMark(std::move(text));
  TNativeXml document;
  document.SetUtf8Mode(true);
  try {
    document.LoadFromOwnedText(std::move(text));
  } catch (const EXmlParseError& e) {
    // Raised again with the path in front, keeping the offset, which counts in the converted text
    // rather than in the file.
    throw EXmlParseError(AnsiToUtf8(path) + ": " + e.what(), e.Offset());
  }
  TScormPackage package;
  // A throw from here leaves the caller with no package at all, not a partly filled one.
  TManifestReader(folder, package).Read(document.Root());
  return package;
}

}  // namespace drovane
