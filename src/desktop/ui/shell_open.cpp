#include "desktop/ui/shell_open.h"

#include <gio/gio.h>

#include <cerrno>
#include <cstring>

#include "lib/file_io.h"

namespace drovane {

std::optional<std::string> TGioShell::OpenDocument(std::string_view ansi_path) {
  // Web and mail addresses go to the user's browser or mail program.
  const std::string address(ansi_path);
  for (const char* scheme : {"http://", "https://", "mailto:"}) {
    if (g_ascii_strncasecmp(address.c_str(), scheme, std::strlen(scheme)) != 0) continue;
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) return std::nullopt;
    std::string failure = error ? error->message : "The address could not be opened";
    if (error) g_error_free(error);
    return failure;
  }
  const std::string path = SystemPath(ansi_path);
  if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) return std::string(g_strerror(ENOENT)) + ": " + path;
  GFile* file = g_file_new_for_path(path.c_str());
  gchar* uri = g_file_get_uri(file);
  g_object_unref(file);
  GError* error = nullptr;
  const gboolean ok = g_app_info_launch_default_for_uri(uri, nullptr, &error);
  g_free(uri);
  if (ok) return std::nullopt;
  std::string text = error ? error->message : "The file could not be opened";
  if (error) g_error_free(error);
  return text;
}

void OpenInBrowser(const std::string& uri) {
  gchar* scheme = g_uri_parse_scheme(uri.c_str());
  const bool known =
      scheme && (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0 ||
                 g_ascii_strcasecmp(scheme, "mailto") == 0);
  g_free(scheme);
  if (!known) return;
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error) && error) {
    g_warning("cannot open %s: %s", uri.c_str(), error->message);
    g_error_free(error);
  }
}

void OpenWithDefaultApplication(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  gchar* uri = g_file_get_uri(file);
  g_object_unref(file);
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &error) && error) {
    g_warning("cannot open %s: %s", path.c_str(), error->message);
    g_error_free(error);
  }
  g_free(uri);
}

}  // namespace drovane
