#include "formats/swf/action_blocks.h"

#include "formats/swf/swf_bits.h"

namespace drovane {

namespace {

std::size_t U16At(std::string_view s, std::size_t at) {
  return static_cast<std::uint8_t>(s[at]) | static_cast<std::size_t>(static_cast<std::uint8_t>(s[at + 1]))
                                                << 8;
}

std::string U16Bytes(std::size_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
std::string U32Bytes(std::size_t v) { return U16Bytes(v & 0xFFFF) + U16Bytes(v >> 16); }

// Skips a MATRIX record.
void SkipMatrix(TSwfByteReader& r) {
  TSwfBitReader bits(r);
  for (int part = 0; part < 2; ++part) {  // scale, rotate
    if (bits.UB(1)) {
      const int n = static_cast<int>(bits.UB(5));
      bits.UB(n);
      bits.UB(n);
    }
  }
  const int n = static_cast<int>(bits.UB(5));
  bits.UB(n);
  bits.UB(n);
}

// Skips a CXFORMWITHALPHA record.
void SkipColorTransform(TSwfByteReader& r) {
  TSwfBitReader bits(r);
  const bool add = bits.UB(1) != 0, mult = bits.UB(1) != 0;
  const int n = static_cast<int>(bits.UB(4));
  for (int i = 0; i < (add ? 4 : 0) + (mult ? 4 : 0); ++i) bits.UB(n);
}

// Skips a FILTERLIST record of PlaceObject3.
void SkipFilters(TSwfByteReader& r) {
  const int count = r.U8();
  for (int i = 0; i < count; ++i) {
    switch (r.U8()) {
      case 0:
        r.Take(23);
        break;  // drop shadow
      case 1:
        r.Take(9);
        break;  // blur
      case 2:
        r.Take(15);
        break;  // glow
      case 3:
        r.Take(27);
        break;   // bevel
      case 4:    // gradient glow
      case 7: {  // gradient bevel
        const std::size_t colors = r.U8();
        r.Take(colors * 5 + 19);
        break;
      }
      case 5: {  // convolution
        const std::size_t x = r.U8(), y = r.U8();
        r.Take(8 + 4 * x * y + 5);
        break;
      }
      case 6:
        r.Take(80);
        break;  // colour matrix
      default:
        throw ESwfError("a placement holds a filter of an unknown kind");
    }
  }
}

class TBlockWalker {
 public:
  TBlockWalker(int version, const TActionBlockRewrite& rewrite, const TDamagedCodeTag& damaged)
      : version_(version), rewrite_(rewrite), damaged_(damaged) {}

  std::vector<TSwfTag> Timeline(const std::vector<TSwfTag>& tags, const std::string& prefix) {
    std::vector<TSwfTag> out = tags;
    int frame = 1;
    for (TSwfTag& tag : out) {
      const std::string where = prefix + "frame " + std::to_string(frame) + " ";
      try {
        Tag(tag, where, prefix);
      } catch (const ESwfError& e) {
        damaged_(where + "tag " + std::to_string(tag.Code), e.what());
      }
      if (tag.Code == swftag::kShowFrame) ++frame;
    }
    return out;
  }

 private:
  int version_;
  const TActionBlockRewrite& rewrite_;
  const TDamagedCodeTag& damaged_;

  void Tag(TSwfTag& tag, const std::string& where, const std::string& prefix) {
    const std::string_view body = tag.Body;
    switch (tag.Code) {
      case swftag::kDoAction:
        tag.Body = rewrite_(body, where + "DoAction");
        break;
      case swftag::kDoInitAction:
        if (body.size() < 2) throw ESwfError("a DoInitAction tag is too short");
        tag.Body =
            std::string(body.substr(0, 2)) +
            rewrite_(body.substr(2), where + "DoInitAction for sprite " + std::to_string(U16At(body, 0)));
        break;
      case swftag::kDefineSprite: {
        if (body.size() < 4) throw ESwfError("a sprite is too short");
        const std::string name = prefix + "sprite " + std::to_string(U16At(body, 0)) + " ";
        std::string sprite(body.substr(0, 4));
        for (const TSwfTag& inner : Timeline(ReadSwfTags(body.substr(4)), name))
          sprite += EncodeSwfTag(inner);
        sprite += std::string(2, '\0');  // End
        tag.Body = sprite;
        break;
      }
      case swftag::kDefineButton:
        tag.Body = Button1(body);
        break;
      case swftag::kDefineButton2:
        tag.Body = Button2(body);
        break;
      case swftag::kPlaceObject2:
      case swftag::kPlaceObject3:
        tag.Body = Place(body, tag.Code == swftag::kPlaceObject3, where);
        break;
      default:
        break;
    }
  }

  // DefineButton: id, the button records up to a 0, then one action list.
  std::string Button1(std::string_view body) const {
    TSwfByteReader r(body);
    const std::size_t id = r.U16();
    while (r.U8() != 0) {
      r.U16();  // character
      r.U16();  // depth
      SkipMatrix(r);
    }
    const std::size_t at = r.Position();
    return std::string(body.substr(0, at)) + rewrite_(body.substr(at), "button " + std::to_string(id));
  }

  // DefineButton2: id, flags, the offset of the first action list; each list
  // starts with its size (0 for the last) and its conditions.
  std::string Button2(std::string_view body) const {
    if (body.size() < 5) throw ESwfError("a button is too short");
    const std::size_t offset = U16At(body, 3);
    if (offset == 0) return std::string(body);
    const std::string name = "button " + std::to_string(U16At(body, 0)) + " condition ";
    std::size_t at = 3 + offset;
    std::string button(body.substr(0, std::min(at, body.size())));
    int n = 1;
    for (bool last = false; !last;) {
      if (at + 4 > body.size()) throw ESwfError("a button action runs past its tag");
      const std::size_t size = U16At(body, at);
      last = size == 0;
      const std::size_t end = last ? body.size() : at + size;
      if (end > body.size() || end < at + 4) throw ESwfError("a button action runs past its tag");
      const std::string actions = rewrite_(body.substr(at + 4, end - at - 4), name + std::to_string(n++));
      button +=
          (last ? U16Bytes(0) : U16Bytes(actions.size() + 4)) + std::string(body.substr(at + 2, 2)) + actions;
      at = end;
    }
    return button;
  }

  std::string Place(std::string_view body, bool third, const std::string& where) const {
    if (body.empty() || !(body[0] & 0x80)) return std::string(body);
    TSwfByteReader r(body);
    const std::uint16_t flags = third ? r.U16() : r.U8();
    const std::size_t depth = r.U16();
    if (third && ((flags & 0x0800) || ((flags & 0x1000) && !(flags & 0x02)))) r.Str();  // class name
    if (flags & 0x02) r.U16();
    if (flags & 0x04) SkipMatrix(r);
    if (flags & 0x08) SkipColorTransform(r);
    if (flags & 0x10) r.U16();
    if (flags & 0x20) r.Str();
    if (flags & 0x40) r.U16();
    if (third) {
      if (flags & 0x0100) SkipFilters(r);
      if (flags & 0x0200) r.U8();     // blend mode
      if (flags & 0x0400) r.U8();     // cached as a bitmap
      if (flags & 0x2000) r.U8();     // visible
      if (flags & 0x4000) r.Take(4);  // background colour
    }
    const std::size_t event_bytes = version_ >= 6 ? 4 : 2;
    std::string place(body.substr(0, r.Position()));
    place += std::string(r.Take(2 + event_bytes));  // reserved, all events
    for (int n = 1;; ++n) {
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
      const std::string rewritten = key + rewrite_(actions, where + "clip event " + std::to_string(n) +
                                                                " at depth " + std::to_string(depth));
      place += U32Bytes(rewritten.size()) + rewritten;
    }
    place += std::string(r.Rest());
    return place;
  }
};

}  // namespace

TActionRecords DecodeActionRecords(std::string_view block) {
  TActionRecords out;
  std::size_t pos = 0;
  while (pos < block.size() && block[pos] != 0) {
    const auto code = static_cast<std::uint8_t>(block[pos]);
    std::size_t end = pos + 1;
    if (code >= 0x80) {
      if (pos + 3 > block.size()) throw ESwfError("an action record runs past its block");
      end = pos + 3 + U16At(block, pos + 1);
      if (end > block.size()) throw ESwfError("an action record runs past its block");
    }
    out.Records.push_back({pos, end, code});
    pos = end;
  }
  out.End = pos;
  return out;
}

std::vector<std::size_t> ActionBodySizes(std::string_view block, const TActionRecord& r) {
  const std::size_t size = r.End - r.At;
  if ((r.Code == 0x9B || r.Code == 0x8E) && size >= 5) return {U16At(block, r.End - 2)};  // DefineFunction(2)
  if (r.Code == 0x94 && size >= 5) return {U16At(block, r.At + 3)};                       // With
  if (r.Code == 0x8F && size >= 10)                                                       // Try
    return {U16At(block, r.At + 4), U16At(block, r.At + 6), U16At(block, r.At + 8)};
  return {};
}

std::vector<TSwfTag> RewriteActionBlocks(const std::vector<TSwfTag>& tags, int version,
                                         const TActionBlockRewrite& rewrite, const TDamagedCodeTag& damaged) {
  return TBlockWalker(version, rewrite, damaged).Timeline(tags, "");
}

}  // namespace drovane
