#include "formats/swf/avm1.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace drovane {
namespace {

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// Expected bytes written out by hand from the action tables of the
// published format: code, then for codes from 0x80 a 16-bit length and the
// payload.
TEST(Avm1Test, InstructionsEncodeAsTheFormatDefines) {
  struct Case {
    const char* name;
    TActions actions;
    std::string expected;
  };
  Case cases[] = {
      {"push string", TActions().Push("API"), Bytes({0x96, 0x05, 0x00, 0x00, 'A', 'P', 'I', 0x00})},
      {"push float 1", TActions().Push(TFloat{1.0f}),
       Bytes({0x96, 0x05, 0x00, 0x01, 0x00, 0x00, 0x80, 0x3F})},
      {"push null, undefined", TActions().Push(TNull{}, TUndefined{}), Bytes({0x96, 0x02, 0x00, 0x02, 0x03})},
      {"push register 3", TActions().Push(TRegister{3}), Bytes({0x96, 0x02, 0x00, 0x04, 0x03})},
      {"push true", TActions().Push(true), Bytes({0x96, 0x02, 0x00, 0x05, 0x01})},
      // 1.0 is 0x3FF0000000000000: the high word first, each word little-endian.
      {"push double 1", TActions().Push(1.0),
       Bytes({0x96, 0x09, 0x00, 0x06, 0x00, 0x00, 0xF0, 0x3F, 0x00, 0x00, 0x00, 0x00})},
      {"push integer -2", TActions().Push(-2), Bytes({0x96, 0x05, 0x00, 0x07, 0xFE, 0xFF, 0xFF, 0xFF})},
      {"push constants 5 and 300", TActions().Push(TConstant{5}, TConstant{300}),
       Bytes({0x96, 0x05, 0x00, 0x08, 0x05, 0x09, 0x2C, 0x01})},
      {"get, set variable; get, set member", TActions().GetVariable().SetVariable().GetMember().SetMember(),
       Bytes({0x1C, 0x1D, 0x4E, 0x4F})},
      {"call function, call method, return", TActions().CallFunction().CallMethod().Return(),
       Bytes({0x3D, 0x52, 0x3E})},
      {"ops", TActions().Add2().Equals2().Less2().Not().StringAdd().Pop().InitObject().NewObject().Trace(),
       Bytes({0x47, 0x49, 0x48, 0x12, 0x21, 0x17, 0x43, 0x40, 0x26})},
      {"constant pool", TActions().ConstantPool({"a", "bc"}),
       Bytes({0x88, 0x07, 0x00, 0x02, 0x00, 'a', 0x00, 'b', 'c', 0x00})},
      {"store register 2", TActions().StoreRegister(2), Bytes({0x87, 0x01, 0x00, 0x02})},
      {"get url", TActions().GetUrl("u", "_level1"),
       Bytes({0x83, 0x0A, 0x00, 'u', 0x00, '_', 'l', 'e', 'v', 'e', 'l', '1', 0x00})},
      {"fscommand literal", TActions().FsCommand("a", "b"),
       Bytes({0x83, 0x0E, 0x00, 'F', 'S', 'C', 'o', 'm', 'm', 'a', 'n', 'd', ':', 'a', 0x00, 'b', 0x00})},
      {"get url 2", TActions().GetUrl2(0), Bytes({0x9A, 0x01, 0x00, 0x00})},
      {"set target and back", TActions().SetTarget("/a").SetTarget("").SetTarget2(),
       Bytes({0x8B, 0x03, 0x00, '/', 'a', 0x00, 0x8B, 0x01, 0x00, 0x00, 0x20})},
      {"goto frame 2, play, stop", TActions().GotoFrame(1).Play().Stop(),
       Bytes({0x81, 0x02, 0x00, 0x01, 0x00, 0x06, 0x07})},
      // Offsets count from the action after the branch.
      {"jump forward over a pop", TActions().Jump("end").Pop().Label("end"),
       Bytes({0x99, 0x02, 0x00, 0x01, 0x00, 0x17})},
      {"if backward", TActions().Label("top").Pop().If("top"), Bytes({0x17, 0x9D, 0x02, 0x00, 0xFA, 0xFF})},
      {"define function f(a) { return }",
       TActions().DefineFunction("f", {"a"}, [](TActions& f) { f.Return(); }),
       Bytes({0x9B, 0x08, 0x00, 'f', 0x00, 0x01, 0x00, 'a', 0x00, 0x01, 0x00, 0x3E})},
      {"define function 2 g(r1 = x), 2 registers, preload this, suppress arguments",
       TActions().DefineFunction2("g", 2, fn2::kPreloadThis | fn2::kSuppressArguments, {{1, "x"}},
                                  [](TActions& f) { f.Return(); }),
       Bytes({0x8E, 0x0C, 0x00, 'g', 0x00, 0x01, 0x00, 0x02, 0x09, 0x00, 0x01, 'x', 0x00, 0x01, 0x00, 0x3E})},
      {"preload global is in the second flag byte",
       TActions().DefineFunction2("", 1, fn2::kPreloadGlobal | fn2::kPreloadParent, {}, [](TActions&) {}),
       Bytes({0x8E, 0x08, 0x00, 0x00, 0x00, 0x00, 0x01, 0x80, 0x01, 0x00, 0x00})},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actions.Code(), c.expected) << c.name;
}

TEST(Avm1Test, FsCommandWithComputedArgsPushesUrlThenTarget) {
  TActions a;
  a.FsCommand("x", [](TActions& e) { e.Push("v").GetVariable(); });
  EXPECT_EQ(a.Code(), Bytes({0x96, 0x0D, 0x00, 0x00, 'F',  'S',  'C', 'o',  'm',  'm',  'a',  'n',  'd', ':',
                             'x',  0x00, 0x96, 0x03, 0x00, 0x00, 'v', 0x00, 0x1C, 0x9A, 0x01, 0x00, 0x00}));
}

TEST(Avm1Test, FunctionBodiesKeepTheirOwnLabels) {
  TActions a;
  a.Jump("after");
  a.DefineFunction("", {}, [](TActions& f) { f.Push(true).If("out").Pop().Label("out"); });
  a.Label("after");
  // Jump skips the DefineFunction record (8 bytes) and its 11-byte body.
  std::string code = a.Code();
  EXPECT_EQ(code.substr(0, 5), Bytes({0x99, 0x02, 0x00, 0x13, 0x00}));
  EXPECT_EQ(code.substr(code.size() - 6), Bytes({0x9D, 0x02, 0x00, 0x01, 0x00, 0x17}));
}

TEST(Avm1Test, DoActionBodyEndsWithTheEndFlag) {
  EXPECT_EQ(TActions().Stop().DoActionBody(), Bytes({0x07, 0x00}));
  EXPECT_EQ(TActions().DoActionBody(), Bytes({0x00}));
}

TEST(Avm1Test, MisuseIsRefused) {
  EXPECT_THROW(TActions().Jump("nowhere").Code(), std::invalid_argument);
  EXPECT_THROW(TActions().Label("a").Label("a"), std::invalid_argument);
  EXPECT_THROW(TActions().Push(std::string("a\0b", 3)), std::invalid_argument);
  EXPECT_THROW(TActions().PushList({}), std::invalid_argument);
  TActions far;
  far.Jump("end");
  for (int i = 0; i < 40000; ++i) far.Pop();
  far.Label("end");
  EXPECT_THROW(far.Code(), std::invalid_argument);
  EXPECT_THROW(TActions().Op(0x96), std::invalid_argument);
  EXPECT_THROW(TActions().Op(0x17, "x"), std::invalid_argument);
}

}  // namespace
}  // namespace drovane
