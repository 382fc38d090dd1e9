// The course path of a Flash course disc, for the disc player: the course's
// own fields and its SCOs in manifest order, read from imsmanifest.xml.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "course/disc/sco.h"

namespace drovane {

using TSCOList = std::vector<std::unique_ptr<TSCO>>;

// TParcours (French "parcours": the path a learner takes through a course):
// the course as the disc's manifest describes it, owning its SCOs.
class TParcours {
 public:
  std::u16string Identifier;
  std::u16string Title;
  std::u16string Description;
  TLOMList LOMList;
  TSCOList SCOs;

  // Reads the manifest and appends one SCO per item of the first
  // organization. A mastery score that is not a whole number raises
  // EConvertError; the SCOs read before it stay.
  void ReadManifest(std::u16string_view path);

  // The SCO at a zero-based index; nullptr when out of range.
  TSCO* SCOByIndex(int index) const;
  void AddSCO(std::unique_ptr<TSCO> sco);
  int SCOCount() const { return static_cast<int>(SCOs.size()); }
};

}  // namespace drovane
