// The run-time API of a standard package as a page calls it: any sequence of
// the eight calls with any element and value, over attempts that each start
// from the progress the one before stored (its document written and read
// back), as the package player launches a SCO again. A small reference model
// of the rules the run-time keeps plays alongside; checked at every call:
//  - each answer and the last error are the model's (the state rules, the
//    parameters, 201 / 401 / 402 / 403 / 404 / 405 by element and value, the
//    array indices, read-back of what was set, the LMS's values, _count);
//  - the error strings, and a diagnostic for every error;
//  - each commit hands on the record the model expects (values, attempts,
//    and at an attempt's end the status, entry and total_time rules), and
//    the progress document gives back exactly what it was given.
//
// Input: the first byte picks the launch (mastery score, credit, mode); then
// steps, each an operation byte followed by what it takes:
//   op % 9: 0 LMSInitialize, 1 LMSFinish, 2 LMSGetValue, 3 LMSSetValue,
//     4 LMSCommit, 5 LMSGetLastError, 6 LMSGetErrorString, 7 LMSGetDiagnostic,
//     8 the next launch (a running attempt is abandoned first);
//   op / 9 odd: the parameter of Initialize / Finish / Commit is not empty.
// An element is a byte: below 0xF0 a name of the model (its indices from the
// next byte), else a name of 1 to 5 parts picked from pieces of names. A value
// is a byte: below 0xF0 a value of the dictionary, else a length and that many
// bytes, ASCII as it is and the others odd characters.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "system/codepage/codepage.h"
#include "tracking/package/scorm_progress.h"
#include "tracking/package/scorm_runtime.h"

namespace drovane {
namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "scorm_runtime_fuzz: %s\n", what.c_str());
  std::abort();
}

void Check(bool condition, const std::string& what) {
  if (!condition) Fail(what);
}

std::string U8(std::u16string_view text) { return Utf16ToUtf8(text); }

// ---- The input ----

