// The host's own callbacks inside a movie. The runtime has no calls to read
// or write a movie's variables from outside, so before a movie is handed to
// it the host adds code to its frame 1 that registers two ExternalInterface
// callbacks, "SetVariable" (name, value) and "GetVariable" (name), and then
// announces them with one fscommand. ExternalInterface exists for movies of
// version 8 and later only: an older movie (5 to 7) keeps its version and
// instead loads a small helper movie of version 8 onto level 31999 whose
// callbacks act on level 0 (tellTarget), so the movie's language rules stay
// those of its own version. After every action that may send a command the
// host also adds a call out (the command hook), inside which the page can
// have the command answered in the movie before its next line.
#pragma once

#include <string>
#include <string_view>

namespace drovane {

// The fscommand that the added code sends once the callbacks exist.
inline constexpr std::string_view kHostReadyCommand = "drovane.host.ready";
// Where the helper movie is served and the level it is loaded onto.
inline constexpr std::string_view kHelperMovieUrl = "drovane://player/movie/helper.swf";
inline constexpr int kHelperLevel = 31999;
// What the movie calls (ExternalInterface.call) right after each action
// that may send a command, so that the page can answer it in the movie.
inline constexpr std::string_view kCommandHookName = "drovaneCommandHook";

struct THostedMovie {
  std::string Bytes;          // what the runtime is given
  bool Callbacks = false;     // the callbacks were added (they announce themselves)
  bool UsesHelper = false;    // through the helper movie (a movie before version 8)
  bool CommandHooks = false;  // every command is followed by the hook
  int Version = 0;
};

// The movie with the callbacks added. An ActionScript 3 movie, or data that
// is not a readable movie, is handed over unchanged without callbacks.
THostedMovie PrepareHostedMovie(std::string_view file);

// The helper movie of version 8 (see above).
std::string BuildCallbackHelperMovie();

}  // namespace drovane
