/*
 * Fills two settings records from a key/value store, writes them back, and pushes the engine
 * record into a browser. A load sets built-in defaults, then reads the settings key and after it
 * the override key over them, so a missing value leaves what the earlier layer gave. A save writes
 * the merged record to the settings key and then frees its texts, so the record must be loaded
 * again before further use. Tables tie stored names to places in the records, and the password
 * takes its own path because it is sealed before it is written. The apply functions fill a
 * preference block, flag the words they give, and hand it to Pref_Apply before Pref_Release.
 */
#include "shell/settings.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/text/atom.h"
#include "foundation/text/str_handle.h"
#include "platform/os_paths.h"
#include "shell/data_protect.h"
#include "shell/pref_block.h"
#include "shell/string_table.h"

const char SET_SETTINGS_KEY[] = "Software\\Telquist\\KvWP10\\BrowserPref";
// Read after SET_SETTINGS_KEY, so a value present in both keys is taken from here.
// Set_SaveBrowserPref deletes by the second component of this path, so the two must change
// together.
const char SET_OVERRIDE_KEY[] = "Software\\Telquist_KvBW\\tmp\\BrowserPref";

namespace {

// Counted in bytes of 16-bit units: 1024 bytes are 512 units, which leaves 511 for the text and
// one for the NUL.
constexpr uint32_t TEXT_LIMIT_BYTES = 1024;  // a stored text is read only when it fits with its NUL
// Includes the NUL, so a resolved help address has at most 259 units of text.
constexpr int32_t HELP_LIMIT_UNITS = 260;

// Selects both the reader and the writer of a setting. FLAG and NUMBER are stored alike, but a
// FLAG is reduced to 0 or 1 when read, while a NUMBER is checked against its range.
enum Kind : int32_t { FLAG, NUMBER, TEXT, PASSWORD };

struct Setting {
  const char* name;
  Kind kind;
  // Field casts this offset without a check: it must lead to an int32_t for FLAG and NUMBER, and
  // to a WideText for TEXT and PASSWORD.
  size_t offset;
  // Both bounds are inclusive and are used for NUMBER rows only; the other kinds carry zeros here.
  int32_t lowest;
  int32_t highest;
  // Replaces a stored number outside the range. It need not equal the default used when nothing is
  // stored: a missing UiMode stays 1, but a stored UiMode of 7 becomes 0.
  int32_t outOfRange;
};

// A new row here is enough to have a setting read and saved, but its default belongs in
// Set_LoadBrowserPref, and a new WideText member must also join the lists in Set_LoadBrowserPref
// and Set_FreeBrowserPref.
#define AT(field) offsetof(BrowserPrefRecord, field)
// In the order they are read. Numbers without a range use the whole 32-bit span.
const Setting SETTINGS[] = {
    {"NetAccess", FLAG, AT(netAccess), 0, 0, 0},
    {"BrowserInvocation", FLAG, AT(browserInvocation), 0, 0, 0},
    {"ExtPlugIn", FLAG, AT(extPlugIn), 0, 0, 0},
    {"HeapSize", NUMBER, AT(heapSize), 1, 10, 3},
    {"URLOfGetNewWidgets", TEXT, AT(urlGetNewWidgets), 0, 0, 0},
    {"URLOfHELP", TEXT, AT(urlHelp), 0, 0, 0},
    {"UiMode", NUMBER, AT(uiMode), 0, 1, 0},
    {"DialUp", FLAG, AT(dialUp), 0, 0, 0},
    {"DialUpConf", FLAG, AT(dialUpConf), 0, 0, 0},
    {"DockClosed", FLAG, AT(dockClosed), 0, 0, 0},
    {"ExtApp", FLAG, AT(extApp), 0, 0, 0},
    {"ProxyUseSpec", FLAG, AT(proxyUseSpec), 0, 0, 0},
    {"UserName", TEXT, AT(userName), 0, 0, 0},
    {"Password", PASSWORD, AT(password), 0, 0, 0},
    {"BGImage", TEXT, AT(bgImage), 0, 0, 0},
    {"ActiveWgtNum", NUMBER, AT(activeWgtNum), 1, 10, 5},
    {"AdMode", NUMBER, AT(adMode), 0, 2, 0},
    {"AdCnt", NUMBER, AT(adCnt), 1, 2, 1},
    {"AdColor", NUMBER, AT(adColor), 1, 2, 2},
    {"LocationDevTimeOut", NUMBER, AT(locationDevTimeOut), 60000, 3600000, 300000},
    {"DialUpDisContTimeOut", NUMBER, AT(dialUpDisContTimeOut), 60000, 1800000, 120000},
    {"DialUpDisContAuto", FLAG, AT(dialUpDisContAuto), 0, 0, 0},
    {"EnA64", TEXT, AT(enA64), 0, 0, 0},
    {"EnC64", TEXT, AT(enC64), 0, 0, 0},
    {"BkImgMaxSize", NUMBER, AT(bkImgMaxSize), INT32_MIN, INT32_MAX, 400},
};
#undef AT

// Shares its index with NAVIGATOR_DEFAULTS, EnginePrefs::navigator and NAVIGATOR_WORDS in
// Set_ApplyEnginePrefs. An entry moved in one must move in the others, or a text is stored or
// pushed under the wrong name.
const char* const NAVIGATOR_NAMES[ENG_NAVIGATOR_COUNT] = {
    "NavigatorAppCodeName", "NavigatorAppMinorVersion", "NavigatorAppName", "NavigatorAppVersion",
    "NavigatorBrowserLanguage", "NavigatorCPUClass", "NavigatorLanguage", "NavigatorPlatform", "NavigatorOSCPU",
    "NavigatorProduct", "NavigatorProductSub", "NavigatorSystemLanguage", "NavigatorUserLanguage",
    "NavigatorVendor", "NavigatorVendorSub"};
const char16_t* const NAVIGATOR_DEFAULTS[ENG_NAVIGATOR_COUNT] = {
    u"Mozilla", u"", u"Telquist Orvane", u"5.0 (Windows; ja)", u"ja", u"", u"ja-JP", u"Windows Mobile",
    u"Windows Mobile/ARM", u"Gecko", u"20081215", u"ja", u"ja", u"", u""};

struct EngineNumber {
  const char* name;
  bool flag;
  int32_t initial;
};
// Indexed by the ENG_ constants of the header, so the rows must keep that order. For example, row
// 5 is ENG_ARCH_LANG_SET and starts at 16.
const EngineNumber ENGINE_NUMBERS[ENG_NUMBER_COUNT] = {
    {"RunJavaScript", true, 1},          {"EnableUserScript", true, 0},      {"CanvasMarginWidth", false, 1},
    {"CanvasMarginHeight", false, 1},    {"FitIntoPane", true, 0},           {"I18NArchLangSet", false, 16},
    {"I18NAutoDetectLangSet", false, 1}, {"MaxTotalContentsSize", false, -1}, {"L1Entries", false, 0x7fffffff},
    {"L1TotalSize", false, 0x20000},     {"L1ContentSize", false, 0x20000},  {"ContentParserMaxStayTime", false, 250},
    {"EditorMaxStayTimeFG", false, 100}, {"EditorMaxStayTimeBG", false, 250}, {"ImageDecodeMaxStayTime", false, 150},
    {"PageMakerMaxStayTime", false, 150}, {"ScriptMaxStayTime", false, 200}, {"QueryRequestInclMask", false, 63}};

struct LanguageSet {
  const char16_t* name;
  int32_t value;
};
// WESTERN has the value 0, so 0 is a valid result of a lookup and only a negative one means that
// the name was not found.
const LanguageSet LANGUAGE_SETS[] = {
    {u"JAPANESE", 1}, {u"KOREAN", 2}, {u"SIMPLIFIED_CHINESE", 3}, {u"TRADITIONAL_CHINESE", 4}, {u"WESTERN", 0},
    {u"CENTRAL_EUROPEAN", 6}, {u"NORDIC", 9}, {u"SOUTH_EUROPEAN", 10}, {u"BALTIC", 5}, {u"CYRILLIC", 7},
    {u"GREEK", 8}, {u"ARABIC", 13}, {u"HEBREW", 14}, {u"TURKISH", 12}, {u"THAI", 11}, {u"UNIVERSAL", 16}};


const char16_t DEFAULT_DOWNLOAD_SITE[] = u"http://widgets.tobrel.example/";
// The host of DEFAULT_DOWNLOAD_SITE split at its first dot; a change to one needs the same change
// to the other. The parts are not stored, so a stored URLOfGetNewWidgets does not alter them here.
const char16_t* const DEFAULT_DOWNLOAD_HOST_PARTS[2] = {u"widgets", u"tobrel.example"};

// Length in 16-bit units without the NUL; null counts as an empty text.
size_t Units(const char16_t* text) {
  size_t n = 0;
  while (text != nullptr && text[n] != 0) ++n;
  return n;
}

void Wipe(void* p, size_t n) {
  // Writing through a volatile pointer keeps the compiler from dropping the stores as dead when
  // the memory is freed or goes out of scope right afterwards.
  volatile uint8_t* b = static_cast<volatile uint8_t*>(p);
  while (n-- != 0) *b++ = 0;
}

// Frees a holder's text and leaves it empty, so that it can be freed or set again.
void FreeText(WideText* holder) {
  Str_WideTextFree(holder);
  Str_WideTextInitEmpty(holder);
}

// Frees a text holder after wiping what it held (for the password).
void WipeText(WideText* text) {
  // Only an owned text is overwritten: one that is not owned may be a literal, and writing to that
  // is undefined behaviour. Units gives the length in units, hence the factor 2 for bytes.
  if (text->notOwned == 0 && text->text != nullptr) Wipe(const_cast<char16_t*>(text->text), Units(text->text) * 2);
  FreeText(text);
}

template <typename T>
T* Field(BrowserPrefRecord* settings, size_t offset) {
  return reinterpret_cast<T*>(reinterpret_cast<char*>(settings) + offset);
}

void SetText(WideText* holder, const char16_t* text) { Str_WideTextSetCopy(holder, text); }

int32_t ReadPassword(OsRegKey key, WideText* out) {
  uint32_t type = 0, size = 0;
  // Asks for type and size only, since the type decides the path and the size is needed for the
  // buffer.
  int32_t result = Os_RegQueryValue(key, "Password", &type, nullptr, &size);
  if (result != OS_REG_OK) return result;
  // Set_ReadText takes the value unsealed; the next save then passes it through WritePassword,
  // which replaces it with a sealed one or removes it.
  if (type == OS_REG_TYPE_TEXT) return Set_ReadText(key, "Password", out);  // a legacy value, as it stands
  // The sealed form may be larger than the text it holds, so up to 4096 bytes are accepted. The
  // check comes before the allocation, so that a huge stored value cannot demand a huge buffer.
  if (type != OS_REG_TYPE_BINARY || size > 4 * TEXT_LIMIT_BYTES) return OS_REG_BAD_ARGUMENT;
  std::vector<uint8_t> sealed(size);
  result = Os_RegQueryValue(key, "Password", &type, sealed.data(), &size);
  if (result != OS_REG_OK) return result;
  std::vector<uint8_t> plain;
  // The opened bytes must be whole 16-bit units, and the NUL, which is not part of the sealed
  // data, must still fit the limit. So 1022 bytes (511 units) pass, while 1023 and 1024 do not.
  if (Dp_UnprotectData(sealed.data(), static_cast<int32_t>(size), &plain) != 1 || plain.size() % 2 != 0 ||
      plain.size() + 2 > TEXT_LIMIT_BYTES) {
    // Sealed under a key that is gone (the key file missing, damaged or replaced) or changed since:
    // it cannot be had back, and the next save seals what the settings then hold.
    std::fprintf(stderr,
                 "tobrel: the password stored in the settings cannot be opened (the protection key protect.key "
                 "is missing, was replaced, or the value was changed); the password is reset to empty\n");
    return OS_REG_BAD_ARGUMENT;
  }
  // One unit more than the data, left at zero, serves as the NUL that WritePassword does not seal.
  std::vector<char16_t> units(plain.size() / 2 + 1, 0);
  // An empty password gives an empty vector, whose data() may be null, and memcpy must not be
  // given a null pointer even for zero bytes.
  if (!plain.empty()) std::memcpy(units.data(), plain.data(), plain.size());
  WipeText(out);
  Str_WideTextSetCopy(out, units.data());
  Wipe(units.data(), units.size() * 2);
  Wipe(plain.data(), plain.size());
  return OS_REG_OK;
}

// The password goes to the store only sealed. When it cannot be sealed, nothing of it is kept in
// the store (an old value, which may be a legacy text, is removed).
void WritePassword(OsRegKey key, const WideText* password) {
  const char16_t* text = password->text != nullptr ? password->text : u"";
  std::vector<uint8_t> sealed;
  // Seals the units without their NUL: a password of 8 units gives 16 bytes. ReadPassword depends
  // on this when it adds the NUL itself.
  if (Dp_ProtectData(reinterpret_cast<const uint8_t*>(text), static_cast<int32_t>(Units(text) * 2), &sealed) == 1)
    Os_RegSetValue(key, "Password", OS_REG_TYPE_BINARY, sealed.data(), static_cast<uint32_t>(sealed.size()));
  else
    Os_RegDeleteValue(key, "Password");
}

// A help address that is not a file address is taken as relative to the player's folder (the data
// root); backslashes of the relative part become '/', the separator here. One that would not fit its
// 260 units stays as read.
void ResolveHelp(WideText* help) {
  const char16_t* text = help->text != nullptr ? help->text : u"";
  size_t length = Units(text);
  // Also makes a second call harmless: an address resolved after the settings key was read is left
  // alone after the override key.
  if (length >= 7 && std::u16string(text, 7) == u"file://") return;
  char root[1024];
  if (Os_GetDataRoot(root, sizeof(root)) < 0) return;
  char16_t wideRoot[HELP_LIMIT_UNITS];
  if (Cs_Utf8ToWideBuf(root, static_cast<int32_t>(std::strlen(root)), wideRoot, HELP_LIMIT_UNITS) <= 0) return;
  std::u16string resolved = u"file://" + std::u16string(wideRoot) + u"/" + std::u16string(text, length);
  if (resolved.size() + 1 > static_cast<size_t>(HELP_LIMIT_UNITS)) return;
  // Starts behind the 7 units of the scheme and the root, so a backslash in the root itself is
  // kept.
  for (size_t i = 7 + Units(wideRoot); i < resolved.size(); ++i)
    if (resolved[i] == u'\\') resolved[i] = u'/';
  SetText(help, resolved.c_str());
}

void ReadSettingsFrom(const char* path, BrowserPrefRecord* settings) {
  OsRegKey key = 0;
  // A key that cannot be opened leaves the record as the earlier layers made it.
  if (Os_RegOpenKey(OS_REG_ROOT_USER, path, &key) != OS_REG_OK) return;
  for (const Setting& s : SETTINGS) {
    switch (s.kind) {
      case FLAG: Set_ReadFlag(key, s.name, Field<int32_t>(settings, s.offset)); break;
      case NUMBER:
        Set_ReadNumber(key, s.name, Field<int32_t>(settings, s.offset), s.lowest, s.highest, s.outOfRange);
        break;
      case TEXT: Set_ReadText(key, s.name, Field<WideText>(settings, s.offset)); break;
      case PASSWORD: ReadPassword(key, Field<WideText>(settings, s.offset)); break;
    }
    // Done within the loop so that the copy follows netAccess in each layer; the later layer's
    // value is the one that remains.
    if (s.offset == offsetof(BrowserPrefRecord, netAccess)) settings->netAccessEffective = settings->netAccess;
    // Runs even when this key holds no URLOfHELP, so the relative default is resolved as soon as
    // one key opens. Set_LoadBrowserPref counts on that.
    if (s.offset == offsetof(BrowserPrefRecord, urlHelp)) ResolveHelp(&settings->urlHelp);
  }
  Os_RegCloseKey(key);
}

void ReadEngineFrom(const char* path, EnginePrefs* prefs) {
  OsRegKey key = 0;
  if (Os_RegOpenKey(OS_REG_ROOT_USER, path, &key) != OS_REG_OK) return;
  for (int32_t i = 0; i < ENG_NAVIGATOR_COUNT; ++i) Set_ReadText(key, NAVIGATOR_NAMES[i], &prefs->navigator[i]);
  // The numbers other than flags have no range here: the bounds span the whole of int32_t, so the
  // fallback of 0 is never taken.
  for (int32_t i = 0; i < ENG_NUMBER_COUNT; ++i) {
    if (ENGINE_NUMBERS[i].flag) Set_ReadFlag(key, ENGINE_NUMBERS[i].name, &prefs->numbers[i]);
    else Set_ReadNumber(key, ENGINE_NUMBERS[i].name, &prefs->numbers[i], INT32_MIN, INT32_MAX, 0);
  }
  Os_RegCloseKey(key);
}

void WriteNumber(OsRegKey key, const char* name, int32_t value) {
  uint32_t word = static_cast<uint32_t>(value);
  Os_RegSetValue(key, name, OS_REG_TYPE_NUMBER, &word, 4);
}

// A new UTF-8 string handle of a wide text (empty for none), or nullptr.
MemHandle Utf8Handle(const char16_t* text) {
  int32_t length = 0;
  char* utf8 = Cs_WideToUtf8Alloc(text != nullptr ? text : u"", static_cast<int32_t>(Units(text)), &length);
  if (utf8 == nullptr) return nullptr;
  MemHandle handle = Str_NewHandle(utf8, length, 0);
  std::free(utf8);
  return handle;
}

// Compares contents, not pointers, and takes a null held text as empty. An empty text given while
// the record is empty therefore counts as unchanged.
bool SameText(const WideText& held, const char16_t* text) {
  return std::u16string(held.text != nullptr ? held.text : u"") == std::u16string(text);
}

}  // namespace

