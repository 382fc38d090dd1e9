// The movie as the host hands it to the runtime: its callbacks as init code
// before every other tag and the command hooks in every action block, every
// other tag as it was. Each rewritten block is decoded and compared with
// the original, action for action: the same actions, a hook after each
// command, jump islands only where a branch needs them, and every branch,
// body of code and skip count leading to the same action as before.
#include "desktop/ruffle/host_callbacks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "formats/swf/action_blocks.h"
#include "formats/swf/avm1.h"
#include "formats/swf/swf_builder.h"
#include "formats/swf/swf_file.h"
#include "support/test_movies.h"

namespace drovane::testing_support {
namespace {

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

struct TBlock {
  std::string Place;
  std::string Code;
};

std::vector<TBlock> Blocks(const TSwfMovie& movie) {
  std::vector<TBlock> blocks;
  RewriteActionBlocks(
      movie.Tags, movie.Header.Version,
      [&](std::string_view block, const std::string& place) {
        blocks.push_back({place, std::string(block)});
        return std::string(block);
      },
      [](const std::string& place, const std::string& why) { ADD_FAILURE() << place << ": " << why; });
  return blocks;
}

std::size_t U16(std::string_view s, std::size_t at) {
  return static_cast<std::uint8_t>(s[at]) | static_cast<std::size_t>(static_cast<std::uint8_t>(s[at + 1]))
                                                << 8;
}
std::ptrdiff_t Offset(std::string_view s, const TActionRecord& r) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(U16(s, r.At + 3)));
}
bool IsBranch(const TActionRecord& r) { return (r.Code == 0x99 || r.Code == 0x9D) && r.End - r.At == 5; }
bool IsCommand(std::string_view s, const TActionRecord& r) {
  if (r.Code == 0x9A) return true;
  if (r.Code != 0x83) return false;
  std::string url(s.substr(r.At + 3, 10));
  for (char& c : url) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return url == "fscommand:";
}
std::size_t Skip(std::string_view s, const TActionRecord& r) {
  if (r.Code == 0x8A && r.End - r.At == 6) return static_cast<std::uint8_t>(s[r.At + 5]);
  if (r.Code == 0x8D && r.End - r.At == 4) return static_cast<std::uint8_t>(s[r.At + 3]);
  return 0;
}
// The bytes of a record that no rewriting changes.
std::string Fixed(std::string_view s, const TActionRecord& r) {
  std::string bytes(s.substr(r.At, r.End - r.At));
  if (IsBranch(r)) return bytes.substr(0, 3);
  if (r.Code == 0x9B || r.Code == 0x8E) return bytes.substr(0, bytes.size() - 2);
  if (r.Code == 0x94) return bytes.substr(0, 3);
  if (r.Code == 0x8F) return bytes.substr(0, 4) + bytes.substr(10);
  if (Skip(s, r) > 0) return bytes.substr(0, bytes.size() - 1);
  return bytes;
}

// The index of the record that the count actions after record k end at
// (a record heading a body is one action with it).
std::size_t AfterSkipped(std::string_view s, const std::vector<TActionRecord>& rs, std::size_t k,
                         std::size_t count) {
  std::size_t i = k + 1;
  for (std::size_t n = 0; n < count && i < rs.size(); ++n) {
    std::size_t end = rs[i].End;
    for (const std::size_t size : ActionBodySizes(s, rs[i])) end += size;
    for (++i; i < rs.size() && rs[i].At < end; ++i) {
    }
  }
  return i;
}

