// The web context, settings and views that the pages of both players live
// in: a context of the player's own (its storage on disk or none, the
// language of the user or the one asked for), the settings every page gets,
// and views whose pages sound as soon as they load.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "desktop/glib/glib_owners.h"

namespace drovane {

// The user's language as a tag that the web views accept ("fr_FR.UTF-8" -> "fr-FR"; "C" -> "en-US").
std::string PreferredLanguageTag(const char* locale_name);

// The language of a context's pages: the tag given, else the user's.
void SetContextLanguage(WebKitWebContext* context, const std::string& language);

// A context for the player's views: with data_folder empty nothing is kept
// on disk, else the pages' storage goes to its "data" and "cache" folders.
// Its cache is a document viewer's and its pages have the language given
// (empty: the user's).
TGObjectRef<WebKitWebContext> NewWebContext(const std::string& data_folder, const std::string& language);

// The settings that every page of the player has: scripts run and may open
// windows (which reach the view's navigation policy), no page cache, no
// developer tools, media play without a click; the page's console on
// standard output when asked.
TGObjectRef<WebKitSettings> NewPageSettings(bool console_to_stdout);

// A view of the context, or, to share its web process, related to another
// view (then context is not used), with the settings and content manager
// given; its pages sound and play their media as soon as they load, as the
// old player's movies did. The reference is the caller's (sunk).
TGObjectRef<WebKitWebView> NewWebView(WebKitWebContext* context, WebKitWebView* related,
                                      WebKitSettings* settings, WebKitUserContentManager* content);

}  // namespace drovane
