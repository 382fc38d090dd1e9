#include "app/disc/command_args.h"

#include <utility>

namespace drovane {

TCommandShape NoArgument() { return {}; }

TCommandShape WholeArgument(std::string_view name, TFieldKind kind) {
  return {TArgumentForm::Whole, {{name, kind, TFieldNeed::Optional, true}}, TExtraFields::Dropped};
}

TCommandShape SplitArgument(std::vector<TCommandField> fields, TExtraFields extra) {
  return {TArgumentForm::Fields, std::move(fields), extra};
}

TWideStringArray LeadingFields(std::u16string_view text, std::size_t count) {
  TWideStringArray fields;
  if (text.empty()) return fields;
  std::size_t start = 0;
  // A long argument is not cut into pieces that are joined again at once.
  for (std::size_t hit; fields.size() < count && (hit = text.find(u';', start)) != std::u16string_view::npos;
       start = hit + 1)
    fields.emplace_back(text.substr(start, hit - start));
  fields.emplace_back(text.substr(start));
  return fields;
}

std::optional<TWideStringArray> ReadCommandFields(const TCommandShape& shape, std::u16string_view args) {
  switch (shape.Form) {
    case TArgumentForm::Ignored:
      return TWideStringArray{};
    case TArgumentForm::Whole:
      return TWideStringArray{std::u16string(args)};
    case TArgumentForm::Fields:
      break;
  }
  const std::size_t count = shape.Fields.size();
  const bool rest = count > 0 && shape.Fields.back().TakesRest;
  // Without a field that takes the rest, what follows the last field is
  // one more element, the extra fields.
  TWideStringArray fields = LeadingFields(args, rest ? count - 1 : count);
  if (fields.size() > count) {
    if (shape.Extra == TExtraFields::Refused) return std::nullopt;
    fields.resize(count);
  }
  for (std::size_t i = fields.size(); i < count; ++i) {
    if (shape.Fields[i].Need == TFieldNeed::Required) return std::nullopt;
    fields.emplace_back();
  }
  return fields;
}

}  // namespace drovane
