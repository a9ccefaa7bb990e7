// The download session: sources, requests, checks, signatures and the store installation.
#include "widgetpkg/download_session.h"

#include <cstring>
#include <string>

#include "foundation/port/date_time.h"
#include "foundation/text/str_handle.h"
#include "security/cert_list.h"
#include "widgetpkg/package_checks.h"
#include "widgetpkg/record_config.h"
#include "widgetpkg/signer_checks.h"
#include "widgetpkg/widget_config.h"
#include "widgetpkg/xml_signature.h"
#include "widgets/store_install.h"
#include "widgets/store_object.h"
#include "widgets/store_txn.h"
#include "widgets/widget_record.h"
#include "widgets/widget_tree.h"

namespace {

// Longest final address a permanent redirect may leave behind. Wdl_GetFinalUrl reports the full
// length but copies only up to the capacity, so 256 bytes are accepted and 257 are refused rather
// than cut short.
constexpr int32_t kFinalUrlLimit = 256;

bool IsWebAddress(const char* text, int32_t length) {
  auto starts = [&](const char* prefix) {
    const int32_t n = static_cast<int32_t>(strlen(prefix));
    // The length is tested before any byte is read, since the text need not end in a zero byte.
    if (length < n) return false;
    for (int32_t i = 0; i < n; i++) {
      char c = text[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != prefix[i]) return false;
    }
    return true;
  };
  return starts("http:") || starts("https:");
}

// Lends a pointer into the handle's block, or null for a null handle; the caller owns nothing.
// Fetch it close to its use instead of keeping it.
const char* HandleText(MemHandle h) { return h != nullptr ? static_cast<const char*>(h->block) : nullptr; }

// Replaces *slot with the address and hands it to the record.
int32_t SetAddress(DownloadSession* s, Atom* slot, bool package, const char* text, int32_t length) {
  if (text == nullptr || length <= 0 || !IsWebAddress(text, length)) return -8;
  Atom atom = Atom_Intern(text, length, 0);
  if (atom == nullptr) return -6;
  // The record takes the address before the slot changes, so a refusal leaves the session's
  // earlier address in place.
  const int32_t rc = package ? Wst_SetPackageUrl(s->record, atom) : Wst_SetDescriptorUrl(s->record, atom);
  if (rc < 0) {
    // The reference from Atom_Intern belongs to the slot only on success; here it has to be given
    // back.
    Atom_Release(atom);
    return rc == -8 ? -8 : -6;
  }
  if (*slot != nullptr) Atom_Release(*slot);
  *slot = atom;
  return 0;
}

// Takes the address of the pointer so that it can be cleared, which makes a second call harmless.
void FreeVerification(SignerVerification** v) {
  if (*v != nullptr) Wsgn_FreeVerification(*v);
  *v = nullptr;
}

// Clearing the pointer matters beyond teardown: Wdl_VerifyDescriptorSignature takes a null list to
// mean that there is no descriptor signature to check.
void FreeCerts(DownloadSession* s) {
  if (s->descriptorCerts != nullptr) Cert_DestroyList(s->descriptorCerts);
  s->descriptorCerts = nullptr;
}

// The store's size after the installation, the installed copy it replaces taken out; negative: the
// store's failure.
int64_t Wdl_NeededSpace(DownloadSession* s) {
  // Relies on installedCopy, so Wdl_CheckInstalledCopy has to run first; otherwise the space of
  // the copy being replaced would not be taken out.
  return Wst_SpaceAfterInstall(s->setup.store, s->record, s->installedCopy);
}

// The count and space checks that an installation must pass before anything is written.
int32_t CheckLimits(DownloadSession* s) {
  WidgetStore* store = s->setup.store;
  if (Wst_CountNodes(store, WIDGET_FILTER_WIDGETS) >= WDL_WIDGET_LIMIT) return WDL_TOO_MANY;
  const int64_t after = Wdl_NeededSpace(s);
  // A failure code too low for 32 bits would turn into some other number in the cast, so it
  // becomes a plain -1.
  if (after < 0) return after < INT32_MIN ? -1 : static_cast<int32_t>(after);
  // Filling the store exactly to the limit is allowed; one byte more is not.
  if (after > s->setup.sizeLimit) return WDL_NO_SPACE;
  return 0;
}

// Fills a zeroed session: the setup, the lengths unknown, the install record, the signer checker
// with the policy's trust domains and the descriptor's verification. False at the first failure.
bool Wdl_InitSession(DownloadSession* s, const DownloadSetup* setup) {
  // The setup is copied, but not what its pointers refer to: the store and the callback context
  // are used until the session ends.
  s->setup = *setup;
  // -1 stands for "no data yet". The zero left by the allocation would read as data present, and
  // Wdl_SetDescriptorData would then refuse with -14.
  s->descriptorLength = -1;
  s->packageLength = -1;
  s->announcedSize = -1;
  s->record = Wpkg_NewInstallRecord();
  bool ok = s->record != nullptr;
  if (ok) {
    s->checker = Wsgn_NewChecker();
    ok = s->checker != nullptr;
  }
  // The policy is optional; without one no trust domains are bound here.
  if (ok && setup->policy != nullptr) ok = Wdl_BindPolicyDomains(s->checker, setup->policy) == 0;
  if (ok) {
    s->descriptorVerification = Wsgn_NewVerification(s->checker);
    ok = s->descriptorVerification != nullptr;
  }
  return ok;
}

}  // namespace