class TInput {
 public:
  TInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool More() const { return at_ < size_; }
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// ---- The model's data ----

// The value types, as bits of what a dictionary value is valid for.
enum TType : std::uint32_t {
  kS255 = 1 << 0,
  kS4096 = 1 << 1,
  kScore = 1 << 2,
  kDecimal = 1 << 3,
  kIdent = 1 << 4,
  kTime = 1 << 5,
  kSpan = 1 << 6,
  kLStatus = 1 << 7,
  kOStatus = 1 << 8,
  kExitType = 1 << 9,
  kIType = 1 << 10,
  kResult = 1 << 11,
  kAudio = 1 << 12,
  kSpeed = 1 << 13,
  kText = 1 << 14,
  kFeedback = kS255,
};

enum class TAccess { Keyword, Count, ReadOnly, WriteOnly, ReadWrite };
enum class TFrom { Record, Session, Launch, Entry, Objectives, Interactions, Nested0, Nested1 };

struct TElement {
  std::u16string_view pattern;
  TAccess access;
  std::uint32_t type = 0;
  TFrom from = TFrom::Record;
  std::u16string_view fixed = {};  // a keyword's list, a launch value or a default
};

constexpr std::u16string_view kStudentId = u"s-1", kStudentName = u"Doe, Jane", kLaunchData = u"d=1",
                              kComments = u"Read on.";

const std::vector<TElement>& Elements() {
  using enum TAccess;
  static const std::vector<TElement> elements = {
      {u"cmi._version", Keyword, 0, TFrom::Record, u"3.4"},
      {u"cmi.core._children", Keyword, 0, TFrom::Record,
       u"student_id,student_name,lesson_location,credit,lesson_status,entry,score,total_time,"
       u"lesson_mode,exit,session_time"},
      {u"cmi.core.student_id", ReadOnly, 0, TFrom::Launch, kStudentId},
      {u"cmi.core.student_name", ReadOnly, 0, TFrom::Launch, kStudentName},
      {u"cmi.core.lesson_location", ReadWrite, kS255},
      {u"cmi.core.credit", ReadOnly, 0, TFrom::Launch},  // filled from the launch
      {u"cmi.core.lesson_status", ReadWrite, kLStatus, TFrom::Record, u"not attempted"},
      {u"cmi.core.entry", ReadOnly, 0, TFrom::Entry},
      {u"cmi.core.score._children", Keyword, 0, TFrom::Record, u"raw,min,max"},
      {u"cmi.core.score.raw", ReadWrite, kScore},
      {u"cmi.core.score.min", ReadWrite, kScore},
      {u"cmi.core.score.max", ReadWrite, kScore},
      {u"cmi.core.total_time", ReadOnly, 0, TFrom::Record, u"0000:00:00"},
      {u"cmi.core.lesson_mode", ReadOnly, 0, TFrom::Launch},
      {u"cmi.core.exit", WriteOnly, kExitType, TFrom::Session},
      {u"cmi.core.session_time", WriteOnly, kSpan, TFrom::Session},
      {u"cmi.suspend_data", ReadWrite, kS4096},
      {u"cmi.launch_data", ReadOnly, 0, TFrom::Launch, kLaunchData},
      {u"cmi.comments", ReadWrite, kS4096},
      {u"cmi.comments_from_lms", ReadOnly, 0, TFrom::Launch, kComments},
      {u"cmi.objectives._children", Keyword, 0, TFrom::Record, u"id,score,status"},
      {u"cmi.objectives._count", Count, 0, TFrom::Objectives},
      {u"cmi.objectives.n.id", ReadWrite, kIdent, TFrom::Objectives},
      {u"cmi.objectives.n.score._children", Keyword, 0, TFrom::Objectives, u"raw,min,max"},
      {u"cmi.objectives.n.score.raw", ReadWrite, kScore, TFrom::Objectives},
      {u"cmi.objectives.n.score.min", ReadWrite, kScore, TFrom::Objectives},
      {u"cmi.objectives.n.score.max", ReadWrite, kScore, TFrom::Objectives},
      {u"cmi.objectives.n.status", ReadWrite, kOStatus, TFrom::Objectives},
      {u"cmi.student_data._children", Keyword, 0, TFrom::Record,
       u"mastery_score,max_time_allowed,time_limit_action"},
      {u"cmi.student_data.mastery_score", ReadOnly, 0, TFrom::Launch},  // filled from the launch
      {u"cmi.student_data.max_time_allowed", ReadOnly, 0, TFrom::Launch},
      {u"cmi.student_data.time_limit_action", ReadOnly, 0, TFrom::Launch},
      {u"cmi.student_preference._children", Keyword, 0, TFrom::Record, u"audio,language,speed,text"},
      {u"cmi.student_preference.audio", ReadWrite, kAudio, TFrom::Record, u"0"},
      {u"cmi.student_preference.language", ReadWrite, kS255},
      {u"cmi.student_preference.speed", ReadWrite, kSpeed, TFrom::Record, u"0"},
      {u"cmi.student_preference.text", ReadWrite, kText, TFrom::Record, u"0"},
      {u"cmi.interactions._children", Keyword, 0, TFrom::Record,
       u"id,objectives,time,type,correct_responses,weighting,student_response,result,latency"},
      {u"cmi.interactions._count", Count, 0, TFrom::Interactions},
      {u"cmi.interactions.n.id", WriteOnly, kIdent, TFrom::Interactions},
      {u"cmi.interactions.n.objectives._children", Keyword, 0, TFrom::Interactions, u"id"},
      {u"cmi.interactions.n.objectives._count", Count, 0, TFrom::Nested0},
      {u"cmi.interactions.n.objectives.n.id", WriteOnly, kIdent, TFrom::Nested0},
      {u"cmi.interactions.n.time", WriteOnly, kTime, TFrom::Interactions},
      {u"cmi.interactions.n.type", WriteOnly, kIType, TFrom::Interactions},
      {u"cmi.interactions.n.correct_responses._children", Keyword, 0, TFrom::Interactions, u"pattern"},
      {u"cmi.interactions.n.correct_responses._count", Count, 0, TFrom::Nested1},
      {u"cmi.interactions.n.correct_responses.n.pattern", WriteOnly, kFeedback, TFrom::Nested1},
      {u"cmi.interactions.n.weighting", WriteOnly, kDecimal, TFrom::Interactions},
      {u"cmi.interactions.n.student_response", WriteOnly, kFeedback, TFrom::Interactions},
      {u"cmi.interactions.n.result", WriteOnly, kResult, TFrom::Interactions},
      {u"cmi.interactions.n.latency", WriteOnly, kSpan, TFrom::Interactions},
  };
  return elements;
}

// Groups whose members are elements, though they are none themselves.
bool Group(std::u16string_view pattern) {
  for (std::u16string_view g : {u"cmi.core", u"cmi.core.score", u"cmi.objectives", u"cmi.objectives.n.score",
                                u"cmi.student_data", u"cmi.student_preference", u"cmi.interactions",
                                u"cmi.interactions.n.objectives", u"cmi.interactions.n.correct_responses"})
    if (g == pattern) return true;
  return false;
}

const TElement* Find(std::u16string_view pattern) {
  for (const TElement& e : Elements())
    if (e.pattern == pattern) return &e;
  return nullptr;
}

// Dictionary values and the types each is valid for.
struct TValue {
  std::u16string text;
  std::uint32_t valid;
};

constexpr std::uint32_t kStrings = kS255 | kS4096;
constexpr std::uint32_t kNumber = kStrings | kDecimal | kIdent | kResult;

const std::vector<TValue>& Values() {
  static const std::vector<TValue> values = [] {
    std::vector<TValue> v = {
        {u"", kStrings | kScore | kExitType},
        {u"0", kNumber | kScore | kAudio | kSpeed | kText},
        {u"1", kNumber | kScore | kAudio | kSpeed | kText},
        {u"-1", kNumber | kAudio | kSpeed | kText},
        {u"100", kNumber | kScore | kAudio | kSpeed},
        {u"101", kNumber},
        {u"-101", kNumber},
        {u"79.5", kNumber | kScore},
        {u"80", kNumber | kScore | kAudio | kSpeed},
        {u".5", kNumber | kScore},
        {u"-.5", kNumber},
        {u"100.5", kNumber},
        {u"1.", kStrings | kIdent},
        {u"+1", kStrings | kIdent},
        {u"passed", kStrings | kIdent | kLStatus | kOStatus},
        {u"completed", kStrings | kIdent | kLStatus | kOStatus},
        {u"failed", kStrings | kIdent | kLStatus | kOStatus},
        {u"incomplete", kStrings | kIdent | kLStatus | kOStatus},
        {u"browsed", kStrings | kIdent | kLStatus | kOStatus},
        {u"not attempted", kStrings | kOStatus},
        {u"Passed", kStrings | kIdent},
        {u"suspend", kStrings | kIdent | kExitType},
        {u"logout", kStrings | kIdent | kExitType},
        {u"time-out", kStrings | kIdent | kExitType},
        {u"choice", kStrings | kIdent | kIType},
        {u"true-false", kStrings | kIdent | kIType},
        {u"likert", kStrings | kIdent | kIType},
        {u"correct", kStrings | kIdent | kResult},
        {u"unanticipated", kStrings | kIdent | kResult},
        {u"00:00:01.5", kStrings | kIdent | kTime | kSpan},
        {u"23:59:59.99", kStrings | kIdent | kTime | kSpan},
        {u"24:00:00", kStrings | kIdent | kSpan},
        {u"1234:05:06.07", kStrings | kIdent | kSpan},
        {u"9999:59:59.99", kStrings | kIdent | kSpan},
        {u"0000:60:00", kStrings | kIdent},
        {u"00:00:00.123", kStrings | kIdent},
        {u"a b", kStrings},
        {u"\u3000", kStrings},
        {std::u16string(1, u'\0'), kStrings},
        {std::u16string(1, u'\xD800'), kStrings | kIdent},
        {u"\U00020000\U0010FFFD", kStrings | kIdent},
        {u"x&<\"'>\t\n", kStrings},
        {std::u16string(255, u'x'), kStrings | kIdent},
        {std::u16string(256, u'x'), kS4096},
        {std::u16string(4096, u'y'), kS4096},
        {std::u16string(4097, u'y'), 0},
    };
    std::u16string astral;
    for (int i = 0; i < 255; ++i) astral += u"\U00020BB7";
    v.push_back({astral, kStrings | kIdent});
    v.push_back({astral + u"\U00020BB7", kS4096});
    return v;
  }();
  return values;
}

// Odd characters a raw text may hold.
constexpr char16_t kOdd[] = {u'\0',     u'\x1F',   u'\x7F',   u'\xA0',   u'\xE9',   u'\x3000', u'\xFEFF',
                             u'\xFFFE', u'\xD800', u'\xDC00', u'\xD840', u'\xDC01', u'.',      u' '};

std::u16string RawText(TInput& in) {
  std::u16string text;
  const int length = in.Byte() % 40;
  for (int i = 0; i < length; ++i) {
    const std::uint8_t b = in.Byte();
    text += b < 0x80 ? static_cast<char16_t>(b) : kOdd[b % std::size(kOdd)];
  }
  return text;
}

// The digits of an index: mostly small, sometimes beyond what was opened or
// malformed (a leading zero, too many digits).
std::u16string IndexText(std::uint8_t b) {
  static const char16_t* const kIndices[] = {u"0", u"1", u"2", u"0", u"1", u"3", u"01", u"1234567", u"00"};
  return kIndices[b % std::size(kIndices)];
}

std::u16string ElementName(TInput& in) {
  const std::uint8_t b = in.Byte();
  if (b < 0xF0) {
    const TElement& e = Elements()[b % Elements().size()];
    const std::uint8_t indices = in.Byte();
    std::u16string name(e.pattern);
    int k = 0;
    for (std::size_t at; (at = name.find(u".n.")) != std::u16string::npos || name.ends_with(u".n");) {
      if (at == std::u16string::npos) at = name.size() - 2;
      name.replace(at + 1, 1, IndexText(static_cast<std::uint8_t>(k++ ? indices >> 4 : indices & 15)));
    }
    return name;
  }
  static const char16_t* const kPieces[] = {u"cmi",
                                            u"core",
                                            u"objectives",
                                            u"interactions",
                                            u"score",
                                            u"raw",
                                            u"id",
                                            u"_children",
                                            u"_count",
                                            u"0",
                                            u"1",
                                            u"007",
                                            u"n",
                                            u"",
                                            u"status",
                                            u"student_preference",
                                            u"audio",
                                            u"lesson_status",
                                            u"correct_responses",
                                            u"pattern",
                                            u"cmi.core"};
  std::u16string name;
  const int parts = 1 + (b & 3) + (b >> 3 & 1);
  for (int i = 0; i < parts; ++i) {
    if (i) name += u'.';
    name += kPieces[in.Byte() % std::size(kPieces)];
  }
  return name;
}

struct TPicked {
  std::u16string text;
  std::optional<std::uint32_t> valid;  // nullopt for a raw text: its type is the run-time's to judge
};

TPicked PickValue(TInput& in) {
  const std::uint8_t b = in.Byte();
  if (b < 0xF0) {
    const TValue& v = Values()[b % Values().size()];
    return {v.text, v.valid};
  }
  return {RawText(in), std::nullopt};
}

// ---- The reference model ----

// A CMITimespan's hundredths, from its own reading of the form.
std::optional<std::int64_t> Span(std::u16string_view t) {
  const std::size_t c1 = t.find(u':');
  if (c1 < 2 || c1 > 4 || t.size() < c1 + 6 || t[c1 + 3] != u':') return std::nullopt;
  auto number = [&](std::size_t from, std::size_t n) -> std::optional<std::int64_t> {
    std::int64_t value = 0;
    for (std::size_t i = from; i < from + n; ++i) {
      if (t[i] < u'0' || t[i] > u'9') return std::nullopt;
      value = value * 10 + (t[i] - u'0');
    }
    return value;
  };
  const auto h = number(0, c1), m = number(c1 + 1, 2), s = number(c1 + 4, 2);
  if (!h || !m || !s || *m > 59 || *s > 59) return std::nullopt;
  std::int64_t centis = 0;
  const std::size_t rest = t.size() - (c1 + 6);
  if (rest) {
    if (t[c1 + 6] != u'.' || rest < 2 || rest > 3) return std::nullopt;
    const auto f = number(c1 + 7, rest - 1);
    if (!f) return std::nullopt;
    centis = rest == 2 ? *f * 10 : *f;
  }
  return ((*h * 60 + *m) * 60 + *s) * 100 + centis;
}

std::u16string SpanText(std::int64_t c) {
  c = std::min<std::int64_t>(c, ((9999LL * 60 + 59) * 60 + 59) * 100 + 99);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04lld:%02lld:%02lld", static_cast<long long>(c / 360000),
                static_cast<long long>(c / 6000 % 60), static_cast<long long>(c / 100 % 60));
  std::string text = buf;
  if (c % 100) {
    std::snprintf(buf, sizeof buf, ".%02lld", static_cast<long long>(c % 100));
    text += buf;
  }
  return Utf8ToUtf16(text);
}

