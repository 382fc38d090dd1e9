/*
 * Answers the SCORM 1.2 API calls of one launched SCO and keeps what it sets in the learner's
 * record. A launch runs from LMSInitialize to LMSFinish or Abandon; outside that span reads,
 * writes and commits are refused. An element name is reduced to a pattern, found in a static
 * table, then checked for access, type and index before the record is read or changed. Calls leave
 * an error code and a diagnostic for the page to ask for. Ending the attempt settles the status
 * and adds the session's time before the record goes to OnCommit.
 */
#include "tracking/package/scorm_runtime.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>

#include "system/codepage/codepage.h"

namespace drovane {
namespace {

// ---- Error codes ----

enum TError : int {
  // The values are the API's own error numbers: LMSGetLastError hands them to the page as decimal
  // text, so they cannot be renumbered.
  kNoError = 0,
  kGeneral = 101,
  kInvalidArgument = 201,
  kNoChildren = 202,
  kNoCount = 203,
  kNotInitialized = 301,
  kNotImplemented = 401,
  kKeyword = 402,
  kReadOnly = 403,
  kWriteOnly = 404,
  kDataType = 405,
};

// Scanned from the top by ScormErrorString and LMSGetErrorString. A code without a row here gives
// an empty text in both.
constexpr struct {
  int code;
  std::u16string_view text;
} kErrorStrings[] = {
    {kNoError, u"No error"},
    {kGeneral, u"General exception"},
    {kInvalidArgument, u"Invalid argument error"},
    {kNoChildren, u"Element cannot have children"},
    {kNoCount, u"Element not an array - cannot have count"},
    {kNotInitialized, u"Not initialized"},
    {kNotImplemented, u"Not implemented error"},
    {kKeyword, u"Invalid set value, element is a keyword"},
    {kReadOnly, u"Element is read only"},
    {kWriteOnly, u"Element is write only"},
    {kDataType, u"Incorrect data type"},
};

// ---- The data model ----

enum class TAccess : std::uint8_t { ReadOnly, ReadWrite, WriteOnly };

// Picks the rule that ValidValue applies to a set. None has no rule and fails there, but
// LMSSetValue refuses read-only elements before it gets that far.
enum class TType : std::uint8_t {
  None,        // read-only values the LMS supplies
  String255,   // CMIString255 (also CMIFeedback: see ValidFeedback)
  String4096,  // CMIString4096
  Score,       // CMIDecimal from 0 to 100, or blank
  Decimal,     // CMIDecimal
  Identifier,  // CMIIdentifier
  Time,        // CMITime
  Timespan,    // CMITimespan
  LessonStatus,
  ObjectiveStatus,
  Exit,
  InteractionType,
  Result,  // vocabulary or CMIDecimal
  Feedback,
  Audio,  // CMISInteger -1..100
  Speed,  // CMISInteger -100..100
  Text,   // CMISInteger -1..1
};

// Where an element's value comes from.
enum class TSource : std::uint8_t {
  // Read from the record's values under the element's name, with Default when there is none. In
  // TScormElement::Nested the same enumerator means "not in a nested array".
  Record,   // the learner's record, kept between attempts
  Session,  // this attempt only (session_time, exit)
  StudentId,
  StudentName,
  Credit,
  Entry,
  LessonMode,
  LaunchData,
  CommentsFromLms,
  MasteryScore,
  MaxTimeAllowed,
  TimeLimitAction,
  Children,  // the _children keyword: Default holds the list
  ObjectivesCount,
  InteractionsCount,
  InteractionObjectivesCount,
  CorrectResponsesCount,
};

// The arrays an element's indices belong to, outermost first.
enum class TArray : std::uint8_t { None, Objectives, Interactions };

}  // namespace

// Declared outside the unnamed namespaces because Lookup and ResolveIndices, members of
// TScormRuntime, have it in their signatures.
struct TScormElement {
  TAccess Access;
  TType Type;
  TSource Source;
  TArray Array = TArray::None;
  // For an element inside an interaction's nested array: which one.
  TSource Nested = TSource::Record;
  // What LMSGetValue gives when the record holds no value or a blank one. For a Children source it
  // is the whole answer, and the record is not consulted.
  std::u16string_view Default = {};
};

namespace {

using TModel = std::unordered_map<std::u16string_view, TScormElement>;

// The model by pattern: the dotted name with every index written "n".
const TModel& Model() {
  using enum TAccess;
  using enum TSource;
  // Built on the first call and constant afterwards, so the element pointers that Lookup returns
  // stay valid. The keys are views of string literals. "cmi.objectives.2.id" and
  // "cmi.objectives.7.id" both meet the one row "cmi.objectives.n.id".
  static const TModel model = {
      // The version of the data model, a keyword as _children is.
      {u"cmi._version", {ReadOnly, TType::None, Children, TArray::None, Record, u"3.4"}},
      {u"cmi.core._children",
       {ReadOnly, TType::None, Children, TArray::None, Record,
        u"student_id,student_name,lesson_location,credit,lesson_status,entry,score,total_time,"
        u"lesson_mode,exit,session_time"}},
      {u"cmi.core.student_id", {ReadOnly, TType::None, StudentId}},
      {u"cmi.core.student_name", {ReadOnly, TType::None, StudentName}},
      {u"cmi.core.lesson_location", {ReadWrite, TType::String255, Record}},
      {u"cmi.core.credit", {ReadOnly, TType::None, Credit}},
      {u"cmi.core.lesson_status",
       {ReadWrite, TType::LessonStatus, Record, TArray::None, Record, u"not attempted"}},
      {u"cmi.core.entry", {ReadOnly, TType::None, Entry}},
      {u"cmi.core.score._children", {ReadOnly, TType::None, Children, TArray::None, Record, u"raw,min,max"}},
      {u"cmi.core.score.raw", {ReadWrite, TType::Score, Record}},
      {u"cmi.core.score.min", {ReadWrite, TType::Score, Record}},
      {u"cmi.core.score.max", {ReadWrite, TType::Score, Record}},
      {u"cmi.core.total_time", {ReadOnly, TType::None, Record, TArray::None, Record, u"0000:00:00"}},
      {u"cmi.core.lesson_mode", {ReadOnly, TType::None, LessonMode}},
      {u"cmi.core.exit", {WriteOnly, TType::Exit, Session}},
      {u"cmi.core.session_time", {WriteOnly, TType::Timespan, Session}},
      {u"cmi.suspend_data", {ReadWrite, TType::String4096, Record}},
      {u"cmi.launch_data", {ReadOnly, TType::None, LaunchData}},
      {u"cmi.comments", {ReadWrite, TType::String4096, Record}},
      {u"cmi.comments_from_lms", {ReadOnly, TType::None, CommentsFromLms}},
      {u"cmi.objectives._children",
       {ReadOnly, TType::None, Children, TArray::None, Record, u"id,score,status"}},
      {u"cmi.objectives._count", {ReadOnly, TType::None, ObjectivesCount}},
      {u"cmi.objectives.n.id", {ReadWrite, TType::Identifier, Record, TArray::Objectives}},
      {u"cmi.objectives.n.score._children",
       {ReadOnly, TType::None, Children, TArray::Objectives, Record, u"raw,min,max"}},
      {u"cmi.objectives.n.score.raw", {ReadWrite, TType::Score, Record, TArray::Objectives}},
      {u"cmi.objectives.n.score.min", {ReadWrite, TType::Score, Record, TArray::Objectives}},
      {u"cmi.objectives.n.score.max", {ReadWrite, TType::Score, Record, TArray::Objectives}},
      {u"cmi.objectives.n.status", {ReadWrite, TType::ObjectiveStatus, Record, TArray::Objectives}},
      {u"cmi.student_data._children",
       {ReadOnly, TType::None, Children, TArray::None, Record,
        u"mastery_score,max_time_allowed,time_limit_action"}},
      {u"cmi.student_data.mastery_score", {ReadOnly, TType::None, MasteryScore}},
      {u"cmi.student_data.max_time_allowed", {ReadOnly, TType::None, MaxTimeAllowed}},
      {u"cmi.student_data.time_limit_action", {ReadOnly, TType::None, TimeLimitAction}},
      {u"cmi.student_preference._children",
       {ReadOnly, TType::None, Children, TArray::None, Record, u"audio,language,speed,text"}},
      {u"cmi.student_preference.audio", {ReadWrite, TType::Audio, Record, TArray::None, Record, u"0"}},
      {u"cmi.student_preference.language", {ReadWrite, TType::String255, Record}},
      {u"cmi.student_preference.speed", {ReadWrite, TType::Speed, Record, TArray::None, Record, u"0"}},
      {u"cmi.student_preference.text", {ReadWrite, TType::Text, Record, TArray::None, Record, u"0"}},
      {u"cmi.interactions._children",
       {ReadOnly, TType::None, Children, TArray::None, Record,
        u"id,objectives,time,type,correct_responses,weighting,student_response,result,latency"}},
      {u"cmi.interactions._count", {ReadOnly, TType::None, InteractionsCount}},
      {u"cmi.interactions.n.id", {WriteOnly, TType::Identifier, Record, TArray::Interactions}},
      {u"cmi.interactions.n.objectives._children",
       {ReadOnly, TType::None, Children, TArray::Interactions, Record, u"id"}},
      {u"cmi.interactions.n.objectives._count",
       {ReadOnly, TType::None, InteractionObjectivesCount, TArray::Interactions}},
      {u"cmi.interactions.n.objectives.n.id",
       {WriteOnly, TType::Identifier, Record, TArray::Interactions, InteractionObjectivesCount}},
      {u"cmi.interactions.n.time", {WriteOnly, TType::Time, Record, TArray::Interactions}},
      {u"cmi.interactions.n.type", {WriteOnly, TType::InteractionType, Record, TArray::Interactions}},
      {u"cmi.interactions.n.correct_responses._children",
       {ReadOnly, TType::None, Children, TArray::Interactions, Record, u"pattern"}},
      {u"cmi.interactions.n.correct_responses._count",
       {ReadOnly, TType::None, CorrectResponsesCount, TArray::Interactions}},
      {u"cmi.interactions.n.correct_responses.n.pattern",
       {WriteOnly, TType::Feedback, Record, TArray::Interactions, CorrectResponsesCount}},
      {u"cmi.interactions.n.weighting", {WriteOnly, TType::Decimal, Record, TArray::Interactions}},
      {u"cmi.interactions.n.student_response", {WriteOnly, TType::Feedback, Record, TArray::Interactions}},
      {u"cmi.interactions.n.result", {WriteOnly, TType::Result, Record, TArray::Interactions}},
      {u"cmi.interactions.n.latency", {WriteOnly, TType::Timespan, Record, TArray::Interactions}},
  };
  return model;
}

// Groups and arrays that have members but lack the keyword asked for:
// "_children" on them is 202, "_count" 203, as on any element of the model.
bool KnownGroup(std::u16string_view pattern) {
  // A single array entry, such as "cmi.objectives.n", is not listed: asking
  // "cmi.objectives.0._children" is therefore answered with 401 and not 202.
  static constexpr std::u16string_view kGroups[] = {u"cmi.core",
                                                    u"cmi.core.score",
                                                    u"cmi.objectives",
                                                    u"cmi.objectives.n.score",
                                                    u"cmi.student_data",
                                                    u"cmi.student_preference",
                                                    u"cmi.interactions",
                                                    u"cmi.interactions.n.objectives",
                                                    u"cmi.interactions.n.correct_responses"};
  return std::find(std::begin(kGroups), std::end(kGroups), pattern) != std::end(kGroups);
}

// ---- Element names ----

constexpr int kNoIndex = -1;
constexpr int kBadIndex = -2;  // digits that are no index: a leading zero, too many

// One pass over the name: indices taken out, the pattern built in place.
}  // namespace

// "cmi.interactions.12.objectives.0.id" gives the pattern "cmi.interactions.n.objectives.n.id",
// the indices 12 and 0, and after_first 19, the offset just past "12". after_first is set only
// when an index is found, so it may be used only for a pattern that has one.
void TScormRuntime::ParseName(std::u16string_view name, TName& out) {
  out.pattern.clear();
  out.index[0] = out.index[1] = kNoIndex;
  out.indices = 0;
  out.bad_index = false;
  std::size_t start = 0;
  // With <= a name that ends in a point yields one more, empty part: "cmi." keeps its point in the
  // pattern and so does not pass for "cmi".
  while (start <= name.size()) {
    std::size_t end = name.find(u'.', start);
    if (end == std::u16string_view::npos) end = name.size();
    const std::u16string_view part = name.substr(start, end - start);
    if (start) out.pattern += u'.';
    const bool digits = !part.empty() && std::all_of(part.begin(), part.end(),
                                                     [](char16_t c) { return c >= u'0' && c <= u'9'; });
    // Two indices are the deepest the model goes. A third number is copied into the pattern as it
    // stands, where it matches no row.
    if (digits && out.indices < 2) {
      int value = kBadIndex;
      // "0" is an index, "07" is not. Six digits at most keep the value at or below 999999, so the
      // sum below cannot overflow an int.
      if ((part.size() == 1 || part[0] != u'0') && part.size() <= 6) {
        value = 0;
        for (char16_t c : part) value = value * 10 + (c - u'0');
      }
      // The malformed index still becomes "n" in the pattern, so that Lookup can recognise the
      // element and answer 201 for its index instead of 401 for an unknown name.
      if (value == kBadIndex) out.bad_index = true;
      if (out.indices == 0) out.after_first = end;
      out.index[out.indices++] = value;
      out.pattern += u'n';
    } else if (part == u"n") {
      out.pattern += u"#n";  // a name that writes "n" itself is none of the model's patterns
    } else {
      out.pattern.append(part);
    }
    start = end + 1;
  }
}

namespace {

// ---- Data types ----

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Two digits at text[at], their value in value.
bool TwoDigits(std::u16string_view text, std::size_t at, int& value) {
  // The length is tested first, so a position at or past the end of the text is simply a failure.
  // value is left alone when the digits are missing.
  if (at + 2 > text.size() || !IsDigit(text[at]) || !IsDigit(text[at + 1])) return false;
  value = (text[at] - u'0') * 10 + (text[at + 1] - u'0');
  return true;
}

// ":MM:SS" with an optional ".S" or ".SS", from text[at] to the end; the
// minutes and seconds below 60. Gives the centiseconds of that part.
std::optional<std::int64_t> MinutesSeconds(std::u16string_view text, std::size_t at) {
  // Shared by the time of day and the timespan, whose hours differ: the caller has read them and
  // passes the position of the first colon. "12:05:30.5" from 2 gives (5 * 60 + 30) * 100 + 50 =
  // 33050.
  int minutes = 0, seconds = 0;
  if (at >= text.size() || text[at] != u':' || !TwoDigits(text, at + 1, minutes) || minutes > 59)
    return std::nullopt;
  at += 3;
  if (at >= text.size() || text[at] != u':' || !TwoDigits(text, at + 1, seconds) || seconds > 59)
    return std::nullopt;
  at += 3;
  int centis = 0;
  if (at < text.size()) {
    // A point with nothing after it counts as zero digits and is refused, as are three digits or
    // more.
    const std::size_t digits = text.size() - at - 1;
    if (text[at] != u'.' || digits < 1 || digits > 2) return std::nullopt;
    for (std::size_t i = at + 1; i < text.size(); ++i) {
      if (!IsDigit(text[i])) return std::nullopt;
      centis = centis * 10 + (text[i] - u'0');
    }
    // One digit means tenths: ".5" is 50 centiseconds, where ".05" is 5.
    if (digits == 1) centis *= 10;
  }
  return (minutes * 60 + seconds) * std::int64_t{100} + centis;
}

// CMITimespan: HHHH:MM:SS.SS, two to four digits of hours; in centiseconds.
std::optional<std::int64_t> ParseTimespan(std::u16string_view text) {
  std::size_t hours_end = 0;
  std::int64_t hours = 0;
  while (hours_end < text.size() && IsDigit(text[hours_end])) hours = hours * 10 + (text[hours_end++] - u'0');
  // The number of digits is what is checked, not the value: "1:00:00" is refused and "01:00:00"
  // accepted.
  if (hours_end < 2 || hours_end > 4) return std::nullopt;
  const auto rest = MinutesSeconds(text, hours_end);
  if (!rest) return std::nullopt;
  // An hour is 360000 centiseconds, so "0001:00:10.5" gives 360000 + 1050 = 361050.
  return hours * 360000 + *rest;
}

// CMITime: HH:MM:SS.SS, a time of day from 00:00:00 to 23:59:59.99.
bool ValidTime(std::u16string_view text) {
  int hours = 0;
  // The fixed position 2 for the first colon is what holds the hours to exactly two digits: in
  // "123:00:00" a 3 stands there and the time is refused.
  return TwoDigits(text, 0, hours) && hours <= 23 && MinutesSeconds(text, 2).has_value();
}

// The longest span a CMITimespan can write.
constexpr std::int64_t kMaxTimespan = ((9999LL * 60 + 59) * 60 + 59) * 100 + 99;

// The counterpart of ParseTimespan, for spans that are not negative. 361050 becomes
// "0001:00:10.50"; a whole number of seconds is written without a fraction.
std::u16string FormatTimespan(std::int64_t centis) {
  // A larger total stays at 9999:59:59.99. Without this limit the hours would need a fifth digit,
  // which put would drop, and the total would start again from a small number.
  centis = std::min(centis, kMaxTimespan);
  const std::int64_t hours = centis / 360000, minutes = centis / 6000 % 60, seconds = centis / 100 % 60;
  const std::int64_t fraction = centis % 100;
  std::u16string out;
  // Writes the lowest width digits, the last one first, padded with zeros on the left. Digits
  // beyond the width are lost, so the caller keeps the value within it.
  auto put = [&out](std::int64_t value, int width) {
    std::u16string digits;
    for (int i = 0; i < width; ++i, value /= 10)
      digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
    out += digits;
  };
  put(hours, 4);
  out += u':';
  put(minutes, 2);
  out += u':';
  put(seconds, 2);
  if (fraction) {
    out += u'.';
    put(fraction, 2);
  }
  return out;
}

// CMIDecimal: an optional minus sign, digits, an optional point with digits
// (".5" and "-.5" included).
std::optional<double> ParseDecimal(std::u16string_view text) {
  // The whole text is checked against the grammar by hand before the conversion, so exponents, a
  // plus sign, blanks and words such as "inf" are refused.
  std::size_t i = 0;
  if (i < text.size() && text[i] == u'-') ++i;
  const std::size_t integer = i;
  while (i < text.size() && IsDigit(text[i])) ++i;
  bool digits = i > integer;
  if (i < text.size() && text[i] == u'.') {
    const std::size_t fraction = ++i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    // "5." is refused: once there is a point, at least one digit must follow it.
    if (i == fraction) return std::nullopt;
    digits = true;
  }
  // A lone "-" has no digits and fails here. The limit of 64 keeps the copy within ascii, at most
  // 64 characters and one added zero, and the number well inside the range of a double.
  if (!digits || i != text.size() || text.size() > 64) return std::nullopt;
  // from_chars, free of the locale, wants a digit before the point.
  char ascii[66];
  std::size_t n = 0;
  for (std::size_t k = 0; k < text.size(); ++k) {
    // integer is the position just after the sign, so a point there means that no digit comes
    // before it: "-.5" is copied as "-0.5".
    if (k == integer && text[k] == u'.') ascii[n++] = '0';
    ascii[n++] = static_cast<char>(text[k]);
  }
  double value = 0;
  std::from_chars(ascii, ascii + n, value);
  return value;
}

// CMISInteger within a range.
bool IntegerWithin(std::u16string_view text, int low, int high) {
  // Leading zeros are accepted, so "007" reads as 7 and "-0" as 0; a plus sign is not.
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && text[i] == u'-') {
    negative = true;
    ++i;
  }
  // A lone "-" ends here, as does the empty text. At most six digits are let through, which keeps
  // the sum below from overflowing before the range is tested.
  if (i == text.size() || text.size() - i > 6) return false;
  int value = 0;
  for (; i < text.size(); ++i) {
    if (!IsDigit(text[i])) return false;
    value = value * 10 + (text[i] - u'0');
  }
  if (negative) value = -value;
  return value >= low && value <= high;
}

// Blank or white space, or a character that shows nothing.
bool Unprintable(char16_t c) {
  // Works on single UTF-16 units. The halves of a surrogate pair are in none of these ranges, so
  // characters beyond U+FFFF count as printable in an identifier.
  return c <= 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0x1680 || (c >= 0x2000 && c <= 0x200B) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// The characters of a text: a surrogate pair is one character, as a page
// counts what the learner typed, whatever its plane.
std::size_t Characters(std::u16string_view text) {
  // Starts from the number of units and takes one off for each pair, stepping over its second
  // half: "a" followed by one emoji is three units and two characters. A lone surrogate counts as
  // one.
  std::size_t n = text.size();
  for (std::size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] >= 0xD800 && text[i] <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) --n, ++i;
  return n;
}

// CMIIdentifier: one to 255 characters, none of them blank or unprintable.
bool ValidIdentifier(std::u16string_view text) {
  return !text.empty() && Characters(text) <= 255 && std::none_of(text.begin(), text.end(), Unprintable);
}

// The match is exact, letter case included: "Passed" is not "passed".
bool OneOf(std::u16string_view text, std::initializer_list<std::u16string_view> words) {
  return std::find(words.begin(), words.end(), text) != words.end();
}

// Whether the value is of the element's type; the rule broken in why.
bool ValidValue(TType type, std::u16string_view value, std::u16string& why) {
  // why is filled before the test, so it also holds a text when the value is valid and means
  // something only when the result is false. The wording continues "the value is ...", which
  // LMSSetValue puts before it.
  switch (type) {
    case TType::String255:
    case TType::Feedback:
      // A response or a correct pattern is held to its length alone; the type of the interaction
      // it belongs to plays no part.
      why = u"more than 255 characters";
      return Characters(value) <= 255;
    case TType::String4096:
      why = u"more than 4096 characters";
      return Characters(value) <= 4096;
    case TType::Score: {
      why = u"not a CMIDecimal from 0 to 100 or blank";
      // This has to come before ParseDecimal, which refuses the empty text. A blank score is a
      // valid one and clears an earlier number.
      if (value.empty()) return true;
      const auto number = ParseDecimal(value);
      return number && *number >= 0 && *number <= 100;
    }
    case TType::Decimal:
      why = u"not a CMIDecimal";
      return ParseDecimal(value).has_value();
    case TType::Identifier:
      why = u"not a CMIIdentifier (1 to 255 characters, no blanks)";
      return ValidIdentifier(value);
    case TType::Time:
      why = u"not a CMITime (HH:MM:SS, HH:MM:SS.S or HH:MM:SS.SS, 00:00:00 to 23:59:59.99)";
      return ValidTime(value);
    case TType::Timespan:
      why = u"not a CMITimespan (HHHH:MM:SS.SS, 2 to 4 digits of hours)";
      return ParseTimespan(value).has_value();
    case TType::LessonStatus:
      why = u"not one of passed, completed, failed, incomplete, browsed";
      // "not attempted" is missing here, unlike in the objectives' list below; LMSSetValue has
      // already refused it with a message of its own.
      return OneOf(value, {u"passed", u"completed", u"failed", u"incomplete", u"browsed"});
    case TType::ObjectiveStatus:
      why = u"not one of passed, completed, failed, incomplete, browsed, not attempted";
      return OneOf(value, {u"passed", u"completed", u"failed", u"incomplete", u"browsed", u"not attempted"});
    case TType::Exit:
      why = u"not one of time-out, suspend, logout or blank";
      return OneOf(value, {u"time-out", u"suspend", u"logout", u""});
    case TType::InteractionType:
      why = u"not one of true-false, choice, fill-in, matching, performance, sequencing, likert, numeric";
      return OneOf(value, {u"true-false", u"choice", u"fill-in", u"matching", u"performance", u"sequencing",
                           u"likert", u"numeric"});
    case TType::Result:
      why = u"not one of correct, wrong, unanticipated, neutral or a CMIDecimal";
      return OneOf(value, {u"correct", u"wrong", u"unanticipated", u"neutral"}) ||
             ParseDecimal(value).has_value();
    case TType::Audio:
      why = u"not a CMISInteger from -1 to 100";
      return IntegerWithin(value, -1, 100);
    case TType::Speed:
      why = u"not a CMISInteger from -100 to 100";
      return IntegerWithin(value, -100, 100);
    case TType::Text:
      why = u"not -1, 0 or 1";
      return IntegerWithin(value, -1, 1);
    case TType::None:
      break;
  }
  return false;
}

std::u16string Number(int value) { return Utf8ToUtf16(std::to_string(value)); }

// "cmi.interactions.<n>." + rest, the index as the record keeps it.
std::u16string InteractionKey(int index, std::u16string_view rest) {
  // rest brings its own point: 4 and ".id" give "cmi.interactions.4.id". CountArrays passes just
  // "." to get the head of one interaction's keys.
  std::u16string key = u"cmi.interactions.";
  key += Number(index);
  key += rest;
  return key;
}

// The index of an array element's key ("cmi.objectives.3.id" and the array's
// head "cmi.objectives." give 3); -1 when the key is not of that array.
int KeyIndex(std::u16string_view key, std::u16string_view head) {
  // head must end with its point, so that the digits start right after it. At most seven digits
  // are read; with an eighth the next character is no point and the key gives -1.
  if (!key.starts_with(head)) return -1;
  std::size_t i = head.size();
  int value = 0;
  const std::size_t first = i;
  while (i < key.size() && IsDigit(key[i]) && i - first < 7) value = value * 10 + (key[i++] - u'0');
  return i > first && i < key.size() && key[i] == u'.' ? value : -1;
}

constexpr std::u16string_view kStatus = u"cmi.core.lesson_status";
constexpr std::u16string_view kExit = u"cmi.core.exit";
constexpr std::u16string_view kTotalTime = u"cmi.core.total_time";
constexpr std::u16string_view kRaw = u"cmi.core.score.raw";
constexpr std::u16string_view kSessionTime = u"cmi.core.session_time";
constexpr std::u16string_view kNotAttempted = u"not attempted";

}  // namespace

