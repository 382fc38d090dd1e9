#include "formats/swf/swf_builder.h"

#include <gtest/gtest.h>

#include "swf_probe.h"

namespace drovane {
namespace {

using testing_support::ProbeMovie;
using testing_support::ProbeTagCodes;
using testing_support::ProbeTags;
using testing_support::ProbeU16;
using testing_support::TProbeBits;
using testing_support::TProbeTag;

const TProbeTag& FindTag(const std::vector<TProbeTag>& tags, int code, int nth = 0) {
  for (const TProbeTag& t : tags)
    if (t.Code == code && nth-- == 0) return t;
  throw std::runtime_error("tag not found");
}

std::string CString(const std::string& d, std::size_t& at) {
  std::size_t end = d.find('\0', at);
  std::string s = d.substr(at, end - at);
  at = end + 1;
  return s;
}

// MATRIX: returns the translation, leaves `at` on the next byte.
std::pair<int, int> ProbeMatrix(const std::string& d, std::size_t& at, double* scale_x = nullptr) {
  TProbeBits bits(d, at);
  if (bits.Unsigned(1)) {
    int n = static_cast<int>(bits.Unsigned(5));
    int sx = bits.Signed(n);
    bits.Signed(n);
    if (scale_x) *scale_x = sx / 65536.0;
  }
  if (bits.Unsigned(1)) {
    int n = static_cast<int>(bits.Unsigned(5));
    bits.Signed(n), bits.Signed(n);
  }
  int n = static_cast<int>(bits.Unsigned(5));
  int x = bits.Signed(n), y = bits.Signed(n);
  at = bits.NextByte();
  return {x, y};
}

struct TShapeWalk {
  int MoveX = 0, MoveY = 0, EndX = 0, EndY = 0;
  int MinX = 1 << 30, MaxX = -(1 << 30), MinY = 1 << 30, MaxY = -(1 << 30);
  int Edges = 0, Curves = 0, Fill0 = -1;
  unsigned FillColor = 0;
};

// Walks a DefineShape body: its fill, then the path, summing the deltas.
TShapeWalk WalkShape(const std::string& d) {
  TShapeWalk w;
  TProbeBits rect(d, 2);
  int n = static_cast<int>(rect.Unsigned(5));
  for (int i = 0; i < 4; ++i) rect.Signed(n);
  std::size_t at = rect.NextByte();
  EXPECT_EQ(static_cast<unsigned char>(d[at]), 1) << "one fill style";
  EXPECT_EQ(static_cast<unsigned char>(d[at + 1]), 0) << "solid";
  w.FillColor = static_cast<unsigned char>(d[at + 2]) << 16 | static_cast<unsigned char>(d[at + 3]) << 8 |
                static_cast<unsigned char>(d[at + 4]);
  at += 5;
  int lines = static_cast<unsigned char>(d[at++]);
  at += lines * 5u;
  int fill_bits = static_cast<unsigned char>(d[at]) >> 4, line_bits = d[at] & 0x0F;
  TProbeBits bits(d, at + 1);
  int x = 0, y = 0;
  auto visit = [&] {
    w.MinX = std::min(w.MinX, x), w.MaxX = std::max(w.MaxX, x);
    w.MinY = std::min(w.MinY, y), w.MaxY = std::max(w.MaxY, y);
  };
  for (;;) {
    if (bits.Unsigned(1) == 0) {
      unsigned flags = bits.Unsigned(5);
      if (flags == 0) break;
      if (flags & 1) {
        int m = static_cast<int>(bits.Unsigned(5));
        x = w.MoveX = bits.Signed(m);
        y = w.MoveY = bits.Signed(m);
        visit();
      }
      if (flags & 2) w.Fill0 = static_cast<int>(bits.Unsigned(fill_bits));
      if (flags & 4) bits.Unsigned(fill_bits);
      if (flags & 8) bits.Unsigned(line_bits);
    } else if (bits.Unsigned(1) == 1) {
      int m = static_cast<int>(bits.Unsigned(4)) + 2;
      if (bits.Unsigned(1)) {
        x += bits.Signed(m), y += bits.Signed(m);
      } else if (bits.Unsigned(1)) {
        y += bits.Signed(m);
      } else {
        x += bits.Signed(m);
      }
      ++w.Edges;
      visit();
    } else {
      int m = static_cast<int>(bits.Unsigned(4)) + 2;
      x += bits.Signed(m), y += bits.Signed(m);
      visit();
      x += bits.Signed(m), y += bits.Signed(m);
      visit();
      ++w.Curves;
    }
  }
  w.EndX = x, w.EndY = y;
  return w;
}

TEST(SwfBuilderTest, RectanglesAreClosedPathsOfTheirSize) {
  for (int radius : {0, 6}) {
    TSwfMovieBuilder b(8, 400, 300, 12);
    b.DefineRectangle({160, 32, TSwfColor::Rgb(0x2F6FB0), 20, TSwfColor::Rgb(0), radius});
    auto shape = FindTag(ProbeMovie(b.Write()).Tags, 2);
    TShapeWalk w = WalkShape(shape.Body);
    SCOPED_TRACE(radius);
    EXPECT_EQ(w.FillColor, 0x2F6FB0u);
    EXPECT_EQ(w.Fill0, 1);
    EXPECT_EQ(w.EndX, w.MoveX);  // closed
    EXPECT_EQ(w.EndY, w.MoveY);
    EXPECT_EQ(w.MinX, 0);
    EXPECT_EQ(w.MaxX, 160 * 20);
    EXPECT_EQ(w.MinY, 0);
    EXPECT_EQ(w.MaxY, 32 * 20);
    EXPECT_EQ(w.Edges, 4);
    EXPECT_EQ(w.Curves, radius > 0 ? 4 : 0);
  }
}

struct TEditText {
  int Id = 0, Width = 0, Height = 0;
  unsigned Flags = 0;
  int FontId = 0, FontHeight = 0, Align = 0;
  unsigned Color = 0;
  std::string Variable, Text;
};

TEditText ProbeEditText(const std::string& d) {
  TEditText t;
  t.Id = static_cast<int>(ProbeU16(d, 0));
  TProbeBits rect(d, 2);
  int n = static_cast<int>(rect.Unsigned(5));
  int x0 = rect.Signed(n), x1 = rect.Signed(n), y0 = rect.Signed(n), y1 = rect.Signed(n);
  t.Width = (x1 - x0) / 20, t.Height = (y1 - y0) / 20;
  std::size_t at = rect.NextByte();
  t.Flags = ProbeU16(d, at);
  at += 2;
  if (t.Flags & 0x0001) t.FontId = static_cast<int>(ProbeU16(d, at)), at += 2;
  if (t.Flags & 0x0001) t.FontHeight = static_cast<int>(ProbeU16(d, at)), at += 2;
  if (t.Flags & 0x0004)
    t.Color = static_cast<unsigned char>(d[at]) << 16 | static_cast<unsigned char>(d[at + 1]) << 8 |
              static_cast<unsigned char>(d[at + 2]),
    at += 4;
  if (t.Flags & 0x0002) at += 2;
  if (t.Flags & 0x2000) t.Align = static_cast<unsigned char>(d[at]), at += 9;
  t.Variable = CString(d, at);
  if (t.Flags & 0x0080) t.Text = CString(d, at);
  EXPECT_EQ(at, d.size()) << "nothing left in the tag";
  return t;
}

TEST(SwfBuilderTest, TextFieldsUseTheDeviceFontAndTheirFlags) {
  TSwfMovieBuilder b(8, 400, 300, 12);
  TSwfTextSpec password;
  password.Width = 180, password.Height = 24, password.Variable = "inPassword", password.Input = true;
  password.Password = true, password.Border = true, password.FontSize = 14;
  TSwfTextSpec log;
  log.Width = 300, log.Height = 100, log.Variable = "progress", log.Multiline = true, log.WordWrap = true;
  log.Text = "ready", log.Color = TSwfColor::Rgb(0x112233), log.Align = TSwfTextAlign::Center;
  b.DefineText(password);
  b.DefineText(log);
  auto tags = ProbeMovie(b.Write()).Tags;
  EXPECT_EQ(ProbeTagCodes(tags), (std::vector<int>{69, 48, 37, 37, 0}));  // one shared font

  const std::string& font = tags[1].Body;
  EXPECT_EQ(font.substr(4, 1 + 5), std::string("\x05_sans", 6));
  EXPECT_EQ(ProbeU16(font, 10), 0u) << "no glyphs";

  TEditText p = ProbeEditText(tags[2].Body);
  EXPECT_EQ(p.FontId, static_cast<int>(ProbeU16(font, 0)));
  EXPECT_EQ(p.Width, 180);
  EXPECT_EQ(p.Height, 24);
  EXPECT_EQ(p.FontHeight, 14 * 20);
  EXPECT_EQ(p.Variable, "inPassword");
  EXPECT_EQ(p.Flags & 0x0010, 0x0010u) << "password";
  EXPECT_EQ(p.Flags & 0x0800, 0x0800u) << "border";
  EXPECT_EQ(p.Flags & 0x0008, 0u) << "not read-only";
  EXPECT_EQ(p.Flags & 0x0200, 0u) << "no HTML";

  TEditText l = ProbeEditText(tags[3].Body);
  EXPECT_EQ(l.Text, "ready");
  EXPECT_EQ(l.Color, 0x112233u);
  EXPECT_EQ(l.Align, 2);
  EXPECT_EQ(l.Flags & 0x0060, 0x0060u) << "multiline, word wrap";
  EXPECT_EQ(l.Flags & 0x0008, 0x0008u) << "read-only";
  EXPECT_EQ(l.Flags & 0x0010, 0u);
}

TEST(SwfBuilderTest, LabelledButtonHasStatesAndAReleaseAction) {
  TSwfMovieBuilder b(8, 400, 300, 12);
  TActions click;
  click.FsCommand("sendQuit", "");
  std::uint16_t id = b.DefineLabelledButton("Quit", {}, click);
  auto tags = ProbeMovie(b.Write()).Tags;
  const std::string& button = FindTag(tags, 34).Body;
  EXPECT_EQ(ProbeU16(button, 0), id);
  std::size_t offset = ProbeU16(button, 3);
  std::size_t at = 5;
  std::vector<int> states;
  while (button[at] != 0) {
    states.push_back(button[at]);
    int character = static_cast<int>(ProbeU16(button, at + 1));
    EXPECT_LT(character, id) << "defined before the button";
    at += 5;
    ProbeMatrix(button, at);
    EXPECT_EQ(button[at], 0) << "colour transform without terms";
    ++at;
  }
  EXPECT_EQ(states, (std::vector<int>{0x09, 0x02, 0x04, 0x07}));  // up+hit, over, down, caption in all three
  EXPECT_EQ(3 + offset, at + 1) << "action offset counts from its own field";
  EXPECT_EQ(ProbeU16(button, at + 1), 0u) << "last condition record";
  EXPECT_EQ(ProbeU16(button, at + 3), 0x0008u) << "on release";
  EXPECT_EQ(button.substr(at + 5), click.DoActionBody());

  TEditText caption = ProbeEditText(FindTag(tags, 37).Body);
  EXPECT_EQ(caption.Text, "Quit");
  EXPECT_EQ(caption.Flags & 0x1000, 0x1000u) << "not selectable";
}

TEST(SwfBuilderTest, SpritesCarryTheirOwnTimelineAndPlacementsTheirNames) {
  TSwfMovieBuilder b(7, 400, 300, 12);
  TSwfTimeline clip;
  clip.DoAction(TActions().Stop());
  clip.ShowFrame();
  clip.ShowFrame();
  std::uint16_t sprite = b.DefineSprite(clip);
  b.Place(sprite, 3, "API", TSwfMatrix::At(20, 30));
  TSwfMatrix scaled = TSwfMatrix::At(1, 2);
  scaled.ScaleX = 2.0;
  b.Place(sprite, 4, {}, scaled);
  b.ShowFrame();
  auto movie = ProbeMovie(b.Write());
  EXPECT_EQ(ProbeTagCodes(movie.Tags), (std::vector<int>{39, 26, 26, 1, 0}));  // no FileAttributes before 8

  const std::string& s = movie.Tags[0].Body;
  EXPECT_EQ(ProbeU16(s, 0), sprite);
  EXPECT_EQ(ProbeU16(s, 2), 2u) << "frame count";
  EXPECT_EQ(ProbeTagCodes(ProbeTags(s, 4)), (std::vector<int>{12, 1, 1, 0}));

  const std::string& named = movie.Tags[1].Body;
  EXPECT_EQ(static_cast<unsigned char>(named[0]), 0x26u) << "name, matrix, character";
  EXPECT_EQ(ProbeU16(named, 1), 3u);
  EXPECT_EQ(ProbeU16(named, 3), sprite);
  std::size_t at = 5;
  EXPECT_EQ(ProbeMatrix(named, at), std::make_pair(400, 600));
  EXPECT_EQ(CString(named, at), "API");

  const std::string& plain = movie.Tags[2].Body;
  EXPECT_EQ(static_cast<unsigned char>(plain[0]), 0x06u);
  at = 5;
  double scale = 0;
  EXPECT_EQ(ProbeMatrix(plain, at, &scale), std::make_pair(20, 40));
  EXPECT_EQ(scale, 2.0);
  EXPECT_EQ(at, plain.size());
}

}  // namespace
}  // namespace drovane