std::optional<double> Decimal(std::u16string_view t) {
  const std::string s = U8(t);
  if (s.empty() || s.size() > 64) return std::nullopt;
  char* end = nullptr;
  const double d = std::strtod(s.c_str(), &end);
  return end == s.c_str() + s.size() ? std::optional<double>(d) : std::nullopt;
}

constexpr std::u16string_view kStatus = u"cmi.core.lesson_status", kExit = u"cmi.core.exit",
                              kTotal = u"cmi.core.total_time", kRaw = u"cmi.core.score.raw";

struct TLaunchChoice {
  std::u16string mastery, credit, mode;
};

class TModel {
 public:
  TModel(TLaunchChoice launch, TScoRecord record) : launch_(std::move(launch)), record_(std::move(record)) {
    kept_ = record_;
    // The counts the record implies; this attempt's interactions come after them.
    for (const auto& [key, value] : record_.Values) {
      objectives_ = std::max(objectives_, IndexAfter(key, u"cmi.objectives.") + 1);
      const int i = IndexAfter(key, u"cmi.interactions.");
      if (i < 0) continue;
      interactions_ = std::max(interactions_, i + 1);
      const std::u16string head = u"cmi.interactions." + Utf8ToUtf16(std::to_string(i)) + u".";
      for (int kind = 0; kind < 2; ++kind) {
        const int j = IndexAfter(key, head + (kind ? u"correct_responses." : u"objectives."));
        if (j >= 0) nested_[{i, kind}] = std::max(nested_[{i, kind}], j + 1);
      }
    }
    base_ = interactions_;
  }

