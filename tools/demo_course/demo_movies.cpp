// The demo course's movies: the menu (cdrom/cdrom.swf) and one player movie
// per SCO. Both are AVM1 movies of version 8 on an 800 x 600 stage; they
// talk to the player only through fscommand, their start-up variables and,
// for the menu, the reply queue "API._sCommand".
#include <stdexcept>

#include "demo_course.h"
#include "formats/swf/swf_builder.h"

namespace drovane::demo {
namespace {

constexpr int kStageWidth = 800;
constexpr int kStageHeight = 600;
constexpr double kFps = 30;

const TSwfColor kCard = TSwfColor::Rgb(0xF3F5F8);
const TSwfColor kCardLine = TSwfColor::Rgb(0xC8D0D8);
const TSwfColor kInk = TSwfColor::Rgb(0x1B2733);
const TSwfColor kMuted = TSwfColor::Rgb(0x51606E);
const TSwfColor kWhite = TSwfColor::Rgb(0xFFFFFF);
const TSwfColor kPale = TSwfColor::Rgb(0xD6E2EE);

TSwfButtonLook Look(int width, int height, unsigned up, unsigned over, unsigned down) {
  TSwfButtonLook look;
  look.Width = width;
  look.Height = height;
  look.Up = TSwfColor::Rgb(up);
  look.Over = TSwfColor::Rgb(over);
  look.Down = TSwfColor::Rgb(down);
  return look;
}
TSwfButtonLook Blue(int w, int h = 34) { return Look(w, h, 0x2F6FB0, 0x4A8AD0, 0x1F4F80); }
TSwfButtonLook Green(int w, int h = 34) { return Look(w, h, 0x2E8B57, 0x3FAE6E, 0x1F6B40); }
TSwfButtonLook Grey(int w, int h = 34) { return Look(w, h, 0x5A6570, 0x75818C, 0x404850); }
TSwfButtonLook Red(int w, int h = 34) { return Look(w, h, 0xB0413E, 0xCC5A57, 0x842F2D); }

// A part of a text put together at run time: fixed text or a variable's value.
struct TPiece {
  bool IsVariable = false;
  std::string Text;
};
TPiece Lit(std::string text) { return {false, std::move(text)}; }
TPiece Var(std::string name) { return {true, std::move(name)}; }

void PushPiece(TActions& a, const TPiece& piece) {
  a.Push(piece.Text);
  if (piece.IsVariable) a.GetVariable();
}

// Leaves the pieces joined as one string on the stack.
void PushJoined(TActions& a, const std::vector<TPiece>& pieces) {
  if (pieces.empty()) throw std::logic_error("nothing to join");
  PushPiece(a, pieces[0]);
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    PushPiece(a, pieces[i]);
    a.StringAdd();
  }
}

// variable = joined pieces
void SetText(TActions& a, const std::string& variable, const std::vector<TPiece>& pieces) {
  a.Push(variable);
  PushJoined(a, pieces);
  a.SetVariable();
}

void Send(TActions& a, const std::string& command, const std::vector<TPiece>& args) {
  bool literal = true;
  for (const TPiece& p : args) literal = literal && !p.IsVariable;
  if (literal) {
    std::string text;
    for (const TPiece& p : args) text += p.Text;
    a.FsCommand(command, text);
  } else {
    a.FsCommand(command, [&](TActions& e) { PushJoined(e, args); });
  }
}

// The screen being laid out: a movie builder with depths handed out in order.
class TScreen {
 public:
  TScreen(unsigned background) : movie_(8, kStageWidth, kStageHeight, kFps) {
    movie_.SetBackgroundColor(TSwfColor::Rgb(background));
  }

  TSwfMovieBuilder& Movie() { return movie_; }

  std::string NewLabel() { return "L" + std::to_string(++labels_); }

  void Card(int x, int y, int w, int h, const std::string& heading) {
    Put(movie_.DefineRectangle({w, h, kCard, 20, kCardLine, 10}), x, y);
    Text(x + 15, y + 8, w - 30, heading, 15, kInk);
  }