std::u16string ScormErrorString(int code) {
  for (const auto& e : kErrorStrings)
    if (e.code == code) return std::u16string(e.text);
  return {};
}

// ---- The record ----

int TScoRecord::AttemptCount() const {
  // An attempt with values counts even if no session was recorded for it. Two earlier attempts and
  // an untouched current one make 2; once the current one is launched they make 3.
  const bool current = Sessions > 0 || !Values.empty();
  return static_cast<int>(EarlierAttempts.size()) + (current ? 1 : 0);
}

void TScoRecord::StartNewAttempt() {
  if (Sessions == 0 && Values.empty()) return;  // the current one was never launched
  // Earlier attempts stay in the order in which they were made, the oldest first.
  EarlierAttempts.push_back({std::move(Values), Sessions});
  // A map that was moved from is valid but not certain to be empty, so it is cleared before the
  // new attempt uses it.
  Values.clear();
  Sessions = 0;
  // The mark belongs to the status that has just moved away with the old values; left set, it
  // would describe a status the new attempt does not have.
  StatusByLms = false;
}

// ---- The attempt's arrays ----

// The counts of the arrays as the record implies them: the highest index of
// each kept value, plus one.
void TScormRuntime::CountArrays() {
  // Starts from zero, so the result depends on the record alone. The key
  // "cmi.interactions.2.objectives.1.id" makes interactions_ at least 3 and nested_[{2, 0}] at
  // least 2.
  objectives_ = interactions_ = 0;
  nested_.clear();
  for (const auto& [key, value] : record_.Values) {
    if (const int i = KeyIndex(key, u"cmi.objectives."); i >= 0) objectives_ = std::max(objectives_, i + 1);
    const int i = KeyIndex(key, u"cmi.interactions.");
    if (i < 0) continue;
    interactions_ = std::max(interactions_, i + 1);
    const std::u16string head = InteractionKey(i, u".");
    // Kind 0 is the interaction's objectives, 1 its correct responses. ResolveIndices, LMSGetValue
    // and LMSSetValue use the same numbering for nested_.
    for (int kind = 0; kind < 2; ++kind) {
      const int j = KeyIndex(key, head + (kind ? u"correct_responses." : u"objectives."));
      if (j >= 0) {
        int& count = nested_[{i, kind}];
        count = std::max(count, j + 1);
      }
    }
  }
}

