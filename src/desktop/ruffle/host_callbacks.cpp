#include "desktop/ruffle/host_callbacks.h"

#include <algorithm>
#include <optional>

#include "base/text/ascii.h"
#include "formats/swf/avm1.h"
#include "formats/swf/swf_bits.h"
#include "formats/swf/swf_builder.h"
#include "formats/swf/swf_file.h"

namespace drovane {

namespace {

constexpr std::uint16_t kNoThisArgumentsSuper =
    fn2::kSuppressThis | fn2::kSuppressArguments | fn2::kSuppressSuper;

// flash.external.ExternalInterface.addCallback(name, null, <function left by body>)
void AddCallback(TActions& a, std::string_view name, const std::vector<TFunctionParam>& params,
                 const TActions::TBody& body) {
  a.DefineFunction2("", 4, kNoThisArgumentsSuper, params, body);
  a.Push(TNull{}, std::string(name), 3);
  a.Push("flash").GetVariable().Push("external").GetMember().Push("ExternalInterface").GetMember();
  a.Push("addCallback").CallMethod().Pop();
}

// The callbacks; with a target, they act on that timeline (tellTarget).
TActions CallbackCode(std::string_view target) {
  const auto enter = [&](TActions& f) {
    if (!target.empty()) f.Push(std::string(target)).SetTarget2();
  };
  const auto leave = [&](TActions& f) {
    if (!target.empty()) f.SetTarget("");
  };
  TActions a;
  AddCallback(a, "SetVariable", {{1, "name"}, {2, "value"}}, [&](TActions& f) {
    enter(f);
    f.Push(TRegister{1}, TRegister{2}).SetVariable();
    leave(f);
  });
  AddCallback(a, "GetVariable", {{1, "name"}}, [&](TActions& f) {
    enter(f);
    f.Push(TRegister{1}).GetVariable().StoreRegister(3).Pop();
    leave(f);
    f.Push(TRegister{3}).Return();
  });
  if (!target.empty()) {
    // The hook of the older movie: this.drovaneCommandHook = function () { ExternalInterface.call(...) }
    a.Push("this").GetVariable().Push(std::string(kCommandHookName));
    a.DefineFunction("", {}, [](TActions& f) {
      f.Push(std::string(kCommandHookName), 1).Push("flash").GetVariable().Push("external").GetMember();
      f.Push("ExternalInterface").GetMember().Push("call").CallMethod().Pop();
    });
    a.SetMember();
  }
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

// An action block's records, rewritten with the hook after every command.
class THookWriter {
 public:
  explicit THookWriter(std::string_view hook) : hook_(hook) {}

  // The block (action records, then whatever follows the last one: the
  // closing 0, or nothing) with hooks; nullopt when a branch or a size no
  // longer fits its field.
  std::optional<std::string> Rewrite(std::string_view block) const {
    struct TRecord {
      std::size_t At, End;
      std::uint8_t Code;
    };
    std::vector<TRecord> records;
    std::vector<std::size_t> hooks;  // old positions after which the hook goes
    std::size_t pos = 0;
    while (pos < block.size() && block[pos] != 0) {
      const auto code = static_cast<std::uint8_t>(block[pos]);
      std::size_t end = pos + 1;
      if (code >= 0x80) {
        if (pos + 3 > block.size()) return std::nullopt;
        end = pos + 3 +
              (static_cast<std::uint8_t>(block[pos + 1]) | static_cast<std::uint8_t>(block[pos + 2]) << 8);
        if (end > block.size()) return std::nullopt;
      }
      records.push_back({pos, end, code});
      if (IsCommand(block, pos, end, code)) hooks.push_back(end);
      pos = end;
    }
    if (hooks.empty()) return std::string(block);
    // WaitForFrame and WaitForFrame2 skip a count of actions, which the
    // hook's own actions would change: such a block takes no hooks.
    for (std::size_t i = 0; i < records.size(); ++i) {
      const TRecord& r = records[i];
      std::size_t skip = 0;
      if (r.Code == 0x8A && r.End - r.At == 6) skip = static_cast<std::uint8_t>(block[r.At + 5]);
      if (r.Code == 0x8D && r.End - r.At == 4) skip = static_cast<std::uint8_t>(block[r.At + 3]);
      const std::size_t last = std::min(records.size() - 1, i + skip);
      for (std::size_t k = i + 1; skip > 0 && k <= last; ++k)
        if (std::binary_search(hooks.begin(), hooks.end(), records[k].End)) return std::nullopt;
    }
    const auto moved = [&](std::size_t old) {
      std::size_t before = 0;
      while (before < hooks.size() && hooks[before] <= old) ++before;
      return old + before * hook_.size();
    };
    std::string out;
    for (const TRecord& r : records) {
      std::string record(block.substr(r.At, r.End - r.At));
      const auto patch = [&](std::size_t field, std::size_t from, std::size_t to) {
        const std::size_t size = moved(to) - moved(from);
        if (size > 0xFFFF) return false;
        record[field] = static_cast<char>(size & 0xFF);
        record[field + 1] = static_cast<char>(size >> 8);
        return true;
      };
      const auto u16 = [&](std::size_t field) {
        return static_cast<std::size_t>(static_cast<std::uint8_t>(record[field]) |
                                        static_cast<std::uint8_t>(record[field + 1]) << 8);
      };
      const std::size_t body = r.End;  // where a block of code that the record heads starts
      bool ok = true;
      if ((r.Code == 0x9B || r.Code == 0x8E) && record.size() >= 5) {  // DefineFunction, DefineFunction2
        const std::size_t field = record.size() - 2;
        ok = patch(field, body, body + u16(field));
      } else if (r.Code == 0x94 && record.size() >= 5) {  // With
        ok = patch(3, body, body + u16(3));
      } else if (r.Code == 0x8F && record.size() >= 10) {  // Try: try, catch, finally sizes
        const std::size_t t = u16(4), c = u16(6), f = u16(8);
        ok = patch(4, body, body + t) && patch(6, body + t, body + t + c) &&
             patch(8, body + t + c, body + t + c + f);
      } else if ((r.Code == 0x99 || r.Code == 0x9D) && record.size() == 5) {  // Jump, If
        const auto offset = static_cast<std::int16_t>(u16(3));
        const auto target = static_cast<std::ptrdiff_t>(r.End) + offset;
        if (target < 0) return std::nullopt;
        const auto moved_offset = static_cast<std::ptrdiff_t>(moved(static_cast<std::size_t>(target))) -
                                  static_cast<std::ptrdiff_t>(moved(r.End));
        if (moved_offset < -32768 || moved_offset > 32767) return std::nullopt;
        const auto bits = static_cast<std::uint16_t>(static_cast<std::int16_t>(moved_offset));
        record[3] = static_cast<char>(bits & 0xFF);
        record[4] = static_cast<char>(bits >> 8);
      }
      if (!ok) return std::nullopt;
      out += record;
      if (std::binary_search(hooks.begin(), hooks.end(), r.End)) out += hook_;
    }
    out += block.substr(pos);
    return out;
  }

 private:
  std::string hook_;

  static bool IsCommand(std::string_view block, std::size_t at, std::size_t end, std::uint8_t code) {
    if (code == 0x9A) return true;  // GetURL2
    if (code != 0x83) return false;
    const std::string_view url = block.substr(at + 3, end - at - 3);
    constexpr std::string_view prefix = "fscommand:";
    return StartsWithAsciiLower(url, prefix);
  }
};

// Skips a MATRIX or a CXFORMWITHALPHA record.
void SkipMatrix(TSwfByteReader& r) {
  TSwfBitReader bits(r);
  if (bits.UB(1)) {
    const int n = static_cast<int>(bits.UB(5));
    bits.UB(n);
    bits.UB(n);
  }
  if (bits.UB(1)) {
    const int n = static_cast<int>(bits.UB(5));
    bits.UB(n);
    bits.UB(n);
  }
  const int n = static_cast<int>(bits.UB(5));
  bits.UB(n);
  bits.UB(n);
}

void SkipColorTransform(TSwfByteReader& r) {
  TSwfBitReader bits(r);
  const bool add = bits.UB(1) != 0, mult = bits.UB(1) != 0;
  const int n = static_cast<int>(bits.UB(4));
  for (int i = 0; i < (add ? 4 : 0) + (mult ? 4 : 0); ++i) bits.UB(n);
}

std::string U16Bytes(std::size_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
std::string U32Bytes(std::size_t v) { return U16Bytes(v & 0xFFFF) + U16Bytes(v >> 16); }

// The tags with hooks in every action block they hold; throws ESwfError
// where a block cannot take them.
std::vector<TSwfTag> HookTags(const std::vector<TSwfTag>& tags, const THookWriter& writer, int version) {
  const auto rewrite = [&](std::string_view block) {
    auto out = writer.Rewrite(block);
    if (!out) throw ESwfError("an action block cannot take the command hooks");
    return *out;
  };
  std::vector<TSwfTag> out = tags;
  for (TSwfTag& tag : out) {
    const std::string_view body = tag.Body;
    if (tag.Code == swftag::kDoAction) {
      tag.Body = rewrite(body);
    } else if (tag.Code == swftag::kDoInitAction && body.size() >= 2) {
      tag.Body = std::string(body.substr(0, 2)) + rewrite(body.substr(2));
    } else if (tag.Code == swftag::kDefineSprite && body.size() >= 4) {
      std::string sprite(body.substr(0, 4));
      for (const TSwfTag& inner : HookTags(ReadSwfTags(body.substr(4)), writer, version))
        sprite += EncodeSwfTag(inner);
      sprite += std::string(2, '\0');  // End
      tag.Body = sprite;
    } else if (tag.Code == swftag::kDefineButton2 && body.size() >= 5) {
      const std::size_t offset = static_cast<std::uint8_t>(body[3]) | static_cast<std::uint8_t>(body[4]) << 8;
      if (offset == 0) continue;
      std::size_t at = 3 + offset;
      std::string button(body.substr(0, at));
      for (bool last = false; !last && at + 4 <= body.size();) {
        const std::size_t size = static_cast<std::uint8_t>(body[at]) | static_cast<std::uint8_t>(body[at + 1])
                                                                           << 8;
        last = size == 0;
        const std::size_t end = last ? body.size() : at + size;
        if (end > body.size() || end < at + 4) throw ESwfError("a button action runs past its tag");
        const std::string actions = rewrite(body.substr(at + 4, end - at - 4));
        button += (last ? U16Bytes(0) : U16Bytes(actions.size() + 4)) + std::string(body.substr(at + 2, 2)) +
                  actions;
        at = end;
      }
      tag.Body = button;
    } else if (tag.Code == swftag::kPlaceObject2 && !body.empty() && (body[0] & 0x80)) {
      TSwfByteReader r(body);
      const std::uint8_t flags = r.U8();
      r.U16();
      if (flags & 0x02) r.U16();
      if (flags & 0x04) SkipMatrix(r);
      if (flags & 0x08) SkipColorTransform(r);
      if (flags & 0x10) r.U16();
      if (flags & 0x20) r.Str();
      if (flags & 0x40) r.U16();
      const std::size_t event_bytes = version >= 6 ? 4 : 2;
      std::string place(body.substr(0, r.Position()));
      place += std::string(r.Take(2 + event_bytes));  // reserved, all events
      for (;;) {
        const std::string_view events = r.Take(event_bytes);
        place += std::string(events);
        if (events.find_first_not_of('\0') == std::string_view::npos) break;
        const std::uint32_t size = r.U32();
        std::string_view actions = r.Take(size);
        std::string key;
        if (event_bytes == 4 && (static_cast<std::uint8_t>(events[2]) & 0x02) &&
            !actions.empty()) {  // key press
          key = std::string(actions.substr(0, 1));
          actions.remove_prefix(1);
        }
        const std::string hooked = key + rewrite(actions);
        place += U32Bytes(hooked.size()) + hooked;
      }
      place += std::string(r.Rest());
      tag.Body = place;
    }
  }
  return out;
}

// The hook: ExternalInterface.call("drovaneCommandHook") in movies of
// version 8 and later; before that the helper movie's drovaneCommandHook(),
// which makes the same call (nothing when the helper is not there yet).
std::string HookCode(int version) {
  TActions a;
  if (version >= 8) {
    a.Push(std::string(kCommandHookName), 1).Push("flash").GetVariable().Push("external").GetMember();
    a.Push("ExternalInterface").GetMember().Push("call").CallMethod().Pop();
  } else {
    a.Push(0).Push("_level" + std::to_string(kHelperLevel)).GetVariable().Push(std::string(kCommandHookName));
    a.CallMethod().Pop();
  }
  return a.Code();
}

}  // namespace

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
  TActions code;
  if (info.Header.Version >= 8) {
    code = CallbackCode("");
  } else {
    code.GetUrl(kHelperMovieUrl, "_level" + std::to_string(kHelperLevel));
    movie.UsesHelper = true;
  }
  try {
    movie.Bytes = InsertFrame1Actions(file, code.DoActionBody());
    movie.Callbacks = true;
  } catch (const ESwfError&) {
    movie.Bytes = std::string(file);
    movie.UsesHelper = false;
    return movie;
  }
  try {
    TSwfMovie hooked = ReadSwf(movie.Bytes);
    hooked.Tags = HookTags(hooked.Tags, THookWriter(HookCode(movie.Version)), movie.Version);
    movie.Bytes = WriteSwf(hooked);
    movie.CommandHooks = true;
  } catch (const ESwfError&) {
    // Commands of this movie are answered the asynchronous way.
  }
  return movie;
}

std::string BuildCallbackHelperMovie() {
  TSwfMovieBuilder helper(8, 1, 1, 30);
  helper.DoAction(CallbackCode("_level0").Stop());
  helper.ShowFrame();
  return helper.Write();
}

}  // namespace drovane