  void Text(int x, int y, int w, const std::string& text, int size, TSwfColor color,
            TSwfTextAlign align = TSwfTextAlign::Left, const std::string& variable = {}) {
    TSwfTextSpec spec;
    spec.Width = w;
    spec.Height = size * 6 / 5 + 6;
    spec.Text = text;
    spec.Variable = variable;
    spec.FontSize = size;
    spec.Color = color;
    spec.Align = align;
    Put(movie_.DefineText(spec), x, y);
  }

  // A line of text that shows a variable.
  void Shown(int x, int y, int w, const std::string& variable, int size, TSwfColor color,
             TSwfTextAlign align = TSwfTextAlign::Left) {
    Text(x, y, w, {}, size, color, align, variable);
  }

  void Input(int x, int y, int w, int h, const std::string& variable, bool password = false,
             bool multiline = false) {
    TSwfTextSpec spec = Boxed(w, h, variable, 14, multiline);
    spec.Input = true;
    spec.Password = password;
    spec.MaxLength = multiline ? 0 : 64;
    Put(movie_.DefineText(spec), x, y);
  }

  // A multiline text that scrolls, addressed by its instance name.
  void Log(int x, int y, int w, int h, const std::string& variable, const std::string& name) {
    TSwfTextSpec spec = Boxed(w, h, variable, 12, true);
    spec.Selectable = true;
    Put(movie_.DefineText(spec), x, y, name);
  }

  void Button(int x, int y, const TSwfButtonLook& look, const std::string& label,
              const TActions& on_release) {
    Put(movie_.DefineLabelledButton(label, look, on_release), x, y);
  }

  void Put(std::uint16_t character, int x, int y, const std::string& name = {}) {
    movie_.Place(character, depth_++, name, TSwfMatrix::At(x, y));
  }

 private:
  // A field with a border that shows a variable.
  static TSwfTextSpec Boxed(int w, int h, const std::string& variable, int size, bool multiline) {
    TSwfTextSpec spec;
    spec.Width = w;
    spec.Height = h;
    spec.Variable = variable;
    spec.FontSize = size;
    spec.Color = kInk;
    spec.Border = true;
    spec.Multiline = multiline;
    spec.WordWrap = multiline;
    return spec;
  }

  TSwfMovieBuilder movie_;
  std::uint16_t depth_ = 1;
  int labels_ = 0;
};

// Branches to label when the variable is undefined or the empty text.
void IfBlank(TActions& a, const std::string& variable, const std::string& label) {
  a.Push(variable).GetVariable().Push(TUndefined{}).Equals2().If(label);
  a.Push(variable).GetVariable().Push("").Equals2().If(label);
}

// target = prefix + the variable's value, or a word saying it is missing or empty.
void ShowStartupVariable(TScreen& s, TActions& a, const std::string& target, const std::string& prefix,
                         const std::string& variable) {
  std::string missing = s.NewLabel(), empty = s.NewLabel(), done = s.NewLabel();
  a.Push(variable).GetVariable().Push(TUndefined{}).Equals2().If(missing);
  a.Push(variable).GetVariable().Push("").Equals2().If(empty);
  SetText(a, target, {Lit(prefix), Var(variable)});
  a.Jump(done).Label(missing);
  SetText(a, target, {Lit(prefix + "(not sent)")});
  a.Jump(done).Label(empty);
  SetText(a, target, {Lit(prefix + "(empty)")});
  a.Label(done);
}

// The store the demo uses: tracking files below the user's documents folder.
void SendStoreSettings(TActions& a) {
  Send(a, "SetTrackMode", {Lit("file")});
  Send(a, "SetTrackPath", {Lit(kTrackPath)});
  Send(a, "SetTrackingId", {Lit(kTrackingId)});
}

// Every frame: takes what the player queued in API._sCommand ("name;payload",
// items joined by "|") and shows it in the progress field.
TActions PollReplyQueue() {
  TActions a;
  a.Push("_root").GetVariable().Push("onEnterFrame");
  a.DefineFunction2(
      "", 5, fn2::kSuppressThis | fn2::kSuppressArguments | fn2::kSuppressSuper, {}, [](TActions& f) {
        f.Push("API").GetVariable().Push("_sCommand").GetMember().StoreRegister(1).Pop();
        f.Push(TRegister{1}, TUndefined{}).Equals2().If("idle");
        f.Push(TRegister{1}, "").Equals2().If("idle");
        f.Push("API").GetVariable().Push("_sCommand", "").SetMember();  // taken
        // r2 = position of the first ";", or the length when there is none
        f.Push(";", 1, TRegister{1}, "indexOf").CallMethod().StoreRegister(2).Pop();
        f.Push(TRegister{2}, 0).Less2().Not().If("split");
        f.Push(TRegister{1}, "length").GetMember().StoreRegister(2).Pop();
        f.Label("split");
        f.Push(TRegister{2}, 0, 2, TRegister{1}, "substring").CallMethod().StoreRegister(3).Pop();
        f.Push(TRegister{2}, 1).Add2().Push(1, TRegister{1}, "substring").CallMethod();
        // CR LF of stored documents -> one line break
        f.StoreRegister(4).Pop();
        f.Push("\r\n", 1, TRegister{4}, "split").CallMethod().StoreRegister(4).Pop();
        f.Push("\n", 1, TRegister{4}, "join").CallMethod().StoreRegister(4).Pop();
        // tabs of the indentation -> two spaces, so that deep levels still fit
        f.Push("\t", 1, TRegister{4}, "split").CallMethod().StoreRegister(4).Pop();
        f.Push("  ", 1, TRegister{4}, "join").CallMethod().StoreRegister(4).Pop();
        f.Push("progressText", "== ").Push(TRegister{3}).StringAdd().Push(" ==\n").StringAdd();
        f.Push(TRegister{4}).StringAdd().SetVariable();
        f.Push("progressField").GetVariable().Push("scroll", 1).SetMember();
        f.Push("statusText", "Received ").Push(TRegister{3}).StringAdd().SetVariable();
        f.Label("idle");
      });
  a.SetMember();
  return a;
}

// progressField.scroll += lines
TActions Scroll(int lines) {
  TActions a;
  a.Push("progressField").GetVariable().Push("scroll");
  a.Push("progressField").GetVariable().Push("scroll").GetMember().Push(lines).Add2();
  a.SetMember();
  return a;
}

}  // namespace