TScormRuntime::TScormRuntime(TScoLaunch launch, TScoRecord record)
    : launch_(std::move(launch)), record_(std::move(record)) {
  // The copy is taken before the SCO can change anything. Its calls then work on record_, while
  // EndAttempt in this mode changes kept_ alone.
  if (Kept()) kept_ = record_;
  CountArrays();
  // Must follow CountArrays. The interactions of earlier launches stay in the record and the SCO
  // numbers its own from 0 again: with 5 kept, its "cmi.interactions.0.id" is stored as
  // "cmi.interactions.5.id" and nothing old is overwritten.
  interaction_base_ = interactions_;
}

// ---- The API ----

std::u16string TScormRuntime::Fail(int code, std::u16string diagnostic) {
  // The returned "false" is the answer of the calls that report success. LMSGetValue ignores it
  // and returns an empty text instead.
  last_error_ = code;
  diagnostic_ = std::move(diagnostic);
  return u"false";
}

std::u16string TScormRuntime::Succeed() {
  // Clears what an earlier failure left, so that the error the page asks for is that of its latest
  // call.
  last_error_ = kNoError;
  diagnostic_.clear();
  return u"true";
}

std::u16string TScormRuntime::LMSInitialize(std::u16string_view parameter) {
  if (!parameter.empty()) return Fail(kInvalidArgument, u"LMSInitialize takes the empty string");
  if (state_ == TState::Running) return Fail(kGeneral, u"LMSInitialize was already called in this attempt");
  if (state_ == TState::Finished)
    return Fail(kGeneral, u"LMSFinish has ended this attempt; a new launch opens the next one");
  // The SCO resumes where it left only after an attempt it suspended.
  const auto exit = record_.Values.find(std::u16string(kExit));
  // Decided before the session is counted below: zero sessions is what tells a first launch. A
  // launch after an exit other than "suspend" gets a blank entry.
  if (record_.Sessions == 0)
    entry_ = u"ab-initio";
  else if (exit != record_.Values.end() && exit->second == u"suspend")
    entry_ = u"resume";
  else
    entry_.clear();
  // The old exit has served its purpose. If it stayed, a launch that ends without setting an exit
  // would look suspended to the next one.
  if (exit != record_.Values.end()) record_.Values.erase(exit);
  ++record_.Sessions;
  state_ = TState::Running;
  return Succeed();
}

