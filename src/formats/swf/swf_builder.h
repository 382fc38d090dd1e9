// Building simple AVM1 movies, for the disc player's movie host, the demo
// course and the tests: a background colour, filled rectangles, text fields
// in device fonts, buttons with actions, sprites, placements and frames.
// Sizes given in pixels are turned into twips (x 20) here.
//
//   TSwfMovieBuilder b(8, 800, 600, 30);
//   b.SetBackgroundColor(TSwfColor::Rgb(0x203040));
//   std::uint16_t title = b.DefineText({.Width = 400, .Height = 30, .Text = "Hello"});
//   b.Place(title, 1, "title", TSwfMatrix::At(20, 20));
//   b.DoAction(actions);
//   b.ShowFrame();
//   std::string file = b.Write(TSwfCompression::None);
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "formats/swf/avm1.h"
#include "formats/swf/swf_file.h"

namespace drovane {

// Placement of a character: a translation in twips and an optional scale.
struct TSwfMatrix {
  double ScaleX = 1.0;
  double ScaleY = 1.0;
  std::int32_t TranslateX = 0;
  std::int32_t TranslateY = 0;

  static TSwfMatrix At(int x_pixels, int y_pixels) { return {1.0, 1.0, x_pixels * 20, y_pixels * 20}; }
};

// A filled rectangle from (0, 0) to (Width, Height) pixels, with an optional
// outline and rounded corners.
struct TSwfRectangleSpec {
  int Width = 100;
  int Height = 100;
  TSwfColor Fill = TSwfColor::Rgb(0xFFFFFF);
  int LineWidthTwips = 0;  // 0: no outline
  TSwfColor LineColor = TSwfColor::Rgb(0x000000);
  int CornerRadius = 0;  // pixels
};

enum class TSwfTextAlign : std::uint8_t { Left = 0, Right = 1, Center = 2, Justify = 3 };

// A text field (DefineEditText) in a device font, HTML off. By default it
// shows text and cannot be typed into or selected.
struct TSwfTextSpec {
  int Width = 200;
  int Height = 20;
  std::string Variable;  // the movie variable bound to the text; may be empty
  std::string Text;      // initial text
  int FontSize = 12;     // pixels
  TSwfColor Color = TSwfColor::Rgb(0x000000);
  TSwfTextAlign Align = TSwfTextAlign::Left;
  bool Input = false;  // the learner may type into it
  bool Password = false;
  bool Multiline = false;
  bool WordWrap = false;
  bool Border = false;  // border and white background
  bool Selectable = false;
  bool Bold = false;
  std::uint16_t MaxLength = 0;  // 0: no limit
  std::string Font = "_sans";
};

// Conditions of a button's action list (BUTTONCONDACTION flags).
namespace buttoncond {
inline constexpr std::uint16_t kRelease = 0x0008;  // over down -> over up
}  // namespace buttoncond

// Button states of a button record.
namespace buttonstate {
inline constexpr std::uint8_t kUp = 0x01;
inline constexpr std::uint8_t kOver = 0x02;
inline constexpr std::uint8_t kDown = 0x04;
inline constexpr std::uint8_t kHit = 0x08;
}  // namespace buttonstate

struct TSwfButtonRecord {
  std::uint8_t States = 0;  // buttonstate flags
  std::uint16_t CharacterId = 0;
  std::uint16_t Depth = 1;
  TSwfMatrix Matrix;
};

struct TSwfButtonAction {
  std::uint16_t Conditions = buttoncond::kRelease;
  TActions Actions;
};

// DefineButton2: the records that draw the states and the action lists.
struct TSwfButtonSpec {
  std::vector<TSwfButtonRecord> Records;
  std::vector<TSwfButtonAction> Actions;
  bool TrackAsMenu = false;
};

// A labelled rectangle that changes colour under the mouse.
struct TSwfButtonLook {
  int Width = 160;
  int Height = 32;
  TSwfColor Up = TSwfColor::Rgb(0x2F6FB0);
  TSwfColor Over = TSwfColor::Rgb(0x4A8AD0);
  TSwfColor Down = TSwfColor::Rgb(0x1F4F80);
  TSwfColor Text = TSwfColor::Rgb(0xFFFFFF);
  int FontSize = 14;
  int CornerRadius = 6;
};

// The control tags of a timeline: the movie's own or a sprite's.
class TSwfTimeline {
 public:
  // PlaceObject2 of a character at a depth, optionally named.
  TSwfTimeline& Place(std::uint16_t character, std::uint16_t depth, std::string_view name = {},
                      const TSwfMatrix& matrix = {});
  TSwfTimeline& DoAction(const TActions& actions);
  TSwfTimeline& ShowFrame();
  TSwfTimeline& AddTag(TSwfTag tag);

  const std::vector<TSwfTag>& Tags() const { return tags_; }
  std::uint16_t FrameCount() const { return frames_; }

 private:
  std::vector<TSwfTag> tags_;
  std::uint16_t frames_ = 0;
};

class TSwfMovieBuilder : public TSwfTimeline {
 public:
  // Movies of version 8 and later start with a FileAttributes tag (no flag set).
  TSwfMovieBuilder(std::uint8_t version, int width_pixels, int height_pixels, double frames_per_second);

  std::uint8_t Version() const { return version_; }
  void SetBackgroundColor(TSwfColor color);

  // Each returns the new character's id.
  std::uint16_t DefineDeviceFont(std::string_view name, bool bold = false);
  std::uint16_t DefineRectangle(const TSwfRectangleSpec& spec);
  std::uint16_t DefineText(const TSwfTextSpec& spec);
  std::uint16_t DefineButton(const TSwfButtonSpec& spec);
  std::uint16_t DefineLabelledButton(std::string_view label, const TSwfButtonLook& look,
                                     const TActions& on_release);
  // DefineButton (the first form, every version): the character in every
  // state and as the hit area, one action list run on release.
  std::uint16_t DefineSimpleButton(std::uint16_t character, const TActions& on_release);
  std::uint16_t DefineSprite(const TSwfTimeline& timeline);
  // A sprite with one empty frame: a named clip to hold variables.
  std::uint16_t DefineEmptySprite();

  // The movie so far, with End added by the writer; the frame count is the
  // number of ShowFrame tags, at least 1.
  TSwfMovie Movie(TSwfCompression compression = TSwfCompression::None) const;
  std::string Write(TSwfCompression compression = TSwfCompression::None) const;

 private:
  std::uint8_t version_;
  TSwfRect frame_size_;
  std::uint16_t frame_rate_;
  std::uint16_t next_id_ = 1;
  std::map<std::string, std::uint16_t, std::less<>> fonts_;

  std::uint16_t NewId();
};

// A rectangle of a still picture movie, in pixels of the stage.
struct TPictureRect {
  int X = 0;
  int Y = 0;
  int Width = 0;
  int Height = 0;
  TSwfColor Color;
};

// A still picture: the whole stage in the background colour, then the
// rectangles in order, each over the ones before. No code.
std::string PictureMovie(int width, int height, TSwfColor background, const std::vector<TPictureRect>& rects,
                         std::uint8_t version = 8);

}  // namespace drovane