const char16_t* Set_UserAgentText(int32_t platformType) {
  return platformType == 0 ? u"Mozilla/5.0 (PDA; KvBWWMPRO/2.0; Quenda/2.0; like Gecko) Orvane/3.5"
                           : u"Mozilla/5.0 (PDA; KvBWWMSTD/2.0; Quenda/2.0; like Gecko) Orvane/3.5";
}

// Takes a decimal number from 0 to 65535 with nothing after it. "7" gives 7, while "7x", "-1" and
// "65536" give 0; a number too large for long is clamped by strtol and fails the same range check.
int32_t App_GetPlatformType() {
  const char* text = std::getenv("TOBREL_PLATFORM_TYPE");
  if (text == nullptr || *text == '\0') return 0;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  return *end == '\0' && value >= 0 && value <= 0xffff ? static_cast<int32_t>(value) : 0;
}

// The comparison is exact, including case: "JAPANESE" gives 1, "Japanese" gives -1.
int32_t Set_FindLanguageSet(const char16_t* name) {
  if (name == nullptr) return -1;
  for (const LanguageSet& set : LANGUAGE_SETS)
    if (std::u16string(set.name) == name) return set.value;
  return -1;
}

// Writes *out only on success, which is what lets a missing or mistyped value keep the previous
// layer's setting. Any non-zero number is read as 1.
int32_t Set_ReadFlag(OsRegKey key, const char* name, int32_t* out) {
  uint32_t value = 0, size = 4, type = 0;
  int32_t result = Os_RegQueryValue(key, name, &type, &value, &size);
  if (result != OS_REG_OK) return result;
  if (type != OS_REG_TYPE_NUMBER || size != 4) return OS_REG_BAD_ARGUMENT;
  *out = value != 0 ? 1 : 0;
  return OS_REG_OK;
}