  int error = 0;
  const TScoRecord& Record() const { return Kept() ? kept_ : record_; }
  bool Running() const { return state_ == 1; }

  std::u16string Initialize(bool parameter) {
    if (parameter) return No(201);
    if (state_ != 0) return No(101);
    const auto exit = record_.Values.find(std::u16string(kExit));
    entry_ = record_.Sessions == 0                                        ? u"ab-initio"
             : exit != record_.Values.end() && exit->second == u"suspend" ? u"resume"
                                                                          : u"";
    if (exit != record_.Values.end()) record_.Values.erase(exit);
    ++record_.Sessions;
    state_ = 1;
    return Yes();
  }
  std::u16string Finish(bool parameter) {
    if (parameter) return No(201);
    if (state_ != 1) return No(301);
    End(true);
    return Yes();
  }
  std::u16string Commit(bool parameter) {
    if (parameter) return No(201);
    if (state_ != 1) return No(301);
    return Yes();
  }
  void Abandon() {
    if (state_ == 1) End(false);
  }

  // What a get answers; error set.
  std::u16string Get(std::u16string_view name) {
    if (state_ != 1) return No(301), u"";
    TName n;
    const TElement* e = Classify(name, n, false);
    if (!e) return u"";
    if (e->access == TAccess::WriteOnly) return No(404), u"";
    if (!IndicesHold(*e, n, false)) return No(201), u"";
    error = 0;
    switch (e->from) {
      case TFrom::Launch:
        if (e->pattern == u"cmi.core.credit") return launch_.credit;
        if (e->pattern == u"cmi.core.lesson_mode") return launch_.mode;
        if (e->pattern == u"cmi.student_data.mastery_score") return launch_.mastery;
        return std::u16string(e->fixed);
      case TFrom::Entry:
        return entry_;
      default:
        break;
    }
    if (e->access == TAccess::Keyword) return std::u16string(e->fixed);
    if (e->access == TAccess::Count) {
      if (e->from == TFrom::Objectives) return Number(objectives_);
      if (e->from == TFrom::Interactions) return Number(interactions_ - base_);
      const auto it = nested_.find({base_ + n.index[0], e->from == TFrom::Nested1 ? 1 : 0});
      return Number(it == nested_.end() ? 0 : it->second);
    }
    const auto it = record_.Values.find(std::u16string(name));
    if (it == record_.Values.end() || (it->second.empty() && !e->fixed.empty()))
      return std::u16string(e->fixed);
    return it->second;
  }