// Empty when the hooked block is the original with hooks (and islands);
// else what differs first.
std::string CompareHooked(std::string_view original, std::string_view hooked) {
  const std::string hook = CommandHookCode();
  const auto o = DecodeActionRecords(original), h = DecodeActionRecords(hooked);
  const auto& orec = o.Records;
  const auto& hrec = h.Records;
  std::map<std::size_t, std::size_t> index_at;   // hooked position -> original record index
  std::map<std::size_t, std::size_t> onward_at;  // hooked position of an island's onward jump -> its target
  std::vector<std::size_t> hooked_of(orec.size());
  std::size_t j = 0;
  for (std::size_t k = 0; k < orec.size(); ++k) {
    while (j + 1 < hrec.size() && IsBranch(hrec[j]) && hrec[j].Code == 0x99 && Offset(hooked, hrec[j]) == 5 &&
           IsBranch(hrec[j + 1]) && hrec[j + 1].Code == 0x99 &&
           !(IsBranch(orec[k]) && orec[k].Code == 0x99 && Offset(original, orec[k]) == 5)) {
      onward_at[hrec[j + 1].At] = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(hrec[j + 1].End) +
                                                           Offset(hooked, hrec[j + 1]));
      j += 2;
    }
    if (j >= hrec.size()) return "action " + std::to_string(k) + " is missing";
    if (Fixed(hooked, hrec[j]) != Fixed(original, orec[k])) return "action " + std::to_string(k) + " changed";
    index_at[hrec[j].At] = k;
    hooked_of[k] = j++;
    if (IsCommand(original, orec[k])) {
      if (hooked.substr(hrec[j - 1].End, hook.size()) != hook)
        return "no hook after command " + std::to_string(k);
      j += DecodeActionRecords(hook).Records.size();
    }
  }
  if (j != hrec.size()) return "actions after the last one";
  if (hooked.substr(h.End) != original.substr(o.End)) return "the block's end changed";
  index_at[h.End] = orec.size();
  std::map<std::size_t, std::size_t> original_index;
  for (std::size_t k = 0; k < orec.size(); ++k) original_index[orec[k].At] = k;
  original_index[o.End] = orec.size();
  const auto lands = [&](std::size_t pos) -> std::ptrdiff_t {
    for (int hops = 0; onward_at.count(pos) && hops < 1000; ++hops) pos = onward_at[pos];
    const auto it = index_at.find(pos);
    return it == index_at.end() ? -1 : static_cast<std::ptrdiff_t>(it->second);
  };
  const auto was = [&](std::size_t pos) -> std::ptrdiff_t {
    const auto it = original_index.find(pos);
    return it == original_index.end() ? -2 : static_cast<std::ptrdiff_t>(it->second);
  };
  for (std::size_t k = 0; k < orec.size(); ++k) {
    const TActionRecord& a = orec[k];
    const TActionRecord& b = hrec[hooked_of[k]];
    const std::string where = " of action " + std::to_string(k);
    if (IsBranch(a)) {
      const auto target = static_cast<std::ptrdiff_t>(a.End) + Offset(original, a);
      if (target < 0) continue;
      if (lands(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(b.End) + Offset(hooked, b))) !=
          was(static_cast<std::size_t>(target)))
        return "the branch" + where + " leads elsewhere";
    }
    const auto sizes_a = ActionBodySizes(original, a), sizes_b = ActionBodySizes(hooked, b);
    std::size_t end_a = a.End, end_b = b.End;
    for (std::size_t p = 0; p < sizes_a.size(); ++p) {
      end_a += sizes_a[p];
      end_b += sizes_b[p];
      if (lands(end_b) != was(end_a)) return "the body" + where + " ends elsewhere";
    }
    if (const std::size_t skip = Skip(original, a); skip > 0) {
      const std::size_t after_a = AfterSkipped(original, orec, k, skip);
      const std::size_t after_b = AfterSkipped(hooked, hrec, hooked_of[k], Skip(hooked, b));
      const std::size_t pos = after_b < hrec.size() ? hrec[after_b].At : h.End;
      if (lands(pos) != static_cast<std::ptrdiff_t>(after_a)) return "the skip" + where + " ends elsewhere";
    }
  }
  return "";
}

