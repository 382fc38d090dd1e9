// The host's own callbacks inside a movie. The runtime has no calls to read
// or write a movie's variables from outside, so before a movie is handed to
// it the host adds init code (a DoInitAction before every other tag, which
// the runtime runs before any other code of the movie, init code included)
// that registers two ExternalInterface callbacks, "SetVariable" (name,
// tagged value) and "GetVariable" (name), and then announces them with one
// fscommand. The code is in the movie's own version, so the callbacks read
// and write with the movie's own language rules; before version 8 the
// runtime hides ExternalInterface from a movie, and the code lifts that for
// as long as it takes the two methods it needs. After every action that may
// send a command the host also adds a call out (the command hook), inside
// which the page can have the command answered in the movie before its next
// line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace drovane {

// The fscommand that the added code sends once the callbacks exist.
inline constexpr std::string_view kHostReadyCommand = "drovane.host.ready";
// What the movie calls (ExternalInterface.call) right after each action
// that may send a command, so that the page can answer it in the movie.
inline constexpr std::string_view kCommandHookName = "drovaneCommandHook";
// The runtime turns a text that is empty or only blanks into "null" on its
// way into a movie: every value handed to "SetVariable" carries this one
// character in front, which the callback strips.
inline constexpr std::string_view kValueTag = "=";

struct THostedMovie {
  std::string Bytes;          // what the runtime is given
  bool Callbacks = false;     // the callbacks were added (they announce themselves)
  bool CommandHooks = false;  // the action blocks took the hook after every command
  int Version = 0;
  // Each action block that keeps its code without hooks: where it is and why.
  std::vector<std::string> Unhooked;
};

// The movie with the callbacks added. An ActionScript 3 movie, or data that
// is not a readable movie, is handed over unchanged without callbacks.
THostedMovie PrepareHostedMovie(std::string_view file);

// The actions of one command hook.
std::string CommandHookCode();

}  // namespace drovane