std::u16string TScormRuntime::LMSFinish(std::u16string_view parameter) {
  if (!parameter.empty()) return Fail(kInvalidArgument, u"LMSFinish takes the empty string");
  if (state_ != TState::Running) return Fail(kNotInitialized, NotRunning(u"LMSFinish"));
  // Ends the attempt before the save, so that the saved record has the final status and total
  // time. The state stays finished even if the save fails: LMSFinish then returns "false", and
  // calling it again gives 301.
  EndAttempt(true);
  return Commit(u"LMSFinish");
}

std::u16string TScormRuntime::LMSCommit(std::u16string_view parameter) {
  if (!parameter.empty()) return Fail(kInvalidArgument, u"LMSCommit takes the empty string");
  if (state_ != TState::Running) return Fail(kNotInitialized, NotRunning(u"LMSCommit"));
  // Hands over the record as it stands. The session's time is not in the total yet; EndAttempt
  // adds it once, so repeated commits do not count it twice.
  return Commit(u"LMSCommit");
}

std::u16string TScormRuntime::Commit(std::u16string_view call) {
  std::string failure;
  // With no OnCommit set there is nothing to save to and the call succeeds. Its failure text
  // reaches the page through LMSGetDiagnostic, under the general error 101.
  if (OnCommit && !OnCommit(Record(), failure))
    return Fail(kGeneral,
                std::u16string(call) + u": the progress could not be saved: " + Utf8ToUtf16(failure));
  return Succeed();
}

