// TSCOTracking, for the player of Flash course discs: the tracking of one SCO
// in one session (the five SCORM 1.2 values, the record's date and the SCO it
// tracks), written as a "sco" element of the tracking document and read back
// from one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "course/disc/sco.h"
#include "tracking/disc/document_text.h"

namespace drovane {

class TXmlNode;

// The record of one SCO in one session.
class TSCOTracking {
 public:
  // A new record for the SCO, dated today in the short date format.
  explicit TSCOTracking(const TSCO* sco);
  // The same with a date given (a session makes all its records on one date).
  TSCOTracking(const TSCO* sco, std::u16string date);

  std::u16string Id;
  std::u16string Date;
  std::u16string LessonLocation = u"1";
  std::u16string LessonStatus = u"not attempted";
  std::u16string Score = u"0";
  std::u16string SessionTime = u"00:00:00";
  std::u16string SuspendData;
  const TSCO* Sco = nullptr;  // not owned

  // The "sco" element, every line starting with indent and ending with CR LF.
  std::u16string ToXml(std::u16string_view indent) const;
  void AppendXml(TDocumentText& out, std::u16string_view indent) const;
  // Adds everything the text of AppendXml is made from: the record's
  // fields and what it copies of its SCO. A course_version other than 0
  // stands for the SCO and what is copied of it (see TSessionTracking::AppendXml).
  void AddTextInputs(TTextInputs& inputs, std::uint64_t course_version = 0) const;

  // Reads the date and the tracked values from a "sco" element; with
  // reset_session_time the session time becomes "00:00:00" whatever is stored.
  // The id and the manifest and metadata copies are not read.
  void ReadFromNode(const TXmlNode& node, bool reset_session_time);
};

// The value an element carries: its CDATA sections taken exactly as stored
// and joined when they stand adjacent as its first children, else NodeText
// of it. Empty for nullptr.
std::u16string StoredValueText(const TXmlNode* element);

// Widens an 8-bit result of the XML layer (an attribute) through the ANSI code page.
std::u16string WideAttribute(const TXmlNode& node, std::string_view name);
// The same into the string, its storage reused.
void AssignWideAttribute(std::u16string& to, const TXmlNode& node, std::string_view name);

}  // namespace drovane
