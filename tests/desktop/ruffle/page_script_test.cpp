#include "desktop/ruffle/page_script.h"

#include <gtest/gtest.h>

namespace drovane::testing_support {
namespace {

TEST(PageScript, MovieAddressesCarryTheQueryAsWritten) {
  EXPECT_EQ(AddressQuery(u"sLogin=jean&sParam=a%20b"), "sLogin=jean&sParam=a%20b");
  EXPECT_EQ(AddressQuery(u"s=jean paul#2&p=C:/x?y"), "s=jean%20paul%232&p=C:/x?y");
  EXPECT_EQ(AddressQuery(u"n=\u00e9\U0001F600"), "n=%C3%A9%F0%9F%98%80");
  EXPECT_EQ(AddressQuery(std::u16string(u"a=") + char16_t(0xD800)), "a=%EF%BF%BD");
}

TEST(PageScript, TheQueryDecodesAsTheRuntimeDoes) {
  using TVars = std::vector<std::pair<std::u16string, std::u16string>>;
  EXPECT_EQ(StartupVariables(u"sLogin=jean paul&sParam=&x=%E9t%C3%A9+1&flag&=v&&a=%2"),
            (TVars{{u"sLogin", u"jean paul"},
                   {u"sParam", u""},
                   {u"x", u"\u00e9t\u00e9 1"},
                   {u"flag", u""},
                   {u"", u"v"},
                   {u"a", u"%2"}}));
  EXPECT_EQ(StartupVariables(u"s=%20AC&t=\u00e9%F0%9F%98%80"),
            (TVars{{u"s", u" AC"}, {u"t", u"\u00e9\U0001F600"}}));
  EXPECT_EQ(JsObject({{u"a", u"1"}}), "{\"a\":\"1\"}");
}

}  // namespace
}  // namespace drovane::testing_support
