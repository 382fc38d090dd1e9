#include "desktop/web/web_context.h"

namespace drovane {

std::string PreferredLanguageTag(const char* locale_name) {
  std::string name = locale_name ? locale_name : "";
  name = name.substr(0, name.find_first_of(".@"));
  for (char& c : name)
    if (c == '_') c = '-';
  bool ok = name.size() >= 2 && name != "C" && name != "POSIX";
  for (const char c : name) ok = ok && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-');
  return ok ? name : "en-US";
}

void SetContextLanguage(WebKitWebContext* context, const std::string& language) {
  const std::string tag = language.empty() ? PreferredLanguageTag(g_get_language_names()[0]) : language;
  const char* languages[] = {tag.c_str(), nullptr};
  webkit_web_context_set_preferred_languages(context, languages);
}

TGObjectRef<WebKitWebContext> NewWebContext(const std::string& data_folder, const std::string& language) {
  TGObjectRef<WebKitWebContext> context;
  if (data_folder.empty()) {
    context.reset(webkit_web_context_new_ephemeral());
  } else {
    const std::string data = data_folder + "/data", cache = data_folder + "/cache";
    const TGObjectRef<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
    context.reset(webkit_web_context_new_with_website_data_manager(manager.get()));
  }
  webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  SetContextLanguage(context.get(), language);
  return context;
}

TGObjectRef<WebKitSettings> NewPageSettings(bool console_to_stdout) {
  TGObjectRef<WebKitSettings> settings(webkit_settings_new());
  WebKitSettings* s = settings.get();
  webkit_settings_set_enable_javascript(s, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(s, TRUE);
  webkit_settings_set_enable_page_cache(s, FALSE);
  webkit_settings_set_enable_developer_extras(s, FALSE);
  webkit_settings_set_media_playback_requires_user_gesture(s, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(s, console_to_stdout);
  return settings;
}

TGObjectRef<WebKitWebView> NewWebView(WebKitWebContext* context, WebKitWebView* related,
                                      WebKitSettings* settings, WebKitUserContentManager* content) {
  const TGObjectRef<WebKitWebsitePolicies> policies(
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
  gpointer object =
      related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings", settings,
                             "user-content-manager", content, "website-policies", policies.get(), nullptr)
              : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                             "user-content-manager", content, "website-policies", policies.get(), nullptr);
  return SinkGObject(WEBKIT_WEB_VIEW(object));
}

}  // namespace drovane
