// The bundled demo course: a small SCORM 1.2 package of three SCOs whose menu
// and player movies exercise every command the player answers. Everything is
// generated here, so that the course needs no binary file in the repository.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace drovane::demo {

struct TDemoSco {
  int Number = 0;
  std::string Title;          // English, ASCII (also shown in the movies)
  std::string TitleFr;        // UTF-8
  std::string Description;    // English
  std::string DescriptionFr;  // UTF-8
  int MasteryScore = 0;
  std::string Look;  // folder name below _shared
};

struct TDemoLook {
  std::string Name;
  std::string BgColor;  // "#RRGGBB"
  unsigned Rgb = 0;
};

inline const char* kCourseTitle = "Drovane demo course";
inline const char* kCourseTitleFr = "Cours de démonstration Drovane";
inline const char* kTrackPath = "[$MYDOCUMENTS]\\drovane_demo";
inline const char* kTrackingId = "demo-course";

const std::vector<TDemoSco>& DemoScos();
const std::vector<TDemoLook>& DemoLooks();
const TDemoLook& LookOf(const TDemoSco& sco);

// The course's files: path below the course folder ("/" between levels) to
// the exact bytes of the file.
std::map<std::string, std::string> DemoCourseFiles();

// Writes the files below folder, creating folders; a file that already holds
// the same bytes is left alone. Returns the number of files written.
int WriteDemoCourse(const std::string& folder);

// Pieces, for the movies and the tests.
std::string ManifestXml();  // Windows-1252, as the player reads it
std::string CourseXml(const TDemoSco& sco);
std::string LookXml(const TDemoLook& look);
std::string GuidePdf();
std::string ReportPictureBmp();  // 192 x 96, 24 bits
std::string ReportBadgeSwf();    // 192 x 96
std::string MenuMovie();
std::string ScoMovie(const TDemoSco& sco);

// The report markup that "Print a report" sends, with the two texts the menu
// fills in when the button is pressed: the learner's login and the course
// folder (the menu's sCdromPath, with its trailing separator).
std::string ReportMarkup(const std::string& login, const std::string& course_folder);
// The same markup cut at the places where those two texts go: the parts
// between them, in order, and the name of each gap ("login" or "folder").
struct TMarkupTemplate {
  std::vector<std::string> Parts;  // Gaps.size() + 1 parts
  std::vector<std::string> Gaps;
};
TMarkupTemplate ReportMarkupTemplate();

}  // namespace drovane::demo