std::u16string TScormRuntime::NotRunning(std::u16string_view call) const {
  return std::u16string(call) + (state_ == TState::Finished ? u": LMSFinish has ended the attempt"
                                                            : u": LMSInitialize was not called");
}

void TScormRuntime::Abandon() {
  // Does nothing before LMSInitialize or after LMSFinish, so it may be called at the end of a
  // launch however that ended.
  if (state_ != TState::Running) return;
  EndAttempt(false);
  // No call of the SCO is waiting for an answer here, so the cause of a failed save is dropped.
  std::string unused;
  if (OnCommit) OnCommit(Record(), unused);
}

// What the LMS does with what the SCO left. A lesson whose SCO never set a
// status in this attempt: its own LMSFinish completes it (as 1.2 lets an
// LMS do) unless it suspended, which says it is not done; any other end
// leaves it "incomplete", a lesson begun. A status the SCO set stays. Then
// the status the mastery score decides, and the session's time added.
void TScormRuntime::EndAttempt(bool finished) {
  state_ = TState::Finished;
  if (Kept()) {
    // The lookup creates a blank entry when there is no status; it is erased again below, so that
    // a record without a status stays without one.
    std::u16string& status = kept_.Values[std::u16string(kStatus)];
    // A browsed lesson is marked only where nothing better is known: an earlier "completed" or
    // "passed" stays.
    if (launch_.LessonMode == u"browse" && (status.empty() || status == kNotAttempted))
      status = u"browsed", kept_.StatusByLms = true;
    if (status.empty()) kept_.Values.erase(std::u16string(kStatus));
    return;
  }
  auto& values = record_.Values;
  std::u16string& status = values[std::u16string(kStatus)];
  // The player may replace a blank, "not attempted" or "browsed" status, and an "incomplete" it
  // wrote itself. An "incomplete" that the SCO set in an earlier launch is the SCO's word and
  // stays, as do passed, completed and failed.
  const bool lms_status =
      !status_set_ && (status.empty() || status == kNotAttempted || status == u"browsed" ||
                       (status == u"incomplete" && record_.StatusByLms));
  if (lms_status) {
    // LMSFinish without a suspend gives "completed"; LMSFinish after exit "suspend", or Abandon,
    // gives "incomplete".
    status = finished && ExitValue() != u"suspend" ? u"completed" : u"incomplete";
    record_.StatusByLms = true;
  }
  // A blank or unreadable mastery score gives no number, and the status then stays as decided
  // above.
  const auto mastery = ParseDecimal(launch_.MasteryScore);
  const auto raw = values.find(std::u16string(kRaw));
  // This also overrides a status the SCO set, except "incomplete". With a mastery score of 80, a
  // raw score of 80 turns "completed" into "passed" and 75 turns it into "failed". The comparison
  // is between numbers, so "80.0" is as good as "80".
  if (mastery && launch_.Credit == u"credit" && raw != values.end() && !raw->second.empty() &&
      status != u"incomplete") {
    if (const auto score = ParseDecimal(raw->second)) status = *score >= *mastery ? u"passed" : u"failed";
  }
  const auto session = session_.find(std::u16string(kSessionTime));
  // session_ holds the last time reported, not a sum: an SCO that sets 00:10:00 and later 00:25:00
  // adds 25 minutes.
  if (session != session_.end()) {
    std::int64_t total = 0;
    if (const auto kept = values.find(std::u16string(kTotalTime)); kept != values.end())
      total = ParseTimespan(kept->second).value_or(0);
    // A total that is missing or does not parse counts as zero. "0001:10:00" and a session of
    // "00:55:30" give "0002:05:30".
    values[std::u16string(kTotalTime)] = FormatTimespan(total + ParseTimespan(session->second).value_or(0));
  }
}

