#include "command_reference.h"

#include <string_view>

#include "app/disc/command_args.h"
#include "app/disc/dvp.h"
#include "system/codepage/codepage.h"

namespace drovane {
namespace {

// How a kind reads in the argument column.
std::string_view KindName(TFieldKind kind) {
  switch (kind) {
    case TFieldKind::Text:
      return "text";
    case TFieldKind::WholeNumber:
      return "whole number";
    case TFieldKind::YesNo:
      return "yes/no";
    case TFieldKind::Word:
      return "word";
    case TFieldKind::PathInCourse:
      return "path in the course";
    case TFieldKind::PathInSco:
      return "path in the SCO";
    case TFieldKind::PlaceholderPath:
      return "path with placeholders";
    case TFieldKind::ReportMarkup:
      return "report markup";
    case TFieldKind::ElementName:
      return "element name";
  }
  return "text";
}

// What a field of that kind holds, for the table of kinds.
std::string_view KindMeaning(TFieldKind kind) {
  switch (kind) {
    case TFieldKind::Text:
      return "any text, taken as it comes: nothing is unescaped or trimmed";
    case TFieldKind::WholeNumber:
      return "a decimal integer; the command says what it makes of another text";
    case TFieldKind::YesNo:
      return "exactly \"1\" or \"true\" for yes; any other text, \"TRUE\" and \"yes\" among them, for no";
    case TFieldKind::Word:
      return "one of the words the command's description names";
    case TFieldKind::PathInCourse:
      return "a file, or a web or mail address; a relative path (neither \"/\" first nor \":\" second) names "
             "a file of the course folder, \"/\" read as \"\\\"";
    case TFieldKind::PathInSco:
      return "a file, or a web or mail address; a relative path (neither \"/\" first nor \":\" second) names "
             "a file of the running SCO's folder, \"/\" read as \"\\\"";
    case TFieldKind::PlaceholderPath:
      return "a file or folder; [$APPLICATION], [$MYDOCUMENTS], [$PROGRAMFILES], [$WINDOWS] and [$ROOT] "
             "stand for those folders";
    case TFieldKind::ReportMarkup:
      return "the XML markup of a report (`<export>` and its components)";
    case TFieldKind::ElementName:
      return "the name of a run-time data element of the SCO's record";
  }
  return "";
}

constexpr TFieldKind kKinds[] = {
    TFieldKind::Text,         TFieldKind::WholeNumber, TFieldKind::YesNo,           TFieldKind::Word,
    TFieldKind::PathInCourse, TFieldKind::PathInSco,   TFieldKind::PlaceholderPath, TFieldKind::ReportMarkup,
    TFieldKind::ElementName,
};

// "*name* (kind[, required][, and the rest])".
std::string FieldText(const TCommandField& field, bool split) {
  std::string out = "*" + std::string(field.Name) + "* (" + std::string(KindName(field.Kind));
  if (split && field.Need == TFieldNeed::Required) out += ", required";
  if (split && field.TakesRest) out += ", and the rest";
  return out + ")";
}

std::string ArgumentText(const TCommandEntry& entry) {
  const TCommandShape& shape = entry.Args;
  std::string out;
  switch (shape.Form) {
    case TArgumentForm::Ignored:
      out = "ignored";
      break;
    case TArgumentForm::Whole:
      out = FieldText(shape.Fields.front(), false) + ": the whole argument";
      break;
    case TArgumentForm::Fields:
      for (const TCommandField& field : shape.Fields) {
        if (!out.empty()) out += " `;` ";
        out += FieldText(field, true);
      }
      if (!shape.Fields.back().TakesRest)
        out += shape.Extra == TExtraFields::Refused ? "; more fields: not run" : "; more fields: dropped";
      break;
  }
  if (entry.Log == TCommandLog::FirstField) out += "; logged: the first field alone";
  return out;
}

// A table cell: "|" would end it.
std::string Cell(std::string_view text) {
  std::string out;
  for (const char c : text) out += c == '|' ? std::string("\\|") : std::string(1, c);
  return out;
}

void AppendTable(std::string& out, const TCommandTable& table) {
  out += "| Command | Argument | What it does | Answers |\n";
  out += "|---|---|---|---|\n";
  for (const TCommandEntry& entry : table) {
    if (entry.Name.empty()) continue;
    out += "| `" + Utf16ToUtf8(entry.Name) + "` | " + Cell(ArgumentText(entry)) + " | " + Cell(entry.Does) +
           " | " + (entry.Answers.empty() ? std::string("nothing") : Cell(entry.Answers)) + " |\n";
  }
}

}  // namespace

std::string CommandReference() {
  std::string out;
  out +=
      "# The movies' commands\n"
      "\n"
      "<!-- Written by the build from the command tables of src/app/disc/dvp.cpp; do not edit.\n"
      "     After a change of the tables: cmake --build build --target command_reference -->\n"
      "\n"
      "A course's movies ask the player for everything through FSCommand calls: a\n"
      "command name and one argument text. The menu movie (`cdrom\\cdrom.swf`) and\n"
      "the player movie of a SCO (`player.swf`) each have a table of their own: a\n"
      "name matches exactly (letter case and blanks count), and only in the table\n"
      "of the movie that sends it. Every call, known or not, writes the line\n"
      "\"command : argument\" to the debug log; a command that its movie's table\n"
      "lacks does nothing more. No command reports a failure to the movie; an\n"
      "error that ends a command goes to the player's error report.\n"
      "\n"
      "## How an argument is read\n"
      "\n"
      "- *ignored*: the command reads nothing from it.\n"
      "- *the whole argument*: one field, \";\" and all; it may be empty.\n"
      "- fields separated by `;`: the argument cut at each \";\" (an empty argument\n"
      "  has no field). A missing field counts as empty, but without a *required*\n"
      "  field the command does nothing. A field marked *and the rest* takes every\n"
      "  further field, joined again with \";\". Fields after the last are dropped,\n"
      "  or, where the table says so, the command does nothing.\n"
      "\n"
      "Answers go back to the menu movie in its reply queue: the player appends\n"
      "the item `name;payload` to the movie's variable `API._sCommand` (items\n"
      "joined by `|`), which the movie reads and empties; an item for a movie\n"
      "that is not complete is dropped.\n"
      "\n"
      "| Kind | What a field of it holds |\n"
      "|---|---|\n";
  for (const TFieldKind kind : kKinds)
    out += "| " + std::string(KindName(kind)) + " | " + Cell(KindMeaning(kind)) + " |\n";
  out +=
      "\n"
      "## The menu movie's commands\n"
      "\n";
  AppendTable(out, MenuCommandTable());
  out +=
      "\n"
      "## The player movie's commands\n"
      "\n";
  AppendTable(out, PlayerCommandTable());
  return out;
}

}  // namespace drovane
