// The command reference of the Flash course disc player: docs/COMMANDS.md,
// written from the form's two command tables so that it says what the
// tables say (the build's command_reference target rewrites the file; a
// test fails while it is stale).
#pragma once

#include <string>

namespace drovane {

// The whole Markdown text of docs/COMMANDS.md.
std::string CommandReference();

}  // namespace drovane
