// The message boxes, the result-code messages and the progress dialog as the player has them until
// its dialogs are built: every box is its caption and text on standard error, a question is answered
// by the headless answer (No unless the program was told otherwise) and says its answer, and the
// progress dialog is a line on standard error each time its bar moves by a tenth.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/port/wide_text.h"
#include "platform/os_thread.h"
#include "platform/os_window.h"
#include "shell/desktop_dialog.h"
#include "shell/player_app.h"
#include "shell/string_table.h"
#include "shell/ui_helpers.h"

namespace {

std::atomic<int32_t> g_answer{0};

std::u16string Wide(const char16_t* text) { return text != nullptr ? std::u16string(text) : std::u16string(); }

std::string Utf8(const std::u16string& text) {
  if (text.empty()) return std::string();
  int32_t n = 0;
  char* bytes = Cs_WideToUtf8Alloc(text.data(), static_cast<int32_t>(text.size()), &n);
  std::string out = bytes != nullptr ? std::string(bytes, static_cast<size_t>(n)) : std::string();
  std::free(bytes);
  return out;
}

int32_t CaptionOf(int32_t kind) {
  switch (kind) {
    case UI_KIND_WARNING:
    case UI_KIND_WARNING_ARG: return 195;
    case UI_KIND_INFO: return 196;
    case UI_KIND_CONFIRM: return 197;
    case UI_KIND_ERROR: return 198;
    default: return 0;
  }
}

// The string with its first "%s" or "%d" replaced by the argument (kinds 1 and 3), then the suffix;
// both only while the text stays below 512 characters.
std::u16string Compose(int32_t kind, int32_t stringId, const char16_t* argument, const char16_t* suffix) {
  std::u16string text = Wide(App_GetString(stringId));
  const bool formats = kind == UI_KIND_WARNING_ARG || kind == UI_KIND_CONFIRM;
  if (formats && argument == nullptr) return text;
  if (formats) {
    size_t at = text.find(u"%s");
    if (at == std::u16string::npos) at = text.find(u"%d");
    std::u16string filled = text;
    if (at != std::u16string::npos) filled = text.substr(0, at) + Wide(argument) + text.substr(at + 2);
    if (filled.size() < 512) text = filled;
  }
  const std::u16string withSuffix = text + Wide(suffix);
  return withSuffix.size() < 512 ? withSuffix : text;
}

}  // namespace

void Ui_SetHeadlessAnswer(int32_t yes) { g_answer = yes != 0 ? 1 : 0; }

int32_t Ui_MessageBox(OsWindow /*owner*/, int32_t kind, int32_t stringId, const char16_t* caption,
                      const char16_t* argument, const char16_t* suffix, int32_t /*flags*/) {
  const std::u16string title = caption != nullptr ? Wide(caption) : Wide(App_GetString(CaptionOf(kind)));
  const std::u16string text = Compose(kind, stringId, argument, suffix);
  std::string line = Utf8(text);
  for (char& c : line)
    if (c == '\n') c = ' ';
  if (kind == UI_KIND_CONFIRM) {
    const int32_t yes = g_answer.load();
    std::fprintf(stderr, "%s: %s -> %s\n", Utf8(title).c_str(), line.c_str(), yes != 0 ? "Yes" : "No");
    return yes != 0 ? UI_ANSWER_YES : UI_ANSWER_NO;
  }
  std::fprintf(stderr, "%s: %s\n", Utf8(title).c_str(), line.c_str());
  return 1;
}

int32_t Ui_MessageAutoClose(OsWindow owner, int32_t kind, int32_t stringId) {
  return Ui_MessageBox(owner, kind, stringId, nullptr, nullptr, nullptr, UI_BOX_AUTO_CLOSE);
}

void Ui_ShowResultCode(OsWindow owner, int32_t code) {
  struct Row {
    int32_t code, kind, stringId;
  };
  static const Row ROWS[] = {
      {-57, UI_KIND_ERROR, 174}, {-36, UI_KIND_ERROR, 149}, {-34, UI_KIND_ERROR, 144}, {-6, UI_KIND_ERROR, 144},
      {-33, UI_KIND_ERROR, 145}, {-32, UI_KIND_ERROR, 180}, {-31, UI_KIND_INFO, 138},  {-28, UI_KIND_ERROR, 143},
      {-27, UI_KIND_ERROR, 179}, {-24, UI_KIND_ERROR, 148}, {-23, UI_KIND_ERROR, 167}, {-21, UI_KIND_ERROR, 178},
      {-20, UI_KIND_ERROR, 177}, {-19, UI_KIND_ERROR, 176}, {-18, UI_KIND_ERROR, 146}, {-17, UI_KIND_ERROR, 150},
      {-15, UI_KIND_ERROR, 175}, {-5, UI_KIND_ERROR, 173},
  };
  static const int32_t WITH_CODE[] = {-30, -29, -26, -25, -22, -16, -14, -8, -1};
  for (const Row& row : ROWS)
    if (row.code == code) {
      Ui_MessageBox(owner, row.kind, row.stringId, nullptr, nullptr, nullptr, 0);
      return;
    }
  for (int32_t c : WITH_CODE)
    if (c == code) {
      char suffix[32];
      std::snprintf(suffix, sizeof suffix, "\nCode:%08x", static_cast<unsigned>(code));
      char16_t wide[32];
      Cs_Utf8ToWideBuf(suffix, static_cast<int32_t>(std::string(suffix).size()), wide, 32);
      Ui_MessageBox(owner, UI_KIND_WARNING, 135, nullptr, nullptr, wide, 0);
      return;
    }
}

void Ui_PumpMessages(OsWindow /*dialog*/, uint32_t /*messageId*/, int32_t /*all*/) {}

int32_t Ui_RunProgressDialog(OsWindow /*owner*/, DownloadProgressRecord* record) {
  if (record == nullptr) return 0;
  record->cancelled = 0;
  std::fprintf(stderr, "%s\n", Utf8(Wide(App_GetString(record->textId))).c_str());
  record->started = 1;
  int32_t shown = 0;
  while (record->closeRequested.load() == 0 && record->cancelled.load() == 0) {
    const int32_t position = record->position.load();
    if (position / 10 > shown / 10) {
      shown = position;
      std::fprintf(stderr, "  %d%%\n", static_cast<int>(position));
    }
    Os_Sleep(10);
  }
  return 1;
}

void Ui_SetProgressPosition(DownloadProgressRecord* record, int32_t percent) {
  if (record != nullptr) record->position = percent < 0 ? 0 : percent > 100 ? 100 : percent;
}

void Ui_CloseProgressDialog(DownloadProgressRecord* record) {
  if (record != nullptr) record->closeRequested = 1;
}