  // Whether a set succeeds, judged as far as the model can; for a raw value
  // of a typed element the run-time's judgement of the type (refused) is
  // asked for through type_refused.
  std::u16string Set(std::u16string_view name, const TPicked& value, bool type_refused) {
    if (state_ != 1) return No(301);
    TName n;
    const TElement* e = Classify(name, n, true);
    if (!e) return u"false";
    if (e->access == TAccess::Keyword || e->access == TAccess::Count) return No(402);
    if (e->access == TAccess::ReadOnly) return No(403);
    if (e->pattern == kStatus && value.text == u"not attempted") return No(405);
    const bool valid = value.valid ? (*value.valid & e->type) != 0 : !type_refused;
    if (!valid) return No(405);
    if (!IndicesHold(*e, n, true)) return No(201);
    if (e->from == TFrom::Session) {
      session_[std::u16string(name)] = value.text;
      if (name == kExit) record_.Values[std::u16string(kExit)] = value.text;
      return Yes();
    }
    if (e->from == TFrom::Interactions || e->from == TFrom::Nested0 || e->from == TFrom::Nested1) {
      const int absolute = base_ + n.index[0];
      std::u16string key =
          u"cmi.interactions." + Number(absolute) + std::u16string(name.substr(n.after_first));
      record_.Values[key] = value.text;
      interactions_ = std::max(interactions_, absolute + 1);
      if (e->from != TFrom::Interactions) {
        int& inner = nested_[{absolute, e->from == TFrom::Nested1 ? 1 : 0}];
        inner = std::max(inner, n.index[1] + 1);
      }
      return Yes();
    }
    if (e->from == TFrom::Objectives) objectives_ = std::max(objectives_, n.index[0] + 1);
    if (name == kStatus) status_set_ = true, record_.StatusByLms = false;
    record_.Values[std::u16string(name)] = value.text;
    return Yes();
  }

  // Whether a set of this element would reach the type check (so that the
  // run-time's 405 for a raw value is a judgement of the type alone).
  bool ReachesTypeCheck(std::u16string_view name, const TPicked& value) const {
    TName n;
    const TElement* e = const_cast<TModel*>(this)->Classify(name, n, true, /*quiet=*/true);
    return e && state_ == 1 && (e->access == TAccess::WriteOnly || e->access == TAccess::ReadWrite) &&
           !(e->pattern == kStatus && value.text == u"not attempted");
  }

