#include "app/program_folder.h"

#include <filesystem>

#include "lib/file_io.h"
#include "system/codepage/codepage.h"

namespace drovane {

std::string CourseFolderFromArgument(std::string_view utf8_folder) {
  std::error_code ec;
  std::filesystem::path path(utf8_folder);
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  std::string folder = ec ? std::string(utf8_folder) : absolute.lexically_normal().string();
  if (folder.empty() || folder.back() != '/') folder += '/';
  AddNamedFolder(folder);  // reached in full even where the code page lacks its characters
  return Utf8ToAnsi(folder);
}

std::string ProgramFolderFromArguments(int argc, const char* const* argv) {
  if (argc == 2 && argv[1] && *argv[1]) return CourseFolderFromArgument(argv[1]);
  return ExecutableFolder();
}

}  // namespace drovane
