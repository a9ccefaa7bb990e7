#include "shell/pref_block.h"

#include <cstring>
#include <string>

#include "foundation/atom.h"
#include "foundation/mem.h"
#include "foundation/str_handle.h"
#include "security/ssl_context.h"

namespace {

struct DefaultRun {
  int16_t first;
  int16_t last;
  intptr_t value;
};

// The built-in defaults, as runs of equal values. Words 32, 82-87, 115-122, 124-131 and 172 have none.
constexpr DefaultRun DEFAULTS[] = {
    {0, 1, 0},       {2, 2, 1},       {3, 4, -1},      {5, 5, 0},       {6, 6, -1},      {7, 7, 800},
    {8, 8, 1500},    {9, 9, 0},       {10, 13, -1},    {14, 14, 0},     {15, 15, 128},   {16, 16, -1},
    {17, 17, 1024},  {18, 18, 0},     {19, 19, 15},    {20, 20, 10},    {21, 21, 100},   {22, 22, 500},
    {23, 23, 0},     {24, 24, 10},    {25, 25, 2},     {26, 26, 53},    {27, 27, 0},     {28, 28, 5000},
    {29, 30, 0},     {31, 31, -1},    {33, 33, -1},    {34, 35, 0},     {36, 36, 1},     {37, 37, 0},
    {38, 38, 10},    {39, 39, 300},   {40, 41, 150},   {42, 42, 1},     {43, 43, 0},     {44, 47, 1},
    {48, 48, 0},     {49, 51, 1},     {52, 53, 0},     {54, 54, -2},    {55, 55, 0},     {56, 59, 1},
    {60, 60, 0},     {61, 61, 20000}, {62, 62, -1},    {63, 63, 4},     {64, 64, -1},    {65, 65, 80},
    {66, 67, 20000}, {68, 68, 443},   {69, 70, 1},     {71, 71, -1},    {72, 72, 150},   {73, 73, 0},
    {74, 74, 256},   {75, 75, 0},     {76, 76, 1},     {77, 77, 0},     {78, 78, 1},     {79, 80, 0},
    {81, 81, 1},     {88, 88, 0},     {89, 89, 10},    {90, 90, 0},     {91, 91, 256},   {92, 92, 3},
    {93, 93, 20},    {94, 94, 10},    {95, 95, -1},    {96, 97, 0},     {98, 98, 4096},  {99, 102, -1},
    {103, 103, 30},  {104, 105, -1},  {106, 106, 4},   {107, 107, -1},  {108, 108, 1000}, {109, 109, -1},
    {110, 110, 100}, {111, 112, -1},  {113, 113, 0},   {114, 114, 4},   {123, 123, 1},   {132, 136, 0},
    {137, 137, 100}, {138, 138, 1},   {139, 140, 0},   {141, 141, 1},   {142, 143, 8080}, {144, 146, 0},
    {147, 147, 1},   {148, 148, 0},   {149, 149, 6},   {150, 150, 0},   {151, 151, 200}, {152, 152, 20000},
    {153, 153, 5000}, {154, 158, 1},  {159, 159, 0x7fffffff}, {160, 161, 0}, {162, 162, 8}, {163, 163, 0},
    {164, 164, 256}, {165, 165, 20},  {166, 166, 4},   {167, 171, 0},   {173, 173, 2},   {174, 174, 0},
    {175, 175, 60},  {176, 176, 82},  {177, 177, 100}, {178, 179, 0},   {180, 180, 0x7fffffff}, {181, 181, 1},
    // The window-settings words: both zoom factors 100 %, the loading-time script limit as the
    // idle one, every other word and switch 0.
    {PREF_WIN_ZOOM, PREF_WIN_ZOOM2, 256}, {PREF_WIN_DISPLAY4, PREF_ERROR_REPORTS, 0},
    {PREF_LOADING_SCRIPT_LIMIT, PREF_LOADING_SCRIPT_LIMIT, 5000}, {PREF_NAV_LINE_MARGIN, PREF_NAV_OPTIONS, 0},
};
static_assert(PREF_WIN_BASE == 182 && PREF_NAV_OPTIONS == PREF_VALUE_COUNT - 1,
              "the window-settings words follow the shell's words and end the block");

void ReleaseWord(int32_t index, intptr_t* value) {
  if (*value == 0) return;
  int32_t kind = Pref_WordKind(index);
  if (kind == 1) Mem_FreeHandle(reinterpret_cast<MemHandle>(*value));
  if (kind == 2) Atom_Release(reinterpret_cast<Atom>(*value));
  *value = 0;
}

std::string HandleText(intptr_t value) {
  MemHandle handle = reinterpret_cast<MemHandle>(value);
  if (handle == nullptr) return std::string();
  int32_t length = Str_HandleLength(handle);
  const char* text = static_cast<const char*>(Mem_Lock(handle));  // pinned while it is read
  std::string copy(text, static_cast<size_t>(length > 0 ? length : 0));
  Mem_Unlock(handle);
  return copy;
}

bool Flagged(const EnginePrefBlock* block, int32_t word) { return block->flags[word] != 0; }

void PushUserAgent(BrowserInstance* browser, const EnginePrefBlock* own, const EnginePrefBlock* /*applied*/) {
  std::string agent = HandleText(own->values[PREF_USER_AGENT]);
  if (!agent.empty()) Brw_SetUserAgent(browser, agent.c_str());
}

// The option bits of the secure-connection context: the protocol versions (mask 7) are replaced.
void PushSecureTransport(BrowserInstance* browser, const EnginePrefBlock* own, const EnginePrefBlock* /*applied*/) {
  uint32_t& options = browser->ssl.options;
  options = (options & ~SSL_OPT_VERSIONS) | static_cast<uint32_t>(own->values[PREF_SSL_OPTIONS]);
}

void PushSubresources(BrowserInstance* browser, const EnginePrefBlock* /*own*/, const EnginePrefBlock* applied) {
  if (Flagged(applied, PREF_SUBRESOURCE_VALUE))
    Sub_SetPreferenceValue(&browser->subresources, applied->values[PREF_SUBRESOURCE_VALUE]);
}

// Each component with its words, in push order: first those the player sets, then those that only
// take their defaults.
const PrefComponent COMPONENTS[] = {
    {"canvas margins", {19, 20}, nullptr},
    {"content parser budget", {21}, nullptr},
    {"HTTP request setting and script host bit 4", {23}, nullptr},
    {"HTTP name servers", {27, 29}, nullptr},
    {"editor budgets", {40, 41}, nullptr},
    {"user scripts", {53}, nullptr},
    {"fit into pane", {55}, nullptr},
    {"HTTP time-outs", {61, 66, 67}, nullptr},
    {"language sets", {69, 70}, nullptr},
    {"image decoder budget", {72}, nullptr},
    {"disk cache", {82, 83, 84, 85, 86, 87}, nullptr},
    {"content size limit", {107}, nullptr},
    {"navigator properties", {115, 116, 117, 118, 119, 120, 121, 122, 124, 125, 126, 127, 129, 130, 131}, nullptr},
    {"user agent", {PREF_USER_AGENT}, PushUserAgent},
    {"page builder budget", {137}, nullptr},
    {"HTTP proxy", {142, 143, 144, 132}, nullptr},
    {"request-inclusion mask", {145}, nullptr},
    {"scripts", {148}, nullptr},
    {"script time slice", {151}, nullptr},
    {"HTTP flag and load manager bit 1", {154}, nullptr},
    {"HTTP client bit 4 and connection bit 1", {168, 169}, nullptr},
    {"proxy on", {171}, nullptr},
    {"HTTP client options and ports", {25, 26, 28, 65, 68, 62, 63, 64, 104, 105, 106, 109, 155, 156, 167, 170}, nullptr},
    {"cookie jar", {93, 98, 108}, nullptr},
    {"load manager", {22, 99, 102, 103}, nullptr},
    {"secure transport", {PREF_SSL_OPTIONS}, PushSecureTransport},
    {"scheme 2 loader", {34}, nullptr},
    {"document configuration", {76}, nullptr},
    {"style colours", {32, 172}, nullptr},
    {"visited store", {31, 110}, nullptr},
    {"history", {94}, nullptr},
    {"view", {3, 16, 17, 44, 147, 136}, nullptr},
    {"sub-resource manager", {1, PREF_SUBRESOURCE_VALUE}, PushSubresources},
    {"script host", {24, 30, 48, 78, 79, 123, 152, 162}, nullptr},
    {"browser words", {10, 11, 12, 13, 38, 54, 56, 57, 58, 59, 71, 90, 92, 95, 96, 97, 100, 101, 111}, nullptr},
};
constexpr int32_t COMPONENT_COUNT = static_cast<int32_t>(sizeof(COMPONENTS) / sizeof(COMPONENTS[0]));

PrefPushWatcher g_watcher = nullptr;
void* g_watcherContext = nullptr;

bool AnyFlagged(const PrefComponent& component, const EnginePrefBlock* block) {
  for (int32_t i = 0; i < PREF_COMPONENT_WORDS && component.words[i] != 0; ++i)
    if (Flagged(block, component.words[i])) return true;
  return false;
}

}  // namespace

