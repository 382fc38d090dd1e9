// Where the course's movies may write text files and open documents. Writing
// files is their job, but only below a few folders that belong to the
// learner or the course: never into hidden files or folders (a name starting
// with "."), never through a symbolic link that leads out of those folders.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace drovane {

class TMovieFilePlaces {
 public:
  // Who named a folder: the program and the learner, or a movie (the
  // tracking folder), whose folder is ignored when it is or lies in a hidden
  // folder, so that a movie cannot make the learner's settings writable.
  enum class TSource { Program, Movie };

  // Adds a folder (a file-system name, UTF-8 with "/"). An empty or relative
  // name and the root of the file system are ignored: they would allow
  // everything.
  void Allow(std::string_view system_folder, TSource source = TSource::Program);

  // nullopt when the file (a file-system name, absolute or relative to the
  // current folder; it and its folders need not exist yet) lies below one of
  // the allowed folders; else why not, for the log.
  std::optional<std::string> Refusal(std::string_view system_path) const;

 private:
  std::vector<std::string> folders_;
};

// "http://", "https://" or "mailto:" in any letter case: an address for the
// user's browser or mail program, not a file.
bool IsWebOrMailAddress(std::string_view text);

}  // namespace drovane
