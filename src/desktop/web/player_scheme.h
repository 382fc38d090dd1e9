// The player's own scheme on a web context, for the views of both players:
// its registration, the body that a page posted, and the answers to its
// requests, each carrying the header fields of the view that answers.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/glib/glib_owners.h"
#include "desktop/web/served_files.h"

namespace drovane {

inline constexpr std::string_view kPlayerScheme = "drovane";

// Whom the player's scheme on a context serves. WebKit may still ask for an
// address after the owner has gone (a page's request as the views close):
// the target is owned by the context and outlives the owner, which clears
// Serve as it goes; later requests then fail.
struct TPlayerSchemeTarget {
  std::function<void(WebKitURISchemeRequest*)> Serve;
};

// Registers the "drovane" scheme on the context, as secure.
TPlayerSchemeTarget* RegisterPlayerScheme(WebKitWebContext* context,
                                          std::function<void(WebKitURISchemeRequest*)> serve);

// The body a page sent with a request of the scheme (a POST), read whole.
std::string SchemeRequestBody(WebKitURISchemeRequest* request);

// The header fields that every answer of one view carries after its
// Content-Type and Content-Length.
using TSchemeHeaders = std::vector<std::pair<std::string, std::string>>;

// Answers a request with the size bytes of stream; the status is 200 ("OK")
// or 404 ("Not Found"). A missing file answers as a web server does, with
// 404, so that a page's or a movie's load fails at once instead of never
// completing.
void RespondStream(WebKitURISchemeRequest* request, int status, GInputStream* stream, std::int64_t size,
                   const std::string& type, const TSchemeHeaders& headers);
void RespondBytes(WebKitURISchemeRequest* request, int status, GBytes* data, const std::string& type,
                  const TSchemeHeaders& headers);
void RespondText(WebKitURISchemeRequest* request, int status, std::string_view text, const std::string& type,
                 const TSchemeHeaders& headers);
// Answers with an opened file, streamed from it: a file of any size costs
// no memory here.
void RespondFile(WebKitURISchemeRequest* request, TOpenFile file, const std::string& type,
                 const TSchemeHeaders& headers);

// A file's bytes mapped into memory, for WebKit to send without a copy (the
// Flash runtime's 14 MB module held up the program while it was read and
// copied); nothing when it cannot be read. Only for the installation's
// files, which stay while the program runs.
TGBytesRef MapFileBytes(const std::string& path);

}  // namespace drovane
