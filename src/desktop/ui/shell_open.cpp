#include "desktop/ui/shell_open.h"

#include <gio/gio.h>

#include <cerrno>
#include <cstring>

#include "desktop/glib/glib_owners.h"
#include "lib/file_io.h"

namespace drovane {

std::optional<std::string> TGioShell::OpenDocument(std::string_view ansi_path) {
  // Web and mail addresses go to the user's browser or mail program.
  const std::string address(ansi_path);
  for (const char* scheme : {"http://", "https://", "mailto:"}) {
    if (g_ascii_strncasecmp(address.c_str(), scheme, std::strlen(scheme)) != 0) continue;
    GError* raw = nullptr;
    const bool ok = g_app_info_launch_default_for_uri(address.c_str(), nullptr, &raw);
    const TGErrorRef error(raw);
    if (ok) return std::nullopt;
    return std::string(error ? error->message : "The address could not be opened");
  }
  const std::string path = SystemPath(ansi_path);
  if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) return std::string(g_strerror(ENOENT)) + ": " + path;
  const TGChars uri(g_file_get_uri(TGObjectRef<GFile>(g_file_new_for_path(path.c_str())).get()));
  GError* raw = nullptr;
  const bool ok = g_app_info_launch_default_for_uri(uri.get(), nullptr, &raw);
  const TGErrorRef error(raw);
  if (ok) return std::nullopt;
  return std::string(error ? error->message : "The file could not be opened");
}

void OpenInBrowser(const std::string& uri) {
  const TGChars scheme(g_uri_parse_scheme(uri.c_str()));
  const bool known = scheme && (g_ascii_strcasecmp(scheme.get(), "http") == 0 ||
                                g_ascii_strcasecmp(scheme.get(), "https") == 0 ||
                                g_ascii_strcasecmp(scheme.get(), "mailto") == 0);
  if (!known) return;
  GError* raw = nullptr;
  const bool ok = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw);
  const TGErrorRef error(raw);
  if (!ok && error) g_warning("cannot open %s: %s", uri.c_str(), error->message);
}

void OpenWithDefaultApplication(const std::string& path) {
  const TGChars uri(g_file_get_uri(TGObjectRef<GFile>(g_file_new_for_path(path.c_str())).get()));
  GError* raw = nullptr;
  const bool ok = g_app_info_launch_default_for_uri(uri.get(), nullptr, &raw);
  const TGErrorRef error(raw);
  if (!ok && error) g_warning("cannot open %s: %s", path.c_str(), error->message);
}

}  // namespace drovane
