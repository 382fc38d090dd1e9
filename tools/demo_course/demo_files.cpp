// The demo course's data files: manifest, course descriptions, looks, the PDF
// guide and the pictures of the report.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "demo_course.h"
#include "formats/swf/swf_builder.h"
#include "system/codepage/codepage.h"

namespace drovane::demo {

const std::vector<TDemoSco>& DemoScos() {
  static const std::vector<TDemoSco> scos = {
      {1, "Welcome", "Bienvenue", "A first look at the player and its buttons.",
       "Un premier aperçu du lecteur et de ses boutons.", 80, "ocean"},
      {2, "Tracking your progress", "Suivre sa progression",
       "Status, score and a counter kept in the suspend data.",
       "Statut, score et un compteur gardé dans les données de suspension.", 70, "forest"},
      {3, "Reports and documents", "Rapports et documents", "Printing a page and opening the guide.",
       "Imprimer une page et ouvrir le guide.", 90, "ocean"},
  };
  return scos;
}

const std::vector<TDemoLook>& DemoLooks() {
  static const std::vector<TDemoLook> looks = {{"ocean", "#1E4E79", 0x1E4E79},
                                               {"forest", "#2E5B3A", 0x2E5B3A}};
  return looks;
}

const TDemoLook& LookOf(const TDemoSco& sco) {
  for (const TDemoLook& look : DemoLooks())
    if (look.Name == sco.Look) return look;
  throw std::logic_error("demo SCO without a look");
}

namespace {

std::string Cdata(const std::string& text) { return "<![CDATA[" + text + "]]>"; }

std::string LangStrings(const std::string& en, const std::string& fr) {
  return "<lom:langstring xml:lang=\"en-US\">" + Cdata(en) + "</lom:langstring>" +
         "<lom:langstring xml:lang=\"fr-FR\">" + Cdata(fr) + "</lom:langstring>";
}

std::string LomMetadata(const std::string& indent, const std::string& title, const std::string& title_fr,
                        const std::string& description, const std::string& description_fr) {
  return indent + "<metadata>\r\n" + indent + "  <lom:lom>\r\n" + indent + "    <lom:general>\r\n" + indent +
         "      <lom:title>" + LangStrings(title, title_fr) + "</lom:title>\r\n" + indent +
         "      <lom:description>" + LangStrings(description, description_fr) + "</lom:description>\r\n" +
         indent + "    </lom:general>\r\n" + indent + "  </lom:lom>\r\n" + indent + "</metadata>\r\n";
}

std::string Folder(int number) {
  char name[16];
  std::snprintf(name, sizeof name, "SCO_%04d", number);
  return name;
}

}  // namespace

std::string ManifestXml() {
  std::string x =
      "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n"
      "<manifest identifier=\"DROVANE_DEMO_COURSE\" version=\"1.0\"\r\n"
      "  xmlns=\"http://www.imsproject.org/xsd/imscp_rootv1p1p2\"\r\n"
      "  xmlns:adlcp=\"http://www.adlnet.org/xsd/adlcp_rootv1p2\"\r\n"
      "  xmlns:lom=\"http://www.imsglobal.org/xsd/imsmd_rootv1p2p1\"\r\n"
      "  xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\r\n"
      "  xsi:schemaLocation=\"http://www.imsproject.org/xsd/imscp_rootv1p1p2 imscp_rootv1p1p2.xsd "
      "http://www.imsglobal.org/xsd/imsmd_rootv1p2p1 imsmd_rootv1p2p1.xsd "
      "http://www.adlnet.org/xsd/adlcp_rootv1p2 adlcp_rootv1p2.xsd\">\r\n"
      "  <metadata>\r\n"
      "    <schema>ADL SCORM</schema>\r\n"
      "    <schemaversion>1.2</schemaversion>\r\n"
      "  </metadata>\r\n"
      "  <organizations default=\"DROVANE_DEMO_ORG\">\r\n"
      "    <organization identifier=\"DROVANE_DEMO_ORG\">\r\n"
      "      <title>" +
      std::string(kCourseTitle) + "</title>\r\n";
  for (const TDemoSco& sco : DemoScos()) {
    std::string folder = Folder(sco.Number);
    x += "      <item identifier=\"ITEM_" + folder + "\" identifierref=\"RES_" + folder +
         "\" isvisible=\"true\">\r\n";
    x += "        <title>" + sco.Title + "</title>\r\n";
    x += LomMetadata("        ", sco.Title, sco.TitleFr, sco.Description, sco.DescriptionFr);
    x += "        <adlcp:masteryscore>" + std::to_string(sco.MasteryScore) + "</adlcp:masteryscore>\r\n";
    x += "      </item>\r\n";
  }
  x += LomMetadata("      ", kCourseTitle, kCourseTitleFr,
                   "Three short lessons that try every feature of the player.",
                   "Trois courtes leçons qui essaient chaque fonction du lecteur.");
  x += "    </organization>\r\n  </organizations>\r\n  <resources>\r\n";
  for (const TDemoSco& sco : DemoScos()) {
    std::string folder = Folder(sco.Number);
    x += "    <resource identifier=\"RES_" + folder +
         "\" type=\"webcontent\" adlcp:scormtype=\"sco\" href=\"" + folder + "/player.swf\">\r\n";
    x += "      <file href=\"" + folder + "/player.swf\"/>\r\n";
    x += "      <file href=\"" + folder + "/_course/course.xml\"/>\r\n";
    x += "      <file href=\"" + folder + "/docs/guide.pdf\"/>\r\n";
    x += "    </resource>\r\n";
  }
  x += "  </resources>\r\n</manifest>\r\n";
  return Utf8ToAnsi(x);  // the player reads the manifest in the ANSI code page
}

std::string CourseXml(const TDemoSco& sco) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
         "<course version=\"1.0\" link=\"" +
         Folder(sco.Number) +
         "/player.swf\">\r\n"
         "  <design>\r\n"
         "    <look>" +
         Cdata(sco.Look) +
         "</look>\r\n"
         "  </design>\r\n"
         "  <metadata build_version=\"1\">\r\n"
         "    <title>" +
         Cdata(sco.Title) + "</title>\r\n    <description>" + Cdata(sco.DescriptionFr) +
         "</description>\r\n"
         "    <keywords>" +
         Cdata("demo, SCORM 1.2") +
         "</keywords>\r\n"
         "    <author>" +
         Cdata("The drovane_player developers") +
         "</author>\r\n"
         "    <major_version>" +
         Cdata("1") +
         "</major_version>\r\n"
         "    <duration>" +
         Cdata("10") +
         "</duration>\r\n"
         "  </metadata>\r\n"
         "</course>\r\n";
}

