#include "tracking/disc/sessiontracking.h"

#include <atomic>
#include <iterator>
#include <utility>

#include "lib/textlib.h"
#include "lib/xml.h"
#include "system/locale/locale_clock.h"

namespace drovane {
namespace {

// Numbers the session texts made in this process, so that a kept document
// never takes a new text for the one it holds, even from a session that
// lives where an earlier one did.
std::atomic<std::uint64_t> text_versions{0};

}  // namespace

TSessionTracking::TSessionTracking(const TParcours& parcours)
    : TSessionTracking(parcours, TodayShortDate()) {}

TSessionTracking::TSessionTracking(const TParcours& parcours, std::u16string_view date)
    : Date(date), Parcours(&parcours) {
  ScoTrackings.reserve(parcours.SCOs.size());
  for (const auto& sco : parcours.SCOs) AddScoTracking(std::make_unique<TSCOTracking>(sco.get(), Date));
}

void TSessionTracking::AddScoTracking(std::unique_ptr<TSCOTracking> record) {
  ScoTrackings.push_back(std::move(record));
  // The number in decimal, written at once: a history read numbers every record.
  char16_t digits[24];
  char16_t* first = std::end(digits);
  for (std::size_t n = ScoTrackings.size(); first == std::end(digits) || n > 0; n /= 10)
    *--first = static_cast<char16_t>(u'0' + n % 10);
  ScoTrackings.back()->Id.assign(first, std::end(digits));
}

std::u16string TSessionTracking::ToXml(std::u16string_view indent) const {
  std::u16string out;
  TDocumentText text(out);
  AppendXml(text, indent);
  return out;
}

void TSessionTracking::AppendXml(TDocumentText& out, std::u16string_view indent,
                                 std::uint64_t course_version) const {
  if (!out.IsAnsi()) {
    WriteXml(out, indent);
    return;
  }
  if (text_version_ != 0) {
    text_inputs_.BeginCompare();
    AddTextInputs(text_inputs_, indent, course_version);
    if (!text_inputs_.Same()) text_version_ = 0;
  }
  if (text_version_ != 0 && out.AppendKept(this, text_version_)) return;
  if (text_version_ == 0) {
    text_inputs_.BeginRecord();
    AddTextInputs(text_inputs_, indent, course_version);
    text_version_ = ++text_versions;
  }
  out.BeginKept();
  WriteXml(out, indent);
  out.EndKept(this, text_version_);
}

void TSessionTracking::AddTextInputs(TTextInputs& inputs, std::u16string_view indent,
                                     std::uint64_t course_version) const {
  inputs.Add(indent);
  inputs.Add(Id);
  inputs.Add(Date);
  inputs.Add(static_cast<std::int64_t>(ScoTrackings.size()));
  const bool numbered = course_version != 0 && Parcours != nullptr;
  const std::size_t count = ScoTrackings.size();
  for (std::size_t i = 0; i < count; ++i) {
    // A long history is compared whole at each commit: its records and their
    // values lie apart in memory, so the next ones are asked for ahead.
    if (i + 4 < count) {
      const auto* ahead = reinterpret_cast<const char*>(ScoTrackings[i + 4].get());
      for (std::size_t line = 0; line < sizeof(TSCOTracking); line += 64) __builtin_prefetch(ahead + line);
    }
    if (i + 2 < count) {
      const TSCOTracking& next = *ScoTrackings[i + 2];
      for (const std::u16string* value :
           {&next.Date, &next.LessonStatus, &next.SessionTime, &next.SuspendData})
        __builtin_prefetch(value->data());
    }
    const TSCOTracking& record = *ScoTrackings[i];
    // The number stands only for the SCO at the record's own place.
    const bool at_place = numbered && i < Parcours->SCOs.size() && record.Sco == Parcours->SCOs[i].get();
    record.AddTextInputs(inputs, at_place ? course_version : 0);
  }
}

void TSessionTracking::WriteXml(TDocumentText& out, std::u16string_view indent) const {
  out.Append(indent);
  out.Append(u"<session ");
  AppendAttribute(out, u"id", IntToWide(Id));
  out.Append(u" ");
  AppendAttribute(out, u"date", Date);
  out.Append(u">\r\n");
  out.Append(indent);
  out.Append(u"\t<units>\r\n");
  const std::u16string record_indent = std::u16string(indent) + u"\t\t";
  for (const auto& record : ScoTrackings) record->AppendXml(out, record_indent);
  out.Append(indent);
  out.Append(u"\t</units>\r\n");
  out.Append(indent);
  out.Append(u"</session>\r\n");
}

std::size_t TSessionTracking::ReadFromNode(const TXmlNode* node, bool reset_session_time) {
  if (!node) return 0;
  AssignWideAttribute(Date, *node, "date");
  const TXmlNode* units = node->Child(0);
  if (!units) return 0;
  std::size_t i = 0;
  for (; i < ScoTrackings.size(); ++i) {
    const TXmlNode* sco = units->Child(static_cast<int>(i));
    if (!sco) break;  // the records after the last child keep their values
    ScoTrackings[i]->ReadFromNode(*sco, reset_session_time);
  }
  return i;
}

}  // namespace drovane
