// An assembler for AVM1 action records (ActionScript 1 and 2 byte code), with
// which the movie host of the player of Flash course discs writes the code it
// adds to movies, so that movie code reads as a sequence of calls:
//
//   TActions a;
//   a.Push("API").GetVariable().Push("_sCommand").GetMember()
//    .StoreRegister(0).Pop()
//    .Push(TRegister{0}, "").Equals2().If("empty")
//    .FsCommand("received", [](TActions& e) { e.Push(TRegister{0}); })
//    .Label("empty");
//   std::string body = a.DoActionBody();
//
// Branches name labels; offsets are worked out when the code is taken.
// Strings are written as given: UTF-8 for movies of version 6 and later,
// the ANSI code page for older ones. Misuse (a NUL inside a string, a label
// used but never placed or placed twice, a branch beyond 32 KB) throws
// std::invalid_argument.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace drovane {

// The push values that are not plain numbers or texts: null, undefined, a
// register of the function or frame, an entry of the constant pool.
struct TNull {};
struct TUndefined {};
struct TRegister {
  std::uint8_t Number = 0;
};
struct TConstant {
  std::uint16_t Index = 0;  // into the last ConstantPool
};
// A 32-bit float (push type 1); plain doubles push as type 6.
struct TFloat {
  float Value = 0;
};

// One value of ActionPush, of any of its types.
class TPushValue {
 public:
  TPushValue(const char* text) : value_(std::string(text)) {}
  TPushValue(std::string text) : value_(std::move(text)) {}
  TPushValue(std::string_view text) : value_(std::string(text)) {}
  TPushValue(std::int32_t number) : value_(number) {}
  TPushValue(double number) : value_(number) {}
  TPushValue(bool flag) : value_(flag) {}
  TPushValue(TFloat number) : value_(number) {}
  TPushValue(TNull) : value_(TNull{}) {}
  TPushValue(TUndefined) : value_(TUndefined{}) {}
  TPushValue(TRegister reg) : value_(reg) {}
  TPushValue(TConstant constant) : value_(constant) {}

  void Encode(std::string& out) const;

 private:
  std::variant<std::string, std::int32_t, double, bool, TFloat, TNull, TUndefined, TRegister, TConstant>
      value_;
};

// Flags of DefineFunction2 (the two flag bytes, first byte in the low bits).
namespace fn2 {
inline constexpr std::uint16_t kPreloadThis = 0x0001;
inline constexpr std::uint16_t kSuppressThis = 0x0002;
inline constexpr std::uint16_t kPreloadArguments = 0x0004;
inline constexpr std::uint16_t kSuppressArguments = 0x0008;
inline constexpr std::uint16_t kPreloadSuper = 0x0010;
inline constexpr std::uint16_t kSuppressSuper = 0x0020;
inline constexpr std::uint16_t kPreloadRoot = 0x0040;
inline constexpr std::uint16_t kPreloadParent = 0x0080;
inline constexpr std::uint16_t kPreloadGlobal = 0x0100;
}  // namespace fn2

// A parameter of DefineFunction2: kept in a register (1 to 255), or, with
// register 0, as a named local variable.
struct TFunctionParam {
  std::uint8_t Register = 0;
  std::string Name;
};

class TActions {
 public:
  using TBody = std::function<void(TActions&)>;

  // -- pushing values (one ActionPush for all values of a call)
  template <typename... T>
  TActions& Push(const T&... values) {
    return PushList({TPushValue(values)...});
  }
  TActions& PushList(std::initializer_list<TPushValue> values);

  // -- variables, members, objects
  TActions& GetVariable() { return Op(0x1C); }
  TActions& SetVariable() { return Op(0x1D); }
  TActions& GetMember() { return Op(0x4E); }
  TActions& SetMember() { return Op(0x4F); }
  TActions& DefineLocal() { return Op(0x3C); }
  TActions& DefineLocal2() { return Op(0x41); }
  TActions& Delete() { return Op(0x3A); }
  TActions& Delete2() { return Op(0x3B); }
  TActions& InitObject() { return Op(0x43); }
  TActions& InitArray() { return Op(0x42); }
  TActions& NewObject() { return Op(0x40); }
  TActions& NewMethod() { return Op(0x53); }
  TActions& TypeOf() { return Op(0x44); }
  TActions& TargetPath() { return Op(0x45); }
  TActions& GetProperty() { return Op(0x22); }
  TActions& SetProperty() { return Op(0x23); }
  TActions& StoreRegister(std::uint8_t number);
  TActions& ConstantPool(const std::vector<std::string>& constants);

