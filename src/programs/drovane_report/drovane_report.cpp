// drovane_report: runs a report job on a markup file and writes the PDF, so
// that course makers can check a report without a course or a movie.
#include <locale.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

#include "base/errors.h"
#include "base/text/utf8.h"
#include "desktop/canvas/paper.h"
#include "desktop/canvas/pdf_report.h"
#include "report/reportprinter.h"
#include "system/codepage/codepage.h"
#include "system/locale/program_locale.h"
#ifdef DROVANE_REPORT_MEDIA
#include "desktop/media/display_media.h"
#include "lib/file_io.h"
#endif

namespace drovane {
namespace {

constexpr int kOk = 0, kFailed = 1, kUsage = 2;
#ifdef DROVANE_REPORT_MEDIA
constexpr int kPicturesMissing = 3;  // the PDF is written, some picture is not in it
#endif
// 64 x 1,048,576 = 67,108,864 bytes. The type is that of tellg, so the two compare without a
// conversion.
constexpr std::streamoff kMaxMarkupBytes = std::streamoff{64} << 20;

void PrintUsage(std::ostream& out) {
  out << "Usage: drovane_report MARKUP_FILE -o OUT.pdf [OPTIONS]\n"
         "Prints report markup (the XML page markup that course movies send to the\n"
         "player) to a PDF file, laid out exactly as the player lays it out.\n"
         "\n"
         "Options:\n"
         "  -o, --output FILE     the PDF to write (replaced only when the job succeeds)\n"
         "  --paper PAPER         a4, letter, legal, or WxH in inches (8.5x11); default:\n"
         "                        the paper of the locale (LC_PAPER), else letter\n"
         "  --margins INCHES      all four margins (default 0.5, as the player)\n"
         "  --margin-top INCHES, --margin-right INCHES, --margin-bottom INCHES,\n"
         "  --margin-left INCHES  one margin\n"
#ifdef DROVANE_REPORT_MEDIA
         "  --course FOLDER       the folder whose movies may be shown, with everything below\n"
         "                        it, as the player shows its course's (default: the markup\n"
         "                        file's folder)\n"
#endif
         "  --help                show this text\n"
         "  --version             show the version\n"
         "\n"
         "The markup file may be UTF-8 or Windows-1252; like the player, the tool hands it\n"
         "on in Windows-1252 (characters beyond it print only as character references).\n"
         "Relative picture paths are read from the markup file's folder. Numbers in\n"
         "attributes are read with the locale's decimal separator.\n"
         "\n"
#ifdef DROVANE_REPORT_MEDIA
         "Movie frames (\".swf\") and MathML formulas are drawn as the player draws them\n"
         "(the first frame of the movie stretched to the picture; the formula by WebKit's\n"
         "MathML) in an off-screen window, when a display is available (X11 or Wayland,\n"
         "as GTK finds it) and the Flash runtime is installed. Without a display they\n"
         "print as blank areas of their size, as do movies outside the course folder and\n"
         "pictures not drawn within 2 seconds; the layout is the same.\n"
#else
         "Movie frames (\".swf\") and MathML formulas need the player's movie display:\n"
         "without it they print as blank areas of their size; the layout is the same.\n"
#endif
         "\n"
         "Exit status: 0 when the PDF was written with every picture drawn, 1 when the\n"
         "markup cannot be read or printed (nothing is written then), 2 on a usage\n"
         "error, 3 when the PDF was written but a movie frame or formula could not be\n"
         "drawn (a movie the Flash runtime failed on, one outside the course folder, or\n"
         "one not drawn in time): each is named on standard error and printed blank.\n";
}

int UsageError(const std::string& message) {
  std::cerr << "drovane_report: " << message << "\nTry 'drovane_report --help'.\n";
  return kUsage;
}

int Failed(const std::string& message) {
  std::cerr << "drovane_report: " << message << "\n";
  return kFailed;
}

// Inches on the command line are written with a point, whatever the locale.
std::optional<double> Inches(const std::string& text) {
  double value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number from 0 to below 1000: "0.5in" and "0,5" stop before the end
  // and are refused. Writing !(value >= 0) instead of value < 0 also refuses "nan", for which
  // every comparison is false.
  if (ec != std::errc() || ptr != text.data() + text.size() || !(value >= 0) || value >= 1000)
    return std::nullopt;
  return value;
}

// The markup as the player hands it to the printer: Windows-1252 bytes.
std::string AsPlayerMarkup(std::string bytes) {
  // The byte order mark goes first, as it is no part of the markup. Text that is valid UTF-8 is
  // then narrowed, so "é" stored as C3 A9 becomes the single byte E9; a lone E9 before a plain
  // letter is not valid UTF-8, so such a file is taken as Windows-1252 already and returned
  // unchanged.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
  if (IsUtf8(bytes)) return NarrowAnsi(Utf8ToUtf16(bytes));
  return bytes;
}

// What the command line asked for. An empty input or output means it was not given, which Main
// refuses; an empty course stands for the markup file's folder. Margins are in inches, like the
// paper.
struct TOptions {
  std::string input, output, course;
  TPaperSize paper;
  double top = 0.5, right = 0.5, bottom = 0.5, left = 0.5;
};

int Run(const TOptions& options) {
  // On Linux a folder can be opened as a stream and fails only when read, so it is refused by name
  // beforehand.
  if (std::filesystem::is_directory(options.input))
    return Failed("cannot read " + options.input + ": a folder");
  std::ifstream in(options.input, std::ios::binary);
  if (!in) return Failed("cannot read " + options.input + ": " + std::strerror(errno));
  in.seekg(0, std::ios::end);
  if (in.tellg() > kMaxMarkupBytes) return Failed(options.input + " is larger than 64 MB");
  in.seekg(0);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return Failed("cannot read " + options.input);
  const std::string markup = AsPlayerMarkup(std::move(bytes));
  // Tested after the conversion, so a file with nothing but a byte order mark counts as empty too.
  if (markup.empty()) return Failed(options.input + " is empty: nothing to print, no PDF written");

  std::error_code ec;
  // Paths from the command line are made absolute before the chdir below. Otherwise "jobs/r.xml -o
  // out.pdf" would put the PDF into jobs instead of the folder the tool was started in.
  const std::filesystem::path output = std::filesystem::absolute(options.output, ec);
  if (ec) return Failed("cannot use " + options.output + ": " + ec.message());
  const std::filesystem::path folder = std::filesystem::absolute(options.input, ec).parent_path();
#ifdef DROVANE_REPORT_MEDIA
  const std::filesystem::path course =
      options.course.empty() ? folder : std::filesystem::absolute(options.course);
#endif
  // Makes relative picture paths in the markup start from its own folder. From here on
  // options.input may no longer lead to the file; it is used just in messages.
  if (!ec && ::chdir(folder.c_str()) != 0) return Failed("cannot enter " + folder.string());

  TPdfReportSystem pdf(output.string(), options.paper);
#ifdef DROVANE_REPORT_MEDIA
  // The options are filled in completely before the renderer is built from them.
  TDisplayMediaOptions media;
  media.MovieFolder = course.string();
  media.ExecutableFolder = SystemPath(ExecutableFolder());
  media.Log = [](const std::string& line) { std::cerr << "drovane_report: " << line << "\n"; };
  const char* debug = std::getenv("DROVANE_DEBUG");
  media.HostLog = debug && std::string(debug) == "1";
  TDisplayMediaRenderer renderer(media);
#endif
  // The printer is handed plain pointers to pdf and renderer. Locals are destroyed in reverse
  // order, so declaring it after both lets them outlive it; keep that order.
  TReportPrinter printer;
  printer.SetDocumentText(markup);
  printer.SetReportSystem(&pdf);
  printer.SetMargins(options.right, options.top, options.left, options.bottom);
#ifdef DROVANE_REPORT_MEDIA
  printer.SetMediaRenderer(&renderer);
#endif
  try {
    // The whole job runs in this call; what comes before it only sets the printer up. Parse errors
    // have a handler of their own because they carry a byte offset to show.
    printer.Execute();
  } catch (const EXmlParseError& e) {
    return Failed(options.input + ": malformed markup at byte " + std::to_string(e.Offset()) + ": " +
                  e.what());
  } catch (const EDrovaneError& e) {
    return Failed(options.input + ": " + e.what() + "; no PDF written");
  }
#ifdef DROVANE_REPORT_MEDIA
  // Asked after Execute, when the count is final. A missing picture does not undo the job: the PDF
  // stays, and the separate status lets a script tell this from a failure.
  if (const int failed = renderer.FailedPictures(); failed > 0) {
    std::cerr << "drovane_report: " << failed << (failed == 1 ? " picture" : " pictures")
              << " not drawn, printed blank\n";
    return kPicturesMissing;
  }
#endif
  return kOk;
}

int Main(int argc, char** argv) {
  TOptions options;
  // Set before the options are read, so that --paper replaces it.
  options.paper = DefaultPaper();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the argument after the current option and moves i onto it, so the loop does not read
    // it again as an option or file. At the end of the line it gives nullopt, which each caller
    // turns into a usage error. The next argument is taken whatever it looks like: "-o --paper"
    // names the output "--paper".
    const auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    if (arg == "--help" || arg == "-h") {
      PrintUsage(std::cout);
      return kOk;
    }
    if (arg == "--version") {
      std::cout << "drovane_report " << DROVANE_VERSION << "\n";
      return kOk;
    }
    if (arg == "-o" || arg == "--output") {
      const auto v = value();
      if (!v || v->empty()) return UsageError(arg + " needs a file name");
      options.output = *v;
    } else if (arg == "--paper") {
      const auto v = value();
      const auto paper = v ? ParsePaper(*v) : std::nullopt;
      if (!paper) return UsageError("--paper takes a4, letter, legal or WxH in inches");
      options.paper = *paper;
#ifdef DROVANE_REPORT_MEDIA
    } else if (arg == "--course") {
      const auto v = value();
      if (!v || v->empty()) return UsageError("--course needs a folder");
      options.course = *v;
#endif
    } else if (arg.starts_with("--margin")) {
      // The value is read before the option's name is checked in full, so "--margin-foo 1" is told
      // as unknown, but "--margin-foo" alone as lacking a number.
      const auto v = value();
      const auto inches = v ? Inches(*v) : std::nullopt;
      if (!inches) return UsageError(arg + " takes a number of inches");
      // Options act in the order given: "--margins 1 --margin-left 2" leaves 2 on the left and 1
      // elsewhere, while the reverse order gives 1 on all sides.
      if (arg == "--margins")
        options.top = options.right = options.bottom = options.left = *inches;
      else if (arg == "--margin-top")
        options.top = *inches;
      else if (arg == "--margin-right")
        options.right = *inches;
      else if (arg == "--margin-bottom")
        options.bottom = *inches;
      else if (arg == "--margin-left")
        options.left = *inches;
      else
        return UsageError("unknown option " + arg);
    } else if (arg.size() > 1 && arg[0] == '-') {
      return UsageError("unknown option " + arg);
    } else if (options.input.empty()) {
      // A lone "-" also arrives here and is taken as a file name, as the test above wants more
      // than one character.
      options.input = arg;
    } else {
      return UsageError("one markup file only");
    }
  }
  if (options.input.empty()) return UsageError("no markup file");
  if (options.output.empty()) return UsageError("no output file (-o OUT.pdf)");
  // Checked after the loop because paper and margins may come in any order. Equality is refused
  // too: 4.25 + 4.25 on paper 8.5 wide leaves a width of 0.
  if (options.left + options.right >= options.paper.Width ||
      options.top + options.bottom >= options.paper.Height)
    return UsageError("the margins leave no room on the paper");
  return Run(options);
}

}  // namespace
}  // namespace drovane

int main(int argc, char** argv) {
  // Has to come before Main, which starts by asking for the locale's default paper; the decimal
  // separator for numbers in the markup depends on the locale as well.
  drovane::SetProgramLocale();
  return drovane::Main(argc, argv);
}
