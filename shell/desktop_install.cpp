#include "shell/desktop_install.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/port/wide_text.h"
#include "platform/os_file.h"
#include "platform/os_folder.h"
#include "platform/os_private_file.h"
#include "platform/os_thread.h"
#include "platform/os_window_tree.h"
#include "shell/desktop_dialog.h"
#include "shell/os_services.h"
#include "shell/player_app.h"
#include "shell/ui_helpers.h"
#include "shell/widget_window.h"
#include "shell/winmain.h"
#include "widgetpkg/download_request.h"
#include "widgetpkg/download_session.h"
#include "widgetpkg/package_checks.h"
#include "widgetpkg/zip_archive.h"
#include "widgets/store_object.h"
#include "widgets/store_txn.h"
#include "widgets/widget_record.h"
#include "widgets/widget_tree.h"

const char DESK_USER_AGENT_POCKETPC[] = "Mozilla/5.0 (PDA; KvBWWMPRO/2.0; Quenda/2.0; like Gecko) Orvane/3.5";
const char DESK_USER_AGENT_OTHER[] = "Mozilla/5.0 (PDA; KvBWWMSTD/2.0; Quenda/2.0; like Gecko) Orvane/3.5";

namespace {

// Paths handed to the system are at most this many bytes, with the terminator.
constexpr int32_t PATH_BYTES = 260;
constexpr int64_t NO_SIZE_LIMIT = 0x7fffffff;
constexpr int32_t DOWNLOAD_STEP = 20;
constexpr int32_t PLATFORM_SMARTPHONE = 1;
// The local file is empty (a code of this file only: it is refused as a malformed package).
constexpr int32_t WDL_EMPTY_FILE = 1;

// The progress record of the download running now (its dialog's Cancel sets the flag in it).
std::atomic<DownloadProgressRecord*> g_activeProgress{nullptr};

PlayerApp* AppOf(OsWindow dialog) {
  PlayerApp* app = App_GetApp();
  if (app == nullptr && dialog != 0) app = reinterpret_cast<PlayerApp*>(Os_GetWindowData(dialog));
  return app;
}

int32_t WideLength(const char16_t* text) {
  int32_t n = 0;
  while (text != nullptr && text[n] != 0) ++n;
  return n;
}

// The wide text as UTF-8 in out (capacity bytes with the terminator); false when it does not fit.
bool ToUtf8(const char16_t* wide, char* out, int32_t capacity) {
  const int32_t units = WideLength(wide);
  if (units == 0) return false;
  return Cs_WideToUtf8Buf(wide, units, out, capacity) > 0;
}

// A fresh system-heap copy of the bytes with a terminator; the length in *length. Empty text gives
// no copy and length 0; false only when a copy could not be made.
bool CopyText(const char* text, int32_t n, char** out, int32_t* length) {
  *out = nullptr;
  *length = 0;
  if (text == nullptr || n <= 0) return true;
  char* copy = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
  if (copy == nullptr) return false;
  std::memcpy(copy, text, static_cast<size_t>(n));
  copy[n] = 0;
  *out = copy;
  *length = n;
  return true;
}

bool CopyWide(const WideText& text, char** out, int32_t* length) {
  *out = nullptr;
  *length = 0;
  const int32_t units = WideLength(text.text);
  if (units == 0) return true;
  int32_t n = 0;
  char* copy = Cs_WideToUtf8Alloc(text.text, units, &n);
  if (copy == nullptr) return false;
  *out = copy;
  *length = n;
  return true;
}

// What the package checks said about a refused package, for the user next to the code's box.
void ReportRefusal(DownloadSession* session, int32_t code) {
  WidgetRecord* record = Wdl_GetRecord(session);
  const char* message = nullptr;
  if (record != nullptr) {
    if (record->packageMessage != nullptr && record->packageMessage != kWpkgMsgSuccess) message = record->packageMessage;
    else if (record->descriptorMessage != nullptr && record->descriptorMessage != kWpkgMsgSuccess)
      message = record->descriptorMessage;
  }
  if (message != nullptr && code != WDL_NOT_NEWER)
    std::fprintf(stderr, "tobrel: the widget is refused (%d): %s\n", static_cast<int>(code), message);
}

// Finish, install in steps, and the new id: the common end of a local and a downloaded package.
int32_t FinishAndInstall(WidgetStore* store, DownloadSession* session, int32_t* widgetId) {
  int32_t rc = Wdl_Finish(session);
  if (rc == WDL_NOT_NEWER && session->installedCopy != nullptr && widgetId != nullptr)
    *widgetId = session->installedCopy->id;
  if (rc != 0) {
    ReportRefusal(session, rc);
    return rc;
  }
  rc = Wdl_Install(session);
  if (rc == 0) {
    do {
      rc = Wdl_CommitStep(session);
    } while (rc == -2);
  }
  Wdl_ReleaseInstall(session);
  if (rc != 0) {
    ReportRefusal(session, rc);
    return rc;
  }
  // Committed: the widget is installed whatever follows. Its package is read back from the store a
  // chunk a call; when that cannot be done now, opening the widget reads it again.
  const int32_t id = Wdl_InstalledId(session);
  WidgetRecord* record = nullptr;
  if (Wst_FindWidgetById(store, id, &record) == 0) {
    int32_t loaded;
    do {
      loaded = Wst_LoadWidgetPackage(record);
    } while (loaded == -2);
  }
  if (widgetId != nullptr) *widgetId = id;
  return 0;
}

void NoteSmartphone(OsWindow dialog) {
  if (App_GetPlatformType() == PLATFORM_SMARTPHONE) Ui_PumpMessages(dialog, 0, 1);
}

// The pending argument is cleared on every way out of the open-argument flow.
struct ClearPending {
  PlayerApp* app;
  ~ClearPending() { app->pendingArgument = 0; }
};

// What a certificate question is about, for the question's text.
const char16_t* QuestionReason(const DownloadQuestion* question) {
  if (question == nullptr) return nullptr;
  switch (question->kind) {
    case WDL_ASK_CERT_UNTRUSTED: return u"\n(the certificate is issued by no trusted authority)";
    case WDL_ASK_CERT_HOST: return u"\n(the certificate names another host)";
    case WDL_ASK_CERT_EXPIRED: return u"\n(the certificate has expired)";
    case WDL_ASK_CERT_NOT_YET: return u"\n(the certificate is not valid yet)";
    case WDL_ASK_CERT_SIGNATURE: return u"\n(the certificate's signature does not verify)";
    case WDL_ASK_CERT_WEAK: return u"\n(the certificate is weak)";
    case WDL_ASK_CERT_INVALID: return u"\n(the certificate is damaged)";
    case WDL_ASK_CLIENT_CERT: return u"\n(the server asks for a client certificate)";
    default: return nullptr;
  }
}

std::string FolderPath(const char* relative) {
  char path[4096];
  int32_t length = static_cast<int32_t>(sizeof path);
  if (App_BuildInstallPath(path, &length, relative) == 0) return std::string();
  return std::string(path, static_cast<size_t>(length));
}

// The names of a folder's "*.wgt" files, in name order.
struct NameList {
  std::string names[256];
  int32_t count = 0;
};
int32_t CollectPackage(void* context, const char* name) {
  auto* list = static_cast<NameList*>(context);
  const size_t n = std::strlen(name);
  if (n < 4 || std::strcmp(name + n - 4, ".wgt") != 0) return 0;
  if (list->count >= 256) return 1;
  list->names[list->count++] = name;
  return 0;
}

}  // namespace

