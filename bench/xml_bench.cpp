// Parse times of the own XML parser against pugixml on the documents the
// player reads: a learner's tracking document with thousands of sessions, a
// course manifest and a printed report. Prints the ratio per document
// beside its goal.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "lib/xml.h"

namespace {

void Append(std::string& doc, std::initializer_list<std::string_view> pieces) {
  for (const std::string_view piece : pieces) doc.append(piece);
}

// A tracking document laid out as the tracking store writes it, of at least
// `bytes` bytes: sessions of eight SCO records each.
std::string TrackingDocument(std::size_t bytes) {
  std::string doc =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"
      "<!-- Made with drovane maker 260r003 -->\r\n"
      "<trackings>\r\n"
      "\t<tracking id=\"course1\" login=\"learner1\">\r\n"
      "\t\t<sessions>\r\n";
  const std::string_view tail = "\t\t</sessions>\r\n\t</tracking>\r\n</trackings>\r\n";
  // A value element on one line, its value in a CDATA section.
  auto value = [&doc](std::string_view tabs, std::string_view name, std::string_view v) {
    Append(doc, {tabs, "<", name, "><![CDATA[", v, "]]></", name, ">\r\n"});
  };
  const std::string_view t7 = "\t\t\t\t\t\t\t", t8 = "\t\t\t\t\t\t\t\t";
  for (int session = 1; doc.size() + tail.size() < bytes; ++session) {
    Append(doc, {"\t\t\t<session id=\"", std::to_string(session),
                 "\" date=\"03/04/2024\">\r\n\t\t\t\t<units>\r\n"});
    for (int sco = 1; sco <= 8; ++sco) {
      const std::string n = std::to_string(sco);
      Append(doc, {"\t\t\t\t\t<sco id=\"", n, "\" date=\"01/02/2024\">\r\n\t\t\t\t\t\t<cmi>\r\n"});
      value(t7, "lesson_location", std::to_string(session % 40));
      value(t7, "lesson_status", sco % 3 ? "completed" : "incomplete");
      value(t7, "score", std::to_string((session * sco) % 101));
      value(t7, "session_time", "00:12:30");
      value(t7, "suspend_data", "page=" + n + ";answers=1,0,1,1,0,1;visited=1,2,3");
      doc += "\t\t\t\t\t\t</cmi>\r\n\t\t\t\t\t\t<manifest>\r\n";
      value(t7, "title", "Module%20" + n + "%20%E9tude");
      value(t7, "mastery_score", "80");
      doc += "\t\t\t\t\t\t</manifest>\r\n\t\t\t\t\t\t<metadata>\r\n\t\t\t\t\t\t\t<title>\r\n";
      value(t8, "langstring", "Module " + n + " \xE9tude");
      doc += "\t\t\t\t\t\t\t</title>\r\n\t\t\t\t\t\t\t<description>\r\n";
      value(t7, "langstring", "What the learner does in module " + n);
      doc += "\t\t\t\t\t\t\t</description>\r\n\t\t\t\t\t\t</metadata>\r\n\t\t\t\t\t</sco>\r\n";
    }
    doc += "\t\t\t\t</units>\r\n\t\t\t</session>\r\n";
  }
  return doc.append(tail);
}

// A content package manifest with nested items, metadata and resources.
std::string ManifestDocument(int items) {
  std::string doc =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<manifest identifier=\"com.example.course\" version=\"1.0\" "
      "xmlns=\"http://www.imsproject.org/xsd/imscp_rootv1p1p2\" "
      "xmlns:adlcp=\"http://www.adlnet.org/xsd/adlcp_rootv1p2\">\r\n"
      "  <metadata>\r\n    <schema>ADL SCORM</schema>\r\n    <schemaversion>1.2</schemaversion>\r\n"
      "  </metadata>\r\n  <organizations default=\"org\">\r\n    <organization identifier=\"org\">\r\n"
      "      <title>Course &amp; Practice</title>\r\n";
  for (int i = 1; i <= items; ++i) {
    const std::string n = std::to_string(i);
    Append(doc,
           {"      <item identifier=\"item_", n, "\" identifierref=\"res_", n, "\" isvisible=\"true\">\r\n",
            "        <title>Lesson ", n, " \xE9l\xE9ments</title>\r\n",
            "        <adlcp:masteryscore>80</adlcp:masteryscore>\r\n", "        <metadata><lom><general>\r\n",
            "          <title><langstring xml:lang=\"fr\">Le\xE7on ", n,
            "</langstring><langstring xml:lang=\"en\">Lesson ", n, "</langstring></title>\r\n",
            "          <description><langstring xml:lang=\"en\">What lesson ", n,
            " teaches, in a sentence or two of plain text.</langstring></description>\r\n",
            "        </general></lom></metadata>\r\n      </item>\r\n"});
  }
  doc += "    </organization>\r\n  </organizations>\r\n  <resources>\r\n";
  for (int i = 1; i <= items; ++i) {
    const std::string n = std::to_string(i);
    Append(doc, {"    <resource identifier=\"res_", n,
                 "\" type=\"webcontent\" adlcp:scormtype=\"sco\" href=\"SCO_", n,
                 "/player.swf\">\r\n      <file href=\"SCO_", n, "/player.swf\"/>\r\n    </resource>\r\n"});
  }
  return doc.append("  </resources>\r\n</manifest>\r\n");
}

// Report markup as the course movies write it: paragraphs, rules, tables,
// pictures and formulas.
std::string ReportDocument(int pages) {
  std::string doc = "<export>";
  for (int page = 1; page <= pages; ++page) {
    const std::string n = std::to_string(page);
    Append(doc,
           {"<p fontsize=\"16\" align=\"center\">Report page ", n, " &amp; summary</p><hr width=\"80\"/>"});
    for (int k = 0; k < 6; ++k)
      Append(doc, {"<p indent=\"12\"><![CDATA[The learner answered question ", std::to_string(k), " of page ",
                   n, " with a long explanation that wraps over several lines of the page.]]></p><br/>"});
    doc += "<table>";
    for (int row = 0; row < 8; ++row) {
      doc += "<tr>";
      for (int col = 0; col < 4; ++col)
        Append(doc, {"<td width=\"90\" border=\"1\" align=\"right\"><![CDATA[", std::to_string(row * col),
                     " pts]]></td>"});
      doc += "</tr>";
    }
    Append(doc, {"</table><img src=\"pictures/p", n, ".jpg\" width=\"200\" height=\"100\" align=\"center\"/>",
                 "<mathml><math><mrow><mi>x</mi><mo>=</mo><mfrac><mn>1</mn><mn>", n,
                 "</mn></mfrac></mrow></math></mathml><pg/>\r\n"});
  }
  return doc.append("</export>");
}

const std::map<std::string, std::string>& Documents() {
  static const std::map<std::string, std::string> documents = {
      {"tracking_10MB", TrackingDocument(10 << 20)},
      {"manifest", ManifestDocument(400)},
      {"report", ReportDocument(200)},
  };
  return documents;
}

void ParseOwn(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    drovane::TNativeXml doc;
    doc.LoadFromText(text);
    benchmark::DoNotOptimize(doc.Root().ChildCount());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void ParsePugixml(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    pugi::xml_document doc;
    if (!doc.load_buffer(text.data(), text.size())) state.SkipWithError("pugixml could not parse");
    benchmark::DoNotOptimize(doc.first_child());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Collects the time per iteration of each benchmark for the closing table:
// the median when the runs are repeated, which a busy machine disturbs least.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Iteration && !times.contains(run.benchmark_name()))
        times[run.benchmark_name()] = run.GetAdjustedRealTime();
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        times[run.run_name.str()] = run.GetAdjustedRealTime();
    }
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  for (const auto& [name, text] : Documents()) {
    benchmark::RegisterBenchmark(("parse/" + name + "/drovane").c_str(), ParseOwn, text);
    benchmark::RegisterBenchmark(("parse/" + name + "/pugixml").c_str(), ParsePugixml, text);
  }
  // Without options: five repetitions, interleaved, medians reported.
  std::vector<char*> args(argv, argv + argc);
  char repetitions[] = "--benchmark_repetitions=5";
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  char aggregates[] = "--benchmark_report_aggregates_only=true";
  if (argc == 1) args.insert(args.end(), {repetitions, interleave, aggregates});
  argc = static_cast<int>(args.size());
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The goal: the own parser at most as slow as pugixml on every document.
  constexpr double kGoal = 1.0;
  std::printf("\n%-16s %10s %14s %14s %8s %8s\n", "document", "bytes", "drovane", "pugixml", "ratio", "goal");
  for (const auto& [name, text] : Documents()) {
    const auto own = reporter.times.find("parse/" + name + "/drovane");
    const auto pugi = reporter.times.find("parse/" + name + "/pugixml");
    if (own == reporter.times.end() || pugi == reporter.times.end()) continue;
    std::printf("%-16s %10zu %14.0f %14.0f %8.2f %5s%.1f\n", name.c_str(), text.size(), own->second,
                pugi->second, own->second / pugi->second, "<= ", kGoal);
  }
  benchmark::Shutdown();
  return 0;
}
