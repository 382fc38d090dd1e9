// The report interpreter of both players and drovane_report: parses the
// report markup that a movie (or the package player's results) hands over,
// walks its elements in document order and lays each out on the pages of a
// report job, from the top of the first page downwards. It also owns the page
// model that every component shares: margins, the room left on the page and
// the page break.
//
// The markup's elements: "br" (next line), "pg" (page break), "p"
// (paragraph), "hr" (rule), "table", "img" (picture or movie frame),
// "mathml" (formula). Names are compared exactly; any other name prints
// nothing. Block elements ("table", "mathml", in any letter case) are
// dispatched whole; other nodes with fewer than two children are leaves and
// are dispatched by name; the rest are wrappers, walked into.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "lib/xml.h"
#include "report/reportelement.h"

namespace drovane {

class TMediaRenderer;

class TReportPrinter : public TReportElement {
 public:
  // Where the formula movie "MathMLPlayer.swf" is looked for unless the
  // program sets another folder.
  static constexpr const char* kDefaultMathmlImageFolder = "/usr/share/drovane_player/mathml/";

  TReportPrinter();
  ~TReportPrinter();

  // The markup, 8-bit text (Windows-1252, or UTF-8 where it came as such).
  void SetDocumentText(std::string text) { document_text_ = std::move(text); }
  // The job runner; not owned.
  void SetReportSystem(TReportSystem* system) { report_system_ = system; }
  // Inches, in the order right, top, left, bottom.
  void SetMargins(double right, double top, double left, double bottom);
  // The movie player behind movie frames and formulas; not owned, may be none.
  void SetMediaRenderer(TMediaRenderer* renderer) { media_renderer_ = renderer; }
  TMediaRenderer* MediaRenderer() const { return media_renderer_; }
  // The folder, with its trailing separator, that holds "MathMLPlayer.swf".
  void SetMathmlImageFolder(std::string folder) { mathml_image_folder_ = std::move(folder); }
  const std::string& MathmlImageFolder() const { return mathml_image_folder_; }

  // Prints the document and returns when the job has finished; nothing when
  // the text is empty. Raises EXmlParseError for malformed markup (before
  // the job starts) and whatever stops the job (EConvertError for an
  // attribute that is not a number).
  void Execute();

  // The page model of the running job, for the components.
  void NewPage();
  double RemainingHeight() const;
  bool FitsOnPage(double height) const { return RemainingHeight() > height; }
  double PrintableWidth() const;

  bool IsBlockElement(const std::string& name) const;

 private:
  void LoadDocument();
  void PrintAll(TReportCanvas& canvas);
  void PrintChildren(const TXmlNode& element);
  void PrintElement(const std::string& name, const TXmlNode& element);
  void PrintText(const TXmlNode& element);
  void PrintRule(const TXmlNode& element);
  void PrintTable(const TXmlNode& element);
  void PrintImage(const TXmlNode& element);
  void PrintMathml(const TXmlNode& element);

  std::unique_ptr<TNativeXml> document_;
  TReportSystem* report_system_ = nullptr;
  TMediaRenderer* media_renderer_ = nullptr;
  std::string document_text_;
  std::vector<std::string> block_elements_{"table", "mathml"};
  double page_margin_right_ = 0, page_margin_top_ = 0, page_margin_left_ = 0, page_margin_bottom_ = 0;
  std::string mathml_image_folder_ = kDefaultMathmlImageFolder;
};

}  // namespace drovane