int32_t Desk_IsDownloadArgument(const char16_t* argument) {
  const char16_t* http = u"http";
  for (int32_t i = 0; i < 4; ++i) {
    char16_t c = argument != nullptr ? argument[i] : 0;
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != http[i]) return 0;
  }
  return 1;
}

void Desk_FormatSizeText(int64_t size, char16_t* out, int32_t capacity) {
  char text[32];
  if (size < 0) {
    std::snprintf(text, sizeof text, "??");
  } else {
    int64_t kb = size / 1024;
    if (kb < 1 && size > 0) kb = 1;  // an empty file is announced as what it is
    std::snprintf(text, sizeof text, "%d", static_cast<int>(kb > 0x7fffffff ? 0x7fffffff : kb));
  }
  Cs_Utf8ToWideBuf(text, static_cast<int32_t>(std::strlen(text)), out, capacity);
}

namespace {

// A session holding the package file's bytes: 0, or the code that stopped it (an empty file is
// refused as a malformed package, and said so; the session is freed then).
int32_t LocalPackageSession(WidgetStore* store, SecurityPolicy* policy, const char16_t* path, DownloadSession** out) {
  *out = nullptr;
  const DownloadSetup setup = {store, nullptr, nullptr, NO_SIZE_LIMIT, policy};
  DownloadSession* session = Wdl_NewSession(&setup);
  if (session == nullptr) return -1;
  // A file larger than any package the session accepts is not read at all.
  char name[PATH_BYTES];
  AppFileInfo info = {};
  int32_t rc = 0;
  if (!ToUtf8(path, name, PATH_BYTES) || App_GetFileInfo(name, &info) == 0) rc = -1;
  else if (info.size > WDL_PACKAGE_LIMIT) rc = WDL_PACKAGE_TOO_LARGE;
  else if (info.size == 0) rc = WDL_EMPTY_FILE;
  if (rc == 0) {
    int32_t length = 0;
    char* bytes = App_ReadWholeFile(path, &length);
    rc = bytes == nullptr ? -1 : Wdl_SetPackageData(session, reinterpret_cast<const uint8_t*>(bytes), length);
    std::free(bytes);
  }
  if (rc != 0) {
    Wdl_FreeSession(session);
    if (rc != WDL_EMPTY_FILE) return rc;
    std::fprintf(stderr, "tobrel: the widget is refused: the file is empty\n");
    return Wst_MapToDownloadError(WPKG_MALFORMED);
  }
  *out = session;
  return 0;
}

// The package file checked before anything is asked: 0 when it may be installed, else the code
// that refuses it (its cause told as an install tells it). A widget that the file installed
// already in this version or a newer one gives WDL_NOT_NEWER with its id.
int32_t CheckLocalPackage(WidgetStore* store, SecurityPolicy* policy, const char16_t* path, int32_t* installed) {
  *installed = 0;
  DownloadSession* session = nullptr;
  if (store == nullptr) return 0;
  int32_t rc = LocalPackageSession(store, policy, path, &session);
  if (rc != 0) return rc;
  rc = Wdl_Finish(session);
  if (rc == WDL_NOT_NEWER && session->installedCopy != nullptr) *installed = session->installedCopy->id;
  else if (rc != 0) ReportRefusal(session, rc);
  Wdl_FreeSession(session);
  return rc;
}

}  // namespace

