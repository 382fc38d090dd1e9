#include "formats/swf/avm1.h"

#include <bit>
#include <limits>
#include <stdexcept>

#include "formats/swf/swf_bits.h"

namespace drovane {
namespace {

template <class... F>
struct TOverloaded : F... {
  using F::operator()...;
};
template <class... F>
TOverloaded(F...) -> TOverloaded<F...>;

std::uint16_t CheckedSize(std::size_t size, const char* what) {
  if (size > std::numeric_limits<std::uint16_t>::max())
    throw std::invalid_argument(std::string(what) + " larger than 65535 bytes");
  return static_cast<std::uint16_t>(size);
}

}  // namespace

void TPushValue::Encode(std::string& out) const {
  TSwfByteWriter w;
  std::visit(TOverloaded{
                 [&](const std::string& text) { w.U8(0).Str(text); },
                 [&](TFloat number) { w.U8(1).U32(std::bit_cast<std::uint32_t>(number.Value)); },
                 [&](TNull) { w.U8(2); },
                 [&](TUndefined) { w.U8(3); },
                 [&](TRegister reg) { w.U8(4).U8(reg.Number); },
                 [&](bool flag) { w.U8(5).U8(flag ? 1 : 0); },
                 [&](double number) {
                   // Two little-endian 32-bit words, the high word first.
                   std::uint64_t bits = std::bit_cast<std::uint64_t>(number);
                   w.U8(6).U32(static_cast<std::uint32_t>(bits >> 32)).U32(static_cast<std::uint32_t>(bits));
                 },
                 [&](std::int32_t number) { w.U8(7).U32(static_cast<std::uint32_t>(number)); },
                 [&](TConstant constant) {
                   if (constant.Index < 256)
                     w.U8(8).U8(constant.Index);
                   else
                     w.U8(9).U16(constant.Index);
                 },
             },
             value_);
  out += w.Data();
}

TActions& TActions::Op(std::uint8_t code) {
  if (code >= 0x80) throw std::invalid_argument("actions from 0x80 up carry a payload");
  code_ += static_cast<char>(code);
  return *this;
}

TActions& TActions::Op(std::uint8_t code, std::string_view payload) {
  if (code < 0x80) throw std::invalid_argument("actions below 0x80 carry no payload");
  TSwfByteWriter w;
  w.U8(code).U16(CheckedSize(payload.size(), "action payload")).Bytes(payload);
  code_ += w.Data();
  return *this;
}

TActions& TActions::PushList(std::initializer_list<TPushValue> values) {
  if (values.size() == 0) throw std::invalid_argument("ActionPush without a value");
  std::string payload;
  for (const TPushValue& v : values) v.Encode(payload);
  return Op(0x96, payload);
}

TActions& TActions::StoreRegister(std::uint8_t number) {
  return Op(0x87, std::string(1, static_cast<char>(number)));
}

TActions& TActions::ConstantPool(const std::vector<std::string>& constants) {
  TSwfByteWriter w;
  w.U16(CheckedSize(constants.size(), "constant pool count"));
  for (const std::string& c : constants) w.Str(c);
  return Op(0x88, w.Data());
}

TActions& TActions::DefineFunction(std::string_view name, const std::vector<std::string>& params,
                                   const TBody& body) {
  TActions inner;
  body(inner);
  std::string code = inner.Code();
  TSwfByteWriter w;
  w.Str(name).U16(CheckedSize(params.size(), "parameter count"));
  for (const std::string& p : params) w.Str(p);
  w.U16(CheckedSize(code.size(), "function body"));
  Op(0x9B, w.Data());
  code_ += code;
  return *this;
}

TActions& TActions::DefineFunction2(std::string_view name, std::uint8_t register_count, std::uint16_t flags,
                                    const std::vector<TFunctionParam>& params, const TBody& body) {
  TActions inner;
  body(inner);
  std::string code = inner.Code();
  TSwfByteWriter w;
  w.Str(name).U16(CheckedSize(params.size(), "parameter count")).U8(register_count).U16(flags);
  for (const TFunctionParam& p : params) w.U8(p.Register).Str(p.Name);
  w.U16(CheckedSize(code.size(), "function body"));
  Op(0x8E, w.Data());
  code_ += code;
  return *this;
}

TActions& TActions::Label(std::string_view name) {
  if (!labels_.emplace(std::string(name), code_.size()).second)
    throw std::invalid_argument("label placed twice: " + std::string(name));
  return *this;
}

TActions& TActions::Branch(std::uint8_t code, std::string_view label) {
  Op(code, std::string(2, '\0'));
  fixups_.push_back({code_.size() - 2, code_.size(), std::string(label)});
  return *this;
}

TActions& TActions::Jump(std::string_view label) { return Branch(0x99, label); }

TActions& TActions::If(std::string_view label) { return Branch(0x9D, label); }

TActions& TActions::GotoFrame(std::uint16_t frame) {
  TSwfByteWriter w;
  w.U16(frame);
  return Op(0x81, w.Data());
}

TActions& TActions::SetTarget(std::string_view target) {
  TSwfByteWriter w;
  w.Str(target);
  return Op(0x8B, w.Data());
}

TActions& TActions::GetUrl(std::string_view url, std::string_view target) {
  TSwfByteWriter w;
  w.Str(url).Str(target);
  return Op(0x83, w.Data());
}

TActions& TActions::GetUrl2(std::uint8_t flags) { return Op(0x9A, std::string(1, static_cast<char>(flags))); }

TActions& TActions::FsCommand(std::string_view command, std::string_view args) {
  return GetUrl("FSCommand:" + std::string(command), args);
}

TActions& TActions::FsCommand(std::string_view command, const TBody& args) {
  Push("FSCommand:" + std::string(command));
  args(*this);
  return GetUrl2(0);
}

TActions& TActions::Append(const TActions& other) {
  code_ += other.Code();
  return *this;
}

std::string TActions::Code() const {
  std::string code = code_;
  for (const TFixup& f : fixups_) {
    auto it = labels_.find(f.Label);
    if (it == labels_.end()) throw std::invalid_argument("branch to a label never placed: " + f.Label);
    long long offset = static_cast<long long>(it->second) - static_cast<long long>(f.NextAt);
    if (offset < std::numeric_limits<std::int16_t>::min() ||
        offset > std::numeric_limits<std::int16_t>::max())
      throw std::invalid_argument("branch beyond 32 KB: " + f.Label);
    auto raw = static_cast<std::uint16_t>(static_cast<std::int16_t>(offset));
    code[f.At] = static_cast<char>(raw & 0xFF);
    code[f.At + 1] = static_cast<char>(raw >> 8);
  }
  return code;
}

}  // namespace drovane
