#include "platform/swf/test_movies.h"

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

}  // namespace drovane