int32_t Desk_InstallLocalPackage(WidgetStore* store, SecurityPolicy* policy, const char16_t* path, int32_t* widgetId) {
  DownloadSession* session = nullptr;
  int32_t rc = LocalPackageSession(store, policy, path, &session);
  if (rc != 0) return rc;
  rc = FinishAndInstall(store, session, widgetId);
  Wdl_FreeSession(session);
  return rc;
}

int32_t Desk_OpenInstalledWidget(PlayerApp* app, int32_t widgetId) {
  if (app == nullptr || widgetId <= 0) return 0;
  const OsWindow dialog = app->mainDialog;
  if (OsWindow open = Wwin_FindByWidgetIndex(app, widgetId)) {
    Os_SendMessage(dialog, WM_DESK_NOTIFY, open, 0);
    Wwin_Destroy(open);
  }
  if (Wwin_Count(app) >= app->settings.activeWgtNum) {
    Ui_MessageBox(dialog, UI_KIND_WARNING, STR_TOO_MANY_OPEN, nullptr, nullptr, nullptr, 0);
    return 0;
  }
  auto* request = static_cast<WidgetOpenRequest*>(App_AllocOrQuit(sizeof(WidgetOpenRequest)));
  if (request == nullptr) return 0;
  request->mode = static_cast<int32_t>(WWIN_FLOATING);
  request->order = 0;
  request->widgetIndex = widgetId;
  request->widgetKey = Desk_GetWidgetKeyById(dialog, widgetId);
  App_WaitCursor(1);
  Os_PostMessage(dialog, WM_DESK_ACTIVATE, 0, 0);
  if (Os_PostMessage(dialog, WM_DESK_OPENWIDGET, 0, reinterpret_cast<intptr_t>(request)) == 0) {
    App_WaitCursor(0);
    Ui_FreeBlock(request);
    return 0;
  }
  return 1;
}

