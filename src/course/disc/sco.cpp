/*
 * Turns an SCO number into its folder name: 12 becomes "SCO_0012".
 */
#include "course/disc/sco.h"

#include "lib/textlib.h"

namespace drovane {

std::u16string SCOFolderName(int number) { return u"SCO_" + PadLeft(IntToWide(number), u"0", 4); }

}  // namespace drovane
