// Reading back a PDF with poppler: page count and the boxes of its words
// (pdftotext -bbox), and pixels of a rendered page (pdftoppm).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace drovane::testing_support {

struct TPdfWord {
  int Page = 0;                                   // from 1
  double XMin = 0, YMin = 0, XMax = 0, YMax = 0;  // points from the top-left corner
  std::string Text;
};

inline std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// Standard output of a command line; the caller quotes what it passes.
inline std::string CommandOutput(const std::string& command, int* status = nullptr) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int rc = ::pclose(pipe);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  return out;
}

struct TPdfText {
  int Pages = 0;
  std::vector<TPdfWord> Words;
  std::vector<TPdfWord> OnPage(int page) const {
    std::vector<TPdfWord> out;
    for (const TPdfWord& w : Words)
      if (w.Page == page) out.push_back(w);
    return out;
  }
  const TPdfWord* Find(const std::string& text, int nth = 0) const {
    for (const TPdfWord& w : Words)
      if (w.Text == text && nth-- == 0) return &w;
    return nullptr;
  }
};

inline TPdfText ReadPdfText(const std::string& pdf) {
  const std::string xhtml = CommandOutput("pdftotext -bbox " + Quoted(pdf) + " - 2>/dev/null");
  TPdfText text;
  static const std::regex item(
      R"re(<page |<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
  for (auto it = std::sregex_iterator(xhtml.begin(), xhtml.end(), item); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    if (!m[1].matched) {
      ++text.Pages;
      continue;
    }
    text.Words.push_back(
        {text.Pages, std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), m[5]});
  }
  return text;
}

// The descent of Liberation Sans (Arial's metrics) per point of font size.
inline constexpr double kFontDescent = 0.2109;

// The baseline of a word, in inches.
inline double Baseline(const TPdfWord& word, double font_size = 10) {
  return (word.YMax - kFontDescent * font_size) / 72.0;
}

// A page rendered at 72 dots per inch as binary PPM: width, height, RGB bytes.
struct TRaster {
  int Width = 0, Height = 0;
  std::string Rgb;
  // The colour at (x, y) inches as 0xRRGGBB.
  unsigned At(double x, double y) const {
    const int px = static_cast<int>(x * 72), py = static_cast<int>(y * 72);
    const std::size_t i = (static_cast<std::size_t>(py) * Width + px) * 3;
    return static_cast<unsigned>(static_cast<unsigned char>(Rgb[i])) << 16 |
           static_cast<unsigned>(static_cast<unsigned char>(Rgb[i + 1])) << 8 |
           static_cast<unsigned char>(Rgb[i + 2]);
  }
};

inline TRaster RenderPage(const std::string& pdf, int page) {
  const std::string ppm = CommandOutput("pdftoppm -r 72 -f " + std::to_string(page) + " -l " +
                                        std::to_string(page) + " " + Quoted(pdf) + " 2>/dev/null");
  TRaster raster;
  std::size_t pos = 0;
  auto next_number = [&]() {
    while (pos < ppm.size() && (ppm[pos] == ' ' || ppm[pos] == '\n')) ++pos;
    std::size_t end = pos;
    while (end < ppm.size() && ppm[end] >= '0' && ppm[end] <= '9') ++end;
    const int v = end > pos ? std::stoi(ppm.substr(pos, end - pos)) : 0;
    pos = end;
    return v;
  };
  if (!ppm.starts_with("P6")) return raster;
  pos = 2;
  raster.Width = next_number();
  raster.Height = next_number();
  next_number();  // maximum value
  raster.Rgb = ppm.substr(pos + 1);
  return raster;
}

}  // namespace drovane::testing_support
