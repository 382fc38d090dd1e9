#include "system/registry/reg_import.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include "base/errors.h"
#include "support/temp_dir.h"
#include "system/codepage/codepage.h"

namespace drovane {
namespace {

using testing_support::TempDir;
using TAccess = TRegistryStore::TAccess;
using TKind = TRegImportEntry::TKind;

// A version 5 export as regedit writes it: UTF-16LE with a byte-order mark.
std::string Utf16File(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

// An 8-bit REGEDIT4 export: Windows-1252 bytes, CR LF, a multi-line value as
// regedit writes it (the line breaks inside the quotes).
const std::string kRegedit4 =
    "REGEDIT4\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\Software\\tesmor\\tracking\\course1]\r\n"
    "\"users\"=\"<users cdromid=\\\"course1\\\">\r\n"
    "\t<user login=\\\"l\xE9"
    "a\\\" pwd=\\\"50% 'x'\\\"/>\r\n"
    "</users>\"\r\n"
    "@=\"default text\"\r\n"
    "\"path\"=\"C:\\\\Program Files\\\\Course\\\\\"\r\n"
    "\"count\"=dword:00000003\r\n"
    "\"expand\"=hex(2):25,54,45,4d,50,25,5c,e9,00\r\n"
    "\r\n"
    "; a comment line\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion]\r\n"
    "\"ProgramFilesDir\"=\"C:\\\\Program Files\"\r\n"
    "\r\n"
    "[HKEY_CLASSES_ROOT\\.swf]\r\n"
    "@=\"ShockwaveFlash.ShockwaveFlash\"\r\n";

const std::u16string kRegedit5 =
    u"Windows Registry Editor Version 5.00\r\n"
    u"\r\n"
    u"[HKEY_CURRENT_USER\\Software\\tesmor\\tracking\\course1\\léa]\r\n"
    u"\"tracking\"=hex(1):3c,00,74,00,2f,00,3e,00,0d,00,0a,00,00,00\r\n"
    u"\"note\"=hex(2):48,00,e9,00,6c,00,\\\r\n"
    u"  6c,00,6f,00,00,00\r\n"
    u"\"bin\"=hex:01,02,\\\r\n"
    u"  03\r\n"
    u"\"multi\"=hex(7):61,00,00,00,00,00\r\n"
    u"\"emoji\"=\"😀 ok\"\r\n"
    u"\"old\"=-\r\n"
    u"\r\n"
    u"[-HKEY_CURRENT_USER\\Software\\tesmor\\obsolete]\r\n";

TEST(RegImport, Regedit4InWindows1252) {
  const TRegImport import = ParseRegExport(kRegedit4);
  ASSERT_EQ(import.Entries.size(), 7u);
  const TRegImportEntry& users = import.Entries[1];
  EXPECT_EQ(users.Kind, TKind::SetValue);
  EXPECT_EQ(users.Root, TRegistryRoot::CurrentUser);
  EXPECT_EQ(users.Key, u"Software\\tesmor\\tracking\\course1");
  EXPECT_EQ(users.Name, u"users");
  EXPECT_EQ(users.Data,
            u"<users cdromid=\"course1\">\r\n\t<user login=\"léa\" pwd=\"50% 'x'\"/>\r\n</users>");
  EXPECT_EQ(import.Entries[2].Name, u"");
  EXPECT_EQ(import.Entries[2].Data, u"default text");
  EXPECT_EQ(import.Entries[3].Data, u"C:\\Program Files\\Course\\");
  EXPECT_EQ(import.Entries[4].Name, u"expand");
  EXPECT_EQ(import.Entries[4].Data, u"%TEMP%\\é");  // REGEDIT4 hex(2) is ANSI
  EXPECT_EQ(import.Entries[5].Kind, TKind::CreateKey);
  EXPECT_EQ(import.Entries[5].Root, TRegistryRoot::LocalMachine);
  EXPECT_EQ(import.Entries[6].Data, u"C:\\Program Files");
  // The dword and the key of another root are skipped, each with a warning naming it.
  ASSERT_EQ(import.Warnings.size(), 2u);
  EXPECT_NE(import.Warnings[0].find("\"count\""), std::string::npos);
  EXPECT_NE(import.Warnings[0].find("line 9"), std::string::npos);
  EXPECT_NE(import.Warnings[1].find("HKEY_CLASSES_ROOT"), std::string::npos);
}

TEST(RegImport, Version5InUtf16WithContinuations) {
  const TRegImport import = ParseRegExport(Utf16File(kRegedit5));
  ASSERT_EQ(import.Entries.size(), 6u);
  EXPECT_EQ(import.Entries[0].Key, u"Software\\tesmor\\tracking\\course1\\léa");
  EXPECT_EQ(import.Entries[1].Data, u"<t/>\r\n");
  EXPECT_EQ(import.Entries[2].Data, u"Héllo");
  EXPECT_EQ(import.Entries[3].Data, u"😀 ok");
  EXPECT_EQ(import.Entries[4].Kind, TKind::DeleteValue);
  EXPECT_EQ(import.Entries[4].Name, u"old");
  EXPECT_EQ(import.Entries[5].Kind, TKind::DeleteKey);
  EXPECT_EQ(import.Entries[5].Key, u"Software\\tesmor\\obsolete");
  ASSERT_EQ(import.Warnings.size(), 2u);  // hex (binary) and hex(7) (multi-string)
  EXPECT_NE(import.Warnings[0].find("\"bin\""), std::string::npos);
  EXPECT_NE(import.Warnings[1].find("hex(7)"), std::string::npos);
}

TEST(RegImport, LineEndsAndHeaderVariants) {
  // LF only, UTF-8 with a byte-order mark, trailing blanks after the header, lower-case root.
  const TRegImport a = ParseRegExport("REGEDIT4  \n[hkey_current_user\\A]\n\"v\" = \"x\ny\"\n");
  ASSERT_EQ(a.Entries.size(), 2u);
  EXPECT_EQ(a.Entries[1].Data, u"x\ny");
  const TRegImport b =
      ParseRegExport("\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n[HKCU]\r\n@=\"at the root\"");
  ASSERT_EQ(b.Entries.size(), 2u);
  EXPECT_EQ(b.Entries[1].Key, u"");
  EXPECT_EQ(b.Entries[1].Data, u"at the root");
}

TEST(RegImport, NotAnExportOrBrokenIsRefusedWithItsLine) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"", "line 1: not a Windows registry export: the file is empty"},
      {"hello\r\n[HKEY_CURRENT_USER\\x]\r\n\"a\"=\"b\"\r\n", "line 1: not a Windows registry export"},
      {"REGEDIT5\r\n", "not a Windows registry export"},
      {Utf16File(u"Windows Registry Editor Version 4.00\r\n"), "not a Windows registry export"},
      {"REGEDIT4\r\n\"a\"=\"b\"\r\n", "line 2: value before any key"},
      {"REGEDIT4\r\n[HKEY_CURRENT_USER\\a\r\n", "line 2: key line without"},
      {"REGEDIT4\r\n[HKEY_CURRENT_USER\\a] x\r\n", "line 2: unexpected text after the key"},
      {"REGEDIT4\r\n[HKEY_NOWHERE\\a]\r\n", "line 2: unknown root key"},
      {"REGEDIT4\r\n[HKEY_CURRENT_USER\\a\\\\b]\r\n", "line 2: key with an empty level"},
      {"REGEDIT4\r\n[HKEY_CURRENT_USER\\a\\" + std::string(256, 'k') + "]\r\n",
       "line 2: key with a level of 256 characters (at most 255)"},
      {"REGEDIT4\r\n[HKEY_CURRENT_USER" +
           [] {
             std::string levels;
             for (int i = 0; i < 4097; ++i) levels += "\\k";
             return levels;
           }() +
           "]\r\n",
       "line 2: key of 4097 levels (at most 4096)"},
      {"REGEDIT4\r\n[HKCU\\a]\r\n\"v\"=\"open\r\n\r\n", "line 3: quoted text without its closing quote"},
      {"REGEDIT4\r\n[HKCU\\a]\r\n\"v\"=hex(2):41,\\\r\n  4g,00\r\n", "line 3: bad byte \"4g\""},
      {"REGEDIT4\r\n[HKCU\\a]\r\n\"v\"=hex(1):41,,42\r\n", "line 3: bad byte"},
      {"REGEDIT4\r\n[HKCU\\a]\r\n\"v\"=text\r\n", "line 3: unrecognised value data"},
      {"REGEDIT4\r\n[HKCU\\a]\r\n\"v\"=qword:01\r\n", "line 3: unrecognised value type \"qword\""},
      {"REGEDIT4\r\n[HKCU\\a]\r\n\"v\"=\"x\" y\r\n", "line 3: unexpected text after the value"},
      {"REGEDIT4\r\n[HKCU\\a]\r\n\"v\" \"x\"\r\n", "line 3: expected \"=\""},
      {"REGEDIT4\r\n[HKCU\\a]\r\nv=\"x\"\r\n", "line 3: unrecognised line"},
  };
  for (const auto& c : cases) {
    try {
      ParseRegExport(c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const ERegistryError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what() << " for " << c.text;
    }
  }
}

class RegImportStoreTest : public ::testing::Test {
 protected:
  TRegistryStore Open(const char* name, TRegistryRoot root) {
    return TRegistryStore(dir_ / name, root, TAccess::ReadWrite);
  }
  static std::u16string Value(const TRegistryStore& store, std::u16string_view key,
                              std::u16string_view name) {
    const auto id = store.OpenKey(key);
    return id ? store.ReadValue(*id, name).value_or(u"<none>") : u"<no key>";
  }
  TempDir dir_;
};

TEST_F(RegImportStoreTest, EachRootGoesToItsStore) {
  TRegistryStore user = Open("user.sqlite", TRegistryRoot::CurrentUser);
  TRegistryStore machine = Open("machine.sqlite", TRegistryRoot::LocalMachine);
  user.WriteValue(user.CreateKey(u"Software\\tesmor\\tracking\\course1\\LÉA"), u"OLD", u"gone soon");
  user.WriteValue(user.CreateKey(u"Software\\tesmor\\obsolete\\deeper"), u"x", u"gone soon");
  ApplyRegImport(ParseRegExport(kRegedit4), &user, &machine);
  ApplyRegImport(ParseRegExport(Utf16File(kRegedit5)), &user, &machine);

  EXPECT_EQ(Value(user, u"software\\tesmor\\tracking\\course1", u"USERS"),
            u"<users cdromid=\"course1\">\r\n\t<user login=\"léa\" pwd=\"50% 'x'\"/>\r\n</users>");
  EXPECT_EQ(Value(user, u"software\\tesmor\\tracking\\course1", u""), u"default text");
  EXPECT_EQ(Value(user, u"Software\\tesmor\\tracking\\course1\\léa", u"tracking"), u"<t/>\r\n");
  EXPECT_EQ(Value(user, u"Software\\tesmor\\tracking\\course1\\léa", u"old"), u"<none>");
  EXPECT_EQ(Value(user, u"Software\\tesmor\\tracking\\course1\\léa", u"count"), u"<none>");
  EXPECT_EQ(Value(user, u"Software\\tesmor\\obsolete", u"x"), u"<no key>");
  EXPECT_EQ(Value(user, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", u"ProgramFilesDir"), u"<no key>");
  EXPECT_EQ(Value(machine, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", u"ProgramFilesDir"),
            u"C:\\Program Files");
  EXPECT_EQ(Value(machine, u"Software\\tesmor\\tracking\\course1", u"users"), u"<no key>");
  EXPECT_FALSE(user.OpenKey(u".swf"));
  EXPECT_FALSE(machine.OpenKey(u".swf"));
}

TEST_F(RegImportStoreTest, ImportNeedsTheStoresItUses) {
  TRegistryStore user = Open("user.sqlite", TRegistryRoot::CurrentUser);
  EXPECT_THROW(ApplyRegImport(ParseRegExport(kRegedit4), &user, nullptr), ERegistryError);
  EXPECT_FALSE(user.OpenKey(u"Software"));
}

TEST_F(RegImportStoreTest, FailureHalfWayWritesNothing) {
  TRegistryStore user = Open("user.sqlite", TRegistryRoot::CurrentUser);
  TRegistryStore machine = Open("machine.sqlite", TRegistryRoot::LocalMachine);
  user.WriteValue(user.CreateKey(u"keep"), u"v", u"before");
  // The store refuses the third value, as a full disk would.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / "user.sqlite").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TRIGGER refuse BEFORE INSERT ON reg_values WHEN NEW.name = 'c'"
                         " BEGIN SELECT RAISE(ABORT, 'store refused'); END",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  const TRegImport import = ParseRegExport(
      "REGEDIT4\r\n[HKEY_CURRENT_USER\\keep]\r\n\"v\"=\"after\"\r\n\"b\"=\"2\"\r\n"
      "[HKEY_LOCAL_MACHINE\\m]\r\n\"x\"=\"1\"\r\n[HKEY_CURRENT_USER\\new]\r\n\"c\"=\"3\"\r\n");
  try {
    ApplyRegImport(import, &user, &machine);
    ADD_FAILURE() << "the refused value went through";
  } catch (const ERegistryError& e) {
    EXPECT_NE(std::string(e.what()).find("store refused"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Value(user, u"keep", u"v"), u"before");
  EXPECT_EQ(Value(user, u"keep", u"b"), u"<none>");
  EXPECT_FALSE(user.OpenKey(u"new"));
  EXPECT_FALSE(machine.OpenKey(u"m"));
}

}  // namespace
}  // namespace drovane
