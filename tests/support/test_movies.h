// Small movies for the tests of the disc player's movie host (and the demo
// course and benchmarks), made on the spot so that no test depends on a
// binary file. Each returns the bytes of a SWF file. Their code runs in
// frame 1 (or on every frame, for the poller) and talks to the host only
// through fscommand and the variables the host sets.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/swf/swf_file.h"

namespace drovane {

struct TTestMovieOptions {
  std::uint8_t Version = 8;  // 6, 7 and 8 are what the host tests use
  int Width = 200;           // stage in pixels
  int Height = 150;
  double FramesPerSecond = 30;
  TSwfCompression Compression = TSwfCompression::None;
};

struct TFsCommand {
  std::string Command;
  std::string Args;
};

// Sends the commands in order, once, in frame 1. With use_get_url2 the
// command is sent as GetURL2 with both strings pushed; otherwise as the
// literal GetURL action with URL "FSCommand:<command>" and target <args>.
std::string FsCommandSenderMovie(const std::vector<TFsCommand>& commands, bool use_get_url2 = false,
                                 const TTestMovieOptions& options = {});

// Echoes start-up variables: in frame 1, for each name in order, sends
// fscommand("startup", name + "=" + _root[name]) with the value turned into
// text by the movie's own rules (an absent variable gives "undefined" from
// version 7 on and "" before), then fscommand("done", "").
std::string StartupEchoMovie(const std::vector<std::string>& names, const TTestMovieOptions& options = {});

// Holds a clip named "API" and, on every frame, reads "API._sCommand"; when it
// is neither undefined nor empty, sends fscommand("received", value) and sets
// it to "". Needs version 6 or later (onEnterFrame).
std::string CommandPollerMovie(const TTestMovieOptions& options = {});

// Reports which language rules the runtime applied to the movie's version:
// fscommand("rules", "case=" + CASEPROBE + ";undefined=" + anUnsetVariable)
// after setting caseProbe to 1. Version 6 gives "case=1;undefined=";
// version 7 and later give "case=undefined;undefined=undefined".
std::string LanguageRulesMovie(const TTestMovieOptions& options = {});

struct TCommandProbe {
  std::string Command;
  std::string Args;
  std::string Read;  // the variable read on the line after the command ("API._sCommand")
};

// Tests that a command's answer is there on the movie's next line. Holds a
// clip named "API"; frame 1 sends fscommand("hello", ""). From the frame on
// which the variable "go" is "1" (the host's answer to "hello"), it runs, once,
// for each probe: fscommand(command, args) and on the next line
// fscommand("read", <the probe's variable as text>); then fscommand("done", "").
// Needs version 6 or later (onEnterFrame).
std::string CommandProbeMovie(const std::vector<TCommandProbe>& probes,
                              const TTestMovieOptions& options = {});

// Like the probe movie, but in one frame sends fscommand("count", i) for i
// from 0 to count - 1, after each appending "," and the value of
// "API._sCommand" to a text and setting "API._sCommand" to ""; then sends
// fscommand("result", text).
std::string CommandLoopMovie(int count, const TTestMovieOptions& options = {});

// Probes commands in frame 1, before the host could answer anything by
// another way: holds a clip named "API"; for each probe, fscommand(command,
// args), on the next line fscommand("read", <the probe's variable as text>),
// then sets "API._sCommand" to ""; then fscommand("done", ""). With
// in_init_action, the probes run as the init code (DoInitAction) of the
// clip, before the movie's frame 1. Any version from 5 on.
std::string FrameOneProbeMovie(const std::vector<TCommandProbe>& probes, bool in_init_action = false,
                               const TTestMovieOptions& options = {});

// Echoes the values the host writes, exactly: holds a clip named "API"; in
// frame 2 sends fscommand("ask", ""), then on the next lines
// fscommand("got", typeof(v) + ":" + v) and fscommand("gotQueue",
// typeof(API._sCommand) + ":" + API._sCommand), sets "API._sCommand" to ""
// and sends fscommand("later", ""); from frame 3 on, on the first frame on
// which w is defined, sends fscommand("gotLate", typeof(w) + ":" + w) and
// fscommand("gotLateQueue", ...) as above, makes w undefined, empties the
// queue and goes back to frame 2. Any version from 5 on.
std::string ValueEchoMovie(const TTestMovieOptions& options = {});

// Sends "GetUserData" with a name from every kind of place a movie keeps
// code in, each followed on the next line by fscommand("read", name + "=" +
// _root[name]): in frame 1 "frame", "try" (inside try) and "with" (inside
// with (_root)); in frame 2 "sprite" (frame 1 of a sprite placed there)
// and "clip" (onClipEvent(load) of the placed sprite). Version 8.
std::string CommandPlacesMovie(const TTestMovieOptions& options = {});

// Sends "GetUserData" from the kinds of code the host must reach besides
// those of CommandPlacesMovie, each followed on the next line by
// fscommand("read", name + "=" + _root[name]): in frame 1 "waited" inside
// ifFrameLoaded(1) (WaitForFrame), then an ifFrameLoaded of a frame never
// loaded around fscommand("never", ""), then "after"; "far" inside a block
// whose branches span 700 fscommand("tick", "") (run twice; the hooks take them past 32 KB); a button of
// the first form (DefineButton, the whole stage) sends "button" on release;
// from version 8, a sprite placed with a blur filter and a blend mode
// (PlaceObject3) sends "clip3" in onClipEvent(load). Then
// fscommand("placed", ""). The stage is 200 by 150 pixels.
std::string HookedPlacesMovie(int version);

// Tries the loads a course movie makes from its own address, reporting each
// by fscommand: "url" with _url; then loadMovieNum of "media/sub.swf" in the
// folder of _url (its query cut) onto level 1 and of the root-relative
// "/SCO_0002/root.swf" onto level 2; LoadVars.load("data.txt") sends
// "vars" with success + ":" + its variable x; XML.load("data.xml") sends
// "xml" with success + ":" + the first node's name; LoadVars.load of
// "missing.txt" sends "varsMissing" with success; Sound.loadSound of
// "media/tone.mp3" sends "sound" with success + ":" + its duration in ms;
// MovieClipLoader.loadClip
// of "missing.swf" sends "clipError" with the error code of onLoadError.
// Version 8.
std::string CourseLoadsMovie(const TTestMovieOptions& options = {});

// Reads and writes a Flash shared object: SharedObject.getLocal("bookmark")
// sends fscommand("so", data.v), then sets data.v to the start-up variable
// "mark", flushes and sends fscommand("flushed", ""). Version 8.
std::string SharedObjectMovie(const TTestMovieOptions& options = {});

// Plays the FLV file "clip.flv", named relative to the movie, with
// NetStream in a video object at the stage's top-left corner, as large as
// the video (64 by 48 pixels); sends fscommand("status", code) for each
// status of the stream. Version 8, white stage.
std::string NetStreamMovie(const TTestMovieOptions& options = {});

// The picture most tests want: 200 by 150 pixels, white, with a red
// rectangle over the left half of the top half (0, 0, 100, 75) and a blue one
// over the right half of the bottom half (100, 75, 100, 75).
std::string StandardPictureMovie();

// A sine tone of the given frequency and length (uncompressed 16-bit mono
// PCM at 44100 Hz, full scale / 2), started as an event sound in frame
// start_frame (1-based), which then sends fscommand("tone", "") and stops.
// The frames before it are empty, so the tone only plays when the movie ticks.
std::string ToneMovie(double frequency, double seconds, int start_frame = 1,
                      const TTestMovieOptions& options = {});

// Calls getURL once per target in frame 1, in order: each (url, window) pair
// as the literal GetURL action; then sends fscommand("linked", "").
std::string LinkMovie(const std::vector<std::pair<std::string, std::string>>& links,
                      const TTestMovieOptions& options = {});

// Reports keys: a Key listener sends fscommand("key", code) for every key
// pressed, with the code of Key.getCode(); a text field "entry" (input, 160
// by 20 pixels at the top left) takes typed text, and every change is sent as
// fscommand("entry", text); the field has the movie's focus from frame 1.
// Sends fscommand("keys", "") when the listener is in place.
std::string KeyListenerMovie(const TTestMovieOptions& options = {});

// Makes the runtime panic in frame 1, after fscommand("panicking", ""): a
// text doubled until the runtime's memory cannot hold it (about 2 GB are
// asked for; the web process holds about 1 GB for a moment).
std::string PanicMovie();

// Calls FileReference.browse() in frame 1 and sends fscommand("browse", result)
// with what it returned; the stage is drawn as StandardPictureMovie draws it.
std::string FileBrowseMovie();

}  // namespace drovane