// Like Set_ReadFlag, leaves *out alone on failure; a number that is read but out of range does
// replace it, with the fallback. For HeapSize (1 to 10, fallback 3) a stored 10 stays 10 and a
// stored 12 becomes 3.
int32_t Set_ReadNumber(OsRegKey key, const char* name, int32_t* out, int32_t lowest, int32_t highest,
                       int32_t fallback) {
  uint32_t value = 0, size = 4, type = 0;
  int32_t result = Os_RegQueryValue(key, name, &type, &value, &size);
  if (result != OS_REG_OK) return result;
  if (type != OS_REG_TYPE_NUMBER || size != 4) return OS_REG_BAD_ARGUMENT;
  int32_t number = static_cast<int32_t>(value);
  *out = number < lowest || number > highest ? fallback : number;
  return OS_REG_OK;
}

int32_t Set_ReadText(OsRegKey key, const char* name, WideText* out) {
  // One unit more than the limit, so that the NUL written at size / 2 stays inside the array even
  // for a full 1024 bytes, where the index is 512.
  char16_t buffer[TEXT_LIMIT_BYTES / 2 + 1] = {};
  uint32_t type = 0, size = TEXT_LIMIT_BYTES;
  int32_t result = Os_RegQueryValue(key, name, &type, buffer, &size);
  if (result != OS_REG_OK) return result;
  if (type != OS_REG_TYPE_TEXT || size % 2 != 0) return OS_REG_BAD_ARGUMENT;
  buffer[size / 2] = 0;  // a value stored without its NUL ends here
  // Refuses a text that filled the limit without a NUL: 512 units plus the NUL make 513, more than
  // the 512 allowed.
  if (Units(buffer) + 1 > TEXT_LIMIT_BYTES / 2) return OS_REG_MORE_DATA;
  // Wipes rather than just frees, because this function also reads a password stored as text; the
  // local buffer is wiped below for the same reason.
  WipeText(out);
  Str_WideTextSetCopy(out, buffer);
  Wipe(buffer, sizeof(buffer));
  return OS_REG_OK;
}