TMarkupTemplate ReportMarkupTemplate() {
  TMarkupTemplate t;
  t.Parts.push_back(
      "<report>"
      "<p fontsize=\"20\" align=\"center\"><![CDATA[Drovane demo course: progress report]]></p>"
      "<br/>"
      "<p fontsize=\"12\"><![CDATA[Learner: ");
  t.Gaps.push_back("login");
  t.Parts.push_back(
      "]]></p>"
      "<p indent=\"36\"><![CDATA[This report is written by the menu movie in the player's report markup. It "
      "shows each kind of element once: paragraphs with a font size, an indent and an alignment, line and "
      "page breaks, rules, a table with fixed widths, borders, a cell spanning two rows and a picture cell, "
      "a picture and a MathML formula.]]></p>"
      "<p align=\"right\"><![CDATA[Right-aligned paragraph]]></p>"
      "<hr/>"
      "<hr width=\"50\" align=\"left\"/>"
      "<table>"
      "<row>"
      "<cell width=\"144\" border=\"1\" rowspan=\"2\"><![CDATA[Lessons]]></cell>"
      "<cell border=\"1\"><![CDATA[1. Welcome]]></cell>"
      "<cell width=\"72\" border=\"1\" align=\"center\"><![CDATA[80]]></cell>"
      "</row>"
      "<row>"
      "<cell width=\"144\" border=\"1\"></cell>"
      "<cell border=\"1\"><![CDATA[2. Tracking your progress]]></cell>"
      "<cell width=\"72\" border=\"1\" align=\"right\"><![CDATA[70]]></cell>"
      "</row>"
      "<row>"
      "<cell width=\"144\" border=\"1\"><![CDATA[Badge]]></cell>"
      "<cell border=\"1\"><img src=\"");
  t.Gaps.push_back("folder");
  t.Parts.push_back(
      "cdrom/report_badge.swf\" width=\"96\" height=\"48\"/></cell>"
      "</row>"
      "</table>"
      "<br/>"
      "<img src=\"");
  t.Gaps.push_back("folder");
  t.Parts.push_back(
      "cdrom/report_picture.bmp\" width=\"192\" height=\"96\" align=\"center\"/>"
      "<p><![CDATA[The roots of a quadratic equation:]]></p>"
      "<mathml><math xmlns=\"http://www.w3.org/1998/Math/MathML\"><mi>x</mi><mo>=</mo><mfrac><mrow><mo>-</mo>"
      "<mi>b</mi><mo>&#177;</mo><msqrt><msup><mi>b</mi><mn>2</mn></msup><mo>-</mo><mn>4</mn><mi>a</mi><mi>c</"
      "mi>"
      "</msqrt></mrow><mrow><mn>2</mn><mi>a</mi></mrow></mfrac></math></mathml>"
      "<pg/>"
      "<p fontsize=\"14\"><![CDATA[Second page]]></p>"
      "<p><![CDATA[A page break put this paragraph on a page of its own.]]></p>"
      "</report>");
  return t;
}

