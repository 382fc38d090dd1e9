#include "app/recording_host.h"

namespace drovane {

std::optional<std::string> TRecordingFormHost::OpenDocument(std::string_view path) {
  Opened.emplace_back(path);
  return OpenFailure;
}

std::optional<std::u16string> TRecordingFormHost::Execute(const TSaveDialogOptions& options) {
  SaveDialogs.push_back(options);
  if (DuringDialog) DuringDialog();
  if (SaveAnswers.empty()) return std::nullopt;
  std::optional<std::u16string> answer = SaveAnswers.front();
  SaveAnswers.pop_front();
  if (answer) answer = AddDefaultExtension(*answer, options.DefaultExt);
  return answer;
}

bool TRecordingFormHost::Execute() {
  ++PrintDialogs;
  if (DuringDialog) DuringDialog();
  if (PrintAnswers.empty()) return false;
  const bool answer = PrintAnswers.front();
  PrintAnswers.pop_front();
  return answer;
}

void TRecordingFormHost::RunReport(std::string_view markup, const TReportDestination& destination,
                                   double margin) {
  Reports.push_back({std::string(markup), destination, margin});
  if (DuringReport) DuringReport();
}

bool TRecordingStoreWait::Wait(std::string_view reason) {
  Reasons.emplace_back(reason);
  return Answer && Answer(static_cast<int>(Reasons.size()));
}

}  // namespace drovane