int32_t Pref_ComponentCount() { return COMPONENT_COUNT; }

const PrefComponent* Pref_GetComponent(int32_t index) {
  return index >= 0 && index < COMPONENT_COUNT ? &COMPONENTS[index] : nullptr;
}

void Pref_WatchPushes(PrefPushWatcher watcher, void* context) {
  g_watcher = watcher;
  g_watcherContext = context;
}

int32_t Pref_WordKind(int32_t index) {
  if (index == 27 || index == 29 || index == 32 || index == 172) return 1;
  if ((index >= 115 && index <= 122) || (index >= 124 && index <= 131)) return 1;
  if (index == PREF_PROXY_HOST || index == 160) return 2;
  return 0;
}

void Pref_Init(EnginePrefBlock* block, int32_t setAll) {
  for (int32_t i = 0; i < PREF_VALUE_COUNT; ++i) {
    block->values[i] = 0;
    block->flags[i] = setAll != 0 ? 1 : 0;
  }
}

void Pref_SetDefaults(EnginePrefBlock* block) {
  for (const DefaultRun& run : DEFAULTS) {
    for (int32_t i = run.first; i <= run.last; ++i) {
      ReleaseWord(i, &block->values[i]);
      block->values[i] = run.value;
      block->flags[i] = 1;
    }
  }
}

