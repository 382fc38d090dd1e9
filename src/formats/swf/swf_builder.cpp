#include "formats/swf/swf_builder.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "formats/swf/swf_bits.h"

namespace drovane {
namespace {

std::int64_t Fixed16(double value) { return std::llround(value * 65536.0); }

// Shape records of one path, written as bit fields.
class TShapePath {
 public:
  TShapePath(int fill_bits, int line_bits) : fill_bits_(fill_bits), line_bits_(line_bits) {}

  void MoveTo(std::int32_t x, std::int32_t y, bool with_line) {
    int bits = std::max(SwfSignedBits(x), SwfSignedBits(y));
    bits_.UB(1, 0).UB(1, 0).UB(1, with_line ? 1 : 0).UB(1, 0).UB(1, 1).UB(1, 1);  // line, fill0, move
    bits_.UB(5, static_cast<std::uint64_t>(bits)).SB(bits, x).SB(bits, y);
    bits_.UB(fill_bits_, 1);
    if (with_line) bits_.UB(line_bits_, 1);
  }

  void Line(std::int32_t dx, std::int32_t dy) {
    if (dx == 0 && dy == 0) return;
    int bits = std::max({SwfSignedBits(dx), SwfSignedBits(dy), 2});
    bits_.UB(1, 1).UB(1, 1).UB(4, static_cast<std::uint64_t>(bits - 2));
    if (dx != 0 && dy != 0) {
      bits_.UB(1, 1).SB(bits, dx).SB(bits, dy);
    } else {
      bits_.UB(1, 0).UB(1, dx == 0 ? 1 : 0).SB(bits, dx == 0 ? dy : dx);
    }
  }

  void Curve(std::int32_t cx, std::int32_t cy, std::int32_t ax, std::int32_t ay) {
    int bits = std::max({SwfSignedBits(cx), SwfSignedBits(cy), SwfSignedBits(ax), SwfSignedBits(ay), 2});
    bits_.UB(1, 1).UB(1, 0).UB(4, static_cast<std::uint64_t>(bits - 2));
    bits_.SB(bits, cx).SB(bits, cy).SB(bits, ax).SB(bits, ay);
  }

  std::string Finish() {
    bits_.UB(6, 0);  // end of shape
    return bits_.Finish();
  }