// The NUL is stored too: "ab" takes 6 bytes, and a null or empty text takes 2.
int32_t Set_WriteText(OsRegKey key, const char* name, const WideText* text) {
  const char16_t* units = text != nullptr && text->text != nullptr ? text->text : u"";
  return Os_RegSetValue(key, name, OS_REG_TYPE_TEXT, units, static_cast<uint32_t>((Units(units) + 1) * 2));
}

// Overwrites the record without freeing anything, so it must not hold owned texts on entry: a
// record in use goes through Set_SaveBrowserPref or Set_FreeBrowserPref first.
void Set_LoadBrowserPref(BrowserPrefRecord* settings) {
  std::memset(static_cast<void*>(settings), 0, sizeof(*settings));
  WideText* texts[] = {&settings->urlGetNewWidgets, &settings->urlHelp, &settings->enA64, &settings->enC64,
                       &settings->proxyTexts[0], &settings->proxyTexts[1], &settings->downloadHostParts[0],
                       &settings->downloadHostParts[1], &settings->userName, &settings->password, &settings->bgImage};
  for (WideText* text : texts) Str_WideTextInitEmpty(text);
  settings->heapSize = 3;
  settings->displayMode = 1;
  settings->netAccess = settings->netAccessEffective = 1;
  settings->browserInvocation = 1;
  SetText(&settings->urlGetNewWidgets, DEFAULT_DOWNLOAD_SITE);
  SetText(&settings->urlHelp, u"help\\HelpENU.html");
  settings->uiMode = 1;
  settings->activeWgtNum = 5;
  settings->adMode = 2;
  settings->adCnt = 1;
  settings->adColor = 1;
  settings->dialUp = 1;
  settings->extApp = 1;
  settings->proxyUseSpec = 1;
  settings->locationDevTimeOut = 300000;
  settings->dialUpDisContTimeOut = 120000;
  for (int i = 0; i < 2; ++i) SetText(&settings->downloadHostParts[i], DEFAULT_DOWNLOAD_HOST_PARTS[i]);
  settings->bkImgMaxSize = 400;
  bool helpRead = false;
  OsRegKey probe = 0;
  // The order gives the override key the last word. The probe only finds out whether a key opens,
  // because ReadSettingsFrom reports nothing back.
  for (const char* path : {SET_SETTINGS_KEY, SET_OVERRIDE_KEY}) {
    if (Os_RegOpenKey(OS_REG_ROOT_USER, path, &probe) == OS_REG_OK) {
      helpRead = true;
      Os_RegCloseKey(probe);
    }
    ReadSettingsFrom(path, settings);
  }
  if (!helpRead) ResolveHelp(&settings->urlHelp);  // the default is relative too
}