DownloadSession* Wdl_NewSession(const DownloadSetup* setup) {
  if (setup == nullptr) return nullptr;
  auto* s = static_cast<DownloadSession*>(Mem_AllocZeroed(sizeof(DownloadSession)));
  if (s == nullptr) return nullptr;
  // Initialisation may stop halfway. Wdl_FreeSession copes because the memory was zeroed and it
  // tests the members that may still be null.
  if (!Wdl_InitSession(s, setup)) {
    Wdl_FreeSession(s);
    return nullptr;
  }
  return s;
}

void Wdl_FreeSession(DownloadSession* s) {
  if (s == nullptr) return;
  // The request goes first because its event and ask callbacks carry this session as their
  // context.
  Wdl_StopRequest(s);
  // The installation was started with the record in its request, so it is ended while the record
  // still exists.
  Wdl_ReleaseInstall(s);
  if (s->descriptorUrl != nullptr) Atom_Release(s->descriptorUrl);
  if (s->packageUrl != nullptr) Atom_Release(s->packageUrl);
  if (s->record != nullptr) {
    // The record was handed the descriptor bytes and the package handle, which the session owns
    // and frees just below; it lets go of them before they disappear.
    Wst_DropDescriptorData(s->record);
    Wst_DropPackageData(s->record);
    Wpkg_FreeInstallRecord(s->record);
  }
  Mem_Free(s->descriptor);
  if (s->package != nullptr) Mem_FreeHandle(s->package);
  FreeVerification(&s->descriptorVerification);
  FreeCerts(s);
  // The checker goes after the verification that was made from it.
  if (s->checker != nullptr) Wsgn_FreeChecker(s->checker);
  Mem_Free(s);
}

int32_t Wdl_SetDescriptorUrl(DownloadSession* s, const char* text, int32_t length) {
  return SetAddress(s, &s->descriptorUrl, false, text, length);
}

int32_t Wdl_SetPackageUrl(DownloadSession* s, const char* text, int32_t length) {
  return SetAddress(s, &s->packageUrl, true, text, length);
}

// Supplies the descriptor without a download. It works once: -14 if a descriptor is already there,
// whether given here or downloaded. The bytes are copied, so the caller keeps its own buffer.
int32_t Wdl_SetDescriptorData(DownloadSession* s, const uint8_t* bytes, int32_t length) {
  if (s->descriptorLength >= 0) return -14;
  if (bytes == nullptr || length <= 0) return -8;
  s->descriptor = static_cast<uint8_t*>(Mem_Alloc(length));
  if (s->descriptor == nullptr) return -6;
  memcpy(s->descriptor, bytes, static_cast<size_t>(length));
  s->descriptorLength = length;
  return 0;
}

int32_t Wdl_SetPackageData(DownloadSession* s, const uint8_t* bytes, int32_t length) {
  if (s->packageLength >= 0) return -14;
  if (bytes == nullptr || length <= 0) return -8;
  // The package is kept in a handle, unlike the descriptor, because Wst_SetPackage is given the
  // handle itself.
  s->package = Mem_NewHandle(length);
  if (s->package == nullptr) return -6;
  memcpy(s->package->block, bytes, static_cast<size_t>(length));
  s->packageLength = length;
  return 0;
}

WidgetRecord* Wdl_GetRecord(DownloadSession* s) { return s->record; }