std::string LookXml(const TDemoLook& look) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<look version=\"1.0\" width=\"800\" height=\"600\" "
         "bgcolor=\"" +
         look.BgColor + "\" fps=\"30\"/>\r\n";
}

namespace {

std::string PdfText(const std::string& text) {
  std::string out = "(";
  for (char c : text) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out + ")";
}

}  // namespace

// One A4 page in the standard Helvetica fonts, with its cross-reference table.
std::string GuidePdf() {
  const std::vector<std::string> lines = {
      "The menu (cdrom/cdrom.swf)",
      "  Type a login name and a password, then press Add learner to put the learner",
      "  on the list, and Log in to open a session. Progress is kept in the folder",
      "  drovane_demo of your documents folder.",
      "  Each lesson button opens its SCO; My progress shows what the player has stored;",
      "  Print a report writes a PDF of a sample report; Save notes saves the notes field.",
      "",
      "The lessons (SCO_0001 to SCO_0003)",
      "  Completed, Passed and Score 80 send the values to the player;",
      "  +1 counts up and keeps the count in the suspend data, so that it comes back",
      "  the next time the lesson starts. Next, Previous, Choose SCO 1 and Home move",
      "  around; Print this page saves a picture of the page as a PDF.",
  };
  std::string content =
      "BT /F1 20 Tf 56 770 Td " + PdfText(std::string(kCourseTitle) + ": guide") + " Tj ET\n";
  content += "BT /F2 11 Tf 56 735 Td 16 TL\n";
  for (const std::string& line : lines) content += PdfText(line) + " Tj T*\n";
  content += "ET\n";

  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R /F2 5 0 R >> >> "
      "/Contents 6 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// A Windows bitmap: three horizontal bands (blue, white, orange) with a dark frame.
std::string ReportPictureBmp() {
  const int width = 192, height = 96, row = width * 3;
  std::string bmp;
  auto u16 = [&](unsigned v) {
    bmp += static_cast<char>(v & 0xFF), bmp += static_cast<char>((v >> 8) & 0xFF);
  };
  auto u32 = [&](unsigned v) { u16(v & 0xFFFF), u16(v >> 16); };
  unsigned pixels = static_cast<unsigned>(row * height);
  bmp += "BM";
  u32(14 + 40 + pixels), u32(0), u32(14 + 40);
  u32(40), u32(width), u32(height), u16(1), u16(24), u32(0), u32(pixels), u32(3780), u32(3780), u32(0),
      u32(0);
  for (int y = height - 1; y >= 0; --y) {  // bottom-up
    for (int x = 0; x < width; ++x) {
      unsigned rgb = y < 32 ? 0x2F6FB0 : y < 64 ? 0xFFFFFF : 0xE08A2E;
      if (x < 3 || y < 3 || x >= width - 3 || y >= height - 3) rgb = 0x203040;
      bmp += static_cast<char>(rgb & 0xFF), bmp += static_cast<char>((rgb >> 8) & 0xFF);
      bmp += static_cast<char>(rgb >> 16);
    }
  }
  return bmp;
}

std::string ReportBadgeSwf() {
  return PictureMovie(192, 96, TSwfColor::Rgb(0x2E5B3A),
                      {{8, 8, 176, 80, TSwfColor::Rgb(0xF3F5F8)},
                       {24, 24, 48, 48, TSwfColor::Rgb(0x2F6FB0)},
                       {88, 24, 80, 20, TSwfColor::Rgb(0xE08A2E)},
                       {88, 52, 60, 20, TSwfColor::Rgb(0x2E5B3A)}});
}

std::map<std::string, std::string> DemoCourseFiles() {
  std::map<std::string, std::string> files;
  std::string guide = GuidePdf();
  files["imsmanifest.xml"] = ManifestXml();
  files["cdrom/cdrom.swf"] = MenuMovie();
  files["cdrom/report_picture.bmp"] = ReportPictureBmp();
  files["cdrom/report_badge.swf"] = ReportBadgeSwf();
  files["docs/guide.pdf"] = guide;
  for (const TDemoSco& sco : DemoScos()) {
    std::string folder = Folder(sco.Number);
    files[folder + "/player.swf"] = ScoMovie(sco);
    files[folder + "/_course/course.xml"] = CourseXml(sco);
    files[folder + "/docs/guide.pdf"] = guide;  // "Open the guide" is relative to the SCO folder
  }
  for (const TDemoLook& look : DemoLooks()) files["_shared/" + look.Name + "/look.xml"] = LookXml(look);
  return files;
}

int WriteDemoCourse(const std::string& folder) {
  namespace fs = std::filesystem;
  int written = 0;
  for (const auto& [name, bytes] : DemoCourseFiles()) {
    fs::path path = fs::path(folder) / name;
    std::ifstream old(path, std::ios::binary);
    if (old && std::string(std::istreambuf_iterator<char>(old), {}) == bytes) continue;
    old.close();
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
    ++written;
  }
  return written;
}

}  // namespace drovane::demo
