/*
 * Turns an unsaved document into a self-contained recovery file and back, and computes the
 * fingerprints that tell whether the stored document is still the one it was to replace. Writing
 * puts a magic line and seven length-prefixed fields into a newly created file in the "unsaved"
 * folder; reading lists that folder, sorts by the stamp in the names and parses what it can.
 * Writer and parser share the field order, so a change to one needs the same change in the other.
 * The fingerprints keep 0 for "no document".
 */
#include "tracking/disc/recovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/errors.h"
#include "lib/file_io.h"
#include "lib/reglib.h"
#include "system/codepage/codepage.h"
#include "system/registry/registry_store.h"

namespace drovane {
namespace {

constexpr std::string_view kMagic = "drovane unsaved 1\n";
constexpr std::string_view kSuffix = ".unsaved";

// A field as its length, ":", its bytes and a line end: any byte may stand in it.
void PutField(std::string& out, std::string_view field) {
  // The length counts bytes, not characters: "file" becomes "4:file" and a line end, an empty
  // field "0:" and a line end.
  out += std::to_string(field.size());
  out += ':';
  out += field;
  out += '\n';
}

// Takes one field off the front of the input; on nullopt the input is left as it was.
std::optional<std::string> TakeField(std::string_view& in) {
  const std::size_t colon = in.find(':');
  // At most 19 digits keep the number below 2^64, so neither the sum below nor the bounds check
  // built on it can wrap in a 64-bit size_t.
  if (colon == std::string_view::npos || colon == 0 || colon > 19) return std::nullopt;
  std::size_t size = 0;
  for (const char c : in.substr(0, colon)) {
    if (c < '0' || c > '9') return std::nullopt;
    size = size * 10 + static_cast<std::size_t>(c - '0');
  }
  if (in.size() < colon + 1 + size + 1 || in[colon + 1 + size] != '\n') return std::nullopt;
  std::string field(in.substr(colon + 1, size));
  in.remove_prefix(colon + 1 + size + 1);
  return field;
}

// Low byte first whatever the machine's own order, so U+0041 gives the bytes 41 00.
std::string Utf16Le(std::u16string_view wide) {
  std::string out;
  out.reserve(wide.size() * 2);
  for (const char16_t c : wide) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

// A single byte left over at the end is dropped. The casts to unsigned char keep a byte of 0x80 or
// more from being sign-extended over the other half of the unit.
std::u16string FromUtf16Le(std::string_view bytes) {
  std::u16string out(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                   (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  return out;
}

std::optional<TRecovered> ParseRecovery(std::string_view in) {
  if (!in.starts_with(kMagic)) return std::nullopt;
  in.remove_prefix(kMagic.size());
  // All seven fields must be there, in the order WriteRecoveryFile puts them; bytes after the
  // seventh are ignored.
  std::optional<std::string> fields[7];
  for (auto& field : fields)
    if (!(field = TakeField(in))) return std::nullopt;
  TRecovered out;
  out.Place.Registry = *fields[0] == "registry";
  out.Place.Tracking = *fields[1] == "tracking";
  out.Place.Where = Utf8ToUtf16(*fields[2]);
  out.Place.Name = Utf8ToUtf16(*fields[3]);
  out.Place.Learner = Utf8ToUtf16(*fields[4]);
  out.Base = std::strtoull(fields[5]->c_str(), nullptr, 16);
  if (out.Place.Registry)
    out.Wide = FromUtf16Le(*fields[6]);
  else
    out.Bytes = std::move(*fields[6]);
  return out;
}

std::uint64_t Mix(std::uint64_t hash, std::uint64_t word) {
  hash = (hash ^ word) * 0x9E3779B97F4A7C15ull;
  return hash ^ (hash >> 29);
}

std::uint64_t TextHash(std::u16string_view wide) {
  // The length goes in first, then four UTF-16 units at a time, then the remaining one to three
  // singly: a text of 10 units takes two words and two single units.
  std::uint64_t hash = Mix(0x243F6A8885A308D3ull, wide.size());
  std::size_t i = 0;
  for (; i + 4 <= wide.size(); i += 4) {
    std::uint64_t word = 0;
    std::memcpy(&word, wide.data() + i, sizeof word);
    hash = Mix(hash, word);
  }
  for (; i < wide.size(); ++i) hash = Mix(hash, wide[i]);
  // 0 is kept for "none", so a hash that comes out as 0 is given as 1.
  return hash == 0 ? 1 : hash;
}

std::uint64_t FileIdentity(const TStorePlace& place) {
  struct stat st;
  // lstat looks at a symbolic link itself, not at its target. Any failure, not just a missing
  // file, gives 0.
  if (::lstat(SystemPath(place.Where + u"\\" + place.Name).c_str(), &st) != 0) return 0;
  std::uint64_t hash = Mix(0x13198A2E03707344ull, st.st_dev);
  for (const std::uint64_t part :
       {static_cast<std::uint64_t>(st.st_ino), static_cast<std::uint64_t>(st.st_size),
        static_cast<std::uint64_t>(st.st_mtim.tv_sec), static_cast<std::uint64_t>(st.st_mtim.tv_nsec)})
    hash = Mix(hash, part);
  return hash == 0 ? 1 : hash;
}

}  // namespace

std::uint64_t StoredIdentity(const TStorePlace& place, const TStoredText& text) {
  if (!place.Registry) return FileIdentity(place);
  // A registry text marked FromMachine counts as none, just as a missing one does.
  return text.Exists && !text.FromMachine ? TextHash(text.Wide) : 0;
}

// For a file this reads the file system and ignores the text, so it must be called after the write
// is finished.
std::uint64_t WrittenIdentity(const TStorePlace& place, std::u16string_view wide) {
  return place.Registry ? TextHash(wide) : FileIdentity(place);
}

std::string RecoveryFolder() {
  const std::string store = RegistryFile(TRegistryRoot::CurrentUser);
  const std::size_t slash = store.rfind('/');
  // The store's file name is replaced: "/a/b/store" gives "/a/b/unsaved", and a name without a
  // slash gives "./unsaved".
  return (slash == std::string::npos ? std::string(".") : store.substr(0, slash)) + "/unsaved";
}

std::optional<std::string> WriteRecoveryFile(const TRecovered& document, std::string& failure) {
  const std::string folder = RecoveryFolder();
  if (!ForceFolders(folder)) {
    failure = "cannot make the folder " + folder + ": " + std::strerror(errno);
    return std::nullopt;
  }
  ::chmod(folder.c_str(), 0700);  // it may hold learners' passwords
  std::string text(kMagic);
  const TStorePlace& place = document.Place;
  PutField(text, place.Registry ? "registry" : "file");
  PutField(text, place.Tracking ? "tracking" : "users");
  PutField(text, Utf16ToUtf8(place.Where));
  PutField(text, Utf16ToUtf8(place.Name));
  PutField(text, Utf16ToUtf8(place.Learner));
  // Sixteen hexadecimal digits and the closing null.
  char base[17];
  std::snprintf(base, sizeof base, "%016llx", static_cast<unsigned long long>(document.Base));
  PutField(text, base);
  PutField(text, place.Registry ? Utf16Le(document.Wide) : document.Bytes);
  const std::string stem = folder + "/" + (place.Tracking ? "tracking-" : "users-") + AsideTimestamp() + "-" +
                           std::to_string(::getpid());
  for (int n = 1; n < 1000; ++n) {
    const std::string name = stem + "-" + std::to_string(n) + std::string(kSuffix);
    // O_EXCL claims a name nobody holds, so an earlier recovery file is never overwritten; a name
    // already taken moves on to the next number, any other error ends the search.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) break;
    ::close(fd);
    // The text goes in by name once the claim is closed; if that fails, the claimed file is
    // removed so that no partial one is left for a later start.
    if (WriteStringToFile(text, name, &failure)) return name;
    ::unlink(name.c_str());
    return std::nullopt;
  }
  failure = std::string("cannot create a file in ") + folder + ": " + std::strerror(errno);
  return std::nullopt;
}

std::vector<TRecovered> PendingRecoveryFiles() {
  std::vector<std::string> names;
  const std::string folder = RecoveryFolder();
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      // A file renamed to end in ".not-applied" no longer matches the suffix and is not offered
      // again.
      if (name.ends_with(kSuffix) && !name.starts_with("."))
        names.push_back(folder + "/" + std::string(name));
    }
    ::closedir(dir);
  }
  // The time stamp in the name orders them; the users' and tracking's apart.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    // The search starts at the last slash, so a hyphen in the folder's path is not taken for the
    // one before the stamp.
    const auto stamp = [](const std::string& s) { return s.substr(s.find('-', s.rfind('/'))); };
    return stamp(a) < stamp(b);
  });
  std::vector<TRecovered> found;
  for (const std::string& name : names) {
    std::string bytes;
    try {
      bytes = ReadRegularFile(name, kNoSizeBound);
    } catch (const EInOutError&) {
      // One file that cannot be read does not hold back the others.
      continue;
    }
    if (std::optional<TRecovered> document = ParseRecovery(bytes)) {
      document->File = name;
      found.push_back(std::move(*document));
    }
  }
  return found;
}

}  // namespace drovane