// ---- Requests -----------------------------------------------------------------------------------

int32_t Wdl_OpenRequest(DownloadSession* s, int32_t phase, const DownloadParams* params) {
  // Works on a copy because the caller's block is const; only the address fields are replaced, the
  // rest passes through as given.
  DownloadParams block = *params;
  if (params->identification != nullptr && params->identificationLength > 0) {
    // The identification is set separately, as Wdl_ConfigureRequest deals with the address, proxy,
    // address literals, TLS session and time-outs.
    const int32_t rc = Wdl_SetIdentification(s->request, params->identification, params->identificationLength);
    if (rc != 0) return rc;
  }
  // The address's text lives in a movable block of the engine heap, and configuring the request
  // allocates there: it is handed over as a copy outside that heap.
  Atom address = phase == 0 ? s->descriptorUrl : s->packageUrl;
  const std::string url(Atom_Text(address), static_cast<size_t>(Atom_Length(address)));
  block.url = url.data();
  block.urlLength = static_cast<int32_t>(url.size());
  return Wdl_ConfigureRequest(s->request, &block);
}

// Phase 0 fetches the descriptor and phase 1 the package. The phase's address must be set already.
// A finished request still counts as active, so Wdl_StopRequest has to be called between the two
// phases or the second start gives -14.
int32_t Wdl_StartRequest(DownloadSession* s, int32_t phase, const DownloadParams* params) {
  if ((phase != 0 && phase != 1) || params == nullptr) return -8;
  if ((phase == 0 ? s->descriptorUrl : s->packageUrl) == nullptr || s->requestActive) return -14;
  s->request = Wdl_NewRequest(params);
  if (s->request == nullptr) return -6;
  Wdl_SetRequestEvents(s->request, Wdl_HandleHttpEvent, s);
  Wdl_SetRequestAsk(s->request, Wdl_AskUser, s);
  const int32_t rc = Wdl_OpenRequest(s, phase, params);
  if (rc != 0) {
    // After a failure the session holds no request and is not active, so the caller may start
    // again.
    Wdl_FreeRequest(s->request);
    s->request = nullptr;
    return rc;
  }
  s->requestActive = 1;
  // An error left from an earlier request would make Wdl_HandleHttpEvent ignore every event of
  // this one.
  s->httpError = 0;
  s->phase = phase;
  return 0;
}