int32_t Desk_OnOpenArgument(OsWindow dialog) {
  PlayerApp* app = AppOf(dialog);
  if (app == nullptr) return 0;
  ClearPending clear{app};
  char16_t argument[APP_ARGUMENT_UNITS];
  std::memcpy(argument, app->argument, sizeof argument);
  argument[APP_ARGUMENT_UNITS - 1] = 0;
  char16_t sizeText[32];
  int32_t rc = 0;
  int32_t widgetId = 0;
  if (Desk_IsDownloadArgument(argument) == 0) {
    char path[PATH_BYTES];
    AppFileInfo info = {};
    if (!ToUtf8(argument, path, PATH_BYTES) || App_GetFileInfo(path, &info) == 0) {
      NoteSmartphone(dialog);
      Ui_MessageBox(dialog, UI_KIND_WARNING, STR_INVALID_PACKAGE, nullptr, nullptr, nullptr, 0);
      return 0;
    }
    // The package is checked before the question: a widget installed already in this version is
    // opened as it is, and a package that would be refused is refused with its cause, unasked.
    int32_t installed = 0;
    rc = CheckLocalPackage(app->store, app->policy, argument, &installed);
    if (rc == WDL_NOT_NEWER && installed > 0) {
      Ui_ShowResultCode(dialog, WDL_NOT_NEWER);
      return Desk_OpenInstalledWidget(app, installed);
    }
    if (rc != 0) {
      NoteSmartphone(dialog);
      Ui_ShowResultCode(dialog, rc);
      return 0;
    }
    Desk_FormatSizeText(info.size, sizeText, 32);
    NoteSmartphone(dialog);
    if (Ui_MessageBox(dialog, UI_KIND_CONFIRM, STR_INSTALL_QUESTION, nullptr, sizeText, nullptr, 0) != UI_ANSWER_YES) {
      Ui_MessageAutoClose(dialog, UI_KIND_INFO, STR_CANCELED_INSTALL);
      return 0;
    }
    // The file stays where it is: it is the user's, not a copy of the player's.
    rc = Desk_InstallLocalPackage(app->store, app->policy, argument, &widgetId);
  } else {
    Desk_FormatSizeText(-1, sizeText, 32);
    NoteSmartphone(dialog);
    if (Ui_MessageBox(dialog, UI_KIND_CONFIRM, STR_INSTALL_QUESTION, nullptr, sizeText, nullptr, 0) != UI_ANSWER_YES) {
      Ui_MessageAutoClose(dialog, UI_KIND_INFO, STR_CANCELED_INSTALL);
      return 0;
    }
    DownloadSession* session = nullptr;
    DownloadRequestParams params = {};
    int32_t cancelled = 0;
    rc = Desk_NewDownloadSession(app, app->store, &session);
    if (rc == 0) rc = Desk_BuildRequestParams(app, &params);
    if (rc == 0) rc = Desk_RunDownload(app, &params, session, &widgetId, &cancelled);
    Desk_FreeRequestParams(&params);
    if (session != nullptr) Wdl_FreeSession(session);
    if (rc != 0 && cancelled != 0) {
      Ui_MessageAutoClose(dialog, UI_KIND_INFO, STR_CANCELED_INSTALL);
      return 0;
    }
  }
  if (rc == 0) {
    Ui_MessageAutoClose(dialog, UI_KIND_INFO, STR_INSTALLED);
    Desk_OpenInstalledWidget(app, widgetId);
    return 1;
  }
  Ui_ShowResultCode(dialog, rc);
  // The same version is installed already: the widget handed over is opened as it is.
  if (rc == WDL_NOT_NEWER && widgetId > 0) return Desk_OpenInstalledWidget(app, widgetId);
  return 0;
}

// ---- Downloads ----

int32_t Desk_NewDownloadSession(PlayerApp* app, WidgetStore* store, DownloadSession** session) {
  if (app == nullptr || session == nullptr) return -1;
  const DownloadSetup setup = {store, Desk_AskInsecureHost, session, NO_SIZE_LIMIT, app->policy};
  *session = Wdl_NewSession(&setup);
  return *session != nullptr ? 0 : -1;
}