 private:
  TSwfBitWriter bits_;
  int fill_bits_;
  int line_bits_;
};

TSwfTag Tag(std::uint16_t code, const TSwfByteWriter& w) { return {code, w.Data(), false}; }

std::string EncodeSwfMatrix(const TSwfMatrix& matrix) {
  TSwfBitWriter w;
  if (matrix.ScaleX != 1.0 || matrix.ScaleY != 1.0) {
    std::int64_t sx = Fixed16(matrix.ScaleX), sy = Fixed16(matrix.ScaleY);
    int bits = std::max(SwfSignedBits(sx), SwfSignedBits(sy));
    w.UB(1, 1).UB(5, static_cast<std::uint64_t>(bits)).SB(bits, sx).SB(bits, sy);
  } else {
    w.UB(1, 0);
  }
  w.UB(1, 0);  // no rotation
  int bits = std::max(SwfSignedBits(matrix.TranslateX), SwfSignedBits(matrix.TranslateY));
  w.UB(5, static_cast<std::uint64_t>(bits)).SB(bits, matrix.TranslateX).SB(bits, matrix.TranslateY);
  return w.Finish();
}

}  // namespace

TSwfTimeline& TSwfTimeline::Place(std::uint16_t character, std::uint16_t depth, std::string_view name,
                                  const TSwfMatrix& matrix) {
  TSwfByteWriter w;
  std::uint8_t flags = 0x02 | 0x04;  // character, matrix
  if (!name.empty()) flags |= 0x20;
  w.U8(flags).U16(depth).U16(character).Bytes(EncodeSwfMatrix(matrix));
  if (!name.empty()) w.Str(name);
  return AddTag(Tag(swftag::kPlaceObject2, w));
}

TSwfTimeline& TSwfTimeline::DoAction(const TActions& actions) {
  return AddTag({swftag::kDoAction, actions.DoActionBody(), false});
}

TSwfTimeline& TSwfTimeline::ShowFrame() {
  ++frames_;
  return AddTag({swftag::kShowFrame, {}, false});
}

TSwfTimeline& TSwfTimeline::AddTag(TSwfTag tag) {
  tags_.push_back(std::move(tag));
  return *this;
}

TSwfMovieBuilder::TSwfMovieBuilder(std::uint8_t version, int width_pixels, int height_pixels,
                                   double frames_per_second)
    : version_(version),
      frame_size_(TSwfRect::Pixels(width_pixels, height_pixels)),
      frame_rate_(static_cast<std::uint16_t>(std::lround(frames_per_second * 256.0))) {
  if (version_ >= 8) {
    TSwfByteWriter w;
    w.U32(0);
    AddTag(Tag(swftag::kFileAttributes, w));
  }
}

std::uint16_t TSwfMovieBuilder::NewId() {
  if (next_id_ == 0xFFFF) throw std::invalid_argument("too many characters in one movie");
  return next_id_++;
}

void TSwfMovieBuilder::SetBackgroundColor(TSwfColor color) {
  TSwfByteWriter w;
  w.Rgb(color);
  AddTag(Tag(swftag::kSetBackgroundColor, w));
}

std::uint16_t TSwfMovieBuilder::DefineDeviceFont(std::string_view name, bool bold) {
  std::string key = std::string(name) + (bold ? "|bold" : "");
  if (auto it = fonts_.find(key); it != fonts_.end()) return it->second;
  if (name.size() > 255) throw std::invalid_argument("font name longer than 255 bytes");
  std::uint16_t id = NewId();
  TSwfByteWriter w;
  // Wide codes (required from version 6 on), no glyphs: the player's own font draws the text.
  std::uint8_t flags = static_cast<std::uint8_t>((version_ >= 6 ? 0x04 : 0x00) | (bold ? 0x01 : 0x00));
  w.U16(id).U8(flags).U8(version_ >= 6 ? 1 : 0);  // language: Latin
  w.U8(static_cast<std::uint32_t>(name.size())).Bytes(name);
  w.U16(0).U16(0);  // no glyphs; code table offset
  AddTag(Tag(swftag::kDefineFont2, w));
  fonts_.emplace(std::move(key), id);
  return id;
}

std::uint16_t TSwfMovieBuilder::DefineRectangle(const TSwfRectangleSpec& spec) {
  std::uint16_t id = NewId();
  std::int32_t w = spec.Width * 20, h = spec.Height * 20;
  std::int32_t r = std::min({spec.CornerRadius * 20, w / 2, h / 2});
  bool line = spec.LineWidthTwips > 0;
  bool alpha = spec.Fill.A != 255 || (line && spec.LineColor.A != 255);
  std::int32_t pad = line ? (spec.LineWidthTwips + 1) / 2 : 0;

  TSwfByteWriter out;
  out.U16(id).Bytes(EncodeSwfRect({-pad, w + pad, -pad, h + pad}));
  out.U8(1).U8(0x00);  // one solid fill
  alpha ? out.Rgba(spec.Fill) : out.Rgb(spec.Fill);
  if (line) {
    out.U8(1).U16(static_cast<std::uint32_t>(spec.LineWidthTwips));
    alpha ? out.Rgba(spec.LineColor) : out.Rgb(spec.LineColor);
  } else {
    out.U8(0);
  }
  int line_bits = line ? 1 : 0;
  out.U8(static_cast<std::uint32_t>(0x10 | line_bits));  // fill bits 1, line bits

  TShapePath path(1, line_bits);
  path.MoveTo(r, 0, line);
  path.Line(w - 2 * r, 0);
  if (r > 0) path.Curve(r, 0, 0, r);
  path.Line(0, h - 2 * r);
  if (r > 0) path.Curve(0, r, -r, 0);
  path.Line(-(w - 2 * r), 0);
  if (r > 0) path.Curve(-r, 0, 0, -r);
  path.Line(0, -(h - 2 * r));
  if (r > 0) path.Curve(0, -r, r, 0);
  out.Bytes(path.Finish());
  AddTag({alpha ? swftag::kDefineShape3 : swftag::kDefineShape, out.Data(), false});
  return id;
}

std::uint16_t TSwfMovieBuilder::DefineText(const TSwfTextSpec& spec) {
  std::uint16_t font = DefineDeviceFont(spec.Font, spec.Bold);
  std::uint16_t id = NewId();
  std::uint16_t flags = 0x0001 | 0x0004 | 0x2000;  // has font, colour, layout
  if (!spec.Text.empty()) flags |= 0x0080;
  if (spec.WordWrap) flags |= 0x0040;
  if (spec.Multiline) flags |= 0x0020;
  if (spec.Password) flags |= 0x0010;
  if (!spec.Input) flags |= 0x0008;  // read only
  if (spec.MaxLength > 0) flags |= 0x0002;
  if (!spec.Selectable && !spec.Input) flags |= 0x1000;  // no select
  if (spec.Border) flags |= 0x0800;

  TSwfByteWriter w;
  w.U16(id).Bytes(EncodeSwfRect(TSwfRect::Pixels(spec.Width, spec.Height))).U16(flags);
  w.U16(font).U16(static_cast<std::uint32_t>(spec.FontSize * 20)).Rgba(spec.Color);
  if (spec.MaxLength > 0) w.U16(spec.MaxLength);
  w.U8(static_cast<std::uint8_t>(spec.Align)).U16(40).U16(40).U16(0).S16(0);  // 2 px margins
  w.Str(spec.Variable);
  if (!spec.Text.empty()) w.Str(spec.Text);
  AddTag(Tag(swftag::kDefineEditText, w));
  return id;
}

std::uint16_t TSwfMovieBuilder::DefineButton(const TSwfButtonSpec& spec) {
  std::uint16_t id = NewId();
  TSwfByteWriter records;
  for (const TSwfButtonRecord& r : spec.Records) {
    if (r.States == 0) throw std::invalid_argument("button record without a state");
    records.U8(r.States).U16(r.CharacterId).U16(r.Depth).Bytes(EncodeSwfMatrix(r.Matrix));
    records.U8(0x00);  // colour transform without terms
  }
  records.U8(0);  // end of records

  TSwfByteWriter w;
  w.U16(id).U8(spec.TrackAsMenu ? 1 : 0);
  w.U16(spec.Actions.empty() ? 0 : static_cast<std::uint32_t>(2 + records.Size()));
  w.Bytes(records.Data());
  for (std::size_t i = 0; i < spec.Actions.size(); ++i) {
    std::string body = spec.Actions[i].Actions.DoActionBody();
    bool last = i + 1 == spec.Actions.size();
    if (!last && body.size() + 4 > 0xFFFF) throw std::invalid_argument("button action list too long");
    w.U16(last ? 0 : static_cast<std::uint32_t>(body.size() + 4)).U16(spec.Actions[i].Conditions).Bytes(body);
  }
  AddTag(Tag(swftag::kDefineButton2, w));
  return id;
}

std::uint16_t TSwfMovieBuilder::DefineLabelledButton(std::string_view label, const TSwfButtonLook& look,
                                                     const TActions& on_release) {
  auto shape = [&](TSwfColor fill) {
    return DefineRectangle({look.Width, look.Height, fill, 20, TSwfColor::Rgb(0x10202F), look.CornerRadius});
  };
  std::uint16_t up = shape(look.Up), over = shape(look.Over), down = shape(look.Down);
  // A line of text is about 1.2 font sizes high, plus the field's 2-pixel gutters.
  int text_height = look.FontSize * 6 / 5 + 4;
  TSwfTextSpec text;
  text.Width = look.Width;
  text.Height = text_height;
  text.Text = std::string(label);
  text.FontSize = look.FontSize;
  text.Color = look.Text;
  text.Align = TSwfTextAlign::Center;
  std::uint16_t caption = DefineText(text);

  TSwfButtonSpec spec;
  using namespace buttonstate;
  spec.Records = {{static_cast<std::uint8_t>(kUp | kHit), up, 1, {}},
                  {kOver, over, 1, {}},
                  {kDown, down, 1, {}},
                  {static_cast<std::uint8_t>(kUp | kOver | kDown), caption, 2,
                   TSwfMatrix::At(0, std::max(0, (look.Height - text_height) / 2))}};
  spec.Actions.push_back({buttoncond::kRelease, on_release});
  return DefineButton(spec);
}

std::uint16_t TSwfMovieBuilder::DefineSimpleButton(std::uint16_t character, const TActions& on_release) {
  std::uint16_t id = NewId();
  TSwfByteWriter w;
  using namespace buttonstate;
  w.U16(id).U8(kUp | kOver | kDown | kHit).U16(character).U16(1).Bytes(EncodeSwfMatrix({}));
  w.U8(0).Bytes(on_release.DoActionBody());
  AddTag(Tag(swftag::kDefineButton, w));
  return id;
}

std::uint16_t TSwfMovieBuilder::DefineSprite(const TSwfTimeline& timeline) {
  std::uint16_t id = NewId();
  TSwfByteWriter w;
  w.U16(id).U16(timeline.FrameCount());
  for (const TSwfTag& tag : timeline.Tags()) w.Bytes(EncodeSwfTag(tag));
  w.Bytes(EncodeSwfTag({swftag::kEnd, {}, false}));
  AddTag(Tag(swftag::kDefineSprite, w));
  return id;
}

std::uint16_t TSwfMovieBuilder::DefineEmptySprite() {
  TSwfTimeline empty;
  empty.ShowFrame();
  return DefineSprite(empty);
}

TSwfMovie TSwfMovieBuilder::Movie(TSwfCompression compression) const {
  TSwfMovie movie;
  movie.Header.Compression = compression;
  movie.Header.Version = version_;
  movie.Header.FrameSize = frame_size_;
  movie.Header.FrameRate = frame_rate_;
  movie.Header.FrameCount = std::max<std::uint16_t>(FrameCount(), 1);
  movie.Tags = Tags();
  return movie;
}

std::string TSwfMovieBuilder::Write(TSwfCompression compression) const {
  return WriteSwf(Movie(compression));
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

}  // namespace drovane