std::string ReportMarkup(const std::string& login, const std::string& course_folder) {
  TMarkupTemplate t = ReportMarkupTemplate();
  std::string markup = t.Parts[0];
  for (std::size_t i = 0; i < t.Gaps.size(); ++i)
    markup += (t.Gaps[i] == "login" ? login : course_folder) + t.Parts[i + 1];
  return markup;
}

std::string MenuMovie() {
  TScreen s(0x1B2A38);
  TSwfMovieBuilder& m = s.Movie();
  s.Put(m.DefineEmptySprite(), 0, 0, "API");  // the player writes its replies into API._sCommand

  s.Text(28, 14, 560, kCourseTitle, 26, kWhite);
  s.Shown(30, 56, 440, "loginStatus", 13, kPale);
  s.Shown(470, 56, 310, "statusText", 13, kPale, TSwfTextAlign::Right);

  // Learner
  s.Card(20, 90, 370, 190, "Learner");
  s.Text(35, 128, 100, "Login name", 13, kMuted);
  s.Input(140, 124, 235, 26, "inLogin");
  s.Text(35, 162, 100, "Password", 13, kMuted);
  s.Input(140, 158, 235, 26, "inPassword", true);
  {
    TActions add;
    std::string missing = s.NewLabel(), done = s.NewLabel();
    IfBlank(add, "inLogin", missing);
    IfBlank(add, "inPassword", missing);
    SendStoreSettings(add);
    Send(add, "AddUser", {Var("inLogin"), Lit(";"), Var("inPassword")});
    SetText(add, "statusText", {Lit("Learner "), Var("inLogin"), Lit(" added")});
    add.Jump(done).Label(missing);
    SetText(add, "statusText", {Lit("Type a login name and a password first")});
    add.Label(done);
    s.Button(35, 198, Green(160), "Add learner", add);

    TActions login;
    missing = s.NewLabel(), done = s.NewLabel();
    IfBlank(login, "inLogin", missing);
    SendStoreSettings(login);
    Send(login, "SetLogin", {Var("inLogin")});
    Send(login, "LMSLoad", {});
    Send(login, "LMSInitialize", {});
    SetText(login, "reportLogin", {Var("inLogin")});
    SetText(login, "loginStatus", {Lit("Logged in as "), Var("inLogin"), Lit(": choose a lesson")});
    SetText(login, "statusText", {Lit("Session opened")});
    login.Jump(done).Label(missing);
    SetText(login, "statusText", {Lit("Type a login name first")});
    login.Label(done);
    s.Button(215, 198, Blue(160), "Log in", login);
  }
  s.Text(35, 240, 340, "Learners and their progress are kept in the folder", 11, kMuted);
  s.Text(35, 256, 340, "drovane_demo of your documents folder.", 11, kMuted);

  // Lessons
  s.Card(20, 292, 370, 186, "Lessons");
  for (const TDemoSco& sco : DemoScos()) {
    TActions go;
    std::string number = std::to_string(sco.Number);
    Send(go, "GoToSCO", {Lit(number)});
    SetText(go, "statusText", {Lit("Opening lesson " + number)});
    s.Button(35, 282 + sco.Number * 46, Blue(340, 36), number + ".  " + sco.Title, go);
  }

  // Progress
  s.Card(410, 90, 370, 388, "");
  {
    TActions progress;
    Send(progress, "GetTracking", {});
    SetText(progress, "statusText", {Lit("Asked for the stored progress")});
    s.Button(425, 100, Blue(150, 30), "My progress", progress);
    s.Button(595, 100, Grey(80, 30), "Up", Scroll(-5));
    s.Button(685, 100, Grey(80, 30), "Down", Scroll(5));
  }
  s.Log(425, 142, 340, 322, "progressText", "progressField");

  // Notes and the rest
  s.Card(20, 490, 760, 100, "Notes");
  s.Input(35, 522, 460, 58, "notes", false, true);
  {
    TActions save;
    Send(save, "WriteTextFileAs", {Lit("txt;notes.txt;"), Var("notes")});
    SetText(save, "statusText", {Lit("Saving the notes")});
    s.Button(510, 510, Grey(125, 30), "Save notes", save);

    TActions guide;
    Send(guide, "OnOpenDocument", {Lit("docs/guide.pdf")});
    s.Button(645, 510, Grey(125, 30), "Open the guide", guide);

    TActions print;
    TMarkupTemplate report = ReportMarkupTemplate();
    std::vector<TPiece> pieces = {Lit(report.Parts[0])};
    for (std::size_t i = 0; i < report.Gaps.size(); ++i) {
      pieces.push_back(Var(report.Gaps[i] == "login" ? "reportLogin" : "reportFolder"));
      pieces.push_back(Lit(report.Parts[i + 1]));
    }
    Send(print, "PrintDocument", pieces);
    SetText(print, "statusText", {Lit("Printing the report")});
    s.Button(510, 548, Blue(125, 30), "Print a report", print);

    TActions quit;
    Send(quit, "sendQuit", {});
    s.Button(645, 548, Red(125, 30), "Quit", quit);
  }

  // Frame 1: what the player handed over at start-up.
  TActions start;
  std::string nobody = s.NewLabel(), known = s.NewLabel(), no_param = s.NewLabel(), no_folder = s.NewLabel(),
              folder_done = s.NewLabel();
  SetText(start, "reportLogin", {Lit("(nobody logged in)")});
  IfBlank(start, "sLogin", nobody);
  SetText(start, "inLogin", {Var("sLogin")});
  SetText(start, "reportLogin", {Var("sLogin")});
  SetText(start, "loginStatus", {Lit("Welcome back, "), Var("sLogin")});
  start.Jump(known).Label(nobody);
  SetText(start, "loginStatus", {Lit("No learner logged in: type a login name and press Log in")});
  start.Label(known);
  SetText(start, "statusText", {Lit("Ready")});
  IfBlank(start, "sParam", no_param);
  SetText(start, "statusText", {Lit("Back from a lesson (sParam="), Var("sParam"), Lit(")")});
  start.Label(no_param);
  IfBlank(start, "sCdromPath", no_folder);
  SetText(start, "reportFolder", {Var("sCdromPath")});
  start.Jump(folder_done).Label(no_folder);
  SetText(start, "reportFolder", {Lit("")});
  start.Label(folder_done);
  SetText(start, "progressText",
          {Lit("Course folder: "), Var("reportFolder"),
           Lit("\n\nLog in, then press My progress to see what the player has stored.")});
  SetText(start, "notes", {Lit("")});
  start.Append(PollReplyQueue());
  start.Stop();
  m.DoAction(start);
  m.ShowFrame();
  return m.Write(TSwfCompression::Zlib);
}