namespace {

// The first failure wins, so a later consequence of it cannot hide the cause.
void Record(DownloadSession* s, int32_t code) {
  if (s->httpError == 0) s->httpError = code;
}

// The final address of a followed permanent redirect becomes the phase's address.
int32_t Wdl_FollowPermanentRedirect(DownloadSession* s) {
  char url[kFinalUrlLimit];
  const int32_t length = Wdl_GetFinalUrl(s->request, url, kFinalUrlLimit);
  // A length above the limit means that the buffer holds only the beginning of the address.
  if (length <= 0 || length > kFinalUrlLimit) return WDL_REQUEST_FAILED;
  const int32_t rc = s->phase == 0 ? Wdl_SetDescriptorUrl(s, url, length) : Wdl_SetPackageUrl(s, url, length);
  return rc == 0 ? 0 : rc == -6 ? -6 : WDL_REQUEST_FAILED;
}

// Checks the answer before its body is kept. Within this function a later finding replaces an
// earlier one: a wrong type overrides a redirect failure, and an excessive length overrides both.
// Only the final code is recorded.
void OnHeaders(DownloadSession* s, int32_t status) {
  if (status != 200) {
    Record(s, WDL_BAD_STATUS);
    return;
  }
  int32_t code = 0;
  // Only 301 changes the stored address; after a temporary redirect such as 302 the original one
  // stays. The status is that of the last redirect followed.
  if (Wdl_GetRedirectStatus(s->request) == 301) {
    const int32_t rc = Wdl_FollowPermanentRedirect(s);
    if (rc != 0) code = rc;
  }
  const int32_t typeLength = Wdl_GetContentType(s->request, nullptr, 0);
  bool lengthCheck = true;
  if (typeLength <= 0) {
    code = WDL_BAD_TYPE;
  } else {
    char* type = static_cast<char*>(Mem_Alloc(typeLength + 1));
    if (type == nullptr) {
      code = -6;
      // Skips the length check so that it cannot replace the out-of-memory code.
      lengthCheck = false;
    } else {
      Wdl_GetContentType(s->request, type, typeLength);
      // Parameters are cut off at the semicolon: for "application/widget;charset=utf-8" n stops at
      // 18, the length of the wanted type. What is left must match byte for byte, including case.
      int32_t n = 0;
      while (n < typeLength && type[n] != ';') n++;
      const char* wanted = s->phase == 0 ? "application/x-widget-descriptor" : "application/widget";
      if (n != static_cast<int32_t>(strlen(wanted)) || memcmp(type, wanted, static_cast<size_t>(n)) != 0)
        code = WDL_BAD_TYPE;
      Mem_Free(type);
    }
  }
  if (lengthCheck) {
    // An unannounced length is -1 and passes both limits; Wdl_SendRequest then applies them to the
    // bytes that really arrive.
    const int32_t announced = Wdl_GetExpectedLength(s->request);
    if (s->phase == 0 && announced > WDL_DESCRIPTOR_LIMIT) code = WDL_DESCRIPTOR_TOO_LARGE;
    if (s->phase == 1 && announced > WDL_PACKAGE_LIMIT) code = WDL_PACKAGE_TOO_LARGE;
  }
  if (code != 0) Record(s, code);
}

void OnComplete(DownloadSession* s) {
  // Without a buffer this only asks for the size and leaves the bytes unread. An empty body is
  // treated as a failed request.
  const int32_t n = Wdl_ReadBody(s->request, nullptr, 0);
  if (n <= 0) {
    Record(s, WDL_REQUEST_FAILED);
    return;
  }
  if (s->phase == 0) {
    auto* bytes = static_cast<uint8_t*>(Mem_Alloc(n));
    if (bytes == nullptr) {
      Record(s, -6);
      return;
    }
    Wdl_ReadBody(s->request, bytes, n);
    // The earlier descriptor is freed only once the new bytes are in hand, so running out of
    // memory leaves it and its length intact.
    Mem_Free(s->descriptor);
    s->descriptor = bytes;
    s->descriptorLength = n;
    return;
  }
  MemHandle block = Mem_NewHandle(n);
  if (block == nullptr) {
    Record(s, -6);
    return;
  }
  Wdl_ReadBody(s->request, static_cast<uint8_t*>(block->block), n);
  if (s->package != nullptr) Mem_FreeHandle(s->package);
  s->package = block;
  s->packageLength = n;
}

}  // namespace

void Wdl_HandleHttpEvent(void* context, int32_t kind, int32_t value) {
  auto* s = static_cast<DownloadSession*>(context);
  // After the first error the remaining events are dropped, so the body of a 404 answer is never
  // stored as a descriptor or package.
  if (s->httpError != 0) return;
  switch (kind) {
    case WDL_EVENT_HEADERS:
      OnHeaders(s, value);
      break;
    case WDL_EVENT_COMPLETE:
      OnComplete(s);
      break;
    case WDL_EVENT_ENDED_EARLY:
      Record(s, WDL_REQUEST_FAILED);
      break;
    case WDL_EVENT_FAILED:
      switch (value) {
        case -9: Record(s, WDL_REQUEST_TIMEOUT); break;
        case -8: Record(s, WDL_REQUEST_BAD); break;
        case -6: Record(s, WDL_REQUEST_NO_MEMORY); break;
        case -5: Record(s, WDL_REQUEST_REFUSED); break;
        case -3: Record(s, WDL_REQUEST_AUTH); break;
        case -1: Record(s, WDL_REQUEST_FAILED); break;
        // An unlisted value records nothing; the caller then learns the outcome from the step's
        // own result in Wdl_SendRequest.
        default: break;
      }
      break;
    default:
      break;
  }
}

// Without a user callback the 0 tells the request that no one can be asked, which refuses the
// certificate. Otherwise the answer comes through Wdl_Answer, possibly before askUser has
// returned.
int32_t Wdl_AskUser(void* context, const DownloadQuestion* question) {
  auto* s = static_cast<DownloadSession*>(context);
  if (s->setup.askUser == nullptr) return 0;
  s->setup.askUser(s->setup.context, question);
  return 1;
}

int32_t Wdl_Answer(DownloadSession* s, int32_t yes) {
  if (s->request == nullptr) return -14;
  return Wdl_ResumeQuestion(s->request, yes);
}