void Pref_Merge(EnginePrefBlock* destination, const EnginePrefBlock* source) {
  for (int32_t i = 0; i < PREF_VALUE_COUNT; ++i) {
    if (source->flags[i] == 0) continue;
    intptr_t value = source->values[i];
    int32_t kind = Pref_WordKind(i);
    if (kind == 1 && value != 0) {
      MemHandle copy = Str_DupHandle(reinterpret_cast<MemHandle>(value));
      if (copy == nullptr) continue;  // the old text stays
      value = reinterpret_cast<intptr_t>(copy);
    } else if (kind == 2 && value != 0) {
      value = reinterpret_cast<intptr_t>(Atom_Retain(reinterpret_cast<Atom>(value)));
    }
    ReleaseWord(i, &destination->values[i]);
    destination->values[i] = value;
  }
}

void Pref_Release(EnginePrefBlock* block) {
  for (int32_t i = 0; i < PREF_VALUE_COUNT; ++i)
    if (Pref_WordKind(i) != 0) ReleaseWord(i, &block->values[i]);
}

void Pref_Apply(BrowserInstance* browser, EnginePrefBlock* block, int32_t /*applyNow*/) {
  if (browser == nullptr || block == nullptr) return;
  for (int32_t index : {91, 164, 74})
    if (block->values[index] < 1) block->flags[index] = 0;
  for (int32_t index : {41, 40})
    if (block->values[index] < 0) block->flags[index] = 0;
  EnginePrefBlock* own = &browser->prefs;
  Pref_Merge(own, block);
  for (const PrefComponent& component : COMPONENTS) {
    if (!AnyFlagged(component, block)) continue;
    if (g_watcher != nullptr) g_watcher(&component, g_watcherContext);
    if (component.push != nullptr) component.push(browser, own, block);
  }
}

void Brw_ResetPrefs(BrowserInstance* browser) { Pref_Init(&browser->prefs, 0); }

void Brw_ReleasePrefs(BrowserInstance* browser) { Pref_Release(&browser->prefs); }

void Brw_ApplyDefaultPrefs(BrowserInstance* browser) {
  EnginePrefBlock block;
  Pref_Init(&block, 0);
  Pref_SetDefaults(&block);
  Pref_Apply(browser, &block, 1);
  Pref_Release(&block);
}