std::string ScoMovie(const TDemoSco& sco) {
  TScreen s(LookOf(sco).Rgb);
  TSwfMovieBuilder& m = s.Movie();
  std::string number = std::to_string(sco.Number);
  const int count = static_cast<int>(DemoScos().size());

  s.Text(30, 14, 400, "Lesson " + number + " of " + std::to_string(count), 14, kPale);
  s.Text(28, 36, 560, sco.Title, 28, kWhite);
  s.Shown(430, 62, 350, "statusText", 13, kPale, TSwfTextAlign::Right);

  s.Card(20, 98, 760, 146, "Start-up variables from the player");
  s.Shown(35, 128, 730, "infoStatus", 13, kInk);
  s.Shown(35, 152, 730, "infoLocation", 13, kInk);
  s.Shown(35, 176, 730, "infoSuspend", 13, kInk);
  s.Shown(35, 206, 730, "infoOther", 11, kMuted);

  auto set_value = [&](const std::string& element, const std::string& value) {
    TActions a;
    Send(a, "LMSSetValue", {Lit(element + ";" + value)});
    SetText(a, "statusText", {Lit("Sent " + element + " = " + value)});
    return a;
  };
  s.Card(20, 256, 370, 220, "Tracking");
  s.Button(35, 290, Green(160), "Completed", set_value("lesson_status", "completed"));
  s.Button(215, 290, Green(160), "Passed", set_value("lesson_status", "passed"));
  s.Button(35, 334, Blue(160), "Score 80", set_value("score", "80"));
  s.Shown(35, 392, 170, "counterText", 18, kInk);
  {
    TActions plus;
    plus.Push("counter").Push("counter").GetVariable().Increment().SetVariable();
    SetText(plus, "counterText", {Lit("Counter: "), Var("counter")});
    Send(plus, "LMSSetValue", {Lit("suspend_data;"), Var("counter")});
    SetText(plus, "statusText", {Lit("Sent suspend_data = "), Var("counter")});
    s.Button(215, 388, Blue(160), "+1", plus);
  }
  s.Text(35, 436, 340, "The counter is kept in the suspend data and comes", 11, kMuted);
  s.Text(35, 451, 340, "back the next time this lesson starts.", 11, kMuted);

  auto command = [&](const std::string& name, const std::string& args, const std::string& status) {
    TActions a;
    Send(a, name, {Lit(args)});
    SetText(a, "statusText", {Lit(status)});
    return a;
  };
  s.Card(410, 256, 370, 220, "Navigation");
  s.Button(425, 290, Blue(160), "Previous", command("sendPreviousSCO", "", "Going to the previous lesson"));
  s.Button(605, 290, Blue(160), "Next", command("sendContinueSCO", "", "Going to the next lesson"));
  s.Button(425, 334, Blue(160), "Choose SCO 1", command("sendChooseSCO", "1", "Going to lesson 1"));
  s.Button(605, 334, Grey(160), "Home", command("sendGoToHome", "", "Going back to the menu"));
  s.Text(425, 392, 340, "Next and Previous follow the order of the manifest;", 11, kMuted);
  s.Text(425, 407, 340, "Home commits the progress and shows the menu.", 11, kMuted);

  s.Card(20, 488, 760, 96, "This page");
  s.Button(35, 526, Grey(170), "Print this page", command("sendPrintPagePDF", "", "Printing this page"));
  s.Button(220, 526, Grey(170), "Open the guide",
           command("OnOpenDocument", "docs/guide.pdf", "Opening the guide"));
  s.Button(605, 526, Red(160), "Quit", command("sendQuit", "", "Quitting"));

  TActions start;
  Send(start, "sendAPILoaded", {});
  ShowStartupVariable(s, start, "infoStatus", "Lesson status (sLessonStatus): ", "sLessonStatus");
  ShowStartupVariable(s, start, "infoLocation", "Lesson location (sLessonLocation): ", "sLessonLocation");
  ShowStartupVariable(s, start, "infoSuspend", "Suspend data (sSuspendData): ", "sSuspendData");
  SetText(start, "infoOther",
          {Lit("tracking="), Var("tracking"), Lit("   bAPIBased="), Var("bAPIBased"),
           Lit("   bTrackInteractions="), Var("bTrackInteractions"), Lit("   bIsCDRom="), Var("bIsCDRom")});
  // counter = Number(sSuspendData), 0 when that is not a number ("" is not one)
  std::string is_number = s.NewLabel();
  start.Push("counter").Push("sSuspendData").GetVariable().ToNumber().SetVariable();
  start.Push("counter").GetVariable().Push(1, "isNaN").CallFunction().Not().If(is_number);
  start.Push("counter", 0).SetVariable();
  start.Label(is_number);
  SetText(start, "counterText", {Lit("Counter: "), Var("counter")});
  SetText(start, "statusText", {Lit("Ready")});
  start.Stop();
  m.DoAction(start);
  m.ShowFrame();
  return m.Write(TSwfCompression::None);
}

}  // namespace drovane::demo
