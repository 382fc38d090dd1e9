// One SCO of a Flash course disc, as the manifest describes it, for the disc
// player.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace drovane {

// LOM: Learning Object Metadata (IEEE 1484.12), the metadata that a manifest's
// items and organizations carry, each text as a list of language strings.
// The LOM language strings of one position j: the j-th title and description.
struct TLOMMetadata {
  std::u16string Title;
  std::u16string Description;
};

using TLOMList = std::vector<TLOMMetadata>;

// TSCO: a sharable content object, the unit of a course that a learner opens one
// at a time; SCO n plays from the folder SCOFolderName(n).
class TSCO {
 public:
  std::u16string Identifier;
  std::u16string Href;
  std::u16string Title;
  std::u16string Description;
  std::int32_t MasteryScore = 0;
  TLOMList LOMList;
};

// "SCO_" and the number filled with "0" to four characters: 7 -> "SCO_0007".
std::u16string SCOFolderName(int number);

}  // namespace drovane
