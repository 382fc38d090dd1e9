/*
 * Loads a look from the attributes of an XML root, resetting first so that a load without a root
 * cannot leave the values of an earlier look behind.
 */
#include "course/disc/look.h"

#include "lib/xml.h"
#include "system/codepage/codepage.h"

namespace drovane {

void TLook::ResetLook() {
  Version.clear();
  Width = 0;
  Height = 0;
  BgColor.clear();
  Fps = 12.0f;
}

void TLook::ReadLook(std::u16string_view path) {
  ResetLook();
  const TXmlRoot root = LoadXmlRootUtf8(path);
  if (!root) return;
  Version = WidenAnsi(root->Attribute("version"));
  Width = root->AttributeInt("width", 0);
  Height = root->AttributeInt("height", 0);
  BgColor = WidenAnsi(root->AttributeOr("bgcolor", "#000000"));
  Fps = static_cast<float>(root->AttributeInt("fps", 12));
}

}  // namespace drovane
