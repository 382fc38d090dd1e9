#include "platform/swf/test_movies.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "platform/swf/avm1.h"
#include "platform/swf/swf_builder.h"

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
  a.Push("_root").GetVariable().Push("onEnterFrame");
  a.DefineFunction("", {}, [](TActions& f) {
    f.Push("API").GetVariable().Push("_sCommand").GetMember().StoreRegister(1).Pop();
    f.Push(TRegister{1}, TUndefined{}).Equals2().If("nothing");
    f.Push(TRegister{1}, "").Equals2().If("nothing");
    f.FsCommand("received", [](TActions& e) { e.Push(TRegister{1}); });
    f.Push("API").GetVariable().Push("_sCommand", "").SetMember();
    f.Label("nothing");
  });
  a.SetMember();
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

std::string PictureMovie(int width, int height, TSwfColor background, const std::vector<TPictureRect>& rects,
                         std::uint8_t version) {
  TSwfMovieBuilder b(version, width, height, 12);
  b.SetBackgroundColor(background);
  std::uint16_t depth = 1;
  TSwfRectangleSpec stage{width, height, background, 0, {}, 0};
  b.Place(b.DefineRectangle(stage), depth++);
  for (const TPictureRect& r : rects) {
    TSwfRectangleSpec spec{r.Width, r.Height, r.Color, 0, {}, 0};
    b.Place(b.DefineRectangle(spec), depth++, {}, TSwfMatrix::At(r.X, r.Y));
  }
  b.ShowFrame();
  return b.Write();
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
  const auto samples = static_cast<std::uint32_t>(seconds * kRate);
  std::string define;
  define += static_cast<char>(sound & 0xFF);
  define += static_cast<char>(sound >> 8);
  define += static_cast<char>(0x3E);  // uncompressed little-endian, 44 kHz, 16-bit, mono
  for (int shift = 0; shift < 32; shift += 8) define += static_cast<char>((samples >> shift) & 0xFF);
  for (std::uint32_t i = 0; i < samples; ++i) {
    const auto v = static_cast<std::int16_t>(
        std::lround(16383 * std::sin(2 * std::numbers::pi * frequency * i / kRate)));
    define += static_cast<char>(v & 0xFF);
    define += static_cast<char>((v >> 8) & 0xFF);
  }
  b.AddTag({14, define, true});  // DefineSound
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
  a.Push("entry", 1, "Selection").GetVariable().Push("setFocus").CallMethod().Pop();
  a.FsCommand("keys", "");
  a.Stop();
  b.DoAction(a);
  b.ShowFrame();
  return b.Write(options.Compression);
}

std::string PanicMovie() {
  TActions a;
  a.FsCommand("panicking", "");
  a.Push("s", "0123456789abcdef").SetVariable();
  a.Label("double");
  a.Push("s").Push("s").GetVariable().Push("s").GetVariable().StringAdd().SetVariable();
  a.Jump("double");
  return OneFrameMovie({}, a);
}

std::string FileBrowseMovie() {
  TSwfMovieBuilder b(8, 200, 150, 12);
  b.SetBackgroundColor(TSwfColor::Rgb(0xFFFFFF));
  b.Place(b.DefineRectangle({200, 150, TSwfColor::Rgb(0xFFFFFF), 0, {}, 0}), 1);
  b.Place(b.DefineRectangle({100, 75, TSwfColor::Rgb(0xFF0000), 0, {}, 0}), 2);
  b.Place(b.DefineRectangle({100, 75, TSwfColor::Rgb(0x0000FF), 0, {}, 0}), 3, {}, TSwfMatrix::At(100, 75));
  TActions a;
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