std::u16string TScormRuntime::LessonStatus() const {
  const auto it = Record().Values.find(std::u16string(kStatus));
  // A blank status reads as "not attempted", the same answer that LMSGetValue gives from the
  // model's default.
  return it == Record().Values.end() || it->second.empty() ? std::u16string(kNotAttempted) : it->second;
}

std::u16string TScormRuntime::ExitValue() const {
  // Looks at this launch alone. An exit that was never set and one set to blank both come back
  // empty.
  const auto it = session_.find(std::u16string(kExit));
  return it == session_.end() ? std::u16string() : it->second;
}

std::u16string TScormRuntime::LMSGetLastError() const { return Number(last_error_); }

std::u16string TScormRuntime::LMSGetErrorString(std::u16string_view code) const {
  // Compares the codes as text, so that no parsing is needed: "101" is found, while "0101" or a
  // word gives an empty text.
  for (const auto& e : kErrorStrings)
    if (Number(e.code) == code) return std::u16string(e.text);
  return {};
}

std::u16string TScormRuntime::LMSGetDiagnostic(std::u16string_view code) const {
  // The diagnostic is kept for the latest error alone; another code gets its general text. After a
  // success the code "0" gives the empty diagnostic, not "No error".
  if (code.empty() || code == Number(last_error_)) return diagnostic_;
  return LMSGetErrorString(code);
}

