/*
 * Builds small SWF movies in memory whose scripts report to the host through fscommand. Apart from
 * StandardPictureMovie, each public function fills a TActions with stack code, hands it to a
 * TSwfMovieBuilder, directly or through OneFrameMovie or OnceReadyMovie, and returns the bytes of
 * Write. The order of pushes is the logic here: a variable name, or an object and member name, is
 * often pushed well before the SetVariable or SetMember that consumes it. Records and tags that
 * are put together by hand carry their own sizes, ids and flags, low byte first. No state is kept
 * between calls.
 */
#include "support/test_movies.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "formats/swf/action_blocks.h"
#include "formats/swf/avm1.h"
#include "formats/swf/swf_builder.h"

namespace drovane {
namespace {

TSwfMovieBuilder NewMovie(const TTestMovieOptions& o) {
  TSwfMovieBuilder b(o.Version, o.Width, o.Height, o.FramesPerSecond);
  b.SetBackgroundColor(TSwfColor::Rgb(0xFFFFFF));
  return b;
}

std::string OneFrameMovie(const TTestMovieOptions& options, const TActions& code) {
  TSwfMovieBuilder b = NewMovie(options);
  b.DoAction(code);
  b.ShowFrame();
  return b.Write(options.Compression);
}

}  // namespace

std::string FsCommandSenderMovie(const std::vector<TFsCommand>& commands, bool use_get_url2,
                                 const TTestMovieOptions& options) {
  TActions a;
  for (const TFsCommand& c : commands) {
    // GetURL2 takes its two strings from the stack, URL below target, so the command has to be
    // pushed before its arguments.
    if (use_get_url2)
      a.Push("FSCommand:" + c.Command, c.Args).GetUrl2(0);
    else
      a.FsCommand(c.Command, c.Args);
  }
  return OneFrameMovie(options, a);
}

std::string StartupEchoMovie(const std::vector<std::string>& names, const TTestMovieOptions& options) {
  TActions a;
  for (const std::string& name : names) {
    a.FsCommand("startup", [&](TActions& e) {
      // The name goes to GetMember as one member name of _root, so a dot in it is not followed as
      // a path. The text "name=" is already on the stack when the value arrives, and StringAdd
      // turns the value into text.
      e.Push(name + "=").Push("_root").GetVariable().Push(name).GetMember().StringAdd();
    });
  }
  a.FsCommand("done", "");
  return OneFrameMovie(options, a);
}

std::string CommandPollerMovie(const TTestMovieOptions& options) {
  if (options.Version < 6) throw std::invalid_argument("the poller needs version 6 or later");
  TSwfMovieBuilder b = NewMovie(options);
  b.Place(b.DefineEmptySprite(), 1, "API");
  TActions a;
  // The object and the member name wait on the stack below the function. DefineFunction with an
  // empty name pushes the function instead of naming it, and the SetMember after the body consumes
  // all three.
  a.Push("_root").GetVariable().Push("onEnterFrame");
  a.DefineFunction("", {}, [](TActions& f) {
    // StoreRegister leaves its value on the stack, hence the Pop. Both tests and the report then
    // use this one reading of the queue.
    f.Push("API").GetVariable().Push("_sCommand").GetMember().StoreRegister(1).Pop();
    f.Push(TRegister{1}, TUndefined{}).Equals2().If("nothing");
    f.Push(TRegister{1}, "").Equals2().If("nothing");
    f.FsCommand("received", [](TActions& e) { e.Push(TRegister{1}); });
    // Emptied only after the report. Without this the same command would be reported again on each
    // later frame; whatever is written to the queue while "received" is being sent is cleared as
    // well.
    f.Push("API").GetVariable().Push("_sCommand", "").SetMember();
    f.Label("nothing");
  });
  a.SetMember();
  b.DoAction(a);
  b.ShowFrame();
  return b.Write(options.Compression);
}

namespace {

// object.method(args...) with the arguments already pushed in reverse order.
void Call(TActions& a, std::string_view object, std::string_view method, int count) {
  // CallMethod pops the method name, the object, the count and then that many arguments, the first
  // one from the top. The call's result stays on the stack, so each caller has to store it or pop
  // it, and a name pushed before the arguments is still there for a SetVariable afterwards.
  a.Push(count).Push(std::string(object)).GetVariable().Push(std::string(method)).CallMethod();
}

// object.handler = function (params) { fscommand(command, <value of expr>) }
void OnEvent(TActions& a, std::string_view object, std::string_view handler,
             const std::vector<std::string>& params, std::string_view command, const TActions::TBody& value) {
  a.Push(std::string(object)).GetVariable().Push(std::string(handler));
  // The value's code becomes part of the handler, so it is evaluated when the event fires and can
  // read the handler's parameters by name.
  a.DefineFunction("", params, [&](TActions& f) { f.FsCommand(command, value); });
  a.SetMember();
}

}  // namespace

namespace {

// Frame 1: fscommand("hello"), then an onEnterFrame that runs body once,
// on the first frame on which "go" is "1".
std::string OnceReadyMovie(const TTestMovieOptions& options, const TActions::TBody& body) {
  if (options.Version < 6) throw std::invalid_argument("the movie needs version 6 or later");
  TSwfMovieBuilder b = NewMovie(options);
  b.Place(b.DefineEmptySprite(), 1, "API");
  TActions a;
  a.FsCommand("hello", "");
  a.Push("_root").GetVariable().Push("onEnterFrame");
  a.DefineFunction("", {}, [&](TActions& f) {
    // Compared as text, so a "go" of number 1 passes as well as the string "1". While the host has
    // not set it, the comparison fails and the frame does nothing.
    f.Push("go").GetVariable().Push("1").StringEquals().Not().If("wait");
    f.Push("ran").GetVariable().If("wait");
    // Set before the body runs, so a body that is cut short is not started again on the next
    // frame. Until then "ran" is undefined, which the If above takes as false.
    f.Push("ran", true).SetVariable();
    // The body is written into the same function as the guard, so its labels share one space with
    // "wait": it may not define that label, and it should leave the stack as it found it.
    body(f);
    f.Label("wait");
  });
  a.SetMember();
  b.DoAction(a);
  b.ShowFrame();
  return b.Write(options.Compression);
}

}  // namespace

std::string CommandProbeMovie(const std::vector<TCommandProbe>& probes, const TTestMovieOptions& options) {
  return OnceReadyMovie(options, [&](TActions& f) {
    for (const TCommandProbe& p : probes) {
      f.FsCommand(p.Command, p.Args);
      // The read follows the command within the same run of the handler, so it shows only what the
      // host had written by the time fscommand returned.
      f.FsCommand("read", [&](TActions& e) { e.Push(p.Read).GetVariable(); });
    }
    f.FsCommand("done", "");
  });
}

std::string CommandLoopMovie(int count, const TTestMovieOptions& options) {
  return OnceReadyMovie(options, [&](TActions& f) {
    f.Push("i", 0).SetVariable();
    f.Push("got", "").SetVariable();
    f.Label("loop");
    // Tested before the first round, so a count of 0 sends no "count" and reports an empty
    // "result".
    f.Push("i").GetVariable().Push(count).Less2().Not().If("end");
    f.FsCommand("count", [](TActions& e) { e.Push("i").GetVariable(); });
    // The lower "got" is the name for the SetVariable at the end of the next line; the old text,
    // the comma and the answer are joined above it. The comma comes first, so two answers "a" and
    // "b" give ",a,b".
    f.Push("got").Push("got").GetVariable().Push(",").StringAdd();
    f.Push("API._sCommand").GetVariable().StringAdd().SetVariable();
    // Clearing the queue makes a round without an answer add an empty entry instead of the
    // previous round's answer again.
    f.Push("API").GetVariable().Push("_sCommand", "").SetMember();
    f.Push("i").Push("i").GetVariable().Increment().SetVariable();
    f.Jump("loop");
    f.Label("end");
    f.FsCommand("result", [](TActions& e) { e.Push("got").GetVariable(); });
  });
}

std::string FrameOneProbeMovie(const std::vector<TCommandProbe>& probes, bool in_init_action,
                               const TTestMovieOptions& options) {
  TActions a;
  for (const TCommandProbe& p : probes) {
    a.FsCommand(p.Command, p.Args);
    a.FsCommand("read", [&](TActions& e) { e.Push(p.Read).GetVariable(); });
    // Emptied after each read, so that a probe the host does not answer cannot show the answer to
    // the probe before it.
    a.Push("API._sCommand", "").SetVariable();
  }
  a.FsCommand("done", "");
  TSwfMovieBuilder b = NewMovie(options);
  const std::uint16_t api = b.DefineEmptySprite();
  if (in_init_action) {
    // The body of DoInitAction starts with the id of the sprite it belongs to, low byte first: an
    // id of 258 would be the bytes 2 and 1. The action code follows directly.
    const std::string id{static_cast<char>(api & 0xFF), static_cast<char>(api >> 8)};
    b.AddTag({swftag::kDoInitAction, id + a.DoActionBody(), false});
  }
  b.Place(api, 1, "API");
  // With in_init_action the probes are already in the tag above; adding them here too would send
  // each of them twice.
  if (!in_init_action) b.DoAction(a);
  b.DoAction(TActions().Stop());
  b.ShowFrame();
  return b.Write(options.Compression);
}

std::string ValueEchoMovie(const TTestMovieOptions& options) {
  // fscommand(command, typeof(name) + ":" + name)
  const auto echo = [](TActions& a, std::string_view command, const std::string& name) {
    a.FsCommand(command, [&](TActions& e) {
      e.Push(name).GetVariable().TypeOf().Push(":").StringAdd().Push(name).GetVariable().StringAdd();
    });
  };
  TSwfMovieBuilder b = NewMovie(options);
  b.Place(b.DefineEmptySprite(), 1, "API");
  b.ShowFrame();
  TActions ask;
  ask.FsCommand("ask", "");
  echo(ask, "got", "v");
  echo(ask, "gotQueue", "API._sCommand");
  // The queue is emptied before "later" is sent, not after, so that anything the host writes there
  // in answer to "later" is still present in frame 3.
  ask.Push("API._sCommand", "").SetVariable();
  ask.FsCommand("later", "");
  b.DoAction(ask);
  b.ShowFrame();
  TActions late;
  // Tests the type's name and not the value's text, because undefined turns into different text in
  // different movie versions. As long as w is undefined, the jump skips the reports and the return
  // to frame 2.
  late.Push("w").GetVariable().TypeOf().Push("undefined").StringEquals().If("wait");
  echo(late, "gotLate", "w");
  echo(late, "gotLateQueue", "API._sCommand");
  // Without this reset w would still count as defined on the next pass through frame 3, and the
  // old value would be reported again.
  late.Push("w", TUndefined{}).SetVariable();
  late.Push("API._sCommand", "").SetVariable();
  // GotoFrame counts from 0, so 1 is the second frame, where "ask" is sent once more.
  late.GotoFrame(1).Play();
  late.Label("wait");
  b.DoAction(late);
  b.ShowFrame();
  // Index 2 is the third frame. Frames 3 and 4 therefore alternate, testing w on every second
  // frame, until frame 3 sends the movie back to frame 2.
  b.DoAction(TActions().GotoFrame(2).Play());
  b.ShowFrame();
  return b.Write(options.Compression);
}

std::string CommandPlacesMovie(const TTestMovieOptions& options) {
  const auto probe = [](const std::string& name) {
    TActions a;
    a.FsCommand("GetUserData", name);
    a.FsCommand("read", [&](TActions& e) {
      e.Push(name + "=").Push("_root").GetVariable().Push(name).GetMember().StringAdd();
    });
    return a;
  };
  const auto u16 = [](std::size_t v) {
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
  };
  const auto u32 = [&](std::size_t v) { return u16(v & 0xFFFF) + u16(v >> 16); };

  TSwfMovieBuilder b = NewMovie(options);
  TActions a = probe("frame");
  // The try record holds only the byte length of its block, and the block follows as ordinary
  // code. It is encoded once to measure it and appended below; both have to come from the same
  // probe, or the length would end the block in the wrong place.
  const std::string tried = probe("try").Code();
  a.Op(0x8F, std::string(1, '\0') + u16(tried.size()) + u16(0) + u16(0) + "e" + '\0');  // try { } (no catch)
  a.Append(probe("try"));
  TActions with = probe("with");
  // With takes _root from the stack and applies to the number of bytes given here, so the block
  // appended next must be exactly this code. The 16-bit size limits it to 65535 bytes.
  a.Push("_root").GetVariable().Op(0x94, u16(with.Code().size()));
  a.Append(with);
  b.DoAction(a);
  b.ShowFrame();

  // Frame 2: the sprite and an instance of it with onClipEvent(load).
  TSwfTimeline sprite_timeline;
  sprite_timeline.DoAction(probe("sprite").Stop());
  sprite_timeline.ShowFrame();
  const std::uint16_t sprite = b.DefineSprite(sprite_timeline);
  const std::string load = probe("clip").DoActionBody();
  // The flag bits announce clip actions (0x80), a name (0x20) and a character (0x02). The fields
  // must follow in the format's fixed order: depth 1, the sprite's id, the name with its closing
  // zero, and the clip actions last.
  std::string place =
      std::string(1, static_cast<char>(0x80 | 0x20 | 0x02)) + u16(1) + u16(sprite) + "holder" + '\0';
  // Clip actions are a reserved word, the mask of all events used, then per handler its event
  // mask, size and code, and a zero mask as the end. Bit 0 is the load event. Masks of 32 bits are
  // the layout from version 6 on; version 5 has 16-bit ones.
  place += u16(0) + u32(1) + u32(1) + u32(load.size()) + load + u32(0);
  b.AddTag({swftag::kPlaceObject2, place, false});
  b.DoAction(TActions().Stop());
  b.ShowFrame();
  return b.Write(options.Compression);
}

std::string HookedPlacesMovie(int version) {
  const auto probe = [](const std::string& name) {
    TActions a;
    a.FsCommand("GetUserData", name);
    a.FsCommand("read", [&](TActions& e) {
      e.Push(name + "=").Push("_root").GetVariable().Push(name).GetMember().StringAdd();
    });
    return a;
  };
  const auto if_frame_loaded = [](std::uint16_t frame, const TActions& body) {
    TActions a;
    // WaitForFrame skips a number of actions, not bytes, when the frame is not loaded, so the body
    // is decoded to count its records. The count is stored in one byte, which limits a body to 255
    // actions.
    const std::size_t count = DecodeActionRecords(body.Code()).Records.size();
    a.Op(0x8A, std::string{static_cast<char>(frame & 0xFF), static_cast<char>(frame >> 8),
                           static_cast<char>(count)});
    return a.Append(body);
  };
  const auto u16 = [](std::size_t v) {
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
  };
  const auto u32 = [&](std::size_t v) { return u16(v & 0xFFFF) + u16(v >> 16); };

  TTestMovieOptions options;
  options.Version = static_cast<std::uint8_t>(version);
  TSwfMovieBuilder b = NewMovie(options);
  const std::uint16_t stage = b.DefineRectangle({200, 150, TSwfColor::Rgb(0xC0E0C0)});
  b.Place(b.DefineSimpleButton(stage, probe("button")), 1);
  TActions a = if_frame_loaded(1, probe("waited"));
  // The frame number is split low byte first: 20000 is 0x4E20 and is stored as 0x20, 0x4E.
  a.Append(if_frame_loaded(20000, TActions().FsCommand("never", "")));
  a.Append(probe("after"));
  TActions far;
  far.Push("i", 0).SetVariable();
  far.Label("top");
  // The movie never sets "skip", so by itself it does not take this branch; the branch is there
  // for its distance, forward over the whole block, as the one to "top" is backward.
  far.Push("skip").GetVariable().If("end");
  // Each tick is a literal GetURL of 19 bytes: 3 for the action's code and length, 15 for
  // "FSCommand:tick" with its zero, 1 for the empty target. 700 of them make 13300 bytes, so as
  // written the block is within reach of a signed 16-bit branch.
  for (int i = 0; i < 700; ++i) far.FsCommand("tick", "");
  far.Append(probe("far"));
  far.Push("i").Push("i").GetVariable().Increment().SetVariable();
  // The counter is raised before the test: after the first pass i is 1 and the code jumps back,
  // after the second it is 2 and falls through. "far" is therefore reported twice and "tick" 1400
  // times.
  far.Push("i").GetVariable().Push(2).Less2().If("top");
  far.Label("end");
  a.Append(far);
  // Filters and blend modes came with version 8, so older versions get no clip and send no
  // "clip3". The clip goes to depth 2 because the button holds depth 1.
  if (version >= 8) {
    const std::uint16_t clip = b.DefineEmptySprite();
    const std::string load = probe("clip3").DoActionBody();
    // PlaceObject3: clip actions, character; a filter list and a blend mode.
    std::string place =
        std::string(1, static_cast<char>(0x80 | 0x02)) + std::string(1, 0x01 | 0x02) + u16(2) + u16(clip);
    // One filter, of type 1. The blur widths are 16.16 fixed-point numbers, so 0x20000 is 2.0
    // pixels each way, and the number of passes sits in the top five bits of the last byte, hence
    // 1 shifted by 3.
    place +=
        std::string(1, 1) + std::string(1, 1) + u32(0x20000) + u32(0x20000) + std::string(1, 1 << 3);  // blur
    place += std::string(1, 2);  // blend mode: layer
    place += u16(0) + u32(1) + u32(1) + u32(load.size()) + load + u32(0);
    b.AddTag({swftag::kPlaceObject3, place, false});
  }
  a.FsCommand("placed", "");
  a.Stop();
  b.DoAction(a);
  b.ShowFrame();
  return b.Write(options.Compression);
}

std::string CourseLoadsMovie(const TTestMovieOptions& options) {
  TActions a;
  a.FsCommand("url", [](TActions& e) { e.Push("_url").GetVariable(); });
  // u: _url without its query; folder: u up to its last "/".
  a.Push("u").Push("_url").GetVariable().SetVariable();
  // "q" stays below the call's argument and names the variable for the SetVariable after it. For
  // "a/b/c.swf?x=1" indexOf gives 9; without a query it gives -1 and the cut is skipped.
  a.Push("q").Push("?");
  Call(a, "u", "indexOf", 1);
  a.SetVariable();
  a.Push("q").GetVariable().Push(0).Less2().If("noquery");
  a.Push("u").Push("q").GetVariable().Push(0);
  Call(a, "u", "substring", 2);
  a.SetVariable();
  a.Label("noquery");
  // The query has to be gone by now, or a "/" inside it could be taken for the end of the folder.
  // For "a/b/c.swf" lastIndexOf gives 3, raised to 4 on the stack as the end of substring, and the
  // folder is "a/b/". Without any "/" the -1 becomes 0 and the folder is empty.
  a.Push("folder").Push("/");
  Call(a, "u", "lastIndexOf", 1);
  a.Increment().Push(0);
  Call(a, "u", "substring", 2);
  a.SetVariable();
  a.Push("folder").GetVariable().Push("media/sub.swf").StringAdd().Push("_level1").GetUrl2(0);
  a.GetUrl("/SCO_0002/root.swf", "_level2");

  const auto load = [&](std::string_view name, std::string_view klass, std::string_view file,
                        std::string_view command, const TActions::TBody& value) {
    a.Push(std::string(name)).Push(0, std::string(klass)).NewObject().SetVariable();
    // The handler is in place before load is called, so the result cannot arrive unheard.
    OnEvent(a, name, "onLoad", {"ok"}, command, value);
    a.Push(std::string(file));
    Call(a, name, "load", 1);
    a.Pop();
  };
  load("lv", "LoadVars", "data.txt", "vars", [](TActions& e) {
    e.Push("ok")
        .GetVariable()
        .Push(":")
        .StringAdd()
        .Push("this")
        .GetVariable()
        .Push("x")
        .GetMember()
        .StringAdd();
  });
  load("doc", "XML", "data.xml", "xml", [](TActions& e) {
    e.Push("ok").GetVariable().Push(":").StringAdd();
    e.Push("this").GetVariable().Push("firstChild").GetMember().Push("nodeName").GetMember().StringAdd();
  });
  load("lv2", "LoadVars", "missing.txt", "varsMissing", [](TActions& e) { e.Push("ok").GetVariable(); });
  // sound.loadSound("media/tone.mp3", false)
  a.Push("sound").Push(0, "Sound").NewObject().SetVariable();
  OnEvent(a, "sound", "onLoad", {"ok"}, "sound", [](TActions& e) {
    e.Push("ok")
        .GetVariable()
        .Push(":")
        .StringAdd()
        .Push("this")
        .GetVariable()
        .Push("duration")
        .GetMember()
        .StringAdd();
  });
  // Arguments are pushed last first: false, for a sound loaded whole as an event sound and not
  // streamed, and then the file.
  a.Push(false, "media/tone.mp3");
  Call(a, "sound", "loadSound", 2);
  a.Pop();

  a.Push("listener").Push(0).InitObject().SetVariable();
  OnEvent(a, "listener", "onLoadError", {"target", "code"}, "clipError",
          [](TActions& e) { e.Push("code").GetVariable(); });
  a.Push("mcl").Push(0, "MovieClipLoader").NewObject().SetVariable();
  a.Push("listener").GetVariable();
  Call(a, "mcl", "addListener", 1);
  a.Pop();
  // Depth 5 is the second argument and so is pushed first. The clip must exist before loadClip
  // below, which gets it as its target.
  a.Push(5, "holder");
  Call(a, "_root", "createEmptyMovieClip", 2);
  a.Pop();
  a.Push("holder").GetVariable().Push("missing.swf");
  Call(a, "mcl", "loadClip", 2);
  a.Pop();
  a.Stop();
  return OneFrameMovie(options, a);
}

std::string SharedObjectMovie(const TTestMovieOptions& options) {
  TActions a;
  a.Push("so").Push("bookmark");
  Call(a, "SharedObject", "getLocal", 1);
  a.SetVariable();
  // Read before the write below, so "so" reports what an earlier run left behind and not this
  // run's mark.
  a.FsCommand("so",
              [](TActions& e) { e.Push("so").GetVariable().Push("data").GetMember().Push("v").GetMember(); });
  a.Push("so").GetVariable().Push("data").GetMember().Push("v").Push("mark").GetVariable().SetMember();
  Call(a, "so", "flush", 0);
  // The result of flush is dropped, so "flushed" tells only that the call has returned, not that
  // the data was stored.
  a.Pop();
  a.FsCommand("flushed", "");
  a.Stop();
  return OneFrameMovie(options, a);
}

std::string NetStreamMovie(const TTestMovieOptions& options) {
  TSwfMovieBuilder b = NewMovie(options);
  // DefineVideoStream: id, frames, width, height, flags, codec (2: Sorenson H.263).
  constexpr std::uint16_t kVideo = 900;
  std::string body;
  for (const std::uint16_t v : {kVideo, std::uint16_t{30}, std::uint16_t{64}, std::uint16_t{48}}) {
    body += static_cast<char>(v & 0xFF);
    body += static_cast<char>(v >> 8);
  }
  body += '\0';
  body += '\2';
  b.AddTag({60, body, false});
  b.Place(kVideo, 1, "video");
  TActions a;
  a.Push("nc").Push(0, "NetConnection").NewObject().SetVariable();
  // Connecting to null means no media server: the stream then plays a plain file by its address.
  // This has to come before the NetStream is made from the connection.
  a.Push(TNull{});
  Call(a, "nc", "connect", 1);
  a.Pop();
  a.Push("ns").Push("nc").GetVariable().Push(1, "NetStream").NewObject().SetVariable();
  // Set before play, so that the first status of the stream is reported too.
  OnEvent(a, "ns", "onStatus", {"info"}, "status",
          [](TActions& e) { e.Push("info").GetVariable().Push("code").GetMember(); });
  a.Push("ns").GetVariable();
  Call(a, "video", "attachVideo", 1);
  a.Pop();
  a.Push("clip.flv");
  Call(a, "ns", "play", 1);
  a.Pop();
  a.Stop();
  b.DoAction(a);
  b.ShowFrame();
  return b.Write(options.Compression);
}

std::string LanguageRulesMovie(const TTestMovieOptions& options) {
  TActions a;
  a.Push("caseProbe", 1).SetVariable();
  a.FsCommand("rules", [](TActions& e) {
    e.Push("case=").Push("CASEPROBE").GetVariable().StringAdd();
    e.Push(";undefined=").StringAdd().Push("anUnsetVariable").GetVariable().StringAdd();
  });
  return OneFrameMovie(options, a);
}

std::string StandardPictureMovie() {
  return PictureMovie(
      200, 150, TSwfColor::Rgb(0xFFFFFF),
      {{0, 0, 100, 75, TSwfColor::Rgb(0xFF0000)}, {100, 75, 100, 75, TSwfColor::Rgb(0x0000FF)}});
}

std::string ToneMovie(double frequency, double seconds, int start_frame, const TTestMovieOptions& options) {
  if (start_frame < 1) throw std::invalid_argument("frames count from 1");
  TSwfMovieBuilder b = NewMovie(options);
  // The movie defines no other character, so the sound may take id 1.
  const std::uint16_t sound = 1;
  constexpr int kRate = 44100;
  // Rounded down to whole samples: 0.5 seconds give 22050, written below as 0x22, 0x56, 0, 0. The
  // length must not be negative, and the product has to fit 32 bits.
  const auto samples = static_cast<std::uint32_t>(seconds * kRate);
  std::string define;
  define += static_cast<char>(sound & 0xFF);
  define += static_cast<char>(sound >> 8);
  define += static_cast<char>(0x3E);  // uncompressed little-endian, 44 kHz, 16-bit, mono
  for (int shift = 0; shift < 32; shift += 8) define += static_cast<char>((samples >> shift) & 0xFF);
  for (std::uint32_t i = 0; i < samples; ++i) {
    // The peak of 16383 is half of the 16-bit maximum of 32767. At 11025 Hz sample 1 is a quarter
    // turn in, so v is 16383 and is stored as 0xFF, 0x3F; sample 3 is -16383, stored as 0x01,
    // 0xC0.
    const auto v = static_cast<std::int16_t>(
        std::lround(16383 * std::sin(2 * std::numbers::pi * frequency * i / kRate)));
    define += static_cast<char>(v & 0xFF);
    define += static_cast<char>((v >> 8) & 0xFF);
  }
  b.AddTag({14, define, true});  // DefineSound
  // Each ShowFrame closes an empty frame. With start_frame 3 two are closed here, and the sound
  // and the script below fall into the third; with 1 the loop does nothing.
  for (int frame = 1; frame < start_frame; ++frame) b.ShowFrame();
  std::string start;
  start += static_cast<char>(sound & 0xFF);
  start += static_cast<char>(sound >> 8);
  start += '\0';                 // no envelope, loops or in/out points
  b.AddTag({15, start, false});  // StartSound
  TActions a;
  a.FsCommand("tone", "");
  a.Stop();
  b.DoAction(a);
  b.ShowFrame();
  return b.Write(options.Compression);
}

std::string LinkMovie(const std::vector<std::pair<std::string, std::string>>& links,
                      const TTestMovieOptions& options) {
  TActions a;
  for (const auto& [url, window] : links) a.GetUrl(url, window);
  a.FsCommand("linked", "");
  return OneFrameMovie(options, a);
}

std::string KeyListenerMovie(const TTestMovieOptions& options) {
  TSwfMovieBuilder b = NewMovie(options);
  TSwfTextSpec entry;
  entry.Width = 160;
  entry.Height = 20;
  entry.Input = true;
  entry.Border = true;
  entry.Selectable = true;
  b.Place(b.DefineText(entry), 1, "entry");
  TActions a;
  // The argument count lies below the class name, as NewObject expects; the lowest "listener" is
  // the variable that receives the object.
  a.Push("listener").Push(0, "Object").NewObject().SetVariable();
  a.Push("listener").GetVariable().Push("onKeyDown");
  a.DefineFunction("", {}, [](TActions& f) {
    f.FsCommand("key",
                [](TActions& e) { e.Push(0, "Key").GetVariable().Push("getCode").CallMethod().ToString(); });
  });
  a.SetMember();
  a.Push("listener").GetVariable().Push(1, "Key").GetVariable().Push("addListener").CallMethod().Pop();
  a.Push("entry").GetVariable().Push("onChanged");
  a.DefineFunction("", {}, [](TActions& f) {
    f.FsCommand("entry", [](TActions& e) { e.Push("entry").GetVariable().Push("text").GetMember(); });
  });
  a.SetMember();
  // One Push holds the argument, the count and the object's name, in that order. The field is
  // passed by name, so it must be on the stage under "entry".
  a.Push("entry", 1, "Selection").GetVariable().Push("setFocus").CallMethod().Pop();
  // Sent last, when the listener, the change handler and the focus are all set, so a test can wait
  // for it before it presses keys.
  a.FsCommand("keys", "");
  a.Stop();
  b.DoAction(a);
  b.ShowFrame();
  return b.Write(options.Compression);
}

std::string PanicMovie() {
  TActions a;
  a.FsCommand("panicking", "");
  // Starts at 16 characters, 2 to the power 4, and each round doubles them, so 27 rounds would
  // reach 2 to the power 31. The loop has no exit of its own and ends only when the runtime gives
  // up.
  a.Push("s", "0123456789abcdef").SetVariable();
  a.Label("double");
  a.Push("s").Push("s").GetVariable().Push("s").GetVariable().StringAdd().SetVariable();
  a.Jump("double");
  return OneFrameMovie({}, a);
}

std::string FileBrowseMovie() {
  // Version 8 is fixed here because FileReference does not exist for older movies.
  TSwfMovieBuilder b(8, 200, 150, 12);
  b.SetBackgroundColor(TSwfColor::Rgb(0xFFFFFF));
  b.Place(b.DefineRectangle({200, 150, TSwfColor::Rgb(0xFFFFFF), 0, {}, 0}), 1);
  b.Place(b.DefineRectangle({100, 75, TSwfColor::Rgb(0xFF0000), 0, {}, 0}), 2);
  b.Place(b.DefineRectangle({100, 75, TSwfColor::Rgb(0x0000FF), 0, {}, 0}), 3, {}, TSwfMatrix::At(100, 75));
  TActions a;
  // NewMethod pops the class name, the object that holds it (flash.net) and the argument count.
  // The "picker" below them then names the variable in which the new object is stored.
  a.Push("picker")
      .Push(0)
      .Push("flash")
      .GetVariable()
      .Push("net")
      .GetMember()
      .Push("FileReference")
      .NewMethod();
  a.SetVariable();
  a.FsCommand("browse",
              [](TActions& e) { e.Push(0, "picker").GetVariable().Push("browse").CallMethod().ToString(); });
  a.Stop();
  b.DoAction(a);
  b.ShowFrame();
  return b.Write();
}

}  // namespace drovane
