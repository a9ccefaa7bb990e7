// Installing widgets for the desktop dialog: the argument handed to the player (a package file or an
// http/https address), packages left in the data root's "tmp00/" folder by a player that was busy,
// and packages placed in its "contents/" folder. Each becomes an installed widget of the store
// through a download session (widgetpkg/download_session.h); the questions and messages go through
// the message boxes (shell/ui_helpers.h), and a freshly installed widget is opened by posting the
// desktop its open request.
//
// A download runs on the UI thread, stepped from a loop that also dispatches the desktop's messages;
// its progress dialog runs on a thread of its own, and the two share only a DownloadProgressRecord.
//
// Files the player is given are never deleted: only the copies under the data root ("tmp00/",
// "contents/") are removed once installed.
#pragma once

#include <cstdint>

#include "platform/os_window.h"

struct PlayerApp;
struct WidgetStore;
struct SecurityPolicy;
struct DownloadSession;
struct DownloadParams;
struct DownloadQuestion;
struct DownloadProgressRecord;
struct WidgetNode;

// Strings of the installation flows.
enum : int32_t {
  STR_DOWNLOADING = 151,          // "Downloading..."
  STR_CANCELED_INSTALL = 137,     // "Canceled installation."
  STR_INSECURE_HOST = 140,        // "Cannot confirm the security of the target host. Connect?"
  STR_INSTALL_QUESTION = 164,     // "Install this widget?\nDownload size : %s KB"
  STR_INSTALLED = 166,            // "Installed."
  STR_INVALID_PACKAGE = 176,      // "Invalid package.\nInstallation failed."
  STR_FILE_DAMAGED_RESTART = 199, // "File is damaged.\nRestart Tobrel."
  STR_INSTALL_PENDING = 413,      // "Install %s?"
  STR_TOO_MANY_OPEN = 414,        // "Exceeded maximum number of open widgets."
};

// The request parameters of a download: every text a fresh copy in UTF-8 with its byte length, zero
// where absent.
struct DownloadRequestParams {
  char* proxyHost;
  int32_t proxyHostLength;
  int32_t proxyPort;
  int32_t secureProxyPort;     // the further proxy word
  char* proxyTexts[2];         // the settings' two proxy texts
  int32_t proxyTextLengths[2];
  char* prefTexts[2];          // two texts of the engine preference block
  int32_t prefTextLengths[2];
  int32_t prefWords[3];        // the connect, receive and response time-outs
  char* userAgent;
  int32_t userAgentLength;
  char* address;               // the requested address
  int32_t addressLength;
  char* hostParts[2];          // two further texts of the settings
  int32_t hostPartLengths[2];
};

// The fixed user agents of a download.
extern const char DESK_USER_AGENT_POCKETPC[];
extern const char DESK_USER_AGENT_OTHER[];

// The desktop's WM_DESK_OPENARG: the pending argument installed (after the question) and opened.
// The pending argument is cleared on every path. 1 when the flow ran to its end, 0 when it stopped.
int32_t Desk_OnOpenArgument(OsWindow dialog);
// Whether a text is a download address: it begins with "http" (any case).
int32_t Desk_IsDownloadArgument(const char16_t* argument);
// The size text of the install question: the size in KB, at least 1 (0 for an empty file); "??" for
// a negative size.
void Desk_FormatSizeText(int64_t size, char16_t* out, int32_t capacity);

// One package file installed: 0 with the new widget's id, or a negative store error (-31 when the
// same package is installed already; its id is given then too, when found).
int32_t Desk_InstallLocalPackage(WidgetStore* store, SecurityPolicy* policy, const char16_t* path, int32_t* widgetId);

// Downloads.
int32_t Desk_NewDownloadSession(PlayerApp* app, WidgetStore* store, DownloadSession** session);
int32_t Desk_BuildRequestParams(PlayerApp* app, DownloadRequestParams* out);
void Desk_FreeRequestParams(DownloadRequestParams* params);
// The download block of the session's requests from the request parameters (pointers into them).
void Desk_FillDownloadParams(const DownloadRequestParams* params, DownloadParams* block);
// The progress record of the download that Desk_RunDownload is stepping now, or nullptr: what the
// progress dialog's Cancel writes to (any thread may set its cancel flag).
DownloadProgressRecord* Desk_ActiveDownloadProgress();
int32_t Desk_RunDownload(PlayerApp* app, DownloadRequestParams* params, DownloadSession* session, int32_t* widgetId,
                         int32_t* cancelled);
// The progress dialog's thread: the dialog run modally over the desktop dialog; 21 when it ends.
int32_t Desk_ProgressThread(void* record);
// The session's question about a host whose security cannot be confirmed (string 140, naming the
// certificate's problem); the answer goes to the session. The context is the caller's session
// variable.
void Desk_AskInsecureHost(void* sessionVariable, const DownloadQuestion* question);

// The two scans at start-up: the packages of "tmp00/" moved into "contents/" (or deleted) after a
// question each, then every "contents/*.wgt" installed.
void Desk_InstallPendingPackages(OsWindow dialog);
void Desk_InstallContentPackages(OsWindow dialog, WidgetStore* store, SecurityPolicy* policy);

// Opens the installed widget: its window replaced when one is open, then, while fewer than
// ActiveWgtNum windows are open, the desktop is posted the open request; else string 414. 1 when
// the request was posted.
int32_t Desk_OpenInstalledWidget(PlayerApp* app, int32_t widgetId);
