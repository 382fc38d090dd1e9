#include "app/package/recording_package_view.h"

#include "system/codepage/codepage.h"

namespace drovane {

std::optional<std::u16string> TRecordingPackagePlayerView::ChooseLearner(
    const std::vector<std::u16string>& learners) {
  Calls.emplace_back("ChooseLearner");
  Offered.push_back(learners);
  if (Answers.empty()) return Learner;
  std::optional<std::u16string> answer = std::move(Answers.front());
  Answers.pop_front();
  return answer;
}

void TRecordingPackagePlayerView::ShowOutline(const TOutlineState& state) {
  Calls.emplace_back("ShowOutline");
  Outlines.push_back(state);
}

void TRecordingPackagePlayerView::ShowContent(const std::u16string& launch_href) {
  Calls.push_back("ShowContent " + Utf16ToUtf8(launch_href));
  Contents.push_back(launch_href);
  if (const auto unload = std::exchange(OnUnload, nullptr)) unload();
}

void TRecordingPackagePlayerView::ShowMessage(std::string_view utf8) {
  Calls.emplace_back("ShowMessage");
  Messages.emplace_back(utf8);
}

void TRecordingPackagePlayerView::Close() {
  Calls.emplace_back("Close");
  ++Closed;
}

std::u16string TRecordingPackagePlayerView::Status(const std::u16string& identifier) const {
  const TOutlineEntry* entry = Entry(identifier);
  return entry ? entry->Status : u"?";
}

const TOutlineEntry* TRecordingPackagePlayerView::Entry(const std::u16string& identifier) const {
  if (Outlines.empty()) return nullptr;
  for (const TOutlineEntry& entry : Outlines.back().Entries)
    if (entry.Identifier == identifier) return &entry;
  return nullptr;
}

std::u16string TRecordingPackagePlayerView::CurrentId() const {
  if (Outlines.empty()) return u"";
  const TOutlineState& state = Outlines.back();
  return state.Current < 0 ? u"" : state.Entries[static_cast<std::size_t>(state.Current)].Identifier;
}

std::size_t TRecordingPackagePlayerView::MessagesWith(std::string_view part) const {
  std::size_t n = 0;
  for (const std::string& message : Messages) n += message.find(part) != std::string::npos;
  return n;
}

}  // namespace drovane