// Called repeatedly while it gives -2, each time after the delay it sets. Any other result ends
// the request, but the request object stays until Wdl_StopRequest.
int32_t Wdl_SendRequest(DownloadSession* s, int32_t* delay) {
  if (!s->requestActive || s->request == nullptr) {
    *delay = 0;
    return -14;
  }
  int32_t wait = 0;
  int32_t rc = Wdl_StepRequest(s->request, &wait);
  // The limits hold for what arrives, announced or not (chunked and close-delimited bodies too).
  const int32_t received = Wdl_GetReceivedLength(s->request);
  if (s->httpError == 0 && s->phase == 0 && received > WDL_DESCRIPTOR_LIMIT) s->httpError = WDL_DESCRIPTOR_TOO_LARGE;
  if (s->httpError == 0 && s->phase == 1 && received > WDL_PACKAGE_LIMIT) s->httpError = WDL_PACKAGE_TOO_LARGE;
  // Tested after the step because the events that set httpError arrive during it. The error also
  // outranks a step that succeeded, as when a whole body came with the wrong type.
  if (s->httpError != 0) {
    *delay = 0;
    return s->httpError;
  }
  if (rc == -2) {
    // A request whose load has ended without completing reports as failed.
    if (Wdl_GetRequestState(s->request) == WDL_REQ_FINISHED) rc = WDL_REQUEST_FAILED;
    else {
      *delay = wait;
      return -2;
    }
  }
  *delay = 0;
  return rc;
}

// For a package, the size stated in the descriptor is preferred to the one the server announces.
// The expected size may be -1 when neither is known, while the received count is raised from -1 to
// 0.
int32_t Wdl_GetProgress(DownloadSession* s, int32_t* expected, int32_t* received) {
  if (!s->requestActive || s->request == nullptr) return -14;
  const int32_t announced = Wdl_GetExpectedLength(s->request);
  *expected = s->phase == 1 && s->announcedSize >= 0 ? s->announcedSize : announced;
  const int32_t got = Wdl_GetReceivedLength(s->request);
  *received = got > 0 ? got : 0;
  return 0;
}

// May be called with no request. Downloaded data survives it, because OnComplete has copied the
// bodies into the session.
void Wdl_StopRequest(DownloadSession* s) {
  if (s->request != nullptr) Wdl_FreeRequest(s->request);
  s->request = nullptr;
  s->requestActive = 0;
}

// ---- Checks -------------------------------------------------------------------------------------

int32_t Wdl_CheckInstalledCopy(DownloadSession* s) {
  // A check that passed is remembered, so Wdl_Finish does not repeat the one made by
  // Wdl_FinishDescriptor.
  if (s->copyChecked) return 0;
  WidgetStore* store = s->setup.store;
  const char* id = HandleText(s->record->idText);
  if (id == nullptr) return -14;
  WidgetNode* node = Wst_FindWidgetByIdentity(store, id, nullptr);
  // Reached again only when an earlier call found a copy but did not pass. The store must then
  // still give the same node.
  if (s->copyFound && node != s->installedCopy) return WDL_COPY_CHANGED;
  s->copyFound = 1;
  s->installedCopy = node;
  if (node != nullptr) {
    WidgetRecord* installed = nullptr;
    const int32_t rc = Wst_FindWidgetForKey(store, node, &installed);
    if (rc < 0) return rc;
    // An installed copy without a version offers nothing to compare with, so it is not replaced.
    if (installed == nullptr || installed->versionText == nullptr) return WDL_NOT_NEWER;
    const char* version = HandleText(s->record->versionText);
    const int32_t compared =
        version != nullptr ? Wst_CompareVersion(installed, version, static_cast<int32_t>(strlen(version))) : 2;
    // 2: the new version is newer; a version the rule cannot parse lets the update go on.
    if (compared == 0 || compared == 1) return WDL_NOT_NEWER;
  }
  s->copyChecked = 1;
  return 0;
}