// Prepares the movie and compares each of its blocks with the original's;
// returns the places of the blocks that carry hooks.
std::vector<std::string> CheckPrepared(const std::string& file, const std::string& name) {
  const TSwfMovie original = ReadSwf(file);
  const THostedMovie movie = PrepareHostedMovie(file);
  EXPECT_TRUE(movie.Callbacks) << name;
  EXPECT_TRUE(movie.CommandHooks) << name;
  const TSwfMovie prepared = ReadSwf(movie.Bytes);
  // The callbacks come first, as init code, then every tag as it was.
  const std::size_t first =
      !original.Tags.empty() && original.Tags[0].Code == swftag::kFileAttributes ? 1 : 0;
  EXPECT_EQ(prepared.Tags.size(), original.Tags.size() + 1) << name;
  EXPECT_EQ(prepared.Tags[first].Code, swftag::kDoInitAction) << name;
  const std::vector<TBlock> before = Blocks(original);
  std::vector<TBlock> after = Blocks(prepared);
  EXPECT_EQ(after.size(), before.size() + 1) << name;
  if (after.size() != before.size() + 1) return {};
  after.erase(after.begin());
  std::vector<std::string> hooked;
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(after[i].Place, before[i].Place) << name;
    EXPECT_EQ(CompareHooked(before[i].Code, after[i].Code), "") << name << " " << before[i].Place;
    if (after[i].Code != before[i].Code) hooked.push_back(before[i].Place);
  }
  return hooked;
}

TEST(HostedMovie, RealMoviesTakeTheHooksActionForAction) {
  int hosted = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(DROVANE_FIXTURES) + "/swf")) {
    if (entry.path().extension() != ".swf") continue;
    const std::string file = ReadAll(entry.path());
    TSwfInfo info;
    try {
      ReadSwf(file);
      info = ReadSwfInfo(file);
    } catch (const ESwfError&) {
      continue;  // the header edge cases
    }
    if (info.IsActionScript3()) continue;
    ++hosted;
    const THostedMovie movie = PrepareHostedMovie(file);
    EXPECT_TRUE(movie.Unhooked.empty()) << entry.path() << ": " << movie.Unhooked.front();
    CheckPrepared(file, entry.path().filename().string());
  }
  EXPECT_GT(hosted, 5);
}

// A block that fscommands count times (each "FSCommand:tick"), between a
// forward If over all of them and a backward If to its start.
TActions FarBranches(int count) {
  TActions a;
  a.Label("top");
  a.Push("skip").GetVariable().If("end");
  for (int i = 0; i < count; ++i) a.FsCommand("tick", "");
  a.Push("i").Push("i").GetVariable().Increment().SetVariable();
  a.Push("i").GetVariable().Push(2).Less2().If("top");
  a.Label("end");
  return a;
}

// ifFrameLoaded(frame) { <count fscommands> }
TActions WaitingCommands(std::uint16_t frame, int count) {
  TActions body;
  for (int i = 0; i < count; ++i) body.FsCommand("waited", "");
  const std::size_t actions = DecodeActionRecords(body.Code()).Records.size();
  TActions a;
  a.Op(0x8A, std::string{static_cast<char>(frame & 0xFF), static_cast<char>(frame >> 8),
                         static_cast<char>(actions)});
  a.Append(body);
  return a;
}

TEST(HostedMovie, EveryKindOfBlockTakesTheHooksActionForAction) {
  struct TCase {
    std::string Name;
    std::string File;
    std::vector<std::string> Hooked;  // the places whose blocks take hooks
  };
  TSwfMovieBuilder far(8, 100, 100, 12);
  far.DoAction(FarBranches(1500));
  far.ShowFrame();
  TSwfMovieBuilder waits(6, 100, 100, 12);
  waits.DoAction(WaitingCommands(1, 3).Append(WaitingCommands(20000, 2)));
  waits.ShowFrame();
  const std::vector<TCase> cases = {
      {"far branches", far.Write(), {"frame 1 DoAction"}},
      {"WaitForFrame", waits.Write(), {"frame 1 DoAction"}},
      {"every place",
       CommandPlacesMovie(),
       {"frame 1 DoAction", "sprite 1 frame 1 DoAction", "frame 2 clip event 1 at depth 1"}},
      {"placements and buttons of version 8",
       HookedPlacesMovie(8),
       {"frame 1 DoAction", "button 2", "frame 1 clip event 1 at depth 2"}},
      {"buttons of version 5", HookedPlacesMovie(5), {"frame 1 DoAction", "button 2"}},
  };
  for (const TCase& c : cases) {
    const std::vector<std::string> hooked = CheckPrepared(c.File, c.Name);
    for (const std::string& place : c.Hooked)
      EXPECT_NE(std::find(hooked.begin(), hooked.end(), place), hooked.end()) << c.Name << ": " << place;
    EXPECT_TRUE(PrepareHostedMovie(c.File).Unhooked.empty()) << c.Name;
  }
}

