// wgtinstall: installs a widget into a widget store from a file or over HTTP/HTTPS, removes one, or
// lists the store, printing each phase of a download session as it goes.
//
//   wgtinstall [--store DIR] [--policy FILE] [--answer yes|no] [--answer-later yes|no] [--timeout MS]
//              [--descriptor] URL-or-FILE
//   wgtinstall [--store DIR] --remove ID
//   wgtinstall [--store DIR] --list
//
// The store is DIR, or the store folder of the data root ($TOBREL_HOME). The trusted roots of
// https: are the data root's "certs/*.der"; a certificate question is printed with its kind and
// problem bits and answered at once with --answer (no when not given), or with --answer-later from
// the download loop, a few steps after the question's callback has returned ("answer KIND" says
// when). --timeout sets the connect, receive and response time-outs (20000 ms when not given). A
// URL ending in ".wdf", or
// any URL with --descriptor, is fetched as a descriptor first and its package after it. Lines:
//   phase NAME       a step of the session begins
//   question KIND BITS
//   result CODE MESSAGE
//   installed ID signer DOMAIN|unsigned
// The exit status is 0 on success and 1 when the session refused the widget.
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "foundation/heap/mem.h"
#include "foundation/port/port_file.h"
#include "foundation/port/port_socket.h"
#include "platform/os_memory.h"
#include "shell/string_table.h"
#include "shell/ui_helpers.h"
#include "tools/read_file.h"
#include "widgetpkg/download_session.h"
#include "widgetpkg/package_checks.h"
#include "widgetpkg/record_config.h"
#include "widgetpkg/security_policy.h"
#include "widgets/store_install.h"
#include "widgets/store_object.h"
#include "widgets/store_txn.h"
#include "widgets/widget_folders.h"
#include "widgets/widget_record.h"
#include "widgets/widget_tree.h"

