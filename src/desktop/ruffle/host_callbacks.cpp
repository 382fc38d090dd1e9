#include "desktop/ruffle/host_callbacks.h"

#include <algorithm>

#include "base/text/ascii.h"
#include "formats/swf/action_blocks.h"
#include "formats/swf/avm1.h"
#include "formats/swf/swf_bits.h"
#include "formats/swf/swf_file.h"

namespace drovane {

namespace {

// The runtime's property flag "visible from version 8 on", which
// ASSetPropFlags sets and clears like the others.
constexpr std::int32_t kFromVersion8 = 0x1000;
constexpr std::int32_t kDontEnum = 0x01;
// Where the added code keeps the global object and ExternalInterface.
constexpr std::uint8_t kGlobalRegister = 0;
constexpr std::uint8_t kExternalRegister = 1;
// The global that the hook function reaches ExternalInterface through.
constexpr std::string_view kExternalName = "drovaneExternal";

// ASSetPropFlags(<register>, names, set, clear)
void SetPropFlags(TActions& a, std::uint8_t reg, std::string_view names, std::int32_t set,
                  std::int32_t clear) {
  a.Push(clear, set, std::string(names), TRegister{reg}, 4, "ASSetPropFlags").CallFunction().Pop();
}

// A callback function with named values, left on the stack: registers from
// version 7 on (DefineFunction2), local variables before.
class TCallbackFunction {
 public:
  explicit TCallbackFunction(int version) : version_(version) {}

  void Define(TActions& a, const std::vector<std::string>& params, const TActions::TBody& body) const {
    if (version_ >= 7) {
      std::vector<TFunctionParam> registers;
      for (std::size_t i = 0; i < params.size(); ++i)
        registers.push_back({static_cast<std::uint8_t>(i + 1), ""});
      a.DefineFunction2("", static_cast<std::uint8_t>(params.size() + 1),
                        fn2::kSuppressThis | fn2::kSuppressArguments | fn2::kSuppressSuper, registers, body);
    } else {
      std::vector<std::string> names;
      for (const std::string& p : params) names.push_back("drovane" + p);
      a.DefineFunction("", names, body);
    }
  }

  // Pushes the value of the parameter at index.
  void Param(TActions& f, std::size_t index, const std::vector<std::string>& params) const {
    if (version_ >= 7)
      f.Push(TRegister{static_cast<std::uint8_t>(index + 1)});
    else
      f.Push("drovane" + params[index]).GetVariable();
  }

