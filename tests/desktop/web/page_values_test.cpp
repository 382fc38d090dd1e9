/*
 * Checks that JsString turns UTF-16 text into a quoted ASCII JavaScript literal, escaping even a
 * surrogate that has no partner.
 */
#include "desktop/web/page_values.h"

#include <gtest/gtest.h>

namespace drovane::testing_support {
namespace {

TEST(PageValues, LiteralsCarryAnyText) {
  EXPECT_EQ(JsString(u"a\"b\\c</script>\n\u00e9"),
            "\"a\\u0022b\\u005cc\\u003c/script\\u003e\\u000a\\u00e9\"");
  EXPECT_EQ(JsString(std::u16string(1, char16_t(0xD800))), "\"\\ud800\"");
}

}  // namespace
}  // namespace drovane::testing_support
