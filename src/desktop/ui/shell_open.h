// The shell's "open" verb on Linux, for both players: the user's default
// application for the file or address, through GIO. No command line is ever
// built.
#pragma once

#include "app/form_host.h"

namespace drovane {

class TGioShell final : public TShell {
 public:
  // nullopt when an application took the file, else the system's text.
  std::optional<std::string> OpenDocument(std::string_view ansi_path) override;
};

// The user's default application for an http, https or mailto address (a
// movie's link); any other address is left alone.
void OpenInBrowser(const std::string& uri);

// The user's default application for a file named by its system path (UTF-8).
void OpenWithDefaultApplication(const std::string& path);

}  // namespace drovane
