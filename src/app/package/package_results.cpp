/*
 * Turns the SCORM progress kept for a package's learners into results that can be exported or
 * printed. LoadPackageResults reads each learner's progress from the store and BuildLearnerResults
 * matches it to the package's visible items, picking scores, objectives and interactions out of
 * the flat "cmi." keys. The resulting TLearnerResults are plain data, from which ResultsToCsv
 * writes rows and ResultsReportMarkup the markup that PrintResultsReport hands to the printer. A
 * learner whose progress fails to load travels the same path with Problem set, and both outputs
 * show that text. Nothing is shared between calls.
 */
#include "app/package/package_results.h"

#include <ctime>
#include <map>

#include "base/errors.h"
#include "report/reportprinter.h"
#include "system/codepage/codepage.h"

namespace drovane {
namespace {

using TValues = std::map<std::u16string, std::u16string>;

// A missing key and a key with an empty value both give an empty string, so callers can't tell
// them apart.
std::u16string ValueOf(const TValues& values, std::u16string_view name) {
  const auto it = values.find(std::u16string(name));
  return it == values.end() ? std::u16string() : it->second;
}

// The index and the rest of a key of an array ("cmi.objectives.3.id" with
// the head "cmi.objectives." gives 3 and "id"); -1 when it is not one.
int SplitIndex(std::u16string_view key, std::u16string_view head, std::u16string_view& rest) {
  // rest is written only on success and is a view into key, so it lasts no longer than the key's
  // own text.
  if (!key.starts_with(head)) return -1;
  std::size_t i = head.size();
  int index = 0;
  // At most seven digits are taken, which keeps index at 9999999 or less and clear of int
  // overflow. An eighth digit then stands where the dot must be, and the key is refused.
  while (i < key.size() && key[i] >= u'0' && key[i] <= u'9' && i - head.size() < 7)
    index = index * 10 + (key[i++] - u'0');
  // Refuses keys with no digits after the head, such as "cmi.objectives._count", and keys that end
  // at the number or go on without a dot.
  if (i == head.size() || i >= key.size() || key[i] != u'.') return -1;
  rest = key.substr(i + 1);
  return index;
}

// The patterns of an interaction's correct_responses, in their order, joined by "; ".
void AddPattern(std::u16string& joined, std::u16string_view text) {
  // The separator goes in only once something has been joined: "a" then "b" gives "a; b".
  if (!joined.empty()) joined += u"; ";
  joined += text;
}

// Appends to out and leaves what it holds, so that BuildLearnerResults can call it once per
// attempt and get one list, told apart by Attempt.
void CollectInteractions(const TValues& values, int attempt, std::vector<TInteractionResult>& out) {
  std::map<int, TInteractionResult> found;
  // Keyed by interaction index, then by pattern index. The patterns wait here because the keys
  // arrive in text order, where pattern 10 comes before pattern 2; joining them at once would mix
  // up their order.
  std::map<int, std::map<int, std::u16string>> patterns;
  for (const auto& [key, value] : values) {
    std::u16string_view field;
    const int index = SplitIndex(key, u"cmi.interactions.", field);
    if (index < 0) continue;
    // Any field under an index creates its interaction, even a field that none of the branches
    // below picks up.
    TInteractionResult& interaction = found[index];
    interaction.Attempt = attempt;
    std::u16string_view inner;
    // The last branch splits the rest of the key a second time: "correct_responses.1.pattern"
    // gives k = 1 and inner "pattern".
    if (field == u"id")
      interaction.Id = value;
    else if (field == u"type")
      interaction.Type = value;
    else if (field == u"time")
      interaction.Time = value;
    else if (field == u"student_response")
      interaction.Response = value;
    else if (field == u"result")
      interaction.Result = value;
    else if (field == u"latency")
      interaction.Latency = value;
    else if (field == u"weighting")
      interaction.Weighting = value;
    else if (const int k = SplitIndex(field, u"correct_responses.", inner); k >= 0 && inner == u"pattern")
      patterns[index][k] = value;
  }
  // The int keys put the interactions in numeric order, and gaps in the numbering simply vanish.
  // An interaction without patterns gets an empty map here and keeps an empty Correct.
  for (auto& [index, interaction] : found) {
    for (const auto& [k, pattern] : patterns[index]) AddPattern(interaction.Correct, pattern);
    out.push_back(std::move(interaction));
  }
}

std::vector<TObjectiveResult> CollectObjectives(const TValues& values) {
  // Collected by number for the same reason as the interactions: in the text order of the keys,
  // objective 10 would come before objective 2.
  std::map<int, TObjectiveResult> found;
  for (const auto& [key, value] : values) {
    std::u16string_view field;
    const int index = SplitIndex(key, u"cmi.objectives.", field);
    if (index < 0) continue;
    TObjectiveResult& objective = found[index];
    if (field == u"id") objective.Id = value;
    if (field == u"status") objective.Status = value;
    if (field == u"score.raw") objective.Raw = value;
    if (field == u"score.min") objective.Min = value;
    if (field == u"score.max") objective.Max = value;
  }
  std::vector<TObjectiveResult> out;
  for (auto& [index, objective] : found) out.push_back(std::move(objective));
  return out;
}

// "85" with a maximum of "100" gives "85 / 100", and without a maximum just "85". With no raw
// score the result is empty, even when a maximum is known.
std::u16string Score(std::u16string_view raw, std::u16string_view max) {
  if (raw.empty()) return {};
  std::u16string text(raw);
  if (!max.empty()) text += u" / " + std::u16string(max);
  return text;
}

// ---- CSV ----

void AppendCell(std::string& row, std::u16string_view text) {
  std::string cell = Utf16ToUtf8(text);
  // A spreadsheet runs a cell that begins so as a formula; a number stays a number.
  if (!cell.empty()) {
    const char c = cell[0];
    const bool number = c == '-' && cell.size() > 1 && ((cell[1] >= '0' && cell[1] <= '9') || cell[1] == '.');
    if (c == '=' || c == '+' || c == '@' || c == '\t' || c == '\r' || (c == '-' && !number))
      cell.insert(0, "'");
  }
  // The quoting test comes after the apostrophe may have been added, so a guarded cell that also
  // holds a comma, quote or line break is quoted as a whole.
  if (cell.find_first_of(",\"\r\n") == std::string::npos) {
    row += cell;
    return;
  }
  row += '"';
  // Within a quoted cell each quote is doubled, so that a reader doesn't take it for the end of
  // the cell.
  for (const char c : cell) {
    if (c == '"') row += '"';
    row += c;
  }
  row += '"';
}

// Writes just the cells given, without padding short rows to the header's width. The cells are
// views; temporaries such as Number(...) in a caller's list live until the call's full expression
// ends, which is long enough.
void AppendRow(std::string& out, std::initializer_list<std::u16string_view> cells) {
  std::string row;
  bool first = true;
  for (const std::u16string_view cell : cells) {
    if (!first) row += ',';
    AppendCell(row, cell);
    first = false;
  }
  out += row + "\r\n";
}

std::u16string Number(int n) { return Utf8ToUtf16(std::to_string(n)); }

// ---- Report markup ----

// A text as the report markup carries it: in a CDATA section (the form the
// printer reads in paragraphs and cells alike), control characters as spaces.
std::string Escaped(std::u16string_view text) {
  std::string out = "<![CDATA[";
  for (const char c : Utf16ToUtf8(text)) {
    // The cast matters where char is signed: the bytes of non-ASCII characters would be negative,
    // compare below 0x20 and turn into spaces.
    out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    // The text itself may hold the sequence that closes a section. It is split just before its
    // last character: the two brackets stay in the section being closed, and the angle bracket
    // starts a new one. After the insertion out no longer ends with the sequence, so the test
    // can't fire twice for it.
    if (out.ends_with("]]>")) out.insert(out.size() - 1, "]]><![CDATA[");
  }
  return out + "]]>";
}

// A table of a header row and rows, each cell bordered; widths in points
// (0: a share of what is left).
std::string Table(const std::vector<int>& widths, const std::vector<std::u16string>& header,
                  const std::vector<std::vector<std::u16string>>& rows) {
  // No layout between the elements: the printer takes each child of a table as a row.
  std::string out = "<table>";
  auto row = [&](const std::vector<std::u16string>& cells) {
    out += "<row>";
    // widths is indexed by cell, so it needs at least as many entries as the longest row.
    for (std::size_t i = 0; i < cells.size(); ++i) {
      out += "<cell border=\"1\"";
      if (widths[i] > 0) out += " width=\"" + std::to_string(widths[i]) + "\"";
      out += ">" + Escaped(cells[i]) + "</cell>";
    }
    out += "</row>";
  };
  row(header);
  for (const auto& cells : rows) row(cells);
  return out + "</table>\n";
}

}  // namespace

// Works on progress already loaded and touches no store. Hidden items are left out. Status,
// scores, total time and objectives come from the record's current values alone, while
// interactions are gathered from the earlier attempts too.
TLearnerResults BuildLearnerResults(const TScormPackage& package, std::u16string learner,
                                    const TPackageProgress& progress) {
  TLearnerResults results;
  results.Learner = std::move(learner);
  for (const TScormItem& item : package.Items) {
    if (!item.IsVisible) continue;
    // The reference holds only for this pass of the loop, since the next emplace_back may move the
    // vector's elements.
    TLessonResult& lesson = results.Lessons.emplace_back();
    lesson.Identifier = item.Identifier;
    lesson.Title = item.Title;
    lesson.Depth = item.Depth;
    lesson.Launchable = item.Launchable();
    lesson.Sco = item.Sco;
    // An item without content stays in the list as a heading, with its title and depth but no
    // status.
    if (!lesson.Launchable) continue;
    lesson.Status = u"not attempted";
    // Read before the record is looked up, so an item that was visited but has no record still
    // shows its last visit.
    if (const auto visit = progress.Visits.find(item.Identifier); visit != progress.Visits.end())
      lesson.LastVisit = visit->second;
    const auto found = progress.Items.find(item.Identifier);
    if (found == progress.Items.end()) continue;
    const TScoRecord& record = found->second;
    const TValues& values = record.Values;
    if (const std::u16string status = ValueOf(values, u"cmi.core.lesson_status"); !status.empty())
      lesson.Status = status;
    lesson.Raw = ValueOf(values, u"cmi.core.score.raw");
    lesson.Min = ValueOf(values, u"cmi.core.score.min");
    lesson.Max = ValueOf(values, u"cmi.core.score.max");
    lesson.TotalTime = ValueOf(values, u"cmi.core.total_time");
    lesson.Attempts = record.AttemptCount();
    lesson.Objectives = CollectObjectives(values);
    // Earlier attempts are numbered from 1 in their kept order and the current one comes last:
    // with two earlier attempts, its interactions carry attempt 3.
    int attempt = 1;
    for (const TScoAttempt& earlier : record.EarlierAttempts)
      CollectInteractions(earlier.Values, attempt++, lesson.Interactions);
    CollectInteractions(values, attempt, lesson.Interactions);
  }
  return results;
}

// The package's place, as the player keeps it: under its identifier and digest.
TPackageStoreSettings PlaceOf(const TScormPackage& package, TPackageStoreSettings settings) {
  // Only empty fields are filled in, so an identifier or digest that the caller has set wins.
  if (settings.PackageId.empty()) settings.PackageId = package.Identifier;
  if (settings.PackageDigest.empty()) settings.PackageDigest = PackageDigest(package);
  return settings;
}

std::vector<std::u16string> PackageLearners(const TScormPackage& package,
                                            const TPackageStoreSettings& settings) {
  return TScormProgressStore(PlaceOf(package, settings)).Learners();
}

std::vector<TLearnerResults> LoadPackageResults(const TScormPackage& package,
                                                const TPackageStoreSettings& given,
                                                const std::vector<std::u16string>& learners) {
  const TPackageStoreSettings settings = PlaceOf(package, given);
  std::vector<std::u16string> names = learners;
  // An empty list of learners means everyone the store knows.
  if (names.empty()) names = TScormProgressStore(settings).Learners();
  std::vector<TLearnerResults> out;
  for (const std::u16string& name : names) {
    // A store of its own for each: it takes the learner's lock while it
    // reads, and lets it go at once.
    TScormProgressStore store(settings);
    // One learner's failure becomes an entry with Problem and no lessons, and the loop goes on to
    // the next name. Exceptions of types other than EDrovaneError still reach the caller.
    try {
      out.push_back(BuildLearnerResults(package, name, store.Load(name)));
    } catch (const EDrovaneError& e) {
      TLearnerResults failed;
      failed.Learner = name;
      failed.Problem = e.what();
      out.push_back(std::move(failed));
    }
  }
  return out;
}

std::u16string ScoreText(const TLessonResult& lesson) { return Score(lesson.Raw, lesson.Max); }
std::u16string ScoreText(const TObjectiveResult& objective) { return Score(objective.Raw, objective.Max); }

std::u16string TimeText(std::u16string_view timespan) {
  const std::size_t colon = timespan.find(u':');
  // The six characters from the first colon on are ":MM:SS". A text with no colon, or too short to
  // hold them, is returned as it is, which covers the empty string.
  if (colon == std::u16string_view::npos || timespan.size() < colon + 6) return std::u16string(timespan);
  std::size_t start = 0;
  while (start + 1 < colon && timespan[start] == u'0') ++start;
  // Drops the leading zeros of the hours, except the digit next to the colon, and any fraction of
  // a second. For "0001:02:03.45" the colon is at 4 and start at 3, so 7 characters remain:
  // "1:02:03". "0000:05:09" gives "0:05:09".
  return std::u16string(timespan.substr(start, colon + 6 - start));
}

std::u16string VisitText(std::u16string_view utc) {
  std::tm t{};
  const std::string text = Utf16ToUtf8(utc);
  // The size is tested first, which makes the reads at 10 and 19 valid. Anything not shaped like
  // YYYY-MM-DDTHH:MM:SSZ, an empty visit included, is returned unchanged.
  if (text.size() != 20 || text[10] != 'T' || text[19] != 'Z' ||
      std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour,
                  &t.tm_min, &t.tm_sec) != 6)
    return std::u16string(utc);
  // std::tm counts years from 1900 and months from 0, so year 2000 becomes 100 and month 3 becomes
  // 2.
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  // timegm reads the fields as UTC, where mktime would take them as local time and shift the
  // result by the zone's offset. localtime_r then converts to the machine's zone.
  const std::time_t when = timegm(&t);
  std::tm local{};
  localtime_r(&when, &local);
  char out[32];
  std::strftime(out, sizeof out, "%Y-%m-%d %H:%M", &local);
  return Utf8ToUtf16(out);
}

