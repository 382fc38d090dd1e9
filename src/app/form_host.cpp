#include "app/form_host.h"

namespace drovane {

std::u16string AddDefaultExtension(std::u16string_view file_name, std::u16string_view default_ext) {
  while (!default_ext.empty() && default_ext.front() == u'.') default_ext.remove_prefix(1);
  const std::size_t sep = file_name.find_last_of(u"\\/");
  const std::u16string_view base = sep == std::u16string_view::npos ? file_name : file_name.substr(sep + 1);
  std::u16string out(file_name);
  if (default_ext.empty() || base.empty() || base.find(u'.') != std::u16string_view::npos) return out;
  return out + u"." + std::u16string(default_ext);
}

}  // namespace drovane
