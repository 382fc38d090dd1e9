// The web view of a standard SCORM 1.2 package. The package folder is
// served on the player's scheme at an address of its own,
// "drovane://KEY/PATH", as a web server would serve it at its root, so that
// relative and root-relative links, frames and window.open work as they do
// online; the files are confined to the folder as course files are. The top
// of the view is the player's launcher page at "drovane://KEY/": it holds
// window.API and shows the content in a frame, so the SCO finds the API in
// its parent. Each API call reaches the player synchronously (a synchronous
// request that the view answers after running the call). Nothing is loaded
// from the network; web and mail links go to the user's default application.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace drovane {

// A call of the page on window.API: the function's name and up to two arguments.
using TApiCall = std::function<std::u16string(std::u16string_view function, std::u16string_view first,
                                              std::u16string_view second)>;

struct TPackageViewOptions {
  std::string PackageFolder;  // UTF-8 system path, with or without a trailing "/"
  std::string PageFolder;     // the launcher page's folder (the runtime folder's "package/")
  TApiCall Call;
  // The content that was shown has gone: replaced or cleared by ShowContent
  // (before the next page loads), or a page of it went by itself (it
  // navigated elsewhere; told after its unload handlers). The calls the page
  // made while it went have all arrived before.
  std::function<void()> ContentUnloaded;
  // A web or mail address that the learner followed (a link, a new window).
  std::function<void(const std::string& uri)> OpenExternal;
  // A file of the package that the view cannot show (a PDF, a document):
  // its real path, for the user's default application.
  std::function<void(const std::string& path)> OpenFile;
  std::function<void(const std::string& line)> Log;
  std::string Language;  // "fr-FR"; empty: the user's language
  // The title of the page's alert and confirm boxes: the package's (UTF-8).
  std::string Title;
  // Called with each of those boxes once it is up; tests answer them through it.
  std::function<void(GtkDialog*)> DialogHook;
  // How many windows the content may have open at once (window.open on a click).
  int MaxWindows = 3;
  bool ConsoleToStdout = false;
  // How long the view waits for the page it replaces to go (its unload handlers).
  int UnloadWaitMilliseconds = 5000;
};

class TPackageView {
 public:
  explicit TPackageView(TPackageViewOptions options);
  ~TPackageView();
  TPackageView(const TPackageView&) = delete;
  TPackageView& operator=(const TPackageView&) = delete;

  GtkWidget* Widget() const;
  WebKitWebView* View() const;

  // Shows the content at an address relative to the package folder
  // ("Playing/Playing.html?x=1#top"); empty clears it. The page shown
  // before goes first: its unload handlers run and their API calls are
  // answered before this returns (or, when the call comes from inside an API
  // call, right after that call has been answered).
  void ShowContent(const std::u16string& launch_href);

  // "drovane://KEY/": the package's root.
  std::string Root() const;
  // How many times a page of the content frame has loaded (any page, also
  // those the content navigated to itself), and the address loaded last.
  int ContentLoads() const;
  std::string ContentAddress() const;
  // The windows the content opened (window.open) that are still open; they
  // close when ShowContent changes or clears the content. Only a learner's
  // click opens one, and no more than MaxWindows are open at once.
  int OpenWindows() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The Content-Type of a package file: text types without a charset, so that
// a page's own declaration applies as on a web server.
std::string PackageContentType(std::string_view file_name);

// The body of an API request ("name&first&second", each packed by the
// launcher) and an answer in the same form; nullopt for a malformed body.
struct TApiRequest {
  std::u16string Function, First, Second;
};
std::optional<TApiRequest> ParseApiRequest(std::string_view body);
std::string PackApiText(std::u16string_view text);

}  // namespace drovane
