/*
 * Fills a course description from an XML file: the root's attributes and the look name first, then
 * the texts below "metadata". Each read starts from the reset values, so nothing of an earlier
 * course survives in a field the new file lacks.
 */
#include "course/disc/course.h"

#include "lib/xml.h"
#include "system/codepage/codepage.h"

namespace drovane {
namespace {

// Whether a level of the name, between "\" or "/", is "..".
bool ClimbsOut(std::u16string_view name) {
  // Whole levels are compared, so "a/../b" is caught at its second level while "a..b" passes.
  std::size_t start = 0;
  // With "<=" a name that ends in a separator still has its empty last level looked at; after the
  // last level start is size + 1 and the loop ends.
  while (start <= name.size()) {
    std::size_t end = name.find_first_of(u"\\/", start);
    if (end == std::u16string_view::npos) end = name.size();
    if (name.substr(start, end - start) == u"..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

void TCourse::ResetCourse() {
  for (std::u16string* field : {&Version, &Link, &LookName, &Title, &Description, &Keywords, &Author, &Client,
                                &Responsable, &BeginDate, &EndDate, &MajorVersion})
    field->clear();
  BuildVersion = u"0";
  Duration = u"0";
}

void TCourse::ReadCourse(std::u16string_view path) {
  ResetCourse();
  const TXmlRoot root = LoadXmlRootUtf8(path);
  if (!root) return;
  Version = WidenAnsi(root->Attribute("version"));
  Link = WidenAnsi(root->Attribute("link"));
  if (const TXmlNode* design = root->FindChild("design"))
    if (const TXmlNode* look = design->FindChild("look")) LookName = NodeText(look);
  // The look is a folder of the program's "_shared" folder: a name that
  // climbs out of it is no look.
  if (ClimbsOut(LookName)) LookName.clear();

  const TXmlNode* metadata = root->FindChild("metadata");
  // Version, Link and LookName are already set here and stay.
  if (!metadata) return;
  const std::pair<const char*, std::u16string TCourse::*> fields[] = {
      {"title", &TCourse::Title},
      {"description", &TCourse::Description},
      {"keywords", &TCourse::Keywords},
      {"author", &TCourse::Author},
      {"client", &TCourse::Client},
      {"responsable", &TCourse::Responsable},
      {"begin_date", &TCourse::BeginDate},
      {"end_date", &TCourse::EndDate},
      {"major_version", &TCourse::MajorVersion},
      {"build_version", &TCourse::BuildVersion},
      {"duration", &TCourse::Duration}};
  for (const auto& [name, field] : fields)
    if (const TXmlNode* child = metadata->FindChild(name)) this->*field = NodeText(child);

  // The attribute counts only when the element is absent, and an empty one keeps the "0".
  if (!metadata->FindChild("build_version")) {
    const std::string attribute = metadata->Attribute("build_version");
    if (!attribute.empty()) BuildVersion = WidenAnsi(attribute);
  }
}

}  // namespace drovane