 private:
  struct TName {
    std::u16string pattern;
    int index[2] = {-1, -1};
    std::size_t after_first = 0;
    bool bad = false;
  };

  static std::u16string Number(int n) { return Utf8ToUtf16(std::to_string(n)); }
  std::u16string No(int code) {
    error = code;
    return u"false";
  }
  std::u16string Yes() {
    error = 0;
    return u"true";
  }

  static int IndexAfter(std::u16string_view key, std::u16string_view head) {
    if (!key.starts_with(head)) return -1;
    std::size_t i = head.size();
    int v = 0;
    while (i < key.size() && key[i] >= u'0' && key[i] <= u'9' && i - head.size() < 7)
      v = v * 10 + (key[i++] - u'0');
    return i > head.size() && i < key.size() && key[i] == u'.' ? v : -1;
  }

  // The element a name means, or none with the error set.
  const TElement* Classify(std::u16string_view name, TName& n, bool set, bool quiet = false) {
    int indices = 0;
    bool literal_n = false;
    std::size_t start = 0;
    for (;;) {
      std::size_t end = name.find(u'.', start);
      if (end == std::u16string_view::npos) end = name.size();
      std::u16string_view part = name.substr(start, end - start);
      if (start) n.pattern += u'.';
      const bool digits = !part.empty() && std::all_of(part.begin(), part.end(),
                                                       [](char16_t c) { return c >= u'0' && c <= u'9'; });
      if (digits && indices < 2) {
        if ((part.size() > 1 && part[0] == u'0') || part.size() > 6) n.bad = true;
        int v = 0;
        for (char16_t c : part) v = v * 10 + (c - u'0');
        if (indices == 0) n.after_first = end;
        n.index[indices++] = v;
        n.pattern += u'n';
      } else {
        literal_n |= part == u"n";
        n.pattern += part;
      }
      if (end == name.size()) break;
      start = end + 1;
    }
    const TElement* e = literal_n ? nullptr : Find(n.pattern);
    int code = 0;
    if (e && n.bad) {
      code = 201;
      e = nullptr;
    } else if (!e) {
      code = name.empty() ? 201 : 401;
      for (const auto& [keyword, kind] :
           {std::pair<std::u16string_view, int>{u"._children", 202}, {u"._count", 203}}) {
        if (literal_n || !n.pattern.ends_with(keyword)) continue;
        const std::u16string_view parent =
            std::u16string_view(n.pattern).substr(0, n.pattern.size() - keyword.size());
        if (Group(parent) || Find(parent)) code = set ? 402 : kind;
      }
    }
    if (!e && !quiet) No(code);
    return e;
  }

  bool IndicesHold(const TElement& e, const TName& n, bool set) const {
    // The members of an array's entries are the same at any index.
    if (e.access == TAccess::Keyword) return true;
    switch (e.from) {
      case TFrom::Objectives:
        if (e.access == TAccess::Count) return true;
        return n.index[0] < objectives_ || (set && n.index[0] == objectives_);
      case TFrom::Interactions:
        if (e.access == TAccess::Count) return true;
        return n.index[0] < interactions_ - base_ || (set && n.index[0] == interactions_ - base_);
      case TFrom::Nested0:
      case TFrom::Nested1: {
        const int count = interactions_ - base_;
        if (n.index[0] > count) return false;
        if (e.access == TAccess::Count) return true;  // the next one's count is 0
        if (n.index[0] == count && !set) return false;
        const auto it = nested_.find({base_ + n.index[0], e.from == TFrom::Nested1 ? 1 : 0});
        const int inner = it == nested_.end() ? 0 : it->second;
        return n.index[1] < inner || (set && n.index[1] == inner);
      }
      default:
        return true;
    }
  }

  // Review and browse leave the record as it was launched: what the SCO
  // sets it reads back, and nothing is kept.
  bool Kept() const { return launch_.mode == u"review" || launch_.mode == u"browse"; }