namespace {

int Usage() {
  fprintf(stderr,
          "usage: wgtinstall [--store DIR] [--policy FILE] [--answer yes|no] [--answer-later yes|no]\n"
          "                  [--timeout MS] [--descriptor] URL-or-FILE\n"
          "       wgtinstall [--store DIR] --remove ID\n"
          "       wgtinstall [--store DIR] --list\n");
  return 2;
}

struct Options {
  std::string store, policy, source;
  int32_t answer = 0;
  bool descriptor = false;
  bool list = false;
  int32_t remove = 0;
};

DownloadSession* g_session = nullptr;
int32_t g_answer = 0;
int32_t g_answerLater = 0;    // 1: the loop answers after the callback returned
int32_t g_questionWaits = 0;  // a question asked and not answered yet (--answer-later)
int32_t g_timeout = 20000;

// The shell's modal question: answered at once, from inside the callback, or left for the loop.
void AskUser(void*, const DownloadQuestion* question) {
  printf("question %d 0x%x\n", static_cast<int>(question->kind), static_cast<unsigned>(question->problems));
  fflush(stdout);
  if (g_answerLater != 0) g_questionWaits = 1;
  else Wdl_Answer(g_session, g_answer);
}

bool IsUrl(const std::string& s) {
  auto lower = s.substr(0, 8);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

// The text of a refusal: the package's or the descriptor's reason when the checks left one, else the
// player's message for the code (the general error text with the code where the player shows that).
std::string Message(DownloadSession* s, int32_t rc) {
  WidgetRecord* r = Wdl_GetRecord(s);
  if (r->packageMessage != nullptr && r->packageMessage != kWpkgMsgSuccess) return r->packageMessage;
  if (r->descriptorMessage != nullptr && r->descriptorMessage != kWpkgMsgSuccess) return r->descriptorMessage;
  const int32_t stringId = Ui_ResultCodeString(rc, nullptr);
  const char16_t* text = stringId != 0 ? App_GetString(stringId) : nullptr;
  std::string out;
  for (; text != nullptr && *text != 0; text++) {
    const char16_t c = *text;
    if (c < 0x80) out += static_cast<char>(c);
    else if (c < 0x800) out += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    else out += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
  }
  if (stringId == UI_RESULT_WITH_CODE) {
    char code[24];
    std::snprintf(code, sizeof code, " Code:%08x", static_cast<unsigned>(rc));
    out += code;
  }
  return out.empty() ? "Refused." : out;
}

int32_t Fetch(DownloadSession* s, int32_t phase) {
  printf("phase %s\n", phase == 0 ? "descriptor" : "package");
  fflush(stdout);
  DownloadParams params = {};
  params.connectTimeout = g_timeout;
  params.receiveTimeout = g_timeout;
  params.responseTimeout = g_timeout;
  params.identification = "wgtinstall";
  params.identificationLength = 10;
  int32_t rc = Wdl_StartRequest(s, phase, &params);
  if (rc != 0) return rc;
  int32_t delay = 0;
  int32_t stepsSinceQuestion = 0;
  do {
    // A later answer: some steps after the question, from outside the callback.
    if (g_questionWaits != 0 && ++stepsSinceQuestion > 3) {
      g_questionWaits = 0;
      stepsSinceQuestion = 0;
      printf("answer %s\n", g_answer != 0 ? "yes" : "no");
      fflush(stdout);
      Wdl_Answer(s, g_answer);
    }
    rc = Wdl_SendRequest(s, &delay);
    // The session gives a delay only; a short sleep keeps the loop from spinning.
    if (rc == -2 && delay > 0) std::this_thread::sleep_for(std::chrono::microseconds(500));
  } while (rc == -2);
  Wdl_StopRequest(s);
  return rc;
}

int32_t Install(WidgetStore* store, const Options& options, SecurityPolicy* policy) {
  const DownloadSetup setup = {store, AskUser, nullptr, 0x7fffffff, policy};
  DownloadSession* s = Wdl_NewSession(&setup);
  if (s == nullptr) return -6;
  g_session = s;
  int32_t rc = 0;
  const std::string& src = options.source;
  const bool descriptor = options.descriptor || (src.size() > 4 && src.compare(src.size() - 4, 4, ".wdf") == 0);
  if (IsUrl(src)) {
    rc = descriptor ? Wdl_SetDescriptorUrl(s, src.data(), static_cast<int32_t>(src.size()))
                    : Wdl_SetPackageUrl(s, src.data(), static_cast<int32_t>(src.size()));
    if (rc == 0 && descriptor) rc = Fetch(s, 0);
    if (rc == 0 && descriptor) {
      printf("phase check-descriptor\n");
      rc = Wdl_FinishDescriptor(s);
    }
    if (rc == 0) rc = Fetch(s, 1);
  } else {
    std::string bytes;
    printf("phase read\n");
    if (!Tool_ReadFile(src.c_str(), &bytes)) {
      fprintf(stderr, "wgtinstall: cannot read %s\n", src.c_str());
      Wdl_FreeSession(s);
      return -1;
    }
    rc = descriptor ? Wdl_SetDescriptorData(s, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()))
                    : Wdl_SetPackageData(s, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
  }
  if (rc == 0) {
    printf("phase check-package\n");
    rc = Wdl_Finish(s);
  }
  if (rc == 0) {
    printf("phase install\n");
    rc = Wdl_Install(s);
    if (rc == 0) {
      do {
        rc = Wdl_CommitStep(s);
      } while (rc == -2);
    }
    Wdl_ReleaseInstall(s);
  }
  printf("result %d %s\n", static_cast<int>(rc), rc == 0 ? "" : Message(s, rc).c_str());
  if (rc == 0) {
    WidgetRecord* r = Wdl_GetRecord(s);
    if (Wst_GetSignedFlag(r) == 1) printf("installed %d signer %d\n", static_cast<int>(Wdl_InstalledId(s)), static_cast<int>(Wst_GetSignerDomain(r)));
    else printf("installed %d unsigned\n", static_cast<int>(Wdl_InstalledId(s)));
  }
  fflush(stdout);
  g_session = nullptr;
  Wdl_FreeSession(s);
  return rc;
}

void List(WidgetStore* store) {
  WidgetIteration it = {};
  WidgetNode* root = Wst_GetRootNode(store);
  if (root == nullptr || Wst_BeginChildIteration(store, root, WIDGET_FILTER_WIDGETS, &it) != 0) return;
  for (WidgetNode* node = Wst_FirstChild(store, &it); node != nullptr; node = Wst_NextChild(store, &it)) {
    WidgetRecord* record = nullptr;
    const char* name = Wst_GetNodeName(store, node);
    std::string id, version;
    if (Wst_FindWidgetForKey(store, node, &record) == 0 && record != nullptr) {
      if (record->idText != nullptr) id = static_cast<const char*>(record->idText->block);
      if (record->versionText != nullptr) version = static_cast<const char*>(record->versionText->block);
    }
    printf("widget %d %s %s %s\n", static_cast<int>(node->id), name != nullptr ? name : "", id.c_str(), version.c_str());
  }
}

int Run(const Options& options) {
  Port_InitFileTable();
  Port_InitSocketTable();
  Port_NetStartup();
  Wpkg_InstallStoreHooks();
  Wgt_IndexTrustedCerts();
  WidgetStore* store = Wst_NewStore();
  StoreConfig config = {};
  int32_t rc = 0;
  // The store's folders end in a separator: its files are named by appending to them.
  std::string storeDir = options.store;
  if (!storeDir.empty() && storeDir.back() != '/') storeDir += '/';
  if (options.store.empty()) {
    rc = Wst_DefaultConfig(&config);
  } else {
    config = {storeDir.c_str(), storeDir.c_str(), "wm", 100, 1};
  }
  if (rc == 0) rc = Wst_OpenStoreWith(store, &config);
  if (rc == STORE_INTERRUPTED) rc = Wst_RecoverStore(store);
  else if (rc == 0) rc = Wst_LoadStore(store);
  if (rc != 0) {
    fprintf(stderr, "wgtinstall: the store cannot be opened (%d)\n", static_cast<int>(rc));
    Wst_CloseStore(store);
    return 1;
  }
  SecurityPolicy* policy = Wpol_NewPolicy();
  if (policy != nullptr) {
    std::string document;
    if (!options.policy.empty()) {
      if (!Tool_ReadFile(options.policy.c_str(), &document) ||
          Wpol_ParseDocument(policy, reinterpret_cast<const uint8_t*>(document.data()), static_cast<int32_t>(document.size())) != 0) {
        fprintf(stderr, "wgtinstall: the policy %s is refused\n", options.policy.c_str());
        Wpol_FreePolicy(policy);
        Wst_CloseStore(store);
        return 1;
      }
    } else {
      Wpol_LoadStartupPolicy(policy, nullptr);
    }
  }
  int result = 0;
  if (options.list) {
    List(store);
  } else if (options.remove > 0) {
    WidgetNode* node = Wst_FindInstalledCopy(store, options.remove);
    int32_t r = node != nullptr ? 0 : -5;
    if (node != nullptr) {
      do {
        r = Wst_UninstallStep(store, node);
      } while (r == STORE_AGAIN);
    }
    printf("result %d\n", static_cast<int>(r));
    result = r == 0 ? 0 : 1;
  } else {
    result = Install(store, options, policy) == 0 ? 0 : 1;
  }
  if (policy != nullptr) Wpol_FreePolicy(policy);
  Wst_CloseStore(store);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    const bool value = i + 1 < argc;
    if (!strcmp(a, "--store") && value) options.store = argv[++i];
    else if (!strcmp(a, "--policy") && value) options.policy = argv[++i];
    else if (!strcmp(a, "--answer") && value) {
      const std::string word = argv[++i];
      if (word != "yes" && word != "no") return Usage();
      options.answer = word == "yes" ? 1 : 0;
    } else if (!strcmp(a, "--answer-later") && value) {
      const std::string word = argv[++i];
      if (word != "yes" && word != "no") return Usage();
      options.answer = word == "yes" ? 1 : 0;
      g_answerLater = 1;
    } else if (!strcmp(a, "--timeout") && value) {
      g_timeout = atoi(argv[++i]);
      if (g_timeout <= 0) return Usage();
    } else if (!strcmp(a, "--descriptor")) options.descriptor = true;
    else if (!strcmp(a, "--list")) options.list = true;
    else if (!strcmp(a, "--remove") && value) options.remove = atoi(argv[++i]);
    else if (a[0] == '-') return Usage();
    else if (options.source.empty()) options.source = a;
    else return Usage();
  }
  if (!options.list && options.remove <= 0 && options.source.empty()) return Usage();
  g_answer = options.answer;
  constexpr int32_t kHeap = 64 << 20;
  void* heap = Os_SysAlloc(kHeap);
  if (heap == nullptr || Mem_StartRuntime(heap, kHeap) != 1) return 3;
  const int result = Run(options);
  Port_NetCleanup();
  Mem_StopRuntime();
  Os_SysFree(heap);
  return result;
}
