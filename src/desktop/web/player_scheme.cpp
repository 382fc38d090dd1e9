#include "desktop/web/player_scheme.h"

#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>

namespace drovane {

TPlayerSchemeTarget* RegisterPlayerScheme(WebKitWebContext* context,
                                          std::function<void(WebKitURISchemeRequest*)> serve) {
  auto* target = new TPlayerSchemeTarget{std::move(serve)};
  webkit_web_context_register_uri_scheme(
      context, std::string(kPlayerScheme).c_str(),
      [](WebKitURISchemeRequest* request, gpointer data) {
        if (const auto& owner = static_cast<TPlayerSchemeTarget*>(data)->Serve) {
          owner(request);
          return;
        }
        const TGErrorRef error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CLOSED, "the player has closed"));
        webkit_uri_scheme_request_finish_error(request, error.get());
      },
      target, [](gpointer data) { delete static_cast<TPlayerSchemeTarget*>(data); });
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                        std::string(kPlayerScheme).c_str());
  return target;
}

std::string SchemeRequestBody(WebKitURISchemeRequest* request) {
  std::string body;
  const TGObjectRef<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request));
  if (!stream) return body;
  char chunk[65536];
  for (;;) {
    const gssize got = g_input_stream_read(stream.get(), chunk, sizeof chunk, nullptr, nullptr);
    if (got <= 0) break;
    body.append(chunk, static_cast<std::size_t>(got));
  }
  return body;
}

void RespondStream(WebKitURISchemeRequest* request, int status, GInputStream* stream, std::int64_t size,
                   const std::string& type, const TSchemeHeaders& headers) {
  const TGObjectRef<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream, size));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status),
                                        status == 200 ? "OK" : "Not Found");
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  SoupMessageHeaders* fields = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(fields, "Content-Type", type.c_str());
  soup_message_headers_append(fields, "Content-Length", std::to_string(size).c_str());
  for (const auto& [name, value] : headers) soup_message_headers_append(fields, name.c_str(), value.c_str());
  // The response takes the fields over.
  webkit_uri_scheme_response_set_http_headers(response.get(), fields);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void RespondBytes(WebKitURISchemeRequest* request, int status, GBytes* data, const std::string& type,
                  const TSchemeHeaders& headers) {
  const auto size = static_cast<std::int64_t>(g_bytes_get_size(data));
  const TGObjectRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(data));
  RespondStream(request, status, stream.get(), size, type, headers);
}

void RespondText(WebKitURISchemeRequest* request, int status, std::string_view text, const std::string& type,
                 const TSchemeHeaders& headers) {
  const TGBytesRef data(g_bytes_new(text.data(), text.size()));
  RespondBytes(request, status, data.get(), type, headers);
}

void RespondFile(WebKitURISchemeRequest* request, TOpenFile file, const std::string& type,
                 const TSchemeHeaders& headers) {
  const std::int64_t size = file.Size();
  const TGObjectRef<GInputStream> stream(g_unix_input_stream_new(file.Release(), TRUE));
  RespondStream(request, 200, stream.get(), size, type, headers);
}

TGBytesRef MapFileBytes(const std::string& path) {
  const TGMappedFileRef file(g_mapped_file_new(path.c_str(), FALSE, nullptr));
  if (!file) return nullptr;
  return TGBytesRef(g_mapped_file_get_bytes(file.get()));
}

}  // namespace drovane
