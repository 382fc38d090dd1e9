// A standard SCORM 1.2 content package as its manifest describes it, for the
// player of standard packages (both players and the headless driver tell the
// kinds of course apart with DetectCourseKind): the default organization's
// items in a flat list (document order, each with its parent and depth), the
// resources they launch, and what the player needs to launch and sequence
// them. A package whose menu movie is there is a Flash course and is read by
// TParcours instead.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace drovane {

enum class TCourseKind {
  FlashDisc,        // imsmanifest.xml and cdrom/cdrom.swf: the course's own menu movie
  StandardPackage,  // imsmanifest.xml without the menu movie: a standard package
  None,             // no manifest
};

// folder: 8-bit, with its trailing "/".
TCourseKind DetectCourseKind(const std::string& folder);

struct TScormResource {
  std::u16string Identifier;
  std::u16string Type;       // "webcontent"
  std::u16string ScormType;  // "sco" or "asset" (adlcp:scormtype; "asset" when absent)
  std::u16string Href;       // xml:base of manifest, resources and resource applied; may be empty
};

struct TScormItem {
  std::u16string Identifier;
  std::u16string Title;
  int Parent = -1;  // index in TScormPackage::Items; -1 at the top of the organization
  int Depth = 0;    // 0 at the top
  bool IsVisible = true;
  std::u16string IdentifierRef;
  std::u16string Parameters;  // as written
  int Resource = -1;          // index in TScormPackage::Resources; -1 for none
  // Launchable: an identifierref to a resource with an href. LaunchHref is
  // the resource's href with the parameters joined to it (query and
  // fragment), relative to the package folder, "/"-separated, as written
  // (percent-encoding left as it is).
  std::u16string LaunchHref;
  bool Sco = false;  // the resource is a SCO (it calls the run-time API)
  // adlcp elements of the item (the prefix of ADL's SCORM extension of content
  // packaging), as written; empty when absent.
  std::u16string MasteryScore;
  std::u16string DataFromLms;
  std::u16string MaxTimeAllowed;
  std::u16string TimeLimitAction;
  std::u16string Prerequisites;  // the expression (type "aicc_script")
  // Why the item cannot be launched though it should (missing resource,
  // unknown identifierref, resource without href); UTF-8, names the item.
  std::string Problem;

  bool Launchable() const { return !LaunchHref.empty(); }
};

struct TScormPackage {
  std::u16string Identifier;    // the manifest's identifier
  std::u16string Title;         // the default organization's title, else the manifest identifier
  std::u16string Organization;  // the default organization's identifier
  std::vector<TScormItem> Items;
  std::vector<TScormResource> Resources;
  // Every fault found, UTF-8, each naming the item or resource; the rest of
  // the package plays where it can.
  std::vector<std::string> Problems;

  // The index of the item with this identifier; -1 for none.
  int ItemIndex(std::u16string_view identifier) const;
};

// What tells two packages that share a manifest identifier apart while the
// same package moved, copied or zipped again keeps it: 16 hexadecimal
// digits of a 64-bit FNV-1a hash of the default organization's identifier,
// each item's identifier, depth, visibility, resource reference and
// parameters, and each resource's identifier, SCORM type and href (titles
// are left out, so that a corrected title keeps the learners' progress).
std::u16string PackageDigest(const TScormPackage& package);

// The item's parameters joined to its resource's href as content packaging
// wants them: a leading "?" or "&" is dropped; a fragment ("#...") is added
// only when the href has none; a query is joined with "&" to a query the
// href already has, else with "?".
std::u16string JoinLaunchParameters(std::u16string_view href, std::u16string_view parameters);

// Reads folder + "imsmanifest.xml" (folder 8-bit with its trailing "/").
// A manifest that is missing raises EInOutError, one that does not parse
// EXmlParseError naming the file, one without any organization or item
// EDrovaneError; every smaller fault goes to Problems.
TScormPackage ReadScormPackage(const std::string& folder);

}  // namespace drovane
