/*
 * Builds a course and its SCOs from a manifest, walking from the root to the first organization
 * and its items. Plain titles are read first and the LOM texts after them, so a LOM title replaces
 * a plain one. Nothing is cleared before a read: SCOs are appended to those already in the list.
 */
#include "course/disc/parcours.h"

#include "base/errors.h"
#include "lib/file_io.h"
#include "lib/textlib.h"
#include "lib/xml.h"
#include "system/codepage/codepage.h"

namespace drovane {
namespace {

// Items that lack the attribute all share the name "cdrom", so an identifier need not be unique.
std::u16string IdentifierOf(const TXmlNode& node) {
  return WidenAnsi(node.AttributeOr("identifier", "cdrom"));
}

// metadata / lom:lom / lom:general, or nullptr when a level is missing.
const TXmlNode* LomGeneral(const TXmlNode& owner) {
  const TXmlNode* node = owner.FindChild("metadata");
  if (node) node = node->FindChild("lom:lom");
  if (node) node = node->FindChild("lom:general");
  return node;
}

// Reads the language strings of one LOM element (lom:title or
// lom:description) into position j of the list; the first also goes to first.
template <typename Field>
void ReadLangStrings(const TXmlNode& general, const char* element, TLOMList& list, std::u16string& first,
                     Field field) {
  const TXmlNode* holder = general.FindChild(element);
  // Without the element, first keeps what the caller put there, such as the plain title.
  if (!holder) return;
  TXmlNodeList strings;
  holder->FindChildren("lom:langstring", strings);
  for (std::size_t j = 0; j < strings.size(); ++j) {
    std::u16string text = NodeText(strings[j]);
    if (j == 0) first = text;
    // Titles and descriptions share the list, which grows to the longer of the two: two titles and
    // three descriptions give three entries, the last without a title.
    if (list.size() < j + 1) list.resize(j + 1);
    list[j].*field = std::move(text);
  }
}

void ReadLom(const TXmlNode& general, TLOMList& list, std::u16string& title, std::u16string& description) {
  ReadLangStrings(general, "lom:title", list, title, &TLOMMetadata::Title);
  ReadLangStrings(general, "lom:description", list, description, &TLOMMetadata::Description);
}

std::int32_t MasteryScoreOf(const TXmlNode& item) {
  const TXmlNode* score = item.FindChild("adlcp:masteryscore");
  // An item without a score cannot be told from one whose score is written as 0.
  if (!score) return 0;
  const std::u16string text = score->Text();
  if (auto value = TryStrToInt(text)) return *value;
  throw EConvertError("The mastery score '" + Utf16ToUtf8(text) + "' of the item '" +
                      Utf16ToUtf8(IdentifierOf(item)) + "' is not a valid integer value");
}

}  // namespace

void TParcours::ReadManifest(std::u16string_view path) {
  if (!FileExists(path)) return;
  const TXmlRoot root = LoadXmlRootAnsi(path);
  if (!root) return;
  Identifier = IdentifierOf(*root);
  const TXmlNode* organizations = root->FindChild("organizations");
  if (!organizations) return;
  const TXmlNode* organization = organizations->FindChild("organization");
  if (!organization) return;
  if (const TXmlNode* title = organization->FindChild("title")) Title = title->Text();

  TXmlNodeList items;
  organization->FindChildren("item", items);
  for (const TXmlNode* item : items) {
    // Parsed before the SCO is added, so that a bad score leaves no half-filled SCO in the list.
    const std::int32_t score = MasteryScoreOf(*item);
    auto sco = std::make_unique<TSCO>();
    // The reference outlives the move below: only the pointer changes hands, the TSCO stays where
    // it is.
    TSCO& s = *sco;
    AddSCO(std::move(sco));
    if (const TXmlNode* title = item->FindChild("title")) s.Title = title->Text();
    s.Identifier = IdentifierOf(*item);
    s.Href = WidenAnsi(item->Attribute("href"));
    s.MasteryScore = score;
    if (const TXmlNode* general = LomGeneral(*item)) ReadLom(*general, s.LOMList, s.Title, s.Description);
  }
  // Read last, so a bad mastery score leaves the organization's LOM texts unread.
  if (const TXmlNode* general = LomGeneral(*organization)) ReadLom(*general, LOMList, Title, Description);
}

TSCO* TParcours::SCOByIndex(int index) const {
  if (index < 0 || index >= SCOCount()) return nullptr;
  return SCOs[static_cast<std::size_t>(index)].get();
}

void TParcours::AddSCO(std::unique_ptr<TSCO> sco) { SCOs.push_back(std::move(sco)); }

}  // namespace drovane
