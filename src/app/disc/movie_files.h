// Where the movies of a Flash course disc may write text files and open
// documents, for the disc player's form. Writing files is their job, but only
// below a few folders that belong to the learner or the course: never into
// hidden files or folders (a name starting with "."), never through a
// symbolic link that leads out of those folders, not even one that another
// program swaps in while the file is written.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace drovane {

// The folders where movies may write text files, and the write itself.
class TMovieFilePlaces {
 public:
  // Who named a folder: the program, the learner in a dialog (Chosen: the
  // folder's real name as it was then, taken as it is, so that a link put in
  // its place later leads nowhere), or a movie (the tracking folder), whose
  // folder counts only when it lies below one of the folders given to
  // AllowMovieFoldersBelow and is not or does not lie in a hidden folder, so
  // that a movie can make neither the learner's settings nor the system's
  // folders writable.
  enum class TSource { Program, Chosen, Movie };

  // Adds a folder (a file-system name, UTF-8 with "/"). An empty or relative
  // name and the root of the file system are ignored: they would allow
  // everything. A folder a movie names is checked against the folders given
  // to AllowMovieFoldersBelow before it.
  void Allow(std::string_view system_folder, TSource source = TSource::Program);

  // A folder below which a folder that a movie names may count (the home,
  // course, removable media and chosen folders); no place of its own.
  void AllowMovieFoldersBelow(std::string_view system_folder, TSource source = TSource::Program);

  // nullopt when a folder a movie names would count; else why not, for the log.
  std::optional<std::string> MovieFolderRefusal(std::string_view system_folder) const;

  // nullopt when the file (a file-system name, absolute or relative to the
  // current folder; it and its folders need not exist yet) lies below one of
  // the allowed folders; else why not, for the log (which says so when the
  // file lies in a tracking folder that takes no text files).
  std::optional<std::string> Refusal(std::string_view system_path) const;

  // What became of a write: written, refused (the path leads out, or a link
  // took the place of one of its levels meanwhile) or failed (the system
  // refused it), with why.
  struct TWriteResult {
    enum class TKind { Written, Refused, Failed } Kind = TKind::Written;
    std::string Reason;
  };

  // Writes the file (as Refusal names it) with the bytes, atomically,
  // making its missing folders. The real name checked is then opened from
  // the root down, one level at a time, following no link, so that what is
  // written is what was checked.
  TWriteResult Write(std::string_view system_path, std::string_view bytes) const;

 private:
  // The real name of the file and the allowed folder it lies below, or why not.
  struct TChecked {
    std::string Real = {};
    std::string Folder = {};
    std::optional<std::string> Refusal = {};
  };
  TChecked Check(std::string_view system_path) const;

  std::vector<std::string> folders_;
  std::vector<std::string> movie_folder_bases_;
  // The folders a movie named that count for nothing, with why, for the
  // refusal of a file there.
  std::vector<std::pair<std::string, std::string>> ignored_movie_folders_;
};

// "http://", "https://" or "mailto:" in any letter case: an address for the
// user's browser or mail program, not a file.
bool IsWebOrMailAddress(std::string_view text);

}  // namespace drovane
