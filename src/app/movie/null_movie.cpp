#include "app/movie/null_movie.h"

namespace drovane {

std::unique_ptr<TFlashPlayerControl> TNullMovieHost::CreateControl(TControlPlacement) {
  ++created_;
  return std::make_unique<TNullMovieControl>();
}

}  // namespace drovane
