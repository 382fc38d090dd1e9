#include "course/package/prerequisites.h"

#include <algorithm>
#include <cstdint>

#include "base/errors.h"
#include "system/codepage/codepage.h"

namespace drovane {
namespace {

// Deeper nesting than any course writes; a hostile manifest ends here
// instead of at the end of the stack.
constexpr int kMaxDepth = 100;

std::u16string Lowered(std::u16string_view text) {
  std::u16string lowered(text);
  for (char16_t& c : lowered)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return lowered;
}

// A lesson status by its word or its first letter; empty when it is none.
std::u16string_view Status(std::u16string_view word) {
  static constexpr std::u16string_view kStatuses[] = {u"passed",     u"completed", u"failed",
                                                      u"incomplete", u"browsed",   u"not attempted"};
  const std::u16string lowered = Lowered(word);
  for (const std::u16string_view status : kStatuses)
    if (lowered == status || (lowered.size() == 1 && lowered[0] == status[0])) return status;
  if (lowered == u"notattempted" || lowered.empty()) return u"not attempted";
  return {};
}

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool EndsIdentifier(char16_t c) {
  return IsSpace(c) || std::u16string_view(u"&|~()={}<>,*").find(c) != std::u16string_view::npos;
}

// Recursive descent over or (|), and (&), not (~) and the primaries: an
// identifier with or without "=status"/"<>status", a parenthesis and a set
// "n*{...}" whose members are expressions. Every part is read even when
// the value is already known, so that a malformed tail is always found.
class TParser {
 public:
  TParser(std::u16string_view text, const TItemStatus& status) : text_(text), status_(status) {}

  bool Parse() {
    const bool value = Or(0);
    SkipSpaces();
    if (at_ < text_.size()) Fail("an operator or the end was expected");
    return value;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw EConvertError("The prerequisites \"" + Utf16ToUtf8(text_) + "\" are malformed at character " +
                        std::to_string(at_ + 1) + ": " + what);
  }

  void SkipSpaces() {
    while (at_ < text_.size() && IsSpace(text_[at_])) ++at_;
  }
  // Skips spaces and takes c when it comes next.
  bool Take(char16_t c) {
    SkipSpaces();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  void Expect(char16_t c, const char* what) {
    if (!Take(c)) Fail(what);
  }
  void Deeper(int depth) const {
    if (depth >= kMaxDepth) Fail("nested more than " + std::to_string(kMaxDepth) + " levels deep");
  }

  bool Or(int depth) {
    bool value = And(depth);
    while (Take(u'|')) value = And(depth) || value;
    return value;
  }

  bool And(int depth) {
    bool value = Not(depth);
    while (Take(u'&')) value = Not(depth) && value;
    return value;
  }

  bool Not(int depth) {
    if (!Take(u'~')) return Primary(depth);
    Deeper(depth);
    return !Not(depth + 1);
  }

  bool Primary(int depth) {
    SkipSpaces();
    if (at_ >= text_.size()) Fail("an identifier, \"~\", \"(\" or a set was expected");
    if (Take(u'(')) {
      Deeper(depth);
      const bool value = Or(depth + 1);
      Expect(u')', "\")\" was expected");
      return value;
    }
    if (IsDigit(text_[at_])) {
      std::size_t end = at_;
      while (end < text_.size() && IsDigit(text_[end])) ++end;
      std::size_t after = end;
      while (after < text_.size() && IsSpace(text_[after])) ++after;
      if (after < text_.size() && text_[after] == u'*') return Set(depth, end, after + 1);
    }
    if (text_[at_] == u'{') Fail("a set needs its count (\"n*{...}\")");
    return Identifier();
  }

  // "n*{a,b,...}": at least n of the members hold. digits_end and
  // members_at are the places after the count and after the "*".
  bool Set(int depth, std::size_t digits_end, std::size_t members_at) {
    std::uint64_t wanted = 0;
    for (std::size_t i = at_; i < digits_end; ++i)
      wanted = std::min<std::uint64_t>(wanted * 10 + (text_[i] - u'0'), 1u << 30);
    at_ = members_at;
    Expect(u'{', "\"{\" was expected after \"*\"");
    Deeper(depth);
    std::uint64_t held = 0;
    do {
      if (Or(depth + 1)) ++held;
    } while (Take(u','));
    Expect(u'}', "\",\" or \"}\" was expected");
    return held >= wanted;
  }

  bool Identifier() {
    const std::size_t begin = at_;
    while (at_ < text_.size() && !EndsIdentifier(text_[at_])) ++at_;
    if (at_ == begin) Fail("an identifier was expected");
    const std::u16string_view identifier = text_.substr(begin, at_ - begin);
    const std::u16string_view status = Status(status_(identifier));
    if (Take(u'=')) return CompareStatus() == status;
    SkipSpaces();
    if (text_.substr(at_).starts_with(u"<>")) {
      at_ += 2;
      return CompareStatus() != status;
    }
    return status == u"passed" || status == u"completed";
  }

  // The status after "=" or "<>": a word ("not attempted" is two) or its letter.
  std::u16string_view CompareStatus() {
    SkipSpaces();
    const std::size_t begin = at_;
    while (at_ < text_.size() && !EndsIdentifier(text_[at_])) ++at_;
    std::u16string word(text_.substr(begin, at_ - begin));
    if (Lowered(word) == u"not") {
      std::size_t next = at_;
      while (next < text_.size() && IsSpace(text_[next])) ++next;
      std::size_t end = next;
      while (end < text_.size() && !EndsIdentifier(text_[end])) ++end;
      if (Lowered(text_.substr(next, end - next)) == u"attempted") {
        word = u"not attempted";
        at_ = end;
      }
    }
    const std::u16string_view status = word.empty() ? std::u16string_view() : Status(word);
    if (status.empty()) {
      at_ = begin;
      Fail("a lesson status was expected");
    }
    return status;
  }

  std::u16string_view text_;
  const TItemStatus& status_;
  std::size_t at_ = 0;
};

}  // namespace

bool PrerequisitesMet(std::u16string_view expression, const TItemStatus& status) {
  std::size_t i = 0;
  while (i < expression.size() && IsSpace(expression[i])) ++i;
  if (i == expression.size()) return true;
  return TParser(expression, status).Parse();
}

}  // namespace drovane