// The record already holds the override layer merged in at load, so those values go to the
// settings key before the override key is deleted. The texts are freed even when no key could be
// opened.
void Set_SaveBrowserPref(BrowserPrefRecord* settings) {
  OsRegKey key = 0;
  if (Os_RegCreateKey(OS_REG_ROOT_USER, SET_SETTINGS_KEY, &key) == OS_REG_OK) {
    for (const Setting& s : SETTINGS) {
      switch (s.kind) {
        case FLAG:
        case NUMBER: WriteNumber(key, s.name, *Field<int32_t>(settings, s.offset)); break;
        case TEXT: Set_WriteText(key, s.name, Field<WideText>(settings, s.offset)); break;
        case PASSWORD: WritePassword(key, Field<WideText>(settings, s.offset)); break;
      }
    }
    Os_RegCloseKey(key);
  }
  if (Os_RegOpenKey(OS_REG_ROOT_USER, "Software", &key) == OS_REG_OK) {
    Os_RegDeleteKey(key, "Telquist_KvBW");
    Os_RegCloseKey(key);
  }
  Set_FreeBrowserPref(settings);
}

void Set_FreeBrowserPref(BrowserPrefRecord* settings) {
  WideText* texts[] = {&settings->urlGetNewWidgets, &settings->urlHelp, &settings->enA64, &settings->enC64,
                       &settings->proxyTexts[0], &settings->proxyTexts[1], &settings->downloadHostParts[0],
                       &settings->downloadHostParts[1], &settings->userName, &settings->bgImage};
  // The texts are left empty rather than dangling, so freeing the record twice does no harm. The
  // password is not in this list because it has to be wiped first.
  for (WideText* text : texts) FreeText(text);
  WipeText(&settings->password);
}

