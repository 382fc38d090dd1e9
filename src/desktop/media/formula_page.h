// What the off-screen renderer of report pictures (the disc player's and
// drovane_report's) runs in the player page: the formula layer (MathML laid
// out by WebKit itself) and the waits for a drawn frame. The scripts are
// bodies of async functions; their arguments arrive as values, never as
// script text, so a formula cannot become code.
//
// A formula is parsed as XML apart from the page (DOMParser), inside an
// element whose default namespace is MathML's, so that "<math>" with or
// without its xmlns is MathML. Only MathML elements are kept: any element
// of another namespace (XHTML, SVG) goes with its content, and so do event
// attributes ("on..."), links and every namespaced attribute. What is left
// is copied into the page; "&", quotation marks and character references
// reach the layout as the XML parser reads them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace drovane {

// true once the player page is loaded (the view starts on an empty page).
extern const char* const kPageReadyScript;

// Arguments: formula (UTF-8 text), width, height (pixels), font (a family
// name), viewWidth, viewHeight (the view's size, which may be larger than
// the picture). Shows the white formula layer of width by height pixels in
// the page's top-left corner over the movie with the formula in it, scaled
// down to fit with a 4-pixel margin (never enlarged), at the left and
// centred in height, once the page has the view's size. Result:
// "drawn", "malformed" (not XML), "empty" (no MathML element, or nothing to
// lay out). A snapshot taken then shows it: the view lays out and paints
// the page as it stands for a snapshot.
extern const char* const kFormulaScript;

// Arguments: viewWidth, viewHeight. Removes the formula layer and resolves
// ("drawn") once the page has the view's size and one more animation frame
// has run: the runtime draws a frame in the animation frame that runs it,
// before ours.
extern const char* const kMovieFrameScript;

// The formula as UTF-8: report text is Windows-1252, unless it is valid UTF-8 as it stands.
std::string FormulaUtf8(std::string_view formula);

// The formula carried by a formula movie's path ("...MathMLPlayer.swf?sMML="
// formula "&sWidth=200&sHeight=100"), taken from "sMML=" up to the last
// "&sWidth="; nullopt for any other path.
std::optional<std::string> FormulaOfMoviePath(std::string_view path);

}  // namespace drovane