  // The LMS's rules at the attempt's end. A status the SCO set in this
  // session stays; else the SCO's own finish completes the lesson, unless
  // it suspended, and any other end leaves it incomplete. Then the mastery
  // score (with credit) and the session's time.
  void End(bool finished) {
    state_ = 2;
    if (Kept()) {
      const auto it = kept_.Values.find(std::u16string(kStatus));
      const bool none = it == kept_.Values.end() || it->second.empty() || it->second == u"not attempted";
      if (launch_.mode == u"browse" && none) {
        kept_.Values[std::u16string(kStatus)] = u"browsed";
        kept_.StatusByLms = true;
      } else if (it != kept_.Values.end() && it->second.empty()) {
        kept_.Values.erase(it);
      }
      return;
    }
    std::u16string& status = record_.Values[std::u16string(kStatus)];
    const bool lms = !status_set_ && (status.empty() || status == u"not attempted" || status == u"browsed" ||
                                      (status == u"incomplete" && record_.StatusByLms));
    if (lms) {
      const auto exit = session_.find(std::u16string(kExit));
      const bool suspended = exit != session_.end() && exit->second == u"suspend";
      status = finished && !suspended ? u"completed" : u"incomplete";
      record_.StatusByLms = true;
    }
    const auto mastery = Decimal(launch_.mastery);
    const auto raw = record_.Values.find(std::u16string(kRaw));
    if (mastery && launch_.credit == u"credit" && raw != record_.Values.end() && !raw->second.empty() &&
        status != u"incomplete")
      if (const auto score = Decimal(raw->second)) status = *score >= *mastery ? u"passed" : u"failed";
    if (const auto s = session_.find(u"cmi.core.session_time"); s != session_.end()) {
      std::int64_t total = 0;
      if (const auto k = record_.Values.find(std::u16string(kTotal)); k != record_.Values.end())
        total = Span(k->second).value_or(0);
      record_.Values[std::u16string(kTotal)] = SpanText(total + Span(s->second).value_or(0));
    }
  }

  TLaunchChoice launch_;
  TScoRecord record_;
  TScoRecord kept_;          // the record at launch, for review and browse
  bool status_set_ = false;  // the SCO set lesson_status in this session
  int state_ = 0;            // 0 not initialized, 1 running, 2 finished
  std::u16string entry_;
  std::map<std::u16string, std::u16string> session_;
  int objectives_ = 0, interactions_ = 0, base_ = 0;
  std::map<std::pair<int, int>, int> nested_;
};

// ---- The run ----

const std::u16string_view kErrorTexts[][2] = {
    {u"0", u"No error"},
    {u"101", u"General exception"},
    {u"201", u"Invalid argument error"},
    {u"202", u"Element cannot have children"},
    {u"203", u"Element not an array - cannot have count"},
    {u"301", u"Not initialized"},
    {u"401", u"Not implemented error"},
    {u"402", u"Invalid set value, element is a keyword"},
    {u"403", u"Element is read only"},
    {u"404", u"Element is write only"},
    {u"405", u"Incorrect data type"},
};

std::u16string ErrorText(std::u16string_view code) {
  for (const auto& e : kErrorTexts)
    if (e[0] == code) return std::u16string(e[1]);
  return {};
}

std::u16string CodeOf(TInput& in) {
  static const char16_t* const kCodes[] = {u"0",   u"101", u"201", u"202", u"203", u"301", u"401",
                                           u"402", u"403", u"404", u"405", u"",    u"999", u"0101"};
  return kCodes[in.Byte() % std::size(kCodes)];
}

constexpr std::u16string_view kItem = u"item";

void Expect(std::u16string_view got, std::u16string_view want, const char* call, std::u16string_view a,
            std::u16string_view b = {}) {
  if (got != want)
    Fail(std::string(call) + "(\"" + U8(a.substr(0, 80)) + "\", \"" + U8(b.substr(0, 40)) +
         "\") answered \"" + U8(got.substr(0, 80)) + "\", the model \"" + U8(want.substr(0, 80)) + "\"");
}

struct TRun {
  TLaunchChoice launch;
  TPackageProgress stored;  // what the last commit saved, as the store would hold it
  std::unique_ptr<TScormRuntime> api;
  std::unique_ptr<TModel> model;
  int commits = 0;

  TScoLaunch Launch() const {
    TScoLaunch l;
    l.StudentId = std::u16string(kStudentId);
    l.StudentName = std::u16string(kStudentName);
    l.LaunchData = std::u16string(kLaunchData);
    l.CommentsFromLms = std::u16string(kComments);
    l.MasteryScore = launch.mastery;
    l.Credit = launch.credit;
    l.LessonMode = launch.mode;
    return l;
  }

  // The next launch, from what the store holds (its document read back).
  void NewAttempt() {
    if (api) {
      const bool running = model->Running();
      const int before = commits;
      api->Abandon();
      model->Abandon();
      Check(commits == before + (running ? 1 : 0), "an abandoned attempt is kept once, if it ran");
      if (running) CheckStored("abandoned");
    }
    const TScoRecord record = stored.Items[std::u16string(kItem)];
    api = std::make_unique<TScormRuntime>(Launch(), record);
    model = std::make_unique<TModel>(launch, record);
    api->OnCommit = [this](const TScoRecord& r, std::string&) {
      ++commits;
      stored.Items[std::u16string(kItem)] = r;
      stored.LastItem = std::u16string(kItem);
      const std::string xml = ProgressToXml(stored);
      Check(ProgressFromXml(xml) == stored, "the progress document does not give back what it was given");
      return true;
    };
  }

  void CheckStored(const char* after) {
    if (!(stored.Items[std::u16string(kItem)] == model->Record()))
      Fail(std::string("the progress stored after ") + after + " is not the model's record");
  }

