// The argument shapes of the movies' FSCommand calls (Flash course disc
// player): which fields a command reads from its argument string, of what
// kind, and how the argument is cut into them. The form's command tables
// give each command its shape; the form reads the fields with it before the
// command's handler runs, and the command reference is written from it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/arraylib.h"

namespace drovane {

// What one field of an argument holds (for the reader of the table and the
// command reference; the handler reads the field as text).
enum class TFieldKind {
  Text,             // any text, taken as it comes
  WholeNumber,      // a decimal integer; the handler says what it makes of another text
  YesNo,            // "1" or "true" for yes, any other text for no
  Word,             // one of the words the command's description names
  PathInCourse,     // a document: a relative path names a file of the course folder
  PathInSco,        // a document: a relative path names a file of the running SCO's folder
  PlaceholderPath,  // a file or folder whose path may hold [$...] placeholders
  ReportMarkup,     // the markup of a report
  ElementName,      // the name of a run-time data element
};

// Whether the command runs without the field: a missing optional field
// counts as empty, a missing required one makes the command do nothing.
enum class TFieldNeed { Optional, Required };

struct TCommandField {
  std::string_view Name;
  TFieldKind Kind = TFieldKind::Text;
  TFieldNeed Need = TFieldNeed::Optional;
  // The last field may take the rest of the argument: every further ";"
  // field, joined again with ";".
  bool TakesRest = false;
};

// How the argument is read.
enum class TArgumentForm {
  Ignored,  // no field: the argument goes to the log line alone
  Whole,    // one field: the whole argument, ";" and all, possibly empty
  Fields,   // ";"-separated fields (an empty argument has none)
};

// What becomes of the ";" fields after the last field of a shape that does
// not take the rest.
enum class TExtraFields {
  Dropped,  // ignored
  Refused,  // the command does nothing
};

// A command's argument shape.
struct TCommandShape {
  TArgumentForm Form = TArgumentForm::Ignored;
  std::vector<TCommandField> Fields;  // one for Whole, in order for Fields
  TExtraFields Extra = TExtraFields::Dropped;
};

// The shapes the tables are written with.
TCommandShape NoArgument();
TCommandShape WholeArgument(std::string_view name, TFieldKind kind);
TCommandShape SplitArgument(std::vector<TCommandField> fields, TExtraFields extra = TExtraFields::Dropped);

// The fields of args by shape, one for each field of the shape (a missing
// optional field empty), or nothing when the command is not to run: a
// required field is missing or there are fields the shape refuses.
std::optional<TWideStringArray> ReadCommandFields(const TCommandShape& shape, std::u16string_view args);

// The first fields of a ";"-separated argument and, as one more field, the
// rest after the separator that ends them: SplitString's fields up to index
// count - 1, then the others joined again with ";". An empty argument has no
// field.
TWideStringArray LeadingFields(std::u16string_view text, std::size_t count);

}  // namespace drovane