namespace {

// Checks the certificate chain at the present time; the signature itself has to wait for
// Wdl_VerifyDescriptorSignature, when the package is there. A descriptor without a signature (-5)
// is no error.
int32_t Wdl_CheckDescriptorSigner(DownloadSession* s) {
  const int32_t size = Wst_GetSignatureBytes(s->record, nullptr, 0);
  if (size == -5) return 0;
  if (size < 0) return Wst_MapToDownloadError(size);
  // The descriptor may be finished more than once, so the list from an earlier run is freed before
  // a new one is loaded.
  FreeCerts(s);
  int32_t rc = Wst_GetDescriptorCerts(s->record, &s->descriptorCerts);
  if (rc == 0) rc = Wsgn_SetCertificates(s->descriptorVerification, s->descriptorCerts);
  if (rc == 0) rc = Wsgn_SetRequireTime(s->descriptorVerification, 1);
  TimeStamp now = {};
  if (rc == 0) {
    Time_Now(&now);
    rc = Wsgn_CheckChain(s->descriptorVerification, &now);
  }
  if (rc == -5) return 0;
  return rc < 0 ? Wst_MapToDownloadError(rc) : 0;
}

// The descriptor's signature over the package: -5 when there is none, 0 signed, else a failure.
int32_t Wdl_VerifyDescriptorSignature(DownloadSession* s) {
  // Uses the verification that Wdl_CheckDescriptorSigner has already given its certificates, and
  // so depends on that call having come first.
  const int32_t size = Wst_GetSignatureBytes(s->record, nullptr, 0);
  if (size == -5 || s->descriptorCerts == nullptr) return -5;
  if (size < 0) return size;
  auto* signature = static_cast<uint8_t*>(Mem_Alloc(size));
  if (signature == nullptr) return -6;
  int32_t rc = Wst_GetSignatureBytes(s->record, signature, size);
  if (rc >= 0) rc = Wsgn_SetSignature(s->descriptorVerification, signature, size);
  Mem_Free(signature);
  if (rc >= 0) rc = Wsgn_SetData(s->descriptorVerification, static_cast<const uint8_t*>(s->package->block), s->packageLength);
  if (rc >= 0) rc = Wsgn_VerifyData(s->descriptorVerification);
  return rc < 0 ? rc : 0;
}

void SetSigner(DownloadSession* s, int32_t signedFlag, int32_t domain) {
  Wst_SetSigned(s->record, signedFlag);
  // An unsigned record gets domain 0 whatever was passed, so no signer's domain stays on it.
  Wst_SetSignerDomain(s->record, signedFlag ? domain : 0);
}

}  // namespace

int32_t Wdl_FinishDescriptor(DownloadSession* s) {
  if (s->descriptorLength < 0) return -14;
  int32_t rc = Wst_SetDescriptor(s->record, s->descriptor, s->descriptorLength);
  if (rc == 0) rc = Wst_CheckDescriptor(s->record);
  if (rc != 0) return Wst_MapToDownloadError(rc);
  if (s->record->packageUrl != nullptr) {
    // An address named in the descriptor replaces one set earlier. It is retained before the old
    // one is released, as both may be the same atom.
    Atom resolved = Atom_Retain(s->record->packageUrl);
    if (s->packageUrl != nullptr) Atom_Release(s->packageUrl);
    s->packageUrl = resolved;
  }
  rc = Wdl_CheckDescriptorSigner(s);
  if (rc != 0) return rc;
  // Without a store there is nothing to compare or install into, so only the descriptor itself is
  // checked.
  if (s->setup.store != nullptr) {
    rc = Wdl_CheckInstalledCopy(s);
    if (rc != 0) return rc;
    int32_t size = -1;
    if (Wst_GetFirstConfigInt(s->record, WCFG_PACKAGE_SIZE, &size) >= 0) s->announcedSize = size;
    rc = CheckLimits(s);
  }
  s->descriptorFinished = 1;
  return rc;
}