void Desk_FreeRequestParams(DownloadRequestParams* params) {
  if (params == nullptr) return;
  std::free(params->proxyHost);
  for (int32_t i = 0; i < 2; ++i) {
    std::free(params->proxyTexts[i]);
    std::free(params->prefTexts[i]);
    std::free(params->hostParts[i]);
  }
  std::free(params->userAgent);
  std::free(params->address);
  *params = DownloadRequestParams{};
}

int32_t Desk_BuildRequestParams(PlayerApp* app, DownloadRequestParams* out) {
  if (app == nullptr || out == nullptr) return -1;
  *out = DownloadRequestParams{};
  bool ok = true;
  const EnginePrefs& prefs = app->enginePrefs;
  if (prefs.proxyUse != 0) {
    ok = CopyWide(prefs.proxyHost, &out->proxyHost, &out->proxyHostLength);
    out->proxyPort = prefs.proxyPort;
    out->secureProxyPort = prefs.secureProxyPort;
    for (int32_t i = 0; ok && i < 2; ++i)
      ok = CopyWide(app->settings.proxyTexts[i], &out->proxyTexts[i], &out->proxyTextLengths[i]);
  }
  for (int32_t i = 0; ok && i < 2; ++i) ok = CopyWide(prefs.dnsServers[i], &out->prefTexts[i], &out->prefTextLengths[i]);
  for (int32_t i = 0; i < 3; ++i) out->prefWords[i] = prefs.timeouts[i];
  const char* agent = App_GetPlatformType() == 0 ? DESK_USER_AGENT_POCKETPC : DESK_USER_AGENT_OTHER;
  if (ok) ok = CopyText(agent, static_cast<int32_t>(std::strlen(agent)), &out->userAgent, &out->userAgentLength);
  if (ok) {
    const WideText address = {1, app->argument};
    ok = CopyWide(address, &out->address, &out->addressLength) && out->address != nullptr;
  }
  for (int32_t i = 0; ok && i < 2; ++i)
    ok = CopyWide(app->settings.downloadHostParts[i], &out->hostParts[i], &out->hostPartLengths[i]);
  if (!ok) {
    Desk_FreeRequestParams(out);
    return -1;
  }
  return 0;
}

void Desk_FillDownloadParams(const DownloadRequestParams* params, DownloadParams* block) {
  *block = DownloadParams{};
  block->proxyHost = params->proxyHost;
  block->proxyHostLength = params->proxyHostLength;
  block->proxyPort = params->proxyPort;
  block->proxySecurePort = params->secureProxyPort;
  block->firstAddress = params->prefTexts[0];
  block->firstAddressLength = params->prefTextLengths[0];
  block->secondAddress = params->prefTexts[1];
  block->secondAddressLength = params->prefTextLengths[1];
  block->connectTimeout = params->prefWords[0];
  block->receiveTimeout = params->prefWords[1];
  block->responseTimeout = params->prefWords[2];
  block->identification = params->userAgent;
  block->identificationLength = params->userAgentLength;
}

DownloadProgressRecord* Desk_ActiveDownloadProgress() { return g_activeProgress.load(); }

namespace {
// The progress record whose dialog thread has returned: the UI thread keeps taking messages until
// then, since a worker's dialog is made and worked by the UI thread.
std::atomic<DownloadProgressRecord*> g_progressDone{nullptr};
}  // namespace

int32_t Desk_ProgressThread(void* record) {
  auto* progress = static_cast<DownloadProgressRecord*>(record);
  Ui_RunProgressDialog(progress->owner, progress);
  g_progressDone = progress;
  return 21;
}

void Desk_AskInsecureHost(void* sessionVariable, const DownloadQuestion* question) {
  auto** variable = static_cast<DownloadSession**>(sessionVariable);
  DownloadSession* session = variable != nullptr ? *variable : nullptr;
  if (session == nullptr) return;
  PlayerApp* app = App_GetApp();
  const OsWindow owner = Os_GetFocus() != 0 ? Os_GetFocus() : app != nullptr ? app->mainDialog : 0;
  const int32_t answer =
      Ui_MessageBox(owner, UI_KIND_CONFIRM, STR_INSECURE_HOST, nullptr, nullptr, QuestionReason(question), 0);
  Wdl_Answer(session, answer == UI_ANSWER_YES ? 1 : 0);
}