void Set_ApplyLanguageNames(EnginePrefs* prefs, const char16_t* archName, const char16_t* detectName) {
  int32_t arch = Set_FindLanguageSet(archName);
  int32_t detect = Set_FindLanguageSet(detectName);
  // The test is for zero or more, not for non-zero, since 0 stands for WESTERN.
  if (arch >= 0) prefs->numbers[ENG_ARCH_LANG_SET] = arch;
  if (detect >= 0) prefs->numbers[ENG_AUTO_DETECT_LANG_SET] = detect;
}

// As in Set_LoadBrowserPref, the record is cleared without freeing, so it must not own texts on
// entry.
void Set_LoadEnginePrefs(EnginePrefs* prefs, BrowserPrefRecord* /*settings*/) {
  std::memset(static_cast<void*>(prefs), 0, sizeof(*prefs));
  for (int32_t i = 0; i < ENG_NAVIGATOR_COUNT; ++i) Str_WideTextSetCopy(&prefs->navigator[i], NAVIGATOR_DEFAULTS[i]);
  for (int32_t i = 0; i < ENG_NUMBER_COUNT; ++i) prefs->numbers[i] = ENGINE_NUMBERS[i].initial;
  Str_WideTextSetCopy(&prefs->userAgent, Set_UserAgentText(App_GetPlatformType()));
  Str_WideTextInitEmpty(&prefs->proxyHost);
  Str_WideTextInitEmpty(&prefs->dnsServers[0]);
  Str_WideTextInitEmpty(&prefs->dnsServers[1]);
  prefs->proxyPort = 8080;
  prefs->secureProxyPort = 8080;
  for (int32_t& s : prefs->switches) s = 1;
  for (int32_t& t : prefs->timeouts) t = 20000;
  ReadEngineFrom(SET_SETTINGS_KEY, prefs);
  ReadEngineFrom(SET_OVERRIDE_KEY, prefs);
  // Zeroed arrays make a string that was not loaded an empty name, which matches no language set
  // and leaves the number as it is.
  char16_t arch[65] = {}, detect[65] = {};
  App_LoadString(STR_ARCH_LANGUAGE_SET, arch, 65);
  App_LoadString(STR_DETECT_LANGUAGE_SET, detect, 65);
  // Comes after both keys are read, so a known name from the string table wins over a stored
  // I18NArchLangSet or I18NAutoDetectLangSet.
  Set_ApplyLanguageNames(prefs, arch, detect);
}

