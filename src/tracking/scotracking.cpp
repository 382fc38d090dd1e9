#include "tracking/scotracking.h"

#include <utility>

#include "lib/textlib.h"
#include "lib/xml.h"
#include "platform/codepage/codepage.h"
#include "platform/locale/locale_clock.h"

namespace drovane {
namespace {

constexpr std::u16string_view kLineEnd = u"\r\n";
constexpr std::string_view kCDataOpen = "<![CDATA[";
constexpr std::string_view kCDataClose = "]]>";

void AppendLine(std::u16string& out, std::u16string_view indent, int tabs) {
  out.append(indent);
  out.append(static_cast<std::size_t>(tabs), u'\t');
}

// One line "<name><![CDATA[value]]></name>".
void AppendValueLine(std::u16string& out, std::u16string_view indent, int tabs, std::u16string_view name,
                     std::u16string_view value) {
  AppendLine(out, indent, tabs);
  AppendStartTag(out, name);
  AppendCData(out, value);
  AppendEndTag(out, name);
  out.append(kLineEnd);
}

void AppendTagLine(std::u16string& out, std::u16string_view indent, int tabs, std::u16string_view name,
                   bool end) {
  AppendLine(out, indent, tabs);
  if (end)
    AppendEndTag(out, name);
  else
    AppendStartTag(out, name);
  out.append(kLineEnd);
}

std::u16string Decode(const TXmlNode& node, std::string_view bytes) {
  return node.Document().Utf8Mode() ? Utf8ToUtf16(bytes) : WidenAnsi(bytes);
}

// A CDATA section's content exactly as it stands in the source: the XML
// layer resolves entity references even there, which would change a value
// such as "a&amp;b" that a movie stored.
std::u16string RawCData(const TXmlNode& section) {
  const std::string text = section.ToText();
  const std::size_t open = text.find(kCDataOpen);
  if (open == std::string::npos || !text.ends_with(kCDataClose) ||
      text.size() < open + kCDataOpen.size() + kCDataClose.size())
    return section.Text();
  const std::size_t start = open + kCDataOpen.size();
  return Decode(section, std::string_view(text).substr(start, text.size() - kCDataClose.size() - start));
}

}  // namespace

TSCOTracking::TSCOTracking(const TSCO* sco) : TSCOTracking(sco, TodayShortDate()) {}

TSCOTracking::TSCOTracking(const TSCO* sco, std::u16string date) : Date(std::move(date)), Sco(sco) {}

std::u16string TSCOTracking::ToXml(std::u16string_view indent) const {
  std::u16string out;
  AppendXml(out, indent);
  return out;
}

void TSCOTracking::AppendXml(std::u16string& out, std::u16string_view indent) const {
  AppendLine(out, indent, 0);
  out.append(u"<sco ");
  AppendAttribute(out, u"id", Id);
  out += u' ';
  AppendAttribute(out, u"date", Date);
  out.append(u">\r\n");

  AppendTagLine(out, indent, 1, u"cmi", false);
  AppendValueLine(out, indent, 2, u"lesson_location", LessonLocation);
  AppendValueLine(out, indent, 2, u"lesson_status", LessonStatus);
  AppendValueLine(out, indent, 2, u"score", Score);
  AppendValueLine(out, indent, 2, u"session_time", SessionTime);
  AppendValueLine(out, indent, 2, u"suspend_data", SuspendData);
  AppendTagLine(out, indent, 1, u"cmi", true);

  AppendTagLine(out, indent, 1, u"manifest", false);
  AppendValueLine(out, indent, 2, u"title", Sco ? EscapeText(Sco->Title) : std::u16string());
  AppendValueLine(out, indent, 2, u"mastery_score", IntToWide(Sco ? Sco->MasteryScore : 0));
  AppendTagLine(out, indent, 1, u"manifest", true);

  // The description's language strings stand one tab less deep than the
  // title's; readers of existing documents see them so.
  AppendTagLine(out, indent, 1, u"metadata", false);
  AppendTagLine(out, indent, 2, u"title", false);
  if (Sco)
    for (const TLOMMetadata& lom : Sco->LOMList) AppendValueLine(out, indent, 3, u"langstring", lom.Title);
  AppendTagLine(out, indent, 2, u"title", true);
  AppendTagLine(out, indent, 2, u"description", false);
  if (Sco)
    for (const TLOMMetadata& lom : Sco->LOMList)
      AppendValueLine(out, indent, 2, u"langstring", lom.Description);
  AppendTagLine(out, indent, 2, u"description", true);
  AppendTagLine(out, indent, 1, u"metadata", true);

  AppendTagLine(out, indent, 0, u"sco", true);
}

void TSCOTracking::ReadFromNode(const TXmlNode& node, bool reset_session_time) {
  Date = WideAttribute(node, "date");
  LessonLocation = StoredValueText(node.FindDescendant("lesson_location"));
  LessonStatus = StoredValueText(node.FindDescendant("lesson_status"));
  Score = StoredValueText(node.FindDescendant("score"));
  SuspendData = StoredValueText(node.FindDescendant("suspend_data"));
  SessionTime = reset_session_time ? u"00:00:00" : StoredValueText(node.FindDescendant("session_time"));
}

void AppendStartTag(std::u16string& out, std::u16string_view name) {
  out += u'<';
  out.append(name);
  out += u'>';
}

void AppendEndTag(std::u16string& out, std::u16string_view name) {
  out.append(u"</");
  out.append(name);
  out += u'>';
}

void AppendCData(std::u16string& out, std::u16string_view value) {
  out.append(u"<![CDATA[");
  for (std::size_t pos = value.find(u"]]>"); pos != std::u16string_view::npos; pos = value.find(u"]]>")) {
    // "]]" closes this section, ">" opens the next one.
    out.append(value.substr(0, pos + 2));
    out.append(u"]]><![CDATA[");
    value.remove_prefix(pos + 2);
  }
  out.append(value);
  out.append(u"]]>");
}

void AppendAttribute(std::u16string& out, std::u16string_view name, std::u16string_view value) {
  out.append(name);
  out.append(u"=\"");
  for (const char16_t c : value) {
    switch (c) {
      case u'&': out.append(u"&amp;"); break;
      case u'<': out.append(u"&lt;"); break;
      case u'>': out.append(u"&gt;"); break;
      case u'"': out.append(u"&quot;"); break;
      default: out += c;
    }
  }
  out += u'"';
}

std::u16string EscapeAttribute(std::u16string_view value) {
  std::u16string out;
  AppendAttribute(out, {}, value);
  return out.substr(2, out.size() - 3);  // without the "=" and the quotes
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
    value += RawCData(*child);
  }
  return value;
}

std::u16string WideAttribute(const TXmlNode& node, std::string_view name) {
  return WidenAnsi(node.Attribute(name));
}

}  // namespace drovane
