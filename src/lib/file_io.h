// Files, folders and the well-known folders of the system, for every program.
//
// Paths arrive as the system holds them: 8-bit (ANSI code page) or wide text,
// with "\" or "/" between levels. They are converted here, and only here, to
// the UTF-8 "/"-separated names of the file system. Wide paths reach the file
// system in full Unicode, without passing through the code page, so that a
// folder named by a login or by the desktop is reachable whatever its
// characters. An 8-bit path widened from a named folder whose characters the
// code page lacks ("/home/??????/") still reaches that folder. Levels that exist are
// matched exactly first and then without regard to letter case, because
// courses and stores copied from Windows mix letter case.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace drovane {

// The number by which Windows names the user's documents folder (CSIDL: the
// shell's "constant special item ID list" numbers).
inline constexpr int CSIDL_PERSONAL = 5;

// The folder of a special-folder number; only CSIDL_PERSONAL is known here.
std::u16string SpecialFolder(int csidl);

// The user's home folder ($HOME).
std::u16string HomeFolder();

// The user's documents folder (XDG_DOCUMENTS_DIR, else the home folder).
std::u16string MyDocumentsFolder();

// TEMP, else TMPDIR, else "/tmp", followed by "/".
std::u16string TempFolder();

// Creates TempFolder + prefix + n + "/" for the first n from 1 that does not
// exist yet and returns it; empty when TempFolder does not exist. Raises
// EInOutError when the folder cannot be created.
std::u16string NewTempSubfolder(std::u16string_view prefix);

// "/": the root of the system stands for the Windows folder.
std::u16string WindowsFolder();

// The empty text: "[$ROOT]\temp" names "/temp".
std::u16string SystemDrive();

// "ProgramFilesDir" of the machine-wide key
// "SOFTWARE\Microsoft\Windows\CurrentVersion"; empty when absent.
std::u16string ProgramFilesFolder();

// Deletes a file; a file without any write permission bit is read-only and stays.
bool RemoveFile(std::u16string_view path);

// Removes a folder; with recursive, its content first. The first failure stops.
bool DeleteFolder(std::u16string_view path, bool recursive);

// No bound on the size of a file read.
inline constexpr std::size_t kNoSizeBound = static_cast<std::size_t>(-1);

// The size bound of the XML documents the program reads (course files,
// tracking and user documents): far above any real one, low enough that
// their parse stays within the memory of a learner's machine.
inline constexpr std::size_t kMaxXmlDocumentBytes = std::size_t{64} << 20;

// Whole text file: lines end at LF or CR LF, a lone CR is dropped, Ctrl+Z ends
// the text, each line is widened and followed by CR LF. Missing file: empty.
// Raises EInOutError when an existing file cannot be read (ReadFileBytes).
std::u16string ReadTextFile(std::string_view path, std::size_t max_bytes = kNoSizeBound);

// ReadTextFile without the widening: the lines as 8-bit bytes, each followed
// by CR LF (every byte of the code page survives the round trip, so this is
// the narrowed ReadTextFile at a third of its memory).
std::string ReadTextFileBytes(std::string_view path, std::size_t max_bytes = kNoSizeBound);

// The file's bytes exactly; a missing file or a folder gives the empty text.
// Only a regular file is read, decided on the open descriptor: a named pipe,
// a device or a socket is refused at once, without waiting for a writer.
// Raises EInOutError when an existing file cannot be read, is no regular file
// or holds more than max_bytes.
std::string ReadFileBytes(std::string_view path, std::size_t max_bytes = kNoSizeBound);
std::string ReadFileBytes(std::u16string_view path, std::size_t max_bytes = kNoSizeBound);

// ReadFileBytes of a file-system name (UTF-8, "/"), used as it is.
std::string ReadRegularFile(const std::string& system_path, std::size_t max_bytes = kNoSizeBound);

// Replaces the file with exactly these bytes, atomically: the old content
// stays whole when the write fails. Creates no folder. On failure, reason
// (when given) receives why, as the system says it ("Permission denied",
// "File too large"). Temporary files of earlier writes of the same name that
// a crash left in the folder are removed first. A file over the size limit
// of the process fails the write instead of ending the program.
bool WriteStringToFile(std::string_view text, std::string_view path, std::string* reason = nullptr);
bool WriteStringToFile(std::string_view text, std::u16string_view path, std::string* reason = nullptr);

// WriteStringToFile into the folder open as folder_fd (a descriptor opened
// with O_RDONLY or O_PATH), name being one level of it: nothing is followed,
// a link with that name is refused (a link that takes its place meanwhile is
// replaced, never written through). system_path is the file's name, for the
// change watch and the caller's messages.
bool WriteStringToFileAt(int folder_fd, const std::string& name, std::string_view text,
                         const std::string& system_path, std::string* reason = nullptr);

// Renames a file within the file system, never replacing an existing one;
// on failure, reason (when given) receives why.
bool RenameFileNoReplace(std::string_view from, std::string_view to, std::string* reason = nullptr);
bool RenameFileNoReplace(std::u16string_view from, std::u16string_view to, std::string* reason = nullptr);

bool FileExists(std::string_view path);
bool FileExists(std::u16string_view path);
bool FolderExists(std::string_view path);
bool FolderExists(std::u16string_view path);

// Creates the folder and every missing parent; true when it exists afterwards.
bool ForceFolders(std::string_view path);
bool ForceFolders(std::u16string_view path);

// Folder part of a path, up to and including its last "\" or "/" (empty when none).
std::string ExtractFilePath(std::string_view path);
std::u16string ExtractFilePath(std::u16string_view path);

// File-name part of a path, after its last "\" or "/".
std::string ExtractFileName(std::string_view path);
std::u16string ExtractFileName(std::u16string_view path);

// The file-system name of a system path: "\" becomes "/", ANSI becomes UTF-8,
// and existing levels are matched without regard to letter case.
std::string SystemPath(std::string_view ansi_path);
std::string SystemPath(std::u16string_view wide_path);

// The levels of a "/"-separated name (a system path), empty ones left out.
std::vector<std::string> PathLevels(std::string_view path);

// The real name of a file-system name (UTF-8, "/"; relative to the current
// folder when not absolute) whose last levels may not exist yet: the longest
// existing part with its links resolved (realpath), then the missing levels
// as written. nullopt when a missing level is ".." or a link that leads
// nowhere, or the existing part cannot be resolved.
std::optional<std::string> RealPathOf(std::string_view system_path);

// Whether the real name path is the real name folder (no trailing "/") or
// lies below it.
bool LiesIn(std::string_view path, std::string_view folder);

// Records a folder that the system named (UTF-8): a path that starts with its
// ANSI form, where the code page lacks some of its characters, reaches the
// folder itself. The special folders and the course folder are recorded.
void AddNamedFolder(std::string_view utf8_folder);

// The folder of the running executable, as an 8-bit path with a trailing "/".
std::string ExecutableFolder();

// A watch on the changes this unit makes to the file system, for tests and
// fuzz targets: asked with the file-system name of each file or folder about
// to be created, replaced or removed; false refuses the change, which then
// fails as a refused system call does (EACCES). None by default.
using TFileChangeWatch = bool (*)(const std::string& system_path);
void SetFileChangeWatch(TFileChangeWatch watch);
// Asks the watch about a change made outside this unit; false (errno EACCES)
// when it refuses it.
bool FileChangeAllowed(const std::string& system_path);

}  // namespace drovane