// Unlike Set_SaveBrowserPref it leaves the override key in place. The user agent, proxy, DNS
// servers, switches and timeouts are not written; the next load sets them to their defaults again.
void Set_SaveEnginePrefs(EnginePrefs* prefs, BrowserPrefRecord* /*settings*/) {
  OsRegKey key = 0;
  if (Os_RegCreateKey(OS_REG_ROOT_USER, SET_SETTINGS_KEY, &key) == OS_REG_OK) {
    for (int32_t i = 0; i < ENG_NAVIGATOR_COUNT; ++i) Set_WriteText(key, NAVIGATOR_NAMES[i], &prefs->navigator[i]);
    for (int32_t i = 0; i < ENG_NUMBER_COUNT; ++i) WriteNumber(key, ENGINE_NUMBERS[i].name, prefs->numbers[i]);
    Os_RegCloseKey(key);
  }
  Set_FreeEnginePrefs(prefs);
}

void Set_FreeEnginePrefs(EnginePrefs* prefs) {
  for (WideText& text : prefs->navigator) FreeText(&text);
  FreeText(&prefs->userAgent);
  FreeText(&prefs->proxyHost);
  FreeText(&prefs->dnsServers[0]);
  FreeText(&prefs->dnsServers[1]);
}

void Set_ApplyEnginePrefs(EnginePrefs* prefs, BrowserInstance* browser) {
  EnginePrefBlock block;
  Pref_Init(&block, 0);
  // Value and flag are set together, so that a word is not given a value without being marked as
  // set.
  auto set = [&block](int32_t word, intptr_t value) {
    block.values[word] = value;
    block.flags[word] = 1;
  };
  // Navigator texts by block word, in the order of the record.
  static const int32_t NAVIGATOR_WORDS[ENG_NAVIGATOR_COUNT] = {115, 116, 117, 118, 119, 120, 121, 124,
                                                               122, 125, 126, 127, 129, 130, 131};
  // The words do not simply rise with the index: NavigatorPlatform (7) goes to word 124 and
  // NavigatorOSCPU (8) to word 122.
  for (int32_t i = 0; i < ENG_NAVIGATOR_COUNT; ++i)
    set(NAVIGATOR_WORDS[i], reinterpret_cast<intptr_t>(Utf8Handle(prefs->navigator[i].text)));
  set(PREF_USER_AGENT, reinterpret_cast<intptr_t>(Utf8Handle(prefs->userAgent.text)));
  const int32_t* n = prefs->numbers;
  set(PREF_RUN_SCRIPT, n[ENG_RUN_JAVASCRIPT] != 0);
  set(PREF_USER_SCRIPT, n[ENG_ENABLE_USER_SCRIPT] != 0);
  set(PREF_CANVAS_MARGIN_HEIGHT, n[ENG_CANVAS_MARGIN_HEIGHT]);
  set(PREF_CANVAS_MARGIN_WIDTH, n[ENG_CANVAS_MARGIN_WIDTH]);
  set(PREF_FIT_INTO_PANE, n[ENG_FIT_INTO_PANE] != 0);
  set(PREF_ARCH_LANG_SET, n[ENG_ARCH_LANG_SET]);
  set(PREF_DETECT_LANG_SET, n[ENG_AUTO_DETECT_LANG_SET]);
  set(PREF_CONTENT_SIZE_LIMIT, n[ENG_MAX_TOTAL_CONTENTS_SIZE]);
  set(PREF_CACHE_CONTENT_SIZE, n[ENG_L1_CONTENT_SIZE]);
  set(PREF_CACHE_ENTRIES, n[ENG_L1_ENTRIES]);
  set(PREF_CACHE_TOTAL_SIZE, n[ENG_L1_TOTAL_SIZE]);
  set(PREF_PARSER_STAY_TIME, n[ENG_PARSER_STAY]);
  set(PREF_EDITOR_STAY_FG, n[ENG_EDITOR_STAY_FG]);
  set(PREF_EDITOR_STAY_BG, n[ENG_EDITOR_STAY_BG]);
  set(PREF_IMAGE_STAY_TIME, n[ENG_IMAGE_STAY]);
  set(PREF_PAGE_MAKER_STAY_TIME, n[ENG_PAGE_MAKER_STAY]);
  set(PREF_SCRIPT_SLICE, n[ENG_SCRIPT_STAY]);
  set(PREF_REQUEST_MASK, n[ENG_QUERY_MASK]);
  static const int32_t SWITCH_WORDS[5] = {154, 23, 43, 168, 169};
  static const int32_t TIMEOUT_WORDS[3] = {61, 66, 67};
  for (int32_t i = 0; i < 5; ++i) set(SWITCH_WORDS[i], prefs->switches[i]);
  for (int32_t i = 0; i < 3; ++i) set(TIMEOUT_WORDS[i], prefs->timeouts[i]);
  Pref_Apply(browser, &block, 1);
  Pref_Release(&block);
}