// ---- Values ----

const TScormElement* TScormRuntime::Lookup(std::u16string_view element, std::u16string& why, int& error) {
  // Leaves the parsed name in name_, which ResolveIndices and LMSSetValue read afterwards. Another
  // Lookup in between would give them the wrong indices.
  ParseName(element, name_);
  const TModel& model = Model();
  if (const auto it = model.find(name_.pattern); it != model.end()) {
    // Tested once the pattern is known to be in the model: "cmi.objectives.01.id" gives 201,
    // whereas an unknown element gives 401 whatever its indices look like.
    if (name_.bad_index) {
      error = kInvalidArgument;
      why = u"an index of " + std::u16string(element) + u" is not a whole number without leading zeros";
      return nullptr;
    }
    return &it->second;
  }
  // A keyword the element lacks, or an element outside the model.
  const std::u16string_view pattern = name_.pattern;
  for (const auto& [keyword, code] :
       {std::pair<std::u16string_view, int>{u"._children", kNoChildren}, {u"._count", kNoCount}}) {
    if (!pattern.ends_with(keyword)) continue;
    const std::u16string_view parent = pattern.substr(0, pattern.size() - keyword.size());
    // "cmi.core.student_id._children" gives 202 and "cmi.core._count" 203, because what stands
    // before the keyword exists. After an unknown parent the name falls through to 401.
    if (KnownGroup(parent) || model.contains(parent)) {
      error = code;
      why = std::u16string(element.substr(0, element.size() - keyword.size())) +
            (code == kNoChildren ? u" has no _children keyword" : u" is not an array");
      return nullptr;
    }
  }
  error = element.empty() ? kInvalidArgument : kNotImplemented;
  why = element.empty() ? u"no element named"
                        : std::u16string(element) + u" is not an element of the data model";
  return nullptr;
}

// The record index of an array element and whether it may be used: an
// existing index, or (for a set) the next one.
bool TScormRuntime::ResolveIndices(const TScormElement* found, std::u16string_view element, bool set,
                                   int& absolute, std::u16string& why) {
  const TScormElement& e = *found;
  absolute = -1;
  // The members of an array's entries are the same at any index, also one not written yet.
  if (e.Array == TArray::None || e.Source == TSource::Children) return true;
  const int index = name_.index[0];
  // Objectives are counted over the whole attempt, interactions from this launch's first one,
  // which is how the SCO numbers them.
  const int count = e.Array == TArray::Objectives ? objectives_ : interactions_ - interaction_base_;
  const bool nested = e.Nested != TSource::Record || e.Source == TSource::InteractionObjectivesCount ||
                      e.Source == TSource::CorrectResponsesCount;
  // A set may open the next entry; a nested count may be read on the next one (it is 0).
  if (index > count || (index == count && !set && !nested)) {
    why = std::u16string(element) + u": index " + Number(index) + u" is beyond the " + Number(count) +
          (set ? u" entries and is not the next one" : u" entries");
    return false;
  }
  // absolute is the index in the record's keys: with 5 interactions kept from before, the SCO's 0
  // becomes 5. The messages keep the SCO's own number.
  absolute = e.Array == TArray::Objectives ? index : interaction_base_ + index;
  if (e.Nested != TSource::Record) {
    const int kind = e.Nested == TSource::CorrectResponsesCount ? 1 : 0;
    const auto it = nested_.find({absolute, kind});
    // No entry in nested_ means that nothing was written yet, so a set must start at inner index
    // 0.
    const int inner = it == nested_.end() ? 0 : it->second;
    if (name_.index[1] > inner || (name_.index[1] == inner && !set)) {
      why = std::u16string(element) + u": index " + Number(name_.index[1]) + u" is beyond the " +
            Number(inner) + u" entries" + (set ? u" and is not the next one" : u"");
      return false;
    }
  }
  return true;
}

