// What the host writes into a movie arrives there exactly, whatever the
// text: the empty text, the texts "null", "undefined" and "0", blanks and a
// long text, through SetVariable and the reply queue, written inside a
// command (at once) and later, in movies of every version the host serves.
#include "desktop/ruffle/ruffle_host.h"

#include "ruffle_fixture.h"

namespace drovane::testing_support {
namespace {

std::u16string LongText() {
  std::u16string text;
  while (text.size() < 100000) text += u"ab;c|d \u00e9 0123456789";
  text.resize(100000);
  return text;
}

TEST_F(RuffleTest, EveryValueArrivesExactlyInEveryVersion) {
  const std::vector<std::u16string> values = {u"", u"null", u"undefined", u"0", u" ", LongText()};
  for (const int version : {5, 6, 7, 8}) {
    TTestMovieOptions options;
    options.Version = static_cast<std::uint8_t>(version);
    const std::string path = AddMovie("echo" + std::to_string(version) + ".swf", ValueEchoMovie(options));
    std::vector<TCommand> seen;
    auto control = Control(seen);
    TFlashPlayerControl* c = control.get();
    std::size_t asked = 0;
    control->SetOnFSCommand([&](const std::u16string& command, const std::u16string& args) {
      seen.push_back({command, args});
      if (command == u"ask" && asked < values.size()) {
        c->SetVariable(u"v", values[asked]);
        c->AppendToQueue(u"API._sCommand", u"n;" + values[asked]);
        ++asked;
      }
    });
    control->SetMovie(Wide(path));
    const auto count = [&](const std::u16string& command) {
      std::size_t n = 0;
      for (const TCommand& s : seen) n += s.Command == command;
      return n;
    };
    for (std::size_t i = 0; i < values.size(); ++i) {
      ASSERT_TRUE(PumpUntil([&] { return count(u"later") > i; })) << version << " value " << i;
      // Written outside any command: the movie finds it on a later frame.
      c->SetVariable(u"w", values[i]);
      c->AppendToQueue(u"API._sCommand", u"late;" + values[i]);
      ASSERT_TRUE(PumpUntil([&] { return count(u"gotLateQueue") > i; })) << version << " value " << i;
    }
    std::vector<std::u16string> got, queued, late, late_queued;
    for (const TCommand& s : seen) {
      if (s.Command == u"got") got.push_back(s.Args);
      if (s.Command == u"gotQueue") queued.push_back(s.Args);
      if (s.Command == u"gotLate") late.push_back(s.Args);
      if (s.Command == u"gotLateQueue") late_queued.push_back(s.Args);
    }
    ASSERT_GE(got.size(), values.size()) << version;
    ASSERT_GE(late.size(), values.size()) << version;
    for (std::size_t i = 0; i < values.size(); ++i) {
      const std::string what = "version " + std::to_string(version) + " value " + std::to_string(i);
      EXPECT_EQ(got[i], u"string:" + values[i]) << what << ": " << Utf16ToUtf8(got[i].substr(0, 40));
      EXPECT_EQ(queued[i], u"string:n;" + values[i]) << what;
      EXPECT_EQ(late[i], u"string:" + values[i]) << what << ": " << Utf16ToUtf8(late[i].substr(0, 40));
      EXPECT_EQ(late_queued[i], u"string:late;" + values[i]) << what;
    }
    // What a movie variable holds reads back as it is, the empty text too.
    c->SetVariable(u"quiet", u"");
    PumpFor(100);
    EXPECT_EQ(c->GetVariable(u"quiet"), u"") << version;
  }
}

}  // namespace
}  // namespace drovane::testing_support