int32_t Wdl_Finish(DownloadSession* s) {
  if (s->packageLength < 0) return -14;
  int32_t rc = Wst_SetPackage(s->record, s->package, s->packageLength, WDL_CHARSET_UTF8);
  // A package refused when it is set (no zip archive, a config.xml that could not be taken) leaves
  // its reason as the record's message, which the check must not replace (it would only find the
  // values missing); otherwise the check runs even when setting the package failed, so that the
  // record holds a message.
  if (rc == 0 || s->record->packageMessage == nullptr) {
    const int32_t checked = Wst_CheckPackage(s->record);
    if (rc == 0) rc = checked;
  }
  if (rc != 0) return Wst_MapToDownloadError(rc);
  // The descriptor's signature decides first.
  int32_t signedFlag = 0;
  int32_t domain = 0;
  rc = Wdl_VerifyDescriptorSignature(s);
  if (rc == 0) {
    signedFlag = 1;
    domain = Wsgn_SignerDomain(s->descriptorVerification);
    // The signature verified, but its signer belongs to no known domain, so the package counts as
    // unsigned.
    if (domain < 0) signedFlag = 0;
  } else if (rc != -5) {
    // Unlike a missing signature, a failing one ends the check, and the record is marked unsigned
    // first.
    SetSigner(s, 0, 0);
    return Wst_MapToDownloadError(rc);
  }
  SignerVerification* verification = Wsgn_NewVerification(s->checker);
  if (verification == nullptr) return -6;
  // The package's own signature can confirm, supply or cancel the descriptor's result. Domains 2
  // and 2 stay signed in 2; 2 and 3 give unsigned; no descriptor signature and 3 gives signed in
  // 3. A missing package signature leaves the descriptor's result as it was.
  const int32_t sig = Wdl_VerifySignature(s->record, verification);
  if (sig == 0) {
    const int32_t packageDomain = Wsgn_SignerDomain(verification);
    if (packageDomain < 0) {
      signedFlag = 0;
    } else if (signedFlag && packageDomain != domain) {
      signedFlag = 0;
    } else if (!signedFlag) {
      signedFlag = 1;
      domain = packageDomain;
    }
  } else if (sig == WSIG_BAD_DOCUMENT || sig == WSIG_NOT_VERIFIED) {
    // A bad or unverified signature document does not refuse the package; it only makes it
    // unsigned, even if the descriptor's signature held.
    signedFlag = 0;
  } else if (sig != WSIG_MISSING) {
    Wsgn_FreeVerification(verification);
    SetSigner(s, 0, 0);
    return Wst_MapToDownloadError(sig);
  }
  Wsgn_FreeVerification(verification);
  SetSigner(s, signedFlag, domain);
  if (s->setup.store == nullptr) {
    s->packageVerified = 1;
    // Without a store the signature result itself is returned, so a non-zero value here can come
    // with packageVerified set. With a store the same outcomes end in 0.
    return sig;
  }
  rc = Wdl_CheckInstalledCopy(s);
  // The separate code tells the caller that the copy changed at the package stage and not at the
  // descriptor stage.
  if (rc == WDL_COPY_CHANGED) return WDL_COPY_CHANGED_LATE;
  if (rc != 0) return rc;
  // With a descriptor, Wdl_FinishDescriptor has already made these checks.
  if (s->descriptorLength < 0) {
    rc = CheckLimits(s);
    if (rc != 0) return rc;
  }
  s->packageVerified = 1;
  return 0;
}

// Only begins the installation; Wdl_CommitStep carries it out. Wdl_Finish must have passed, and if
// there is a descriptor it must have been finished too.
int32_t Wdl_Install(DownloadSession* s) {
  if (s->setup.store == nullptr || !s->packageVerified || s->installBegun) return -14;
  if (s->descriptorLength >= 0 && !s->descriptorFinished) return -14;
  // A null installedCopy means a new installation. With a copy, its node is replaced and its data
  // kept.
  const InstallRequest request = {
      .record = s->record,
      .parent = Wst_GetRootNode(s->setup.store),
      .before = nullptr,
      .replace = s->installedCopy,
      .keepData = s->installedCopy != nullptr ? 1 : 0,
      .spare = 0,
  };
  const int32_t rc = Wst_BeginInstall(s->setup.store, &request, &s->install);
  if (rc != 0) return Wst_MapToDownloadError(rc);
  s->installBegun = 1;
  return 0;
}

// To be repeated while it gives -2. The node is noted on success, but the installation stays open
// until Wdl_ReleaseInstall.
int32_t Wdl_CommitStep(DownloadSession* s) {
  if (!s->installBegun || s->install == nullptr) return -14;
  const int32_t rc = Wst_InstallStep(s->install);
  if (rc == -2) return -2;
  if (rc == 0) {
    s->newNode = Wst_InstalledNode(s->install);
    return 0;
  }
  return Wst_MapToDownloadError(rc);
}

// Clearing installBegun lets Wdl_Install be called again. The new node is left alone, so
// Wdl_InstalledId still answers afterwards.
void Wdl_ReleaseInstall(DownloadSession* s) {
  if (s->install != nullptr) Wst_EndInstall(s->install);
  s->install = nullptr;
  s->installBegun = 0;
}

// Gives 0 until a commit step has succeeded.
int32_t Wdl_InstalledId(DownloadSession* s) { return s->newNode != nullptr ? s->newNode->id : 0; }