int32_t Desk_RunDownload(PlayerApp* app, DownloadRequestParams* params, DownloadSession* session, int32_t* widgetId,
                         int32_t* cancelled) {
  if (cancelled != nullptr) *cancelled = 0;
  if (app == nullptr || params == nullptr || session == nullptr) return -1;
  int32_t rc = Wdl_SetPackageUrl(session, params->address, params->addressLength);
  DownloadParams block;
  Desk_FillDownloadParams(params, &block);
  if (rc == 0) rc = Wdl_StartRequest(session, 1, &block);
  if (rc != 0) return rc;

  DownloadProgressRecord progress;
  progress.application = app;
  progress.menuBar = 0;
  progress.owner = app->mainDialog;
  progress.dialog = 0;
  progress.textId = STR_DOWNLOADING;
  progress.cancelled = 0;
  progress.started = 0;
  progress.position = 0;
  progress.closeRequested = 0;
  OsThread* thread = Os_ThreadCreate(Desk_ProgressThread, &progress, 0);
  if (thread == nullptr) {
    Wdl_StopRequest(session);
    return -1;
  }
  while (progress.started.load() == 0) Os_Sleep(100);
  g_activeProgress = &progress;
  do {
    int32_t delay = DOWNLOAD_STEP;
    rc = Wdl_SendRequest(session, &delay);
    int32_t total = 0, received = 0;
    Wdl_GetProgress(session, &total, &received);
    const int32_t percent = total > 0 ? static_cast<int32_t>(static_cast<int64_t>(received) * 100 / total) : 0;
    Ui_SetProgressPosition(&progress, percent);
    if (progress.cancelled.load() != 0) break;
    Ui_PumpMessages(app->mainDialog, 0, 0);
    // The session gives a delay only; a short sleep keeps the loop from spinning on the sockets.
    if (rc == -2 && delay > 0) Os_Sleep(1);
  } while (rc == -2 || rc == -14);
  // The box of a refused status says "communication error": the status itself is said here.
  if (rc == WDL_BAD_STATUS && session->request != nullptr && Wdl_GetStatus(session->request) > 0)
    std::fprintf(stderr, "tobrel: the server answered HTTP status %d\n", static_cast<int>(Wdl_GetStatus(session->request)));
  Wdl_StopRequest(session);
  g_activeProgress = nullptr;
  Ui_CloseProgressDialog(&progress);  // also after a cancel: its thread ends with the dialog
  // The dialog may still be on its way (a slow worker hands it over late): it is made, closed at
  // once and its thread returns while messages are taken here.
  while (g_progressDone.load() != &progress) {
    Ui_PumpMessages(app->mainDialog, 0, 0);
    if (g_progressDone.load() == &progress) break;
    if (progress.dialog.load() != 0) Ui_CloseProgressDialog(&progress);
    Os_Sleep(1);
  }
  g_progressDone = nullptr;
  Os_ThreadJoin(thread);
  // A cancel stops the loop while the request still runs (-2): it is the cancel that is reported.
  if (progress.cancelled.load() != 0) {
    if (cancelled != nullptr) *cancelled = 1;
    return -27;
  }
  if (rc != 0) return rc;
  return FinishAndInstall(app->store, session, widgetId);
}

// ---- The folder scans at start-up ----