 private:
  int version_;
};

// ExternalInterface.addCallback(name, null, <function>), ExternalInterface in its register.
void AddCallback(TActions& a, const TCallbackFunction& fn, std::string_view name,
                 const std::vector<std::string>& params, const TActions::TBody& body) {
  fn.Define(a, params, body);
  a.Push(TNull{}, std::string(name), 3, TRegister{kExternalRegister}, "addCallback").CallMethod().Pop();
}

// The init code: the callbacks and the hook function, then the announcement.
TActions CallbackCode(int version) {
  TActions a;
  // The global object, from a function called with no object:
  // (function () { return this; }).call(null)
  a.Push(TNull{}, 1);
  a.DefineFunction("", {}, [](TActions& f) { f.Push("this").GetVariable().Return(); });
  a.Push("call").CallMethod().StoreRegister(kGlobalRegister).Pop();
  if (version < 8) SetPropFlags(a, kGlobalRegister, "flash", 0, kFromVersion8);
  a.Push(TRegister{kGlobalRegister}, "flash").GetMember().Push("external").GetMember();
  a.Push("ExternalInterface").GetMember().StoreRegister(kExternalRegister).Pop();
  if (version < 8) {
    // The two methods stay open to this movie's callbacks; "flash", the only
    // way to them, is hidden again at once.
    SetPropFlags(a, kExternalRegister, "addCallback,call", 0, kFromVersion8);
    SetPropFlags(a, kGlobalRegister, "flash", kFromVersion8, 0);
  }
  const TCallbackFunction fn(version);
  const std::vector<std::string> set_params = {"Name", "Value"}, get_params = {"Name"};
  // Both act on level 0 (tellTarget), the movie the control shows, also
  // once the movie has loaded another in its place.
  AddCallback(a, fn, "SetVariable", set_params, [&](TActions& f) {
    f.SetTarget("_level0");
    fn.Param(f, 0, set_params);
    f.Push(static_cast<std::int32_t>(kValueTag.size()), 1);
    fn.Param(f, 1, set_params);
    f.Push("substr").CallMethod().SetVariable();
    f.SetTarget("");
  });
  AddCallback(a, fn, "GetVariable", get_params, [&](TActions& f) {
    f.SetTarget("_level0");
    fn.Param(f, 0, get_params);
    f.GetVariable();
    f.SetTarget("").Return();
  });
  // _global.drovaneCommandHook = function () { drovaneExternal.call("drovaneCommandHook"); }
  a.Push(TRegister{kGlobalRegister}, std::string(kExternalName), TRegister{kExternalRegister}).SetMember();
  a.Push(TRegister{kGlobalRegister}, std::string(kCommandHookName));
  a.DefineFunction("", {}, [](TActions& f) {
    f.Push(std::string(kCommandHookName), 1).Push(std::string(kExternalName)).GetVariable();
    f.Push("call").CallMethod().Pop();
  });
  a.SetMember();
  SetPropFlags(a, kGlobalRegister, std::string(kCommandHookName) + "," + std::string(kExternalName),
               kDontEnum, 0);
  a.FsCommand(kHostReadyCommand, "");
  return a;
}

// -- answers on the movie's next line -------------------------------------
// The runtime cannot be called into while it runs a movie's fscommand, but
// it can while the movie calls out through ExternalInterface. So after every
// action that may send a command (GetURL to "FSCommand:...", and GetURL2,
// whose address is known only when it runs) the host adds a call out, the
// hook, in which the page has the command run and writes its answer into
// the movie; the movie's next line then finds it.

constexpr std::size_t kHookActions = 3;  // Push, CallFunction, Pop

bool IsCommand(std::string_view block, const TActionRecord& r) {
  if (r.Code == 0x9A) return true;  // GetURL2
  if (r.Code != 0x83) return false;
  constexpr std::string_view prefix = "fscommand:";
  return StartsWithAsciiLower(block.substr(r.At + 3, r.End - r.At - 3), prefix);
}

std::uint16_t U16At(std::string_view s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(s[at]) | static_cast<std::uint8_t>(s[at + 1])
                                                                           << 8);
}
void PutU16(std::string& s, std::size_t at, std::size_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// One block rewritten with hooks after its commands. Branches, the sizes of
// bodies of code and the skip counts of WaitForFrame are made to match. A
// branch that the hooks would stretch past its 16-bit offset goes through
// jump islands: "Jump over; Jump on" pairs placed between two actions of the
// branch's own body of code, each within reach of the next.
class THookWriter {
 public:
  THookWriter(std::string_view block, std::string hook)
      : block_(block), hook_(std::move(hook)), decoded_(DecodeActionRecords(block)) {
    const auto& records = decoded_.Records;
    for (const TActionRecord& r : records)
      if (IsCommand(block_, r)) hooks_.push_back(r.End);
    if (hooks_.empty()) return;
    FindContainers();
    routes_.assign(records.size(), kNone);
  }

  std::string Rewrite() {
    if (hooks_.empty()) return std::string(block_);
    for (int round = 0; round < kMaxIslands; ++round) {
      if (!AddIslandForFarJump()) return Emit();
    }
    throw ESwfError("a branch would need too many jump islands");
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  static constexpr std::size_t kIslandBytes = 10;  // Jump +5, Jump on
  static constexpr std::ptrdiff_t kReach = 32767;
  static constexpr std::ptrdiff_t kSlack = 4096;  // room for the islands placed later in between
  static constexpr int kMaxIslands = 4096;

  // Where a jump leads: an old position of the block, or an island's onward jump.
  struct TTarget {
    bool Island = false;
    std::size_t Value = 0;
  };
  struct TIsland {
    std::size_t At = 0;  // the old position it goes in front of
    TTarget Target;
  };

  std::string_view block_;
  std::string hook_;
  TActionRecords decoded_;
  std::vector<std::size_t> hooks_;   // old positions after which a hook goes, in order
  std::vector<int> containers_;      // per record: the body of code it is in (-1: the block itself)
  std::vector<bool> island_before_;  // per record: an island may go in front of it
  std::vector<std::size_t> routes_;  // per record: the island a branch goes through, or kNone
  std::vector<TIsland> islands_;

  bool HookAt(std::size_t old) const { return std::binary_search(hooks_.begin(), hooks_.end(), old); }

  std::size_t HooksUpTo(std::size_t old) const {
    return static_cast<std::size_t>(std::upper_bound(hooks_.begin(), hooks_.end(), old) - hooks_.begin());
  }
  std::size_t IslandsBefore(std::size_t old, bool at_too) const {
    std::size_t n = 0;
    for (const TIsland& i : islands_) n += i.At < old || (at_too && i.At == old);
    return n;
  }

  // Where an old position is once hooks and islands are in (what goes at the
  // position comes before it: a branch to just after a command lands after
  // its hook).
  std::size_t Moved(std::size_t old) const {
    return old + HooksUpTo(old) * hook_.size() + IslandsBefore(old, true) * kIslandBytes;
  }
  std::size_t IslandStart(std::size_t j) const {
    const std::size_t at = islands_[j].At;
    return at + HooksUpTo(at) * hook_.size() + IslandsBefore(at, false) * kIslandBytes;
  }
  std::size_t Destination(const TTarget& t) const {
    return t.Island ? IslandStart(t.Value) + 5 : Moved(t.Value);
  }
  std::size_t RecordEnd(std::size_t k) const {
    const TActionRecord& r = decoded_.Records[k];
    return Moved(r.At) + (r.End - r.At);
  }

  bool IsBranch(const TActionRecord& r) const {
    return (r.Code == 0x99 || r.Code == 0x9D) && r.End - r.At == 5;
  }

  TTarget BranchTarget(std::size_t k) const {
    if (routes_[k] != kNone) return {true, routes_[k]};
    const TActionRecord& r = decoded_.Records[k];
    const auto target =
        static_cast<std::ptrdiff_t>(r.End) + static_cast<std::int16_t>(U16At(block_, r.At + 3));
    if (target < 0 || static_cast<std::size_t>(target) > block_.size())
      throw ESwfError("a branch leads outside its block");
    return {false, static_cast<std::size_t>(target)};
  }

  // The body of code each record is in, and where islands may go: between
  // two actions of one body, not at the start of a body and not among the
  // actions that a WaitForFrame may skip.
  void FindContainers() {
    const auto& records = decoded_.Records;
    struct TOpen {
      int Id;
      std::size_t End;
    };
    std::vector<TOpen> open;
    containers_.assign(records.size(), -1);
    for (std::size_t k = 0; k < records.size(); ++k) {
      while (!open.empty() && records[k].At >= open.back().End) open.pop_back();
      containers_[k] = open.empty() ? -1 : open.back().Id;
      const auto sizes = ActionBodySizes(block_, records[k]);
      std::size_t end = records[k].End;
      std::vector<TOpen> parts;
      for (std::size_t p = 0; p < sizes.size(); ++p) {
        end += sizes[p];
        parts.push_back({static_cast<int>(k * 4 + p), end});
      }
      for (auto it = parts.rbegin(); it != parts.rend(); ++it) open.push_back(*it);
    }
    island_before_.assign(records.size(), false);
    for (std::size_t k = 1; k < records.size(); ++k)
      island_before_[k] =
          containers_[k] == containers_[k - 1] && ActionBodySizes(block_, records[k - 1]).empty();
    for (std::size_t i = 0; i < records.size(); ++i) {
      const std::size_t skip = SkipCount(records[i]);
      for (std::size_t k = i + 1, n = 0; n < skip && k < records.size(); ++n) {
        std::size_t end = records[k].End;
        for (const std::size_t size : ActionBodySizes(block_, records[k])) end += size;
        for (; k < records.size() && records[k].At < end; ++k) island_before_[k] = false;
      }
      if (skip > 0 && i + 1 < records.size()) island_before_[i + 1] = false;
    }
  }

  std::size_t SkipCount(const TActionRecord& r) const {
    if (r.Code == 0x8A && r.End - r.At == 6) return static_cast<std::uint8_t>(block_[r.At + 5]);
    if (r.Code == 0x8D && r.End - r.At == 4) return static_cast<std::uint8_t>(block_[r.At + 3]);
    return 0;
  }

  // Finds one jump that does not reach and sends it through a new island;
  // false when every jump reaches.
  bool AddIslandForFarJump() {
    const auto& records = decoded_.Records;
    for (std::size_t k = 0; k < records.size(); ++k) {
      if (!IsBranch(records[k])) continue;
      const TTarget target = BranchTarget(k);
      if (Reaches(RecordEnd(k), Destination(target))) continue;
      routes_[k] = AddIsland(k, records[k].At, RecordEnd(k), target);
      return true;
    }
    for (std::size_t j = 0; j < islands_.size(); ++j) {
      if (Reaches(IslandStart(j) + kIslandBytes, Destination(islands_[j].Target))) continue;
      const std::size_t k = RecordAt(islands_[j].At);
      const std::size_t island =
          AddIsland(k, islands_[j].At, IslandStart(j) + kIslandBytes, islands_[j].Target);
      islands_[j].Target = {true, island};
      return true;
    }
    return false;
  }

  static bool Reaches(std::size_t from, std::size_t to) {
    const auto offset = static_cast<std::ptrdiff_t>(to) - static_cast<std::ptrdiff_t>(from);
    return offset >= -kReach - 1 && offset <= kReach;
  }

  std::size_t RecordAt(std::size_t old) const {
    const auto& records = decoded_.Records;
    for (std::size_t k = 0; k < records.size(); ++k)
      if (records[k].At == old) return k;
    throw ESwfError("an island stands outside the block's actions");
  }

  // A new island in the body of the record at index, as far towards the
  // target as it can be reached from `from`.
  std::size_t AddIsland(std::size_t index, std::size_t old_from, std::size_t from, const TTarget& target) {
    const auto& records = decoded_.Records;
    const std::size_t goal = target.Island ? islands_[target.Value].At : target.Value;
    const bool forward = goal > old_from;
    // An island on the way to the same target serves every branch that reaches it.
    for (std::size_t j = 0; j < islands_.size(); ++j) {
      const TIsland& i = islands_[j];
      if (i.Target.Island != target.Island || i.Target.Value != target.Value) continue;
      if (containers_[RecordAt(i.At)] != containers_[index]) continue;
      if (forward ? (i.At <= old_from || i.At > goal) : (i.At >= old_from || i.At < goal)) continue;
      if (Reaches(from, IslandStart(j) + 5)) return j;
    }
    std::size_t best = kNone;
    for (std::size_t k = 0; k < records.size(); ++k) {
      const std::size_t at = records[k].At;
      if (!island_before_[k] || containers_[k] != containers_[index]) continue;
      if (forward ? (at <= old_from || at > goal) : (at >= old_from || at < goal)) continue;
      bool taken = false;
      for (const TIsland& i : islands_) taken = taken || i.At == at;
      if (taken) continue;
      const std::size_t start = at + HooksUpTo(at) * hook_.size() + IslandsBefore(at, false) * kIslandBytes;
      const auto distance = forward ? static_cast<std::ptrdiff_t>(start + 5 - from)
                                    : static_cast<std::ptrdiff_t>(from + kIslandBytes - start - 5);
      if (distance > kReach - kSlack) continue;
      if (best == kNone || (forward ? at > records[best].At : at < records[best].At)) best = k;
    }
    if (best == kNone) throw ESwfError("a branch would reach past 32 KB and no jump island fits on its way");
    islands_.push_back({records[best].At, target});
    return islands_.size() - 1;
  }

  static std::string JumpRecord(std::ptrdiff_t offset) {
    std::string r = {static_cast<char>(0x99), 2, 0, 0, 0};
    PutU16(r, 3, static_cast<std::uint16_t>(static_cast<std::int16_t>(offset)));
    return r;
  }

  std::string Emit() const {
    const auto& records = decoded_.Records;
    std::string out;
    for (std::size_t k = 0; k < records.size(); ++k) {
      const TActionRecord& r = records[k];
      for (std::size_t j = 0; j < islands_.size(); ++j) {
        if (islands_[j].At != r.At) continue;
        const std::size_t start = IslandStart(j);
        out += JumpRecord(5);
        out += JumpRecord(static_cast<std::ptrdiff_t>(Destination(islands_[j].Target)) -
                          static_cast<std::ptrdiff_t>(start + kIslandBytes));
      }
      std::string record(block_.substr(r.At, r.End - r.At));
      Patch(k, record);
      out += record;
      if (HookAt(r.End)) out += hook_;
    }
    out += block_.substr(decoded_.End);
    return out;
  }

  // The record's sizes, branch offset or skip count, for the hooked block.
  void Patch(std::size_t index, std::string& record) const {
    const TActionRecord& r = decoded_.Records[index];
    const auto sizes = ActionBodySizes(block_, r);
    if (!sizes.empty()) {
      std::size_t from = r.End;
      // The size fields: DefineFunction(2) its last two bytes, With at 3, Try at 4, 6 and 8.
      std::vector<std::size_t> fields;
      if (r.Code == 0x9B || r.Code == 0x8E) fields = {record.size() - 2};
      if (r.Code == 0x94) fields = {3};
      if (r.Code == 0x8F) fields = {4, 6, 8};
      for (std::size_t k = 0; k < sizes.size(); ++k) {
        const std::size_t to = from + sizes[k];
        const std::size_t size = Moved(to) - Moved(from);
        if (size > 0xFFFF) throw ESwfError("a body of code would pass 64 KB");
        PutU16(record, fields[k], size);
        from = to;
      }
    } else if (IsBranch(r)) {
      const auto offset = static_cast<std::ptrdiff_t>(Destination(BranchTarget(index))) -
                          static_cast<std::ptrdiff_t>(RecordEnd(index));
      if (offset < -kReach - 1 || offset > kReach) throw ESwfError("a branch would reach past 32 KB");
      PutU16(record, 3, static_cast<std::uint16_t>(static_cast<std::int16_t>(offset)));
    } else if (const std::size_t skip = SkipCount(r); skip > 0) {
      // WaitForFrame(2) skips a count of actions, the hooks of skipped commands with them.
      const std::size_t count = skip + kHookActions * SkippedCommands(index, skip);
      if (count > 0xFF) throw ESwfError("a WaitForFrame would skip more than 255 actions");
      record[r.Code == 0x8A ? 5 : 3] = static_cast<char>(count);
    }
  }

  // The commands among the count actions after the record at index; a
  // record heading a body (a function, With, Try) is one action with it.
  std::size_t SkippedCommands(std::size_t index, std::size_t count) const {
    const auto& records = decoded_.Records;
    std::size_t commands = 0;
    std::size_t k = index + 1;
    for (std::size_t n = 0; n < count && k < records.size(); ++n) {
      const TActionRecord& r = records[k];
      if (HookAt(r.End) && IsCommand(block_, r)) ++commands;
      std::size_t end = r.End;
      for (const std::size_t size : ActionBodySizes(block_, r)) end += size;
      for (++k; k < records.size() && records[k].At < end; ++k) {
      }
    }
    return commands;
  }
};

}  // namespace

std::string CommandHookCode() {
  TActions a;
  a.Push(0, std::string(kCommandHookName)).CallFunction().Pop();
  return a.Code();
}

THostedMovie PrepareHostedMovie(std::string_view file) {
  THostedMovie movie;
  TSwfInfo info;
  try {
    info = ReadSwfInfo(file);
  } catch (const ESwfError&) {
    movie.Bytes = std::string(file);
    return movie;
  }
  movie.Version = info.Header.Version;
  if (info.IsActionScript3()) {
    movie.Bytes = std::string(file);
    return movie;
  }
  const std::string code = CallbackCode(movie.Version).DoActionBody();
  TSwfMovie hosted;
  try {
    // Written out whole (and the header made right) with the code as frame
    // 1's first DoAction, which then moves to the front as init code.
    hosted = ReadSwf(InsertFrame1Actions(file, code));
  } catch (const ESwfError&) {
    movie.Bytes = std::string(file);
    return movie;
  }
  auto& tags = hosted.Tags;
  const auto added = std::find_if(tags.begin(), tags.end(), [&](const TSwfTag& t) {
    return t.Code == swftag::kDoAction && t.Body == code;
  });
  if (added != tags.end()) tags.erase(added);
  const std::string hook = CommandHookCode();
  tags = RewriteActionBlocks(
      tags, movie.Version,
      [&](std::string_view block, const std::string& place) {
        try {
          return THookWriter(block, hook).Rewrite();
        } catch (const ESwfError& e) {
          movie.Unhooked.push_back(place + ": " + e.what());
          return std::string(block);
        }
      },
      [&](const std::string& place, const std::string& why) {
        movie.Unhooked.push_back(place + ": " + why);
      });
  movie.CommandHooks = true;
  // The runtime runs init code when it reads the tag, before frame 1 and
  // any code in it; it reads no sprite from the id.
  const bool attributes_first = !tags.empty() && tags.front().Code == swftag::kFileAttributes;
  tags.insert(tags.begin() + (attributes_first ? 1 : 0),
              TSwfTag{swftag::kDoInitAction, std::string(2, '\0') + code, true});
  movie.Bytes = WriteSwf(hosted);
  movie.Callbacks = true;
  return movie;
}

}  // namespace drovane
