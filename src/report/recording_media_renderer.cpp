/*
 * Both render calls pack their arguments into a request and pass it to Answered, which stores it
 * and asks the callback for a bitmap. The lists of movies and formulas are filtered from the
 * stored requests each time they are asked for.
 */
#include "report/recording_media_renderer.h"

#include <utility>

namespace drovane {

std::optional<TBitmap> TRecordingMediaRenderer::RenderMovie(const std::string& path, int width, int height,
                                                            int zoom_width, int zoom_height) {
  return Answered({false, path, width, height, zoom_width, zoom_height});
}

std::optional<TBitmap> TRecordingMediaRenderer::RenderFormula(const std::string& mathml, int width,
                                                              int height) {
  return Answered({true, mathml, width, height, 0, 0});
}

std::optional<TBitmap> TRecordingMediaRenderer::Answered(TMediaRequest request) {
  // The request is stored before the callback runs, so it is on record even if the callback
  // throws, and the callback may already count it in Requests.
  Requests.push_back(std::move(request));
  return Answer ? Answer(Requests.back()) : std::nullopt;
}

std::vector<std::string> TRecordingMediaRenderer::Movies() const { return SourcesOf(false); }

std::vector<std::string> TRecordingMediaRenderer::Formulas() const { return SourcesOf(true); }

std::vector<std::string> TRecordingMediaRenderer::SourcesOf(bool formula) const {
  std::vector<std::string> out;
  for (const TMediaRequest& request : Requests)
    if (request.Formula == formula) out.push_back(request.Source);
  return out;
}

}  // namespace drovane