std::string ResultsToCsv(const std::vector<TLearnerResults>& results) {
  // The UTF-8 byte order mark, by which spreadsheets recognise the encoding.
  std::string out = "\xEF\xBB\xBF";
  AppendRow(out, {u"Record", u"Learner", u"Item", u"Title", u"Id", u"Status", u"Score", u"Min", u"Max",
                  u"Time", u"Attempts", u"Last visit", u"Type", u"Response", u"Correct", u"Attempt"});
  // All record kinds share the header's columns, so a cell's position decides its meaning. An
  // interaction puts its result under Status, its weighting under Score, its latency under Time
  // and its own time under Last visit. Times and visits go out as stored, not in the shortened or
  // local form of the report.
  for (const TLearnerResults& learner : results) {
    if (!learner.Problem.empty())
      AppendRow(out, {u"problem", learner.Learner, u"", Utf8ToUtf16(learner.Problem)});
    for (const TLessonResult& lesson : learner.Lessons) {
      if (!lesson.Launchable) continue;
      AppendRow(out,
                {u"lesson", learner.Learner, lesson.Identifier, lesson.Title, u"", lesson.Status, lesson.Raw,
                 lesson.Min, lesson.Max, lesson.TotalTime, Number(lesson.Attempts), lesson.LastVisit});
      for (const TObjectiveResult& o : lesson.Objectives)
        AppendRow(out, {u"objective", learner.Learner, lesson.Identifier, lesson.Title, o.Id, o.Status, o.Raw,
                        o.Min, o.Max});
      for (const TInteractionResult& i : lesson.Interactions)
        AppendRow(out, {u"interaction", learner.Learner, lesson.Identifier, lesson.Title, i.Id, i.Result,
                        i.Weighting, u"", u"", i.Latency, u"", i.Time, i.Type, i.Response, i.Correct,
                        Number(i.Attempt)});
    }
  }
  return out;
}

