#include "tracking/disc/scotracking.h"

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

// Widens the ANSI bytes into the string, reusing its storage; ASCII as it
// is. In a double-byte code page a character may take two bytes: the text
// outside ASCII is widened whole.
// The code page is looked up only for a value that leaves ASCII.
void WidenInto(std::u16string& to, std::string_view bytes) {
  to.resize(bytes.size());
  std::size_t i = 0;
  for (; i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80; ++i)
    to[i] = static_cast<char16_t>(bytes[i]);
  if (i == bytes.size()) return;
  if (IsDoubleByteCodePage()) {
    to.resize(i);
    to += WidenAnsi(bytes.substr(i));
    return;
  }
  for (; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    to[i] = byte < 0x80 ? static_cast<char16_t>(byte) : AnsiCharToWide(byte);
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

void TSCOTracking::AddTextInputs(TTextInputs& inputs, std::uint64_t course_version) const {
  for (const std::u16string* field :
       {&Id, &Date, &LessonLocation, &LessonStatus, &Score, &SessionTime, &SuspendData})
    inputs.Add(*field);
  // The number alone, or 0 and the SCO's place in memory and what is copied
  // of it: neither form is taken for the other.
  inputs.Add(static_cast<std::int64_t>(course_version));
  if (course_version != 0) return;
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
