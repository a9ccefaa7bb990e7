// A download session carries one widget from its sources to an entry of the widget store. The
// sources are an optional descriptor (".wdf") and a package (".wgt"), each fetched over HTTP or
// HTTPS through the session's own request (download_request.h) or given as bytes read from a file.
// The session parses and checks both, verifies the descriptor's detached signature and the
// package's "signature.xml", decides whether the widget counts as signed and by which trust domain,
// compares it with an installed copy of the same id, enforces the store's limits, and installs it in
// one stepped store transaction. Nothing is written to the store before Wdl_Install.
//
// The shell makes one session per installation, drives it from its loop and frees it; every failure
// leaves the session valid. UI thread only.
#pragma once

#include <cstdint>

#include "foundation/heap/mem.h"
#include "foundation/text/atom.h"
#include "widgetpkg/download_request.h"

struct WidgetStore;
struct WidgetRecord;
struct WidgetNode;
struct SecurityPolicy;
struct SignerChecker;
struct SignerVerification;
struct InstallHandle;

// Results of the session (with -6, -8 and -14 as everywhere).
enum : int32_t {
  WDL_TOO_MANY = -17,        // 100 or more widgets are installed
  WDL_COPY_CHANGED = -18,    // a later installed-copy check found another copy (-19 from Wdl_Finish)
  WDL_COPY_CHANGED_LATE = -19,
  WDL_DESCRIPTOR_TOO_LARGE = -23,
  WDL_PACKAGE_TOO_LARGE = -24,
  WDL_REQUEST_FAILED = -25,  // ended early, failed, or a redirect that could not be followed
  WDL_REQUEST_AUTH = -26,
  WDL_REQUEST_REFUSED = -27,  // the user refused the server's certificate
  WDL_REQUEST_NO_MEMORY = -28,
  WDL_REQUEST_BAD = -29,
  WDL_REQUEST_TIMEOUT = -30,
  WDL_NOT_NEWER = -31,       // the same or a newer version is installed
  WDL_BAD_STATUS = -32,      // the HTTP status was not 200 (a refused redirect ends here too)
  WDL_BAD_TYPE = -33,        // missing or wrong Content-Type
  WDL_NO_SPACE = -34,        // the store would grow past the size limit
};

constexpr int32_t WDL_DESCRIPTOR_LIMIT = 30000;
constexpr int32_t WDL_PACKAGE_LIMIT = 10000000;
constexpr int32_t WDL_WIDGET_LIMIT = 100;
constexpr int32_t WDL_CHARSET_UTF8 = 35;

typedef void (*WdlAskUserFn)(void* context, const DownloadQuestion* question);

struct DownloadSetup {
  WidgetStore* store;      // none: no installed-copy, count or space checks, and no installation
  WdlAskUserFn askUser;    // answers later (or at once) with Wdl_Answer
  void* context;
  int64_t sizeLimit;       // the largest store size after installation
  SecurityPolicy* policy;  // its protection domains are the trust domains; none: every widget unsigned
};

struct DownloadSession {
  int32_t copyChecked;
  int32_t descriptorFinished;
  int32_t packageVerified;
  int32_t requestActive;
  int32_t installBegun;
  DownloadSetup setup;
  Atom descriptorUrl;
  Atom packageUrl;
  uint8_t* descriptor;  // fixed block
  int32_t descriptorLength;  // -1 while absent
  MemHandle package;    // movable block
  int32_t packageLength;     // -1 while absent
  int32_t announcedSize;     // the descriptor's package size, -1 until known
  WidgetRecord* record;      // the installation record
  WidgetNode* installedCopy;
  int32_t copyFound;         // the first installed-copy check has run and remembered its node
  WidgetNode* newNode;
  int32_t httpError;         // the first code recorded for the current request, 0 none
  int32_t phase;             // 0 descriptor, 1 package
  DownloadRequest* request;
  InstallHandle* install;
  SignerChecker* checker;
  SignerVerification* descriptorVerification;
  MemHandle descriptorCerts;
};

DownloadSession* Wdl_NewSession(const DownloadSetup* setup);
void Wdl_FreeSession(DownloadSession* session);
// The address must begin with "http:" or "https:" (any case): else, or empty, -8; -6.
int32_t Wdl_SetDescriptorUrl(DownloadSession* session, const char* text, int32_t length);
int32_t Wdl_SetPackageUrl(DownloadSession* session, const char* text, int32_t length);
// The bytes are copied once: -14 when already set (the first stay), -8 when empty, -6.
int32_t Wdl_SetDescriptorData(DownloadSession* session, const uint8_t* bytes, int32_t length);
int32_t Wdl_SetPackageData(DownloadSession* session, const uint8_t* bytes, int32_t length);
WidgetRecord* Wdl_GetRecord(DownloadSession* session);

// Requests: phase 0 fetches the descriptor, 1 the package (-8 for another phase or no parameters,
// -14 without the phase's address or while a request is active).
int32_t Wdl_StartRequest(DownloadSession* session, int32_t phase, const DownloadParams* params);
int32_t Wdl_OpenRequest(DownloadSession* session, int32_t phase, const DownloadParams* params);
// One step: -2 while running with the delay in *delay, else the result (a recorded HTTP error
// first). A body that passes the phase's limit while it arrives stops the request with -23 or -24.
int32_t Wdl_SendRequest(DownloadSession* session, int32_t* delay);
int32_t Wdl_GetProgress(DownloadSession* session, int32_t* expected, int32_t* received);
void Wdl_StopRequest(DownloadSession* session);
// The user's answer to the pending question.
int32_t Wdl_Answer(DownloadSession* session, int32_t yes);
// The request's callbacks.
void Wdl_HandleHttpEvent(void* session, int32_t kind, int32_t value);
int32_t Wdl_AskUser(void* session, const DownloadQuestion* question);

// Completion and installation.
int32_t Wdl_FinishDescriptor(DownloadSession* session);
int32_t Wdl_Finish(DownloadSession* session);
int32_t Wdl_CheckInstalledCopy(DownloadSession* session);
int32_t Wdl_Install(DownloadSession* session);
// -2 to be called again, 0 once committed, or the mapped error; -14 before Wdl_Install.
int32_t Wdl_CommitStep(DownloadSession* session);
void Wdl_ReleaseInstall(DownloadSession* session);
int32_t Wdl_InstalledId(DownloadSession* session);