std::string ResultsReportMarkup(std::u16string_view package_title,
                                const std::vector<TLearnerResults>& results, std::u16string_view printed) {
  std::string out = "<report>\n";
  bool first = true;
  for (const TLearnerResults& learner : results) {
    // The page break precedes every learner but the first, so the report neither starts nor ends
    // with an empty page.
    if (!first) out += "<pg/>\n";
    first = false;
    out += "<p fontsize=\"16\">" + Escaped(package_title) + "</p>\n";
    out += "<p fontsize=\"12\">" + Escaped(u"Results of " + learner.Learner) + "</p>\n";
    out += "<p fontsize=\"9\">" + Escaped(u"Printed " + std::u16string(printed)) + "</p>\n<hr/>\n<br/>\n";
    if (!learner.Problem.empty()) {
      out += "<p>" + Escaped(u"The progress could not be read: " + Utf8ToUtf16(learner.Problem)) + "</p>\n";
      continue;
    }
    std::vector<std::vector<std::u16string>> rows;
    for (const TLessonResult& lesson : learner.Lessons) {
      // Nesting is shown by three spaces per level, so depth 2 indents the title by six.
      const std::u16string title =
          std::u16string(static_cast<std::size_t>(lesson.Depth) * 3, u' ') + lesson.Title;
      if (!lesson.Launchable) {
        rows.push_back({title, u"", u"", u"", u"", u""});
        continue;
      }
      // A count of zero attempts is left blank here, whereas the CSV writes 0.
      rows.push_back({title, lesson.Status, ScoreText(lesson), TimeText(lesson.TotalTime),
                      lesson.Attempts ? Number(lesson.Attempts) : u"", VisitText(lesson.LastVisit)});
    }
    out += Table({0, 72, 54, 54, 56, 100},
                 {u"Lesson", u"Status", u"Score", u"Time", u"Attempts", u"Last visit"}, rows);
    for (const TLessonResult& lesson : learner.Lessons) {
      // Only lessons with objectives or interactions get a detail section below the summary table.
      if (lesson.Objectives.empty() && lesson.Interactions.empty()) continue;
      out += "<br/>\n<p fontsize=\"11\">" + Escaped(lesson.Title) + "</p>\n";
      if (!lesson.Objectives.empty()) {
        std::vector<std::vector<std::u16string>> objectives;
        for (const TObjectiveResult& o : lesson.Objectives)
          objectives.push_back({o.Id, o.Status, ScoreText(o)});
        out += Table({0, 100, 80}, {u"Objective", u"Status", u"Score"}, objectives);
      }
      if (!lesson.Interactions.empty()) {
        std::vector<std::vector<std::u16string>> interactions;
        for (const TInteractionResult& i : lesson.Interactions)
          interactions.push_back(
              {Number(i.Attempt), i.Id, i.Type, i.Response, i.Correct, i.Result, TimeText(i.Latency)});
        out += "<br/>\n" +
               Table({52, 0, 60, 90, 90, 60, 50},
                     {u"Attempt", u"Interaction", u"Type", u"Response", u"Correct", u"Result", u"Latency"},
                     interactions);
      }
    }
  }
  return out + "</report>\n";
}

void PrintResultsReport(std::u16string_view package_title, const std::vector<TLearnerResults>& results,
                        TReportSystem& system) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char printed[32];
  std::strftime(printed, sizeof printed, "%Y-%m-%d %H:%M", &local);
  TReportPrinter printer;
  // The document, the report system and the margins are all set before Execute. The printed time
  // uses the same local format as VisitText, so it can be compared with the visits in the table.
  printer.SetDocumentText(ResultsReportMarkup(package_title, results, Utf8ToUtf16(printed)));
  printer.SetReportSystem(&system);
  printer.SetMargins(0.5, 0.5, 0.5, 0.5);
  printer.Execute();
}

}  // namespace drovane
