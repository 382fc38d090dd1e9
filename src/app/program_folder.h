// The program folder, for both players and the headless driver: every course
// path is relative to it. It is the folder of the executable, or the course
// folder named by the single command-line argument; 8-bit text (ANSI code
// page) with a trailing "/".
#pragma once

#include <string>
#include <string_view>

namespace drovane {

// A course folder named on the command line (UTF-8, as the system gives
// it): made absolute against the current folder, with a trailing "/".
std::string CourseFolderFromArgument(std::string_view utf8_folder);

// The single argument when there is exactly one, else ExecutableFolder().
std::string ProgramFolderFromArguments(int argc, const char* const* argv);

}  // namespace drovane
