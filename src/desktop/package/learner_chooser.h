// The learner chooser with which the player of standard packages starts: the
// package's learners in a list and an entry for a new name. Choosing a name
// (a click, then Start; a double click; Enter) plays as that learner; Escape
// or Cancel ends the start.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

#include "desktop/ui/dialogs.h"

namespace drovane {

// The name chosen or typed, with spaces around it taken off; nullopt when
// the learner cancelled. preselect: the name shown chosen at the start
// (none when empty or not in the list).
std::optional<std::u16string> RunLearnerChooser(GtkWindow* owner, const std::u16string& package_title,
                                                const std::vector<std::u16string>& learners,
                                                const std::u16string& preselect, const TDialogHook& hook);

}  // namespace drovane