void Desk_InstallPendingPackages(OsWindow dialog) {
  const std::string contents = FolderPath("contents");
  const std::string pending = FolderPath("tmp00");
  if (contents.empty() || pending.empty()) return;
  NameList list;
  Os_ListFolder(pending.c_str(), CollectPackage, &list);
  for (int32_t i = 0; i < list.count; ++i) {
    const std::string& name = list.names[i];
    if (pending.size() + 1 + name.size() >= static_cast<size_t>(PATH_BYTES)) break;
    const std::string source = pending + "/" + name;
    char16_t wideName[APP_ARGUMENT_UNITS];
    Cs_Utf8ToWideBuf(name.c_str(), static_cast<int32_t>(name.size()), wideName, APP_ARGUMENT_UNITS);
    if (Ui_MessageBox(dialog, UI_KIND_CONFIRM, STR_INSTALL_PENDING, nullptr, wideName, nullptr, 0) == UI_ANSWER_YES) {
      const std::string target = contents + "/" + name;
      if (Os_MakePrivateFolder(contents.c_str()) == 0) continue;
      if (source != target && Os_FileMove(source.c_str(), target.c_str()) != 0) {
        Os_FileDelete(target.c_str());
        Os_FileMove(source.c_str(), target.c_str());
      }
    } else {
      Os_FileDelete(source.c_str());
    }
  }
  Os_RemoveFolder(pending.c_str());
}

namespace {

// One package of "contents/": with its ".wdf" beside it when there is one. The package file is
// deleted once the widget is installed (or found installed); the descriptor stays.
int32_t InstallContentPackage(WidgetStore* store, DownloadSession* session, const std::string& base) {
  const std::string packagePath = base + ".wgt";
  const std::string descriptorPath = base + ".wdf";
  char16_t widePath[APP_ARGUMENT_UNITS];
  if (Cs_Utf8ToWideBuf(packagePath.c_str(), static_cast<int32_t>(packagePath.size()), widePath, APP_ARGUMENT_UNITS) <= 0)
    return -1;
  AppFileInfo info = {};
  if (App_GetFileInfo(packagePath.c_str(), &info) == 0) return -1;
  if (info.size > WDL_PACKAGE_LIMIT) return WDL_PACKAGE_TOO_LARGE;
  int32_t length = 0;
  char* bytes = App_ReadWholeFile(widePath, &length);
  if (bytes == nullptr) return -1;
  int32_t rc = 0;
  if (Os_PathKind(descriptorPath.c_str()) == OS_PATH_FILE) {
    char16_t wideDescriptor[APP_ARGUMENT_UNITS];
    Cs_Utf8ToWideBuf(descriptorPath.c_str(), static_cast<int32_t>(descriptorPath.size()), wideDescriptor,
                     APP_ARGUMENT_UNITS);
    int32_t descriptorLength = 0;
    char* descriptor = App_ReadWholeFile(wideDescriptor, &descriptorLength);
    rc = descriptor != nullptr ? Wdl_SetDescriptorData(session, reinterpret_cast<const uint8_t*>(descriptor),
                                                       descriptorLength)
                               : -1;
    std::free(descriptor);
    if (rc == 0) rc = Wdl_FinishDescriptor(session);
  }
  if (rc == 0) rc = Wdl_SetPackageData(session, reinterpret_cast<const uint8_t*>(bytes), length);
  std::free(bytes);
  if (rc != 0) return rc;
  int32_t widgetId = 0;
  rc = FinishAndInstall(store, session, &widgetId);
  // Installed now or before: the player's copy has done its work.
  if (rc == 0 || rc == WDL_NOT_NEWER) Os_FileDelete(packagePath.c_str());
  return rc == WDL_NOT_NEWER ? 0 : rc;
}

}  // namespace

void Desk_InstallContentPackages(OsWindow dialog, WidgetStore* store, SecurityPolicy* policy) {
  const std::string contents = FolderPath("contents");
  if (contents.empty()) return;
  NameList list;
  Os_ListFolder(contents.c_str(), CollectPackage, &list);
  for (int32_t i = 0; i < list.count; ++i) {
    const std::string& name = list.names[i];
    if (contents.size() + 1 + name.size() >= static_cast<size_t>(PATH_BYTES)) break;
    const std::string base = contents + "/" + name.substr(0, name.size() - 4);
    const DownloadSetup setup = {store, nullptr, nullptr, NO_SIZE_LIMIT, policy};
    DownloadSession* session = Wdl_NewSession(&setup);
    if (session == nullptr) break;
    const int32_t rc = InstallContentPackage(store, session, base);
    if (rc != 0 && rc != -14) Ui_MessageBox(dialog, UI_KIND_ERROR, STR_FILE_DAMAGED_RESTART, nullptr, nullptr, nullptr, 0);
    Wdl_FreeSession(session);
  }
}
