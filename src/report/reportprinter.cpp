/*
 * Parses report markup into a tree, then walks that tree inside the job runner's callback, where a
 * short-lived component lays out each printed element. Parsing comes before the job starts, so the
 * callback finds a complete document. The canvas is borrowed for the length of the callback, and
 * the page-model methods use it without a null check, so they may be called only then.
 */
#include "report/reportprinter.h"

#include <utility>

#include "base/text/ascii.h"
#include "report/pchr.h"
#include "report/pcimage.h"
#include "report/pcmathml.h"
#include "report/pctable.h"
#include "report/pctext.h"

namespace drovane {
namespace {

// Creates the component of an element kind, hands it the printer and prints.
template <typename TComponent>
void PrintWith(TReportPrinter& printer, const TXmlNode& element) {
  // The printer has to be set before Print, since the component reaches page breaks and the
  // remaining room through it.
  TComponent component(printer.Canvas(), &element);
  component.SetPrinter(&printer);
  component.Print();
}

}  // namespace

TReportPrinter::TReportPrinter() = default;
TReportPrinter::~TReportPrinter() = default;

// The values reach a canvas only in PrintAll, so a call during a running job takes effect with the
// next one.
void TReportPrinter::SetMargins(double right, double top, double left, double bottom) {
  page_margin_right_ = right;
  page_margin_top_ = top;
  page_margin_left_ = left;
  page_margin_bottom_ = bottom;
}

void TReportPrinter::Execute() {
  if (document_text_.empty()) return;
  LoadDocument();
  if (!report_system_) return;
  // Clears the handler also when Execute throws: it captures this printer, which the job runner
  // may outlive.
  struct TUnhook {
    TReportSystem* system;
    ~TUnhook() { system->OnPrint = nullptr; }
  } unhook{report_system_};
  report_system_->OnPrint = [this](TReportCanvas& canvas) { PrintAll(canvas); };
  report_system_->Execute();
}

void TReportPrinter::LoadDocument() {
  document_ = std::make_unique<TNativeXml>();
  document_->SetUtf8Mode(true);
  document_->LoadFromText(document_text_);
}

void TReportPrinter::PrintAll(TReportCanvas& canvas) {
  SetCanvas(&canvas);
  struct TRelease {
    TReportPrinter* printer;
    ~TRelease() { printer->SetCanvas(nullptr); }
  } release{this};
  // The job has begun its first page with margins 0: setting the top margin
  // now brings the first baseline onto it.
  canvas.SetMarginTop(page_margin_top_);
  canvas.SetMarginBottom(page_margin_bottom_);
  canvas.SetMarginLeft(page_margin_left_);
  canvas.SetMarginRight(page_margin_right_);
  PrintChildren(document_->Root());
}

bool TReportPrinter::IsBlockElement(const std::string& name) const {
  const std::string lower = AsciiLowered(name);
  for (const std::string& block : block_elements_)
    if (AsciiLowered(block) == lower) return true;
  return false;
}

// Depth first, in document order; a stack of its own keeps deeply nested
// wrappers off the call stack.
void TReportPrinter::PrintChildren(const TXmlNode& element) {
  // Each entry pairs a wrapper with the index of its next child, so the walk resumes there once a
  // nested wrapper is popped.
  std::vector<std::pair<const TXmlNode*, int>> stack{{&element, 0}};
  while (!stack.empty()) {
    // Both names refer into the stack, so they must not be used after emplace_back, which may move
    // the entries.
    auto& [parent, next] = stack.back();
    const TXmlNode* child = parent->Child(next++);
    if (!child) {
      stack.pop_back();
      continue;
    }
    const std::string name = child->Name();
    // The block test is needed for a table with two rows, which would otherwise count as a wrapper
    // and be taken apart.
    if (IsBlockElement(name) || child->ChildCount() < 2)
      PrintElement(name, *child);
    else
      stack.emplace_back(child, 0);
  }
}

void TReportPrinter::PrintElement(const std::string& name, const TXmlNode& element) {
  if (name == "br")
    Canvas()->NewLine();
  else if (name == "pg")
    NewPage();
  else if (name == "p")
    PrintText(element);
  else if (name == "hr")
    PrintRule(element);
  else if (name == "table")
    PrintTable(element);
  else if (name == "img")
    PrintImage(element);
  else if (name == "mathml")
    PrintMathml(element);
}

void TReportPrinter::PrintText(const TXmlNode& element) { PrintWith<TPCText>(*this, element); }
void TReportPrinter::PrintRule(const TXmlNode& element) { PrintWith<TPCHr>(*this, element); }
void TReportPrinter::PrintTable(const TXmlNode& element) { PrintWith<TPCTable>(*this, element); }
void TReportPrinter::PrintImage(const TXmlNode& element) { PrintWith<TPCImage>(*this, element); }
void TReportPrinter::PrintMathml(const TXmlNode& element) { PrintWith<TPCMathml>(*this, element); }

void TReportPrinter::NewPage() { Canvas()->NewPage(); }

// Counts from the current baseline and turns negative below the bottom margin. On 11-inch paper
// with a bottom margin of 1 and the baseline at 9.5, 0.5 inch remains, and FitsOnPage(0.5) is
// false because it demands strictly more.
double TReportPrinter::RemainingHeight() const {
  const TReportCanvas& canvas = *Canvas();
  return canvas.PageHeight() - canvas.MarginBottom() - canvas.YPos();
}

double TReportPrinter::PrintableWidth() const {
  const TReportCanvas& canvas = *Canvas();
  return canvas.PageWidth() - canvas.MarginLeft() - canvas.MarginRight();
}

}  // namespace drovane
