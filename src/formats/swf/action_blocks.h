// The action blocks that a movie's tags hold, read and rewritten, for the
// movie host of the player of Flash course discs: frame code (DoAction), init
// code (DoInitAction), the actions of buttons (DefineButton, each condition
// of DefineButton2) and the clip events of placements (PlaceObject2,
// PlaceObject3), in sprites as on the main timeline; and the action records
// of one block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/swf/swf_file.h"

namespace drovane {

// One action record of a block: where it starts and ends, and its code.
struct TActionRecord {
  std::size_t At = 0;
  std::size_t End = 0;
  std::uint8_t Code = 0;
};

// A block's records, up to its closing 0 or its end; End is where they stop.
struct TActionRecords {
  std::vector<TActionRecord> Records;
  std::size_t End = 0;
};

// The records of a block; throws ESwfError when one runs past the block.
TActionRecords DecodeActionRecords(std::string_view block);

// The sizes of the code that a record heads (a function's body, the body of
// With, the three parts of Try); empty for any other record.
std::vector<std::size_t> ActionBodySizes(std::string_view block, const TActionRecord& record);

// Given a block (its action records, then what follows them: the closing 0,
// or nothing) and where it sits ("frame 2 DoAction", "sprite 14 frame 1
// DoAction", "button 9 condition 2", "frame 1 clip event 3 at depth 5"),
// returns the block to keep in its place.
using TActionBlockRewrite = std::function<std::string(std::string_view block, const std::string& place)>;

// Told of a tag that holds code but cannot be read (where it is and why);
// the tag is kept as it was.
using TDamagedCodeTag = std::function<void(const std::string& place, const std::string& why)>;

// The tags with each action block replaced by what rewrite returns, every
// other byte as it was; version is the movie's (the size of clip event
// flags). A damaged tag that holds code is kept whole and told to damaged.
std::vector<TSwfTag> RewriteActionBlocks(const std::vector<TSwfTag>& tags, int version,
                                         const TActionBlockRewrite& rewrite, const TDamagedCodeTag& damaged);

}  // namespace drovane
