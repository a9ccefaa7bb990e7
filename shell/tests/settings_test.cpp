/*
 * Checks that browser settings and engine preferences load, save and reload correctly, and that
 * sealed data and the key file behind it are handled strictly. Tests write raw values into the
 * store through the two Put helpers or a save, load them into a record, compare its fields and
 * free its texts. The store and key file belong to the fixture's data root, so a test starts with
 * neither. Calling Os_RegUseFile(nullptr) between a save and a load makes the load read what
 * reached the file. Dp_SetKeyFile plays the same part for the key, and must follow a change to the
 * key file.
 */
#include "shell/settings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shell/data_protect.h"
#include "shell/tests/shell_fixture.h"

namespace {

// A holder without text reads as an empty string here, so an unset text and a stored empty one
// look alike to the comparisons below.
std::u16string Text(const WideText& holder) { return holder.text != nullptr ? holder.text : u""; }

// A failed ASSERT returns from this helper alone: the calling test runs on without the value, so
// look at the first failure reported. The size 4 is that of the uint32_t passed in.
void PutNumber(const char* path, const char* name, uint32_t value) {
  OsRegKey key = 0;
  ASSERT_EQ(Os_RegCreateKey(OS_REG_ROOT_USER, path, &key), OS_REG_OK);
  ASSERT_EQ(Os_RegSetValue(key, name, OS_REG_TYPE_NUMBER, &value, 4), OS_REG_OK);
  Os_RegCloseKey(key);
}

// The store takes the size in bytes and the closing NUL counts: u"Vendor" has 6 units, so (6 + 1)
// * 2 = 14 bytes are written. As with numbers, a failed ASSERT ends just the helper.
void PutText(const char* path, const char* name, const std::u16string& text) {
  OsRegKey key = 0;
  ASSERT_EQ(Os_RegCreateKey(OS_REG_ROOT_USER, path, &key), OS_REG_OK);
  ASSERT_EQ(Os_RegSetValue(key, name, OS_REG_TYPE_TEXT, text.c_str(), static_cast<uint32_t>((text.size() + 1) * 2)),
            OS_REG_OK);
  Os_RegCloseKey(key);
}

using SettingsTest = ShellTest;

TEST_F(SettingsTest, DefaultsWithAnEmptyStore) {
  BrowserPrefRecord s;
  Set_LoadBrowserPref(&s);
  EXPECT_EQ(s.uiMode, 1);
  EXPECT_EQ(s.adMode, 2);
  EXPECT_EQ(s.adColor, 1);
  EXPECT_EQ(s.heapSize, 3);
  EXPECT_EQ(s.activeWgtNum, 5);
  EXPECT_EQ(s.locationDevTimeOut, 300000);
  EXPECT_EQ(s.dialUpDisContTimeOut, 120000);
  EXPECT_EQ(s.bkImgMaxSize, 400);
  EXPECT_EQ(s.displayMode, 1);
  EXPECT_EQ(s.netAccessEffective, 1);
  // The path is widened char by char through the iterators, which holds because the fixture's
  // folder name is plain ASCII.
  std::string root = root_;
  EXPECT_EQ(Text(s.urlHelp), u"file://" + std::u16string(root.begin(), root.end()) + u"/help/HelpENU.html");
  Set_FreeBrowserPref(&s);

  EnginePrefs e;
  // The digit text goes to the environment and type[0] - '0' gives the same number to
  // Set_UserAgentText, so "3" is checked against the text for 3. The record is filled anew on each
  // turn and therefore freed at the end of each.
  for (const char* type : {"0", "3"}) {
    setenv("TOBREL_PLATFORM_TYPE", type, 1);
    Set_LoadEnginePrefs(&e, &s);
    EXPECT_EQ(Text(e.userAgent), std::u16string(Set_UserAgentText(type[0] - '0')));
    EXPECT_EQ(Text(e.navigator[2]), u"Telquist Orvane");
    EXPECT_EQ(e.numbers[ENG_ARCH_LANG_SET], 16);        // "UNIVERSAL"
    EXPECT_EQ(e.numbers[ENG_AUTO_DETECT_LANG_SET], 0);  // "WESTERN"
    EXPECT_EQ(e.numbers[ENG_L1_ENTRIES], 0x7fffffff);
    Set_FreeEnginePrefs(&e);
  }
  // The environment belongs to the whole process, so a type left set here would reach the tests
  // that run after this one.
  unsetenv("TOBREL_PLATFORM_TYPE");
  EXPECT_NE(std::u16string(Set_UserAgentText(0)).find(u"KvBWWMPRO"), std::u16string::npos);
  EXPECT_NE(std::u16string(Set_UserAgentText(1)).find(u"KvBWWMSTD"), std::u16string::npos);
}

// The three layers and the out-of-range rule: a number outside its range becomes its row's second value.
TEST_F(SettingsTest, LayersAndRanges) {
  // One row of the table: what is stored in which layer, and what the load must make of it. The
  // stored numbers are 64 bits wide so that -1 can mean "absent" while 0xffffffff stays a value
  // that can be stored.
  struct Case {
    const char* name;
    int64_t first;     // -1: not stored
    int64_t override;  // -1: not stored
    // A pointer to member lets a single loop check a different field in each row.
    int32_t BrowserPrefRecord::*field;
    int32_t expected;
  };
  // The override is taken first and the range applied to what was taken: 7 with an override of 0
  // gives 3, not a return to the stored 7, while an override of 9 gives 9. An end of a range still
  // counts as inside, as 1800000 for DialUpDisContTimeOut shows. 0xffffffff comes back as -1
  // because its 32 bits are read as a signed number.
  const Case cases[] = {
      {"HeapSize", 12, -1, &BrowserPrefRecord::heapSize, 3},
      {"HeapSize", 7, 0, &BrowserPrefRecord::heapSize, 3},
      {"HeapSize", 7, -1, &BrowserPrefRecord::heapSize, 7},
      {"HeapSize", 7, 9, &BrowserPrefRecord::heapSize, 9},
      {"UiMode", 5, -1, &BrowserPrefRecord::uiMode, 0},
      {"AdMode", 3, -1, &BrowserPrefRecord::adMode, 0},
      {"AdColor", 0, -1, &BrowserPrefRecord::adColor, 2},
      {"ActiveWgtNum", 11, -1, &BrowserPrefRecord::activeWgtNum, 5},
      {"LocationDevTimeOut", 59999, -1, &BrowserPrefRecord::locationDevTimeOut, 300000},
      {"DialUpDisContTimeOut", 1800000, -1, &BrowserPrefRecord::dialUpDisContTimeOut, 1800000},
      {"NetAccess", 0, -1, &BrowserPrefRecord::netAccessEffective, 0},
      {"DialUpConf", 7, -1, &BrowserPrefRecord::dialUpConf, 1},
      {"BkImgMaxSize", 0xffffffff, -1, &BrowserPrefRecord::bkImgMaxSize, -1},
  };
  for (const Case& c : cases) {
    // Both keys go before each row, or one row's values would leak into the next: the override 0
    // of the second row would turn the third row's expected 7 into 3. The delete results are not
    // checked, since on the first turn there may be nothing to delete.
    OsRegKey software = 0;
    ASSERT_EQ(Os_RegCreateKey(OS_REG_ROOT_USER, "Software", &software), OS_REG_OK);
    Os_RegDeleteKey(software, "Telquist");
    Os_RegDeleteKey(software, "Telquist_KvBW");
    Os_RegCloseKey(software);
    // An absent layer is left out of the store altogether rather than written as zero, because a
    // stored 0 is a value of its own, as in the AdColor row.
    if (c.first >= 0) PutNumber(SET_SETTINGS_KEY, c.name, static_cast<uint32_t>(c.first));
    if (c.override >= 0) PutNumber(SET_OVERRIDE_KEY, c.name, static_cast<uint32_t>(c.override));
    BrowserPrefRecord s;
    Set_LoadBrowserPref(&s);
    EXPECT_EQ(s.*c.field, c.expected) << c.name << " " << c.first << " " << c.override;
    Set_FreeBrowserPref(&s);
  }
}

// Every stored setting survives a save and a load; the override key goes with the first save; the
// store file never holds the password's text.
TEST_F(SettingsTest, SaveRoundTripsDeletesTheOverrideKeyAndProtectsThePassword) {
  // AdCnt is put in the override key alone, so the 2 read at the end has to have travelled through
  // the record and the save.
  PutNumber(SET_OVERRIDE_KEY, "AdCnt", 2);
  PutText(SET_SETTINGS_KEY, "Password", u"legacy-secret");  // an old clear-text value
  BrowserPrefRecord s;
  Set_LoadBrowserPref(&s);
  EXPECT_EQ(Text(s.password), u"legacy-secret");
  EXPECT_EQ(s.adCnt, 2);
  s.heapSize = 8;
  s.uiMode = 0;
  s.extPlugIn = 1;
  s.dockClosed = 1;
  s.dialUpDisContAuto = 1;
  s.bkImgMaxSize = 900;
  Str_WideTextSetCopy(&s.userName, u"alice");
  Str_WideTextSetCopy(&s.enA64, u"kept as is");
  Str_WideTextSetCopy(&s.urlHelp, u"file:///custom/help.html");
  Set_SaveBrowserPref(&s);

  std::string file = ReadStoreFile();
  std::u16string secret = u"legacy-secret";
  // PutText stores text as two-byte units, so the search needs the same form: 13 units become 26
  // bytes. The narrow search further down covers a copy written one byte per character.
  std::string secretBytes(reinterpret_cast<const char*>(secret.data()), secret.size() * 2);
  EXPECT_EQ(file.find(secretBytes), std::string::npos);
  EXPECT_EQ(file.find("legacy-secret"), std::string::npos);
  OsRegKey key = 0;
  // The key itself has to be gone, not merely emptied, since otherwise an old override would go on
  // hiding the values just saved.
  EXPECT_EQ(Os_RegOpenKey(OS_REG_ROOT_USER, "Software\\Telquist_KvBW", &key), OS_REG_NOT_FOUND);
  ASSERT_EQ(Os_RegOpenKey(OS_REG_ROOT_USER, SET_SETTINGS_KEY, &key), OS_REG_OK);
  uint32_t type = 0, size = 0;
  // With no buffer the query reports type and size only. The value was put in as text, so finding
  // a binary type shows that the save replaced it by the sealed form.
  ASSERT_EQ(Os_RegQueryValue(key, "Password", &type, nullptr, &size), OS_REG_OK);
  EXPECT_EQ(type, OS_REG_TYPE_BINARY);
  Os_RegCloseKey(key);

  ASSERT_EQ(Os_RegUseFile(nullptr), OS_REG_OK);  // as the next start reads it
  Set_LoadBrowserPref(&s);
  EXPECT_EQ(Text(s.password), u"legacy-secret");
  EXPECT_EQ(s.heapSize, 8);
  EXPECT_EQ(s.uiMode, 0);
  EXPECT_EQ(s.extPlugIn, 1);
  EXPECT_EQ(s.dockClosed, 1);
  EXPECT_EQ(s.dialUpDisContAuto, 1);
  EXPECT_EQ(s.bkImgMaxSize, 900);
  EXPECT_EQ(s.adCnt, 2);  // kept because the save wrote it
  EXPECT_EQ(Text(s.userName), u"alice");
  EXPECT_EQ(Text(s.enA64), u"kept as is");
  EXPECT_EQ(Text(s.urlHelp), u"file:///custom/help.html");
  Set_FreeBrowserPref(&s);

  // A sealed password that was changed, or sealed under another key, is not taken.
  Dp_SetKeyFile((root_ + "/other.key").c_str());
  // The stored bytes are the ones that opened a moment ago; the key file alone has changed. The
  // load has to carry on with an empty password rather than hand out wrongly opened bytes.
  Set_LoadBrowserPref(&s);
  EXPECT_EQ(Text(s.password), u"");
  Set_FreeBrowserPref(&s);
}

TEST_F(SettingsTest, TextsLongerThanTheirLimitAndHelpAddresses) {
  // 511 units and the NUL make 512 units, exactly 1,024 bytes, so this text is kept whole. One
  // unit more makes 1,026 bytes, and the user name then comes back empty instead of cut.
  PutText(SET_SETTINGS_KEY, "BGImage", std::u16string(511, u'a'));
  PutText(SET_SETTINGS_KEY, "UserName", std::u16string(512, u'b'));  // does not fit 1,024 bytes with its NUL
  PutText(SET_SETTINGS_KEY, "URLOfHELP", std::u16string(300, u'c'));  // would not fit 260 units resolved
  BrowserPrefRecord s;
  Set_LoadBrowserPref(&s);
  EXPECT_EQ(Text(s.bgImage).size(), 511u);
  EXPECT_EQ(Text(s.userName), u"");
  // The address that would grow too long when resolved is returned as it was stored, neither cut
  // nor replaced by the default.
  EXPECT_EQ(Text(s.urlHelp), std::u16string(300, u'c'));
  Set_FreeBrowserPref(&s);
  PutText(SET_SETTINGS_KEY, "URLOfHELP", u"file://x");
  Set_LoadBrowserPref(&s);
  EXPECT_EQ(Text(s.urlHelp), u"file://x");
  Set_FreeBrowserPref(&s);
}

TEST_F(SettingsTest, EnginePrefsRoundTripAndLanguageNames) {
  PutText(SET_SETTINGS_KEY, "NavigatorVendor", u"Vendor");
  PutNumber(SET_SETTINGS_KEY, "ScriptMaxStayTime", 333);
  PutNumber(SET_OVERRIDE_KEY, "ScriptMaxStayTime", 444);
  PutNumber(SET_SETTINGS_KEY, "I18NArchLangSet", 7);
  // No browser settings are loaded in this test, so the record handed to the engine calls is
  // zeroed first.
  BrowserPrefRecord s = {};
  EnginePrefs e;
  Set_LoadEnginePrefs(&e, &s);
  EXPECT_EQ(Text(e.navigator[13]), u"Vendor");
  EXPECT_EQ(e.numbers[ENG_SCRIPT_STAY], 444);
  EXPECT_EQ(e.numbers[ENG_ARCH_LANG_SET], 16);  // string 1000 wins over the store
  // The number is set to 7 beforehand to show that the name LATIN leaves it alone, while CYRILLIC
  // turns the auto-detect number into 7.
  e.numbers[ENG_ARCH_LANG_SET] = 7;
  Set_ApplyLanguageNames(&e, u"LATIN", u"CYRILLIC");
  EXPECT_EQ(e.numbers[ENG_ARCH_LANG_SET], 7);
  EXPECT_EQ(e.numbers[ENG_AUTO_DETECT_LANG_SET], 7);
  e.numbers[ENG_CANVAS_MARGIN_WIDTH] = 9;
  Set_SaveEnginePrefs(&e, &s);
  // Reopening the store makes the 9 below come from the saved file and not from what the process
  // still holds.
  ASSERT_EQ(Os_RegUseFile(nullptr), OS_REG_OK);
  Set_LoadEnginePrefs(&e, &s);
  EXPECT_EQ(e.numbers[ENG_CANVAS_MARGIN_WIDTH], 9);
  EXPECT_EQ(Text(e.navigator[0]), u"Mozilla");
  Set_FreeEnginePrefs(&e);
}

TEST_F(SettingsTest, ProtectionRefusesChangedBytes) {
  const uint8_t plain[] = "sixteen byte txt and more";
  std::vector<uint8_t> sealed, back;
  // sizeof counts the array's NUL, so the terminator is sealed and compared along with the text.
  ASSERT_EQ(Dp_ProtectData(plain, sizeof(plain), &sealed), 1);
  ASSERT_EQ(Dp_UnprotectData(sealed.data(), static_cast<int32_t>(sealed.size()), &back), 1);
  EXPECT_EQ(back, std::vector<uint8_t>(plain, plain + sizeof(plain)));
  // One flipped bit at the start, at byte 20 or at the very end must each be enough for a refusal,
  // so no part tried here may go unchecked.
  for (size_t at : {size_t{0}, size_t{20}, sealed.size() - 1}) {
    std::vector<uint8_t> changed = sealed;
    changed[at] ^= 1;
    EXPECT_EQ(Dp_UnprotectData(changed.data(), static_cast<int32_t>(changed.size()), &back), 0) << at;
  }
  // Data cut to its first 20 bytes is refused as well, through the length argument alone.
  EXPECT_EQ(Dp_UnprotectData(sealed.data(), 20, &back), 0);
  struct stat info;
  ASSERT_EQ(stat((root_ + "/protect.key").c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also carries, leaving the permissions: read and
  // write for the owner, nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A file that cannot be opened gives an empty string, the same as an empty file, so this alone
// does not prove that a file exists.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The unnamed stream is closed at the end of its statement, so the bytes are out before the mode
// changes. The chmod is needed because opening an existing file keeps its old mode, and a new
// one's depends on the umask.
void WriteBytes(const std::string& path, const std::string& bytes, mode_t mode = 0600) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  chmod(path.c_str(), mode);
}

// A key file that is not a sound key is kept as protect.key.damaged: what it sealed no longer
// opens, and the next seal makes a new key. A key file of the key alone (as earlier versions wrote
// it) is sound.
TEST_F(SettingsTest, ADamagedKeyFileIsKeptAsideAndANewKeyMade) {
  const std::string key = root_ + "/protect.key";
  std::string path, why;
  // Checking does not create a key; the first seal below does.
  EXPECT_EQ(Dp_CheckKeyFile(&path, &why), DP_KEY_MISSING);
  EXPECT_EQ(path, key);
  const uint8_t plain[] = "the password";
  std::vector<uint8_t> sealed, back;
  ASSERT_EQ(Dp_ProtectData(plain, sizeof(plain), &sealed), 1);
  const std::string sound = ReadBytes(key);
  ASSERT_EQ(sound.size(), 64u);
  EXPECT_EQ(Dp_CheckKeyFile(&path, &why), DP_KEY_SOUND);

  std::string flipped = sound;
  flipped[30] ^= 1;
  // Each row is a file content and mode with the start of the reason expected for it. The last row
  // has sound bytes and fails on its mode alone.
  const struct {
    std::string bytes;
    mode_t mode;
    const char* why;
  } cases[] = {
      {"", 0600, "it is empty"},
      {sound.substr(0, 32), 0600, "it is cut short"},
      {flipped, 0600, "its bytes are not a key"},
      {sound + "more", 0600, "its bytes are not a key"},
      {sound, 0644, "it is not a file of this user's alone"},
  };
  // Each turn overwrites the key file and resets the key path before the check, which has to see
  // the new bytes. The check moves the file aside, so the early sealed data stops opening, and the
  // next seal writes a fresh 64-byte key that differs from the first. The following turn then
  // overwrites that one.
  for (const auto& c : cases) {
    WriteBytes(key, c.bytes, c.mode);
    Dp_SetKeyFile(nullptr);
    EXPECT_EQ(Dp_CheckKeyFile(&path, &why), DP_KEY_DAMAGED) << c.why;
    // Only the start is compared, so a reason may go on with further detail.
    EXPECT_EQ(why.substr(0, std::strlen(c.why)), c.why);
    EXPECT_EQ(ReadBytes(key + ".damaged"), c.bytes);
    EXPECT_EQ(Dp_UnprotectData(sealed.data(), static_cast<int32_t>(sealed.size()), &back), 0);
    std::vector<uint8_t> again;
    ASSERT_EQ(Dp_ProtectData(plain, sizeof(plain), &again), 1);
    EXPECT_EQ(ReadBytes(key).size(), 64u);
    EXPECT_NE(ReadBytes(key), sound);
  }

  // The key alone: what an earlier version sealed with it still opens.
  WriteBytes(key, sound.substr(8, 36));
  // Bytes 8 to 43 of the sound file, 36 of its 64, were written as the whole key file. They hold
  // the same key, so the data sealed at the start of the test opens again.
  Dp_SetKeyFile(nullptr);
  EXPECT_EQ(Dp_CheckKeyFile(&path, &why), DP_KEY_SOUND);
  ASSERT_EQ(Dp_UnprotectData(sealed.data(), static_cast<int32_t>(sealed.size()), &back), 1);
  EXPECT_EQ(back, std::vector<uint8_t>(plain, plain + sizeof(plain)));

  // A damaged key that cannot be moved aside (a folder holds the kept name) is left as it is, and
  // nothing is sealed over it.
  ASSERT_EQ(std::system(("rm -f '" + key + ".damaged' && mkdir -p '" + key + ".damaged/x'").c_str()), 0);
  WriteBytes(key, "short");
  Dp_SetKeyFile(nullptr);
  EXPECT_EQ(Dp_CheckKeyFile(&path, &why), DP_KEY_DAMAGED_NOT_KEPT);
  // Sealing has to fail here: making a new key would overwrite the damaged bytes while no copy of
  // them has been kept.
  EXPECT_EQ(Dp_ProtectData(plain, sizeof(plain), &sealed), 0);
  EXPECT_EQ(ReadBytes(key), "short");
}

}  // namespace
