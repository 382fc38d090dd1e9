// The reply queue of a Flash course disc's menu movie, for the disc player's
// form: the variable "API._sCommand" holds items "name;payload" joined by
// "|". The host appends; the movie takes the items and resets the variable to
// the empty text.
#pragma once

#include <string>

#include "app/movie/movie_control.h"

namespace drovane {

// Appends one item. A missing control, or one whose movie is not complete
// (ready state other than 4), drops the item for good. Neither name nor
// payload is escaped.
void QueueMovieCommand(TFlashPlayerControl* control, const std::u16string& name,
                       const std::u16string& payload);

}  // namespace drovane