  // A commit of the call (LMSCommit or LMSFinish): the answer is the
  // model's, and a commit that succeeds stores the model's record once.
  template <typename Call, typename Rule>
  void Committing(const char* name, std::u16string_view p, Call call, Rule rule) {
    const int before = commits;
    const std::u16string got = call();
    const std::u16string want = rule();
    Expect(got, want, name, p);
    Check(commits == before + (want == u"true" ? 1 : 0),
          std::string(name) + " commits once when it succeeds");
    if (want == u"true") CheckStored(name);
  }
};

void CheckError(TRun& run, const char* call, std::u16string_view a) {
  const std::u16string want = Utf8ToUtf16(std::to_string(run.model->error));
  Expect(run.api->LMSGetLastError(), want, "LMSGetLastError after",
         std::u16string(Utf8ToUtf16(call)) + u" " + std::u16string(a));
  const std::u16string diagnostic = run.api->LMSGetDiagnostic(u"");
  Check(run.model->error == 0 ? diagnostic.empty() : !diagnostic.empty(),
        std::string("the diagnostic after ") + call + " does not match the error");
}

}  // namespace
}  // namespace drovane

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace drovane;
  if (size > 4096) return 0;
  TInput in(data, size);
  TRun run;
  const std::uint8_t l = in.Byte();
  static const char16_t* const kMastery[] = {u"", u"80", u"50.5", u"0", u"100"};
  run.launch.mastery = kMastery[l % 5];
  run.launch.credit = (l >> 3 & 1) ? u"no-credit" : u"credit";
  static const char16_t* const kModes[] = {u"normal", u"browse", u"review", u"normal"};
  run.launch.mode = kModes[l >> 4 & 3];
  run.NewAttempt();
  for (int steps = 0; in.More() && steps < 200; ++steps) {
    const std::uint8_t op = in.Byte();
    const bool parameter = (op / 9) & 1;
    const std::u16string_view p = parameter ? u"x" : u"";
    TScormRuntime& api = *run.api;
    TModel& model = *run.model;
    switch (op % 9) {
      case 0: {
        const std::u16string got = api.LMSInitialize(p);
        Expect(got, model.Initialize(parameter), "LMSInitialize", p);
        CheckError(run, "LMSInitialize", p);
        Check(api.Record() == model.Record(), "the record after LMSInitialize is not the model's");
        break;
      }
      case 1:
        run.Committing(
            "LMSFinish", p, [&] { return api.LMSFinish(p); }, [&] { return model.Finish(parameter); });
        CheckError(run, "LMSFinish", p);
        Check(api.Record() == model.Record(), "the record after LMSFinish is not the model's");
        break;
      case 2: {
        const std::u16string name = ElementName(in);
        const std::u16string got = api.LMSGetValue(name);
        Expect(got, model.Get(name), "LMSGetValue", name);
        CheckError(run, "LMSGetValue", name);
        break;
      }
      case 3: {
        const std::u16string name = ElementName(in);
        const TPicked value = PickValue(in);
        const std::u16string got = api.LMSSetValue(name, value.text);
        // A raw value's type is the run-time's to judge; the model then keeps the rest.
        const bool refused = got == u"false" && api.LMSGetLastError() == u"405" && !value.valid &&
                             model.ReachesTypeCheck(name, value);
        Expect(got, model.Set(name, value, refused), "LMSSetValue", name, value.text);
        CheckError(run, "LMSSetValue", name);
        Check(api.Record() == model.Record(), "the record after LMSSetValue is not the model's");
        break;
      }
      case 4:
        run.Committing(
            "LMSCommit", p, [&] { return api.LMSCommit(p); }, [&] { return model.Commit(parameter); });
        CheckError(run, "LMSCommit", p);
        break;
      case 5:
        Expect(api.LMSGetLastError(), Utf8ToUtf16(std::to_string(model.error)), "LMSGetLastError", u"");
        break;
      case 6: {
        const std::u16string code = CodeOf(in);
        Expect(api.LMSGetErrorString(code), ErrorText(code), "LMSGetErrorString", code);
        break;
      }
      case 7: {
        const std::u16string code = CodeOf(in);
        const std::u16string got = api.LMSGetDiagnostic(code);
        if (!code.empty() && code != Utf8ToUtf16(std::to_string(model.error)))
          Expect(got, ErrorText(code), "LMSGetDiagnostic", code);
        break;
      }
      case 8:
        run.NewAttempt();
        break;
    }
    // The error queries never change the error.
    Check(run.api->LMSGetLastError() == Utf8ToUtf16(std::to_string(run.model->error)),
          "the last error drifted from the model's");
  }
  run.NewAttempt();  // the window closes: a running attempt is kept
  return 0;
}