  // -- calls and functions
  TActions& CallFunction() { return Op(0x3D); }
  TActions& CallMethod() { return Op(0x52); }
  TActions& Return() { return Op(0x3E); }
  // The body is assembled into its own code (its labels are its own).
  TActions& DefineFunction(std::string_view name, const std::vector<std::string>& params, const TBody& body);
  TActions& DefineFunction2(std::string_view name, std::uint8_t register_count, std::uint16_t flags,
                            const std::vector<TFunctionParam>& params, const TBody& body);

  // -- stack, arithmetic, comparison, strings
  TActions& Pop() { return Op(0x17); }
  TActions& PushDuplicate() { return Op(0x4C); }
  TActions& StackSwap() { return Op(0x4D); }
  TActions& Add() { return Op(0x0A); }
  TActions& Subtract() { return Op(0x0B); }
  TActions& Multiply() { return Op(0x0C); }
  TActions& Divide() { return Op(0x0D); }
  TActions& Modulo() { return Op(0x3F); }
  TActions& Add2() { return Op(0x47); }
  TActions& Increment() { return Op(0x50); }
  TActions& Decrement() { return Op(0x51); }
  TActions& Equals() { return Op(0x0E); }
  TActions& Less() { return Op(0x0F); }
  TActions& Equals2() { return Op(0x49); }
  TActions& Less2() { return Op(0x48); }
  TActions& StrictEquals() { return Op(0x66); }
  TActions& Greater() { return Op(0x67); }
  TActions& And() { return Op(0x10); }
  TActions& Or() { return Op(0x11); }
  TActions& Not() { return Op(0x12); }
  TActions& StringAdd() { return Op(0x21); }
  TActions& StringEquals() { return Op(0x13); }
  TActions& StringLength() { return Op(0x14); }
  TActions& StringExtract() { return Op(0x15); }
  TActions& ToInteger() { return Op(0x18); }
  TActions& ToNumber() { return Op(0x4A); }
  TActions& ToString() { return Op(0x4B); }
  TActions& Trace() { return Op(0x26); }
  TActions& GetTime() { return Op(0x34); }

  // -- branches: offsets to named labels of this code
  TActions& Label(std::string_view name);
  TActions& Jump(std::string_view label);
  // Pops a value; branches when it is true.
  TActions& If(std::string_view label);

  // -- timeline
  TActions& Play() { return Op(0x06); }
  TActions& Stop() { return Op(0x07); }
  TActions& NextFrame() { return Op(0x04); }
  TActions& PreviousFrame() { return Op(0x05); }
  TActions& GotoFrame(std::uint16_t frame);      // 0-based
  TActions& SetTarget(std::string_view target);  // "" returns to the movie's own timeline
  TActions& SetTarget2() { return Op(0x20); }

  // -- URLs and host commands
  TActions& GetUrl(std::string_view url, std::string_view target);  // ActionGetURL (0x83)
  // ActionGetURL2 (0x9A): pops target, then URL. Flags: send method in the
  // top two bits, 0x02 load target, 0x01 load variables.
  TActions& GetUrl2(std::uint8_t flags = 0);
  // fscommand(command, args) with literal texts, as compilers write it.
  TActions& FsCommand(std::string_view command, std::string_view args);
  // fscommand(command, <value left on the stack by args>).
  TActions& FsCommand(std::string_view command, const TBody& args);

  // -- anything else: an action without payload, or with one
  TActions& Op(std::uint8_t code);
  TActions& Op(std::uint8_t code, std::string_view payload);
  // Appends another block's code; its branches stay within it.
  TActions& Append(const TActions& other);

  // The action records, branches resolved, without the closing 0.
  std::string Code() const;
  // Code and the closing 0 byte: the body of a DoAction tag or of a button's
  // action list.
  std::string DoActionBody() const { return Code() + '\0'; }

 private:
  struct TFixup {
    std::size_t At = 0;      // position of the 16-bit offset
    std::size_t NextAt = 0;  // position of the next action, where offsets count from
    std::string Label;
  };
  std::string code_;
  std::map<std::string, std::size_t, std::less<>> labels_;
  std::vector<TFixup> fixups_;

  TActions& Branch(std::uint8_t code, std::string_view label);
};

}  // namespace drovane
