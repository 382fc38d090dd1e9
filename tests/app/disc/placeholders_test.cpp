// Path placeholders: the folders of the machine that movies name.
#include <gtest/gtest.h>

#include "app/disc/dvp.h"
#include "support/form_fixture.h"
#include "system/registry/registry_store.h"

namespace drovane::testing_support {
namespace {

class PlaceholderTest : public FormTest {
 protected:
  std::u16string Resolve(const std::u16string& text) { return form_->ResolvePathPlaceholders(text); }
  // Drops the last character of the root, its slash, as the resolver does: with a root of /tmp/c/
  // the placeholder stands for /tmp/c.
  std::u16string Program() const { return W(course_.Root().substr(0, course_.Root().size() - 1)); }
};

TEST_F(PlaceholderTest, Table) {
  WriteFile(Scratch("home/.config/user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"$HOME/Mes documents\"\n");
  {
    // The inner block closes this writable store before the table runs, so the value is in place
    // when [$PROGRAMFILES] is looked up.
    TRegistryStore machine(Scratch("machine.sqlite"), TRegistryRoot::LocalMachine,
                           TRegistryStore::TAccess::ReadWrite);
    machine.WriteValue(machine.CreateKey(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion"), u"ProgramFilesDir",
                       u"/opt");
  }
  const std::u16string docs = W(Scratch("home/Mes documents"));
  // Placeholders are replaced as plain text, each time they occur, and only in this exact
  // spelling. What follows keeps its backslashes, so [$WINDOWS], which gives a slash, ends as
  // /\fonts, and [$ROOT] gives nothing.
  struct Case {
    std::u16string text, resolved;
  } cases[] = {
      {u"", u""},
      {u"plain\\path.txt", u"plain\\path.txt"},
      {u"[$APPLICATION]\\data\\x.txt", Program() + u"\\data\\x.txt"},
      {u"[$APPLICATION]/[$APPLICATION]", Program() + u"/" + Program()},
      {u"[$application]\\x", u"[$application]\\x"},
      {u"[$ROOT]\\temp", u"\\temp"},
      {u"[$WINDOWS]\\fonts", u"/\\fonts"},
      {u"[$MYDOCUMENTS]\\notes", docs + u"\\notes"},
      {u"[$PROGRAMFILES]\\App", u"/opt\\App"},
      {u"[$ MYDOCUMENTS]", u"[$ MYDOCUMENTS]"},
  };
  for (const Case& c : cases) EXPECT_EQ(Resolve(c.text), c.resolved) << U8(c.text);
}

TEST_F(PlaceholderTest, MissingValuesResolveToNothing) {
  // No machine-wide store and no documents setting: the home folder.
  EXPECT_EQ(Resolve(u"[$PROGRAMFILES]\\App"), u"\\App");
  // Without a user-dirs.dirs file the documents folder falls back to home itself.
  EXPECT_EQ(Resolve(u"[$MYDOCUMENTS]\\a"), W(Scratch("home")) + u"\\a");
}

TEST(Placeholders, ProgramAtTheRootOfTheSystem) {
  TRecordingHost host;
  // Taking the slash off a program folder of / leaves an empty text, hence \x.txt.
  TFormDVP form(host.Host(), "/");
  EXPECT_EQ(form.ResolvePathPlaceholders(u"[$APPLICATION]\\x.txt"), u"\\x.txt");
}

}  // namespace
}  // namespace drovane::testing_support