// A failure and a blank value both return an empty text; the page tells them apart by
// LMSGetLastError.
std::u16string TScormRuntime::LMSGetValue(std::u16string_view element) {
  if (state_ != TState::Running) {
    Fail(kNotInitialized, NotRunning(u"LMSGetValue"));
    return {};
  }
  std::u16string why;
  int error = kNoError;
  const TScormElement* found = Lookup(element, why, error);
  if (!found) {
    Fail(error, std::move(why));
    return {};
  }
  const TScormElement& e = *found;
  if (e.Access == TAccess::WriteOnly) {
    Fail(kWriteOnly, std::u16string(element) + u" is write only");
    return {};
  }
  int absolute = -1;
  if (!ResolveIndices(found, element, false, absolute, why)) {
    Fail(kInvalidArgument, std::move(why));
    return {};
  }
  // No refusal is left after this point, so the error is cleared once for every source below.
  Succeed();
  switch (e.Source) {
    case TSource::Record: {
      // The name can serve as the key as the SCO wrote it: the interaction elements kept under a
      // shifted index are write only and were refused above.
      const auto it = record_.Values.find(std::u16string(element));
      // A stored blank is replaced only where the model has a default: a blank audio preference
      // reads "0", a blank raw score stays blank.
      return it == record_.Values.end() || (it->second.empty() && !e.Default.empty())
                 ? std::u16string(e.Default)
                 : it->second;
    }
    case TSource::Children:
      return std::u16string(e.Default);
    case TSource::StudentId:
      return launch_.StudentId;
    case TSource::StudentName:
      return launch_.StudentName;
    case TSource::Credit:
      return launch_.Credit;
    case TSource::Entry:
      return entry_;
    case TSource::LessonMode:
      return launch_.LessonMode;
    case TSource::LaunchData:
      return launch_.LaunchData;
    case TSource::CommentsFromLms:
      return launch_.CommentsFromLms;
    case TSource::MasteryScore:
      return launch_.MasteryScore;
    case TSource::MaxTimeAllowed:
      return launch_.MaxTimeAllowed;
    case TSource::TimeLimitAction:
      return launch_.TimeLimitAction;
    case TSource::ObjectivesCount:
      return Number(objectives_);
    case TSource::InteractionsCount:
      // Just this launch's interactions, so the usual way of using the count as the next index
      // starts at 0 in each launch.
      return Number(interactions_ - interaction_base_);
    case TSource::InteractionObjectivesCount:
    case TSource::CorrectResponsesCount: {
      const auto it = nested_.find({absolute, e.Source == TSource::CorrectResponsesCount ? 1 : 0});
      return Number(it == nested_.end() ? 0 : it->second);
    }
    case TSource::Session:
      // Session elements are write only and were refused above; the case is here to complete the
      // switch.
      break;
  }
  return {};
}

// The checks run from the state over the name, access and value to the index, and the first that
// fails gives the error. Nothing is stored before the last of them has passed, so a refused set
// leaves the record and the counts as they were.
std::u16string TScormRuntime::LMSSetValue(std::u16string_view element, std::u16string_view value) {
  if (state_ != TState::Running) return Fail(kNotInitialized, NotRunning(u"LMSSetValue"));
  std::u16string why;
  int error = kNoError;
  const TScormElement* found = Lookup(element, why, error);
  if (!found) {
    // Any keyword of an element of the model is the LMS's to give.
    if (error == kNoChildren || error == kNoCount)
      return Fail(kKeyword, std::u16string(element) + u" is a keyword");
    return Fail(error, std::move(why));
  }
  const TScormElement& e = *found;
  // Has to come before the read-only test: keywords are marked ReadOnly in the model too and would
  // be answered with 403 instead of 402. "cmi._version" is caught here as well, through its
  // Children source.
  if (e.Source == TSource::Children || e.Source == TSource::ObjectivesCount ||
      e.Source == TSource::InteractionsCount || e.Source == TSource::InteractionObjectivesCount ||
      e.Source == TSource::CorrectResponsesCount)
    return Fail(kKeyword, std::u16string(element) + u" is a keyword");
  if (e.Access == TAccess::ReadOnly) return Fail(kReadOnly, std::u16string(element) + u" is read only");
  if (e.Type == TType::LessonStatus && value == kNotAttempted)
    return Fail(kDataType, std::u16string(element) + u": \"not attempted\" is the LMS's to set");
  if (!ValidValue(e.Type, value, why))
    return Fail(kDataType, std::u16string(element) + u": the value is " + why);
  int absolute = -1;
  if (!ResolveIndices(found, element, true, absolute, why)) return Fail(kInvalidArgument, std::move(why));

  if (e.Source == TSource::Session) {
    session_[std::u16string(element)] = value;
    // The exit is kept with the record, so that the next launch knows it was suspended.
    if (element == kExit) record_.Values[std::u16string(kExit)] = value;
    return Succeed();
  }
  if (e.Array == TArray::Interactions) {
    // The index is replaced by the one in the record and the rest of the name is kept: with 5
    // interactions from before, "cmi.interactions.0.objectives.1.id" is stored as
    // "cmi.interactions.5.objectives.1.id".
    record_.Values[InteractionKey(absolute, element.substr(name_.after_first))] = value;
    // max, because a set may also rewrite an existing entry, which must not lower the count.
    interactions_ = std::max(interactions_, absolute + 1);
    if (e.Nested != TSource::Record) {
      // A first write creates the count at 0 and then raises it to 1, since ResolveIndices let
      // through no inner index but 0.
      int& inner = nested_[{absolute, e.Nested == TSource::CorrectResponsesCount ? 1 : 0}];
      inner = std::max(inner, name_.index[1] + 1);
    }
    return Succeed();
  }
  if (e.Array == TArray::Objectives) objectives_ = std::max(objectives_, absolute + 1);
  // From here on the status is the SCO's own: EndAttempt will not replace it with "completed" or
  // "incomplete", though the mastery score may still decide it.
  if (element == kStatus) status_set_ = true, record_.StatusByLms = false;
  record_.Values[std::u16string(element)] = value;
  return Succeed();
}

}  // namespace drovane
