// The description of a SCO's course on a Flash course disc, read from its
// course.xml; the disc player uses LookName to find the look.
#pragma once

#include <string>
#include <string_view>

namespace drovane {

class TCourse {
 public:
  TCourse() { ResetCourse(); }

  std::u16string Version;
  std::u16string Link;
  std::u16string LookName;
  std::u16string Title;
  std::u16string Description;
  std::u16string Keywords;
  std::u16string Author;
  std::u16string Client;
  // The person in charge of the course (the element's French name, "responsable").
  std::u16string Responsable;
  std::u16string BeginDate;
  std::u16string EndDate;
  std::u16string MajorVersion;
  std::u16string BuildVersion;
  std::u16string Duration;

  // Every field empty, BuildVersion and Duration "0".
  void ResetCourse();
  // Resets, then overwrites what the file holds (texts decoded as UTF-8). A
  // missing or unreadable file leaves the reset values.
  void ReadCourse(std::u16string_view path);
};

}  // namespace drovane