// The switch and the port are pushed on each call, the host only when it is null or differs from
// the recorded one. The secure port is neither changed nor pushed here.
void Set_ApplyProxyPrefs(EnginePrefs* prefs, BrowserInstance* browser, int32_t useProxy, const char16_t* host,
                         int32_t port) {
  EnginePrefBlock block;
  Pref_Init(&block, 0);
  prefs->proxyUse = useProxy != 0;
  prefs->proxyPort = port;
  block.values[PREF_PROXY_ON] = useProxy != 0;
  block.flags[PREF_PROXY_ON] = 1;
  block.values[PREF_PROXY_PORT] = port;
  block.flags[PREF_PROXY_PORT] = 1;
  // The recorded host is what the browser holds: none is recorded as empty (so that the same host
  // given again is set again), and a host is recorded only once its atom could be made.
  if (host == nullptr) {
    SetText(&prefs->proxyHost, u"");
    block.values[PREF_PROXY_HOST] = 0;
    block.flags[PREF_PROXY_HOST] = 1;
  } else if (!SameText(prefs->proxyHost, host)) {
    MemHandle utf8 = Utf8Handle(host);
    if (utf8 != nullptr) {
      block.values[PREF_PROXY_HOST] = reinterpret_cast<intptr_t>(Atom_InternHandle(utf8));
      block.flags[PREF_PROXY_HOST] = block.values[PREF_PROXY_HOST] != 0;
      // The block carries the atom, not this handle, so the handle is freed here; the DNS words
      // below carry their handles themselves.
      Mem_FreeHandle(utf8);
    }
    // Reached also when no UTF-8 handle could be made; the flag is then still as Pref_Init left
    // it. Without this check a host that never reached the block would be recorded, and giving it
    // again would be skipped as unchanged.
    if (block.flags[PREF_PROXY_HOST]) SetText(&prefs->proxyHost, host);
  }
  Pref_Apply(browser, &block, 1);
  Pref_Release(&block);
}

// The two servers are handled separately, so one can change, be cleared or stay while the other
// does something else. A null text clears its server; an unchanged one is left out of the block.
void Set_ApplyDnsPrefs(EnginePrefs* prefs, BrowserInstance* browser, const char16_t* first, const char16_t* second) {
  EnginePrefBlock block;
  Pref_Init(&block, 0);
  const char16_t* texts[2] = {first, second};
  const int32_t words[2] = {PREF_DNS_FIRST, PREF_DNS_SECOND};
  for (int32_t i = 0; i < 2; ++i) {
    // As with the proxy host, the recorded text follows what the browser holds.
    if (texts[i] == nullptr) {
      SetText(&prefs->dnsServers[i], u"");
      block.values[words[i]] = 0;
      block.flags[words[i]] = 1;
    } else if (!SameText(prefs->dnsServers[i], texts[i])) {
      block.values[words[i]] = reinterpret_cast<intptr_t>(Utf8Handle(texts[i]));
      block.flags[words[i]] = block.values[words[i]] != 0;
      if (block.flags[words[i]]) SetText(&prefs->dnsServers[i], texts[i]);
    }
  }
  Pref_Apply(browser, &block, 1);
  Pref_Release(&block);
}

// Changes the browser only, not an EnginePrefs record: a later Set_ApplyEnginePrefs pushes the
// record's own ScriptMaxStayTime again, and a save stores that one.
void Set_ApplyOnePref(intptr_t /*ignored*/, BrowserInstance* browser, int32_t scriptSlice) {
  EnginePrefBlock block;
  Pref_Init(&block, 0);
  block.values[PREF_SCRIPT_SLICE] = scriptSlice;
  block.flags[PREF_SCRIPT_SLICE] = 1;
  Pref_Apply(browser, &block, 1);
  Pref_Release(&block);
}