TEST(HostedMovie, ABlockThatCannotTakeTheHooksKeepsItsCodeAndSaysWhy) {
  // 100 skipped commands would need a skip count of 100 + 300 actions.
  TSwfMovieBuilder b(6, 100, 100, 12);
  b.DoAction(WaitingCommands(1, 100));
  b.DoAction(TActions().FsCommand("GetUserData", "sLogin"));
  b.ShowFrame();
  const std::string file = b.Write();
  const THostedMovie movie = PrepareHostedMovie(file);
  EXPECT_TRUE(movie.CommandHooks);
  ASSERT_EQ(movie.Unhooked.size(), 1u);
  EXPECT_EQ(movie.Unhooked[0], "frame 1 DoAction: a WaitForFrame would skip more than 255 actions");
  const std::vector<TBlock> before = Blocks(ReadSwf(file)), after = Blocks(ReadSwf(movie.Bytes));
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[1].Code, before[0].Code);  // as it was
  EXPECT_EQ(CompareHooked(before[1].Code, after[2].Code), "");
  EXPECT_NE(after[2].Code, before[1].Code);
}

TEST(HostedMovie, ADamagedTagThatHoldsCodeIsKeptAsItIsAndTheOthersTakeTheHooks) {
  TSwfMovieBuilder b(6, 100, 100, 12);
  const std::string damaged("\x09\x00\x00\x03\x00", 5);  // DefineButton2: actions past the tag
  b.AddTag({swftag::kDefineButton2, damaged, false});
  b.DoAction(TActions().FsCommand("GetUserData", "sLogin"));
  b.ShowFrame();
  const THostedMovie movie = PrepareHostedMovie(b.Write());
  ASSERT_EQ(movie.Unhooked.size(), 1u);
  EXPECT_EQ(movie.Unhooked[0], "frame 1 tag 34: a button action runs past its tag");
  const TSwfMovie prepared = ReadSwf(movie.Bytes);
  bool kept = false, hooked = false;
  for (const TSwfTag& tag : prepared.Tags) {
    kept = kept || (tag.Code == swftag::kDefineButton2 && tag.Body == damaged);
    hooked =
        hooked || (tag.Code == swftag::kDoAction && tag.Body.find(CommandHookCode()) != std::string::npos);
  }
  EXPECT_TRUE(kept);
  EXPECT_TRUE(hooked);
}

TEST(HostedMovie, TheCallbacksAreInTheMoviesOwnVersionAndNothingElseChanges) {
  for (const int version : {5, 6, 7, 8}) {
    TTestMovieOptions options;
    options.Version = static_cast<std::uint8_t>(version);
    const std::string file = FsCommandSenderMovie({{"a", "b"}}, false, options);
    const THostedMovie movie = PrepareHostedMovie(file);
    EXPECT_TRUE(movie.Callbacks);
    const TSwfMovie before = ReadSwf(file), after = ReadSwf(movie.Bytes);
    EXPECT_EQ(after.Header.Version, version);
    EXPECT_EQ(after.Header.FrameCount, before.Header.FrameCount);
    EXPECT_EQ(after.Header.FrameRate, before.Header.FrameRate);
    // No helper movie on a level of its own.
    EXPECT_EQ(movie.Bytes.find("_level31999"), std::string::npos) << version;
    EXPECT_EQ(movie.Bytes.find("helper.swf"), std::string::npos) << version;
  }
}

}  // namespace
}  // namespace drovane::testing_support
