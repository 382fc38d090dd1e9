// TSessionTracking, for the player of Flash course discs: one learner
// session, its date and number, and one SCO tracking record per SCO of the
// course; written as a "session" element of the tracking document and read
// back from one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "course/disc/parcours.h"
#include "tracking/disc/scotracking.h"

namespace drovane {

class TXmlNode;

using TScoTrackingList = std::vector<std::unique_ptr<TSCOTracking>>;

// One session of the learner: a record per SCO of the course.
class TSessionTracking {
 public:
  // A session dated today with one new record per SCO, in the course's order.
  explicit TSessionTracking(const TParcours& parcours);
  // The same dated as given: a history read makes many sessions at once.
  TSessionTracking(const TParcours& parcours, std::u16string_view date);

  std::u16string Date;
  std::int32_t Id = 0;
  TScoTrackingList ScoTrackings;
  const TParcours* Parcours = nullptr;  // not owned

  // Appends the record; its Id becomes the new number of records.
  void AddScoTracking(std::unique_ptr<TSCOTracking> record);

  // The "session" element, every line starting with indent and ending with CR LF.
  // Into a kept code-page document, the text of the last build is reused
  // while nothing it was made from has changed. A course_version other than
  // 0 stands for the SCOs of the session's course, which each is and what a
  // record copies of it: a number given to those as they stand, never to
  // others, so that a record at its SCO's place need not compare them.
  std::u16string ToXml(std::u16string_view indent) const;
  void AppendXml(TDocumentText& out, std::u16string_view indent, std::uint64_t course_version = 0) const;

  // Reads the date and, by position, the records from the children of the
  // element's first child; nothing for nullptr. The ids are not read.
  // Gives the number of records read, the first ones.
  std::size_t ReadFromNode(const TXmlNode* node, bool reset_session_time);

 private:
  void WriteXml(TDocumentText& out, std::u16string_view indent) const;
  void AddTextInputs(TTextInputs& inputs, std::u16string_view indent, std::uint64_t course_version) const;

  // What the session's 8-bit text was last made from, and the number of
  // that text: a document kept from one commit to the next holds the text
  // itself. A history is committed whole and often while only its last
  // session changes.
  mutable TTextInputs text_inputs_;
  mutable std::uint64_t text_version_ = 0;  // unique to each text made, 0 for none
};

}  // namespace drovane
