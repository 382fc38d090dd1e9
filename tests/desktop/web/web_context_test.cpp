/*
 * Checks how a locale name becomes a language tag: encoding and modifier are dropped, and "C" or a
 * null name gives en-US.
 */
#include "desktop/web/web_context.h"

#include <gtest/gtest.h>

namespace drovane::testing_support {
namespace {

TEST(WebContext, LanguageTagsFromLocaleNames) {
  EXPECT_EQ(PreferredLanguageTag("fr_FR.UTF-8"), "fr-FR");
  EXPECT_EQ(PreferredLanguageTag("de_DE@euro"), "de-DE");
  EXPECT_EQ(PreferredLanguageTag("C"), "en-US");
  EXPECT_EQ(PreferredLanguageTag("C.UTF-8"), "en-US");
  EXPECT_EQ(PreferredLanguageTag(nullptr), "en-US");
}

}  // namespace
}  // namespace drovane::testing_support
