#include "desktop/media/formula_page.h"

#include "base/text/utf8.h"
#include "report/pcmathml.h"
#include "system/codepage/codepage.h"

namespace drovane {

namespace {

// Waits until the page has the view's size: the view may still be resizing.
#define DROVANE_PAGE_SIZE                                                                       \
  "const frame = () => new Promise((done) => requestAnimationFrame(() => done()));\n"           \
  "for (let i = 0; i < 120 && (innerWidth !== viewWidth || innerHeight !== viewHeight); ++i)\n" \
  "  await frame();\n"

}  // namespace

const char* const kPageReadyScript =
    "return location.protocol === 'drovane:' && document.readyState === 'complete' && !!document.body;";

const char* const kFormulaScript =
    "const mathNs = 'http://www.w3.org/1998/Math/MathML';\n"
    "let layer = document.getElementById('drovane-formula');\n"
    "if (!layer) {\n"
    "  layer = document.createElement('div');\n"
    "  layer.id = 'drovane-formula';\n"
    "  document.body.appendChild(layer);\n"
    "  const sheet = document.createElement('style');\n"
    "  sheet.textContent = '#drovane-formula math { font-family: ' + JSON.stringify(String(font)) +\n"
    "    ', math; font-size: 17px; color: #000; }';\n"
    "  document.head.appendChild(sheet);\n"
    "}\n"
    "Object.assign(layer.style, { position: 'absolute', left: '0', top: '0', width: width + 'px',\n"
    "  height: height + 'px', overflow: 'hidden', background: '#fff', zIndex: '2147483647', display: 'block' "
    "});\n"
    "const box = document.createElement('div');\n"
    "Object.assign(box.style, { position: 'absolute', left: '0', top: '0', display: 'inline-block',\n"
    "  transformOrigin: '0 0', whiteSpace: 'nowrap', lineHeight: 'normal' });\n"
    "layer.replaceChildren(box);\n"
    "const parsed = new DOMParser().parseFromString(\n"
    "  '<formula xmlns=\"' + mathNs + '\">' + formula + '</formula>', 'application/xml');\n"
    "const root = parsed.documentElement;\n"
    "if (!root || root.namespaceURI !== mathNs || root.localName !== 'formula' ||\n"
    "    parsed.getElementsByTagName('parsererror').length > 0)\n"
    "  return 'malformed';\n"
    "const keep = (element) => {\n"
    "  for (const a of Array.from(element.attributes)) {\n"
    "    const name = a.localName.toLowerCase();\n"
    "    if (a.namespaceURI !== null || (name.startsWith('on') && name !== 'open') || name === 'href' ||\n"
    "        name === 'src')\n"
    "      element.removeAttributeNode(a);\n"
    "  }\n"
    "  for (const child of Array.from(element.children)) {\n"
    "    if (child.namespaceURI === mathNs) keep(child);\n"
    "    else child.remove();\n"
    "  }\n"
    "};\n"
    "let math = root.firstElementChild;\n"
    "if (!math || math.namespaceURI !== mathNs) return 'empty';\n"
    "keep(math);\n"
    "if (math.localName !== 'math') {\n"
    "  const outer = parsed.createElementNS(mathNs, 'math');\n"
    "  outer.appendChild(math);\n"
    "  math = outer;\n"
    "}\n"
    "box.appendChild(document.importNode(math, true));\n" DROVANE_PAGE_SIZE
    "await document.fonts.ready;\n"
    "const r = box.getBoundingClientRect();\n"
    "if (!(r.width > 0 && r.height > 0)) return 'empty';\n"
    "const margin = width >= 40 && height >= 40 ? 4 : 0;\n"
    "const scale = Math.max(0.01, Math.min(1, (width - 2 * margin) / r.width, (height - 2 * margin) / "
    "r.height));\n"
    "box.style.transform = 'translate(' + margin + 'px,' + (height - r.height * scale) / 2 + 'px) scale(' +\n"
    "  scale + ')';\n"
    "return 'drawn';\n";

const char* const kMovieFrameScript =
    "const layer = document.getElementById('drovane-formula');\n"
    "if (layer) layer.remove();\n" DROVANE_PAGE_SIZE
    "await frame();\n"
    "return 'drawn';\n";

#undef DROVANE_PAGE_SIZE

std::string FormulaUtf8(std::string_view formula) {
  return IsUtf8(formula) ? std::string(formula) : AnsiToUtf8(formula);
}

std::optional<std::string> FormulaOfMoviePath(std::string_view path) {
  const std::string head = std::string(TPCMathml::kFormulaMovie) + "?sMML=";
  const std::size_t at = path.find(head);
  if (at == std::string_view::npos) return std::nullopt;
  if (at > 0 && path[at - 1] != '/' && path[at - 1] != '\\') return std::nullopt;
  const std::string tail = "&sWidth=";
  const std::size_t start = at + head.size();
  const std::size_t end = path.rfind(tail);
  if (end == std::string_view::npos || end < start) return std::nullopt;
  return std::string(path.substr(start, end - start));
}

}  // namespace drovane
