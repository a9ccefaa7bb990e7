// The handshake step: pending failures, waiting for the owner, time-outs and the state handlers, and
// the failure functions with the alert states that send what they recorded.
#include "security/ssl_handshake.h"

#include <initializer_list>

#include "foundation/port/port_ticks.h"
#include "security/cert_list.h"
#include "security/ssl_connection.h"
#include "security/ssl_record.h"
#include "security/ssl_session.h"

namespace {

// Drives a connection through numbered states. Ssl_StepHandshake first looks for a recorded
// failure, a pending owner's answer and an expired time-out, then lets the dispatcher run handlers
// until one returns something other than kGoOn. A failure goes through the function stored in
// c->fail, which normally records the alert and moves to an alert state, so a later step builds
// and sends it. Once SSL_ST_FAILURE is set, further steps return the same pendingError. State 0
// has to run first, because it chooses the version and with it the failure function.
constexpr int32_t kLevelWarning = 1;
constexpr int32_t kLevelFatal = 2;
constexpr int32_t kGoOn = 1;  // a handler's result: run the next state in the same step

// Returns -2 so that the caller steps again and the alert state runs. The exception is a fatal
// handshake failure on an established connection, which ends at once with its code and sends no
// alert.
int32_t Record(SslConnection* c, int32_t level, int32_t description, int32_t code) {
  c->alertLevel = level;
  c->alertDescription = description;
  c->pendingError = code;
  if (level == kLevelFatal) Ssl_DropSession(c);
  if (c->state == SSL_STATE_ESTABLISHED && level == kLevelFatal && description == SSL_ALERT_HANDSHAKE_FAILURE) {
    c->status |= SSL_ST_FAILURE;
    return code;
  }
  // A failure raised while an alert is already being handled keeps the earlier resumeState;
  // otherwise a warning would resume in an alert state and loop.
  if (c->state != SSL_STATE_ALERT_BUILD && c->state != SSL_STATE_ALERT_SEND && c->state != SSL2_STATE_ERROR_BUILD &&
      c->state != SSL2_STATE_ERROR_SEND)
    c->resumeState = c->state;
  c->state = c->versionMajor == 2 ? SSL2_STATE_ERROR_BUILD : SSL_STATE_ALERT_BUILD;
  return -2;
}

bool In(int32_t d, std::initializer_list<int32_t> list) {
  for (int32_t x : list)
    if (x == d) return true;
  return false;
}

// State 30: the alert record. A fatal alert replaces any output not yet sent and takes the write
// sequence number back to the last completed flush; a warning goes behind the queued output.
int32_t BuildAlert(SslConnection* c) {
  if (c->alertLevel == kLevelFatal) {
    c->outEnd = 0;
    c->outStart = 0;
    c->outSent = 0;
    // The peer counts the records it receives, so numbers used by discarded records must be taken
    // back or the alert's MAC would not match.
    c->writeSequence = c->savedWriteSequence;
  }
  uint8_t* body = Ssl_BeginRecord(c, SSL_CT_ALERT);
  body[0] = static_cast<uint8_t>(c->alertLevel);
  body[1] = static_cast<uint8_t>(c->alertDescription);
  // An alert that cannot be sealed is given up, and the connection fails with the error already
  // recorded.
  if (Ssl_SealRecord(c, 2) != 0) {
    c->status |= SSL_ST_FAILURE;
    return c->pendingError;
  }
  c->state = SSL_STATE_ALERT_SEND;
  return kGoOn;
}

// State 31: a warning waits for the next flight; a fatal alert goes out now and ends the connection.
int32_t SendAlert(SslConnection* c) {
  // The sealed warning stays in the output buffer, and the interrupted state goes on within the
  // same step.
  if (c->alertLevel == kLevelWarning) {
    c->state = c->resumeState;
    return kGoOn;
  }
  int32_t r = Ssl_Flush(c);
  // The state stays at 31 here, so the next step tries the flush again. After any other result,
  // even a failed send, the caller gets the original error.
  if (r == -2 || r == -3) return r;
  c->status |= SSL_ST_FAILURE;
  return c->pendingError;
}

// States 50 and 51, the SSL 2.0 error states, go to Ssl_RunStateV2 rather than to BuildAlert.
// State 53 has no handler and gives -1.
int32_t RunState(SslConnection* c) {
  switch (c->state) {
    case 0: return Ssl_StateChooseVersion(c);
    case 1: return Ssl_StateOpenStore(c);
    case SSL_STATE_ALERT_BUILD: return BuildAlert(c);
    case SSL_STATE_ALERT_SEND: return SendAlert(c);
    case SSL_STATE_SAVE_SESSION: return Ssl_StateSaveSession(c);
    default:
      if (c->state >= 2 && c->state <= 29) return Ssl_RunStateV3(c);
      if (c->state >= SSL2_STATE_HELLO && c->state <= SSL2_STATE_ERROR_SEND) return Ssl_RunStateV2(c);
      return -1;
  }
}

// The alert applies to SSL 3.0 and TLS; for SSL 2.0 Ssl_AnswerCertWarning replaces it and keeps
// only the error.
struct RefusalRow {
  uint32_t bits;
  int32_t alert;
  int32_t error;
};
// In this order: the first row whose bits are among the refused problems gives the alert and the code.
const RefusalRow kRefusals[] = {
    {CERT_RESULT_BAD_DATA, SSL_ALERT_BAD_CERTIFICATE, SSL_ERR_CERT_BAD},
    {CERT_RESULT_NOT_CA | CERT_RESULT_USAGE, SSL_ALERT_BAD_CERTIFICATE, SSL_ERR_CERT_UNSUPPORTED},
    {0x40000, SSL_ALERT_UNSUPPORTED_CERTIFICATE, SSL_ERR_CERT_UNSUPPORTED},
    {CERT_RESULT_ISSUER_NAME, SSL_ALERT_CERTIFICATE_UNKNOWN, SSL_ERR_CERT_REFUSED},
    {CERT_RESULT_SIGNATURE, SSL_ALERT_BAD_CERTIFICATE, SSL_ERR_CERT_REFUSED},
    {CERT_RESULT_CRITICAL, SSL_ALERT_UNSUPPORTED_CERTIFICATE, SSL_ERR_CERT_UNSUPPORTED},
    {CERT_RESULT_ALGORITHM, SSL_ALERT_UNSUPPORTED_CERTIFICATE, SSL_ERR_CERT_REFUSED},
    {CERT_RESULT_NO_ROOT, SSL_ALERT_UNSUPPORTED_CERTIFICATE, SSL_ERR_CERT_NO_ROOT},
    {CERT_RESULT_UNTRUSTED_ISSUER, SSL_ALERT_UNSUPPORTED_CERTIFICATE, SSL_ERR_CERT_REFUSED},
    {CERT_RESULT_ROOT_EXPIRED, SSL_ALERT_CERTIFICATE_EXPIRED, SSL_ERR_CERT_EXPIRED},
    {CERT_RESULT_HOST, SSL_ALERT_BAD_CERTIFICATE, SSL_ERR_CERT_REFUSED},
    {CERT_RESULT_EXPIRED, SSL_ALERT_CERTIFICATE_EXPIRED, SSL_ERR_CERT_EXPIRED},
    {CERT_RESULT_REVOKED, SSL_ALERT_CERTIFICATE_REVOKED, SSL_ERR_CERT_REVOKED},
    {CERT_RESULT_NO_CRL, SSL_ALERT_BAD_CERTIFICATE, SSL_ERR_CERT_NO_CRL},
};

}  // namespace

// A handler that returns kGoOn must have set the next state, or it would simply run again.
int32_t Ssl_RunHandshake(SslConnection* c) {
  for (;;) {
    int32_t r = RunState(c);
    if (r != kGoOn) return r;
  }
}

// The order of the checks matters: a failed connection stays failed, and a time-out cannot expire
// while the owner is still deciding. An established connection gives -1, so the 0 for completion
// is returned only by the step that reaches it.
int32_t Ssl_StepHandshake(SslConnection* c) {
  const int32_t old = c->state;
  int32_t r;
  if (c->status & SSL_ST_FAILURE) {
    r = c->pendingError;
  } else if (c->status & SSL_ST_WAITING) {
    r = -2;
  } else if (c->runningTimeout >= 0 && c->runningTimeout < SSL_TIMEOUTS &&
             c->context->timeouts[c->runningTimeout] >= 0 &&
             static_cast<int32_t>(Port_GetTicks() - c->timeoutStart) >= c->context->timeouts[c->runningTimeout]) {
    // Nothing is recorded for a time-out: neither the state nor the failure bit changes.
    r = SSL_ERR_TIMEOUT;
  } else if (c->state == SSL_STATE_ESTABLISHED) {
    r = -1;
  } else {
    r = c->dispatcher != nullptr ? c->dispatcher(c) : Ssl_RunHandshake(c);
  }
  SslContext* context = c->context;
  // The callback runs at most once a step, with the first and last state: a step that runs 0 and 1
  // and stops in 2 reports 0 to 2.
  if (c->state != old && context->stateCallback != nullptr)
    context->stateCallback(c, old, c->state, context->stateArgument);
  return r;
}

// The wait ends with either answer, so the next step can run. On refusal the failure function's
// result is dropped here, because that step finds the alert state or the failure bit.
void Ssl_AnswerCertWarning(SslConnection* c, uint32_t flags, int32_t accept) {
  c->status &= ~SSL_ST_WAITING;
  if (accept) {
    c->status |= SSL_ST_CERT_ACCEPTED;
    if (c->options & SSL_OPT_KEEP_ACCEPTED) c->acceptedProblems |= flags;
    return;
  }
  int32_t alert = SSL_ALERT_CERTIFICATE_UNKNOWN, error = SSL_ERR_FAILED;
  // With both CERT_RESULT_HOST and CERT_RESULT_EXPIRED set, the host row comes first and gives
  // SSL_ERR_CERT_REFUSED. Flags that match no row keep the defaults above.
  for (const RefusalRow& row : kRefusals) {
    if (flags & row.bits) {
      alert = row.alert;
      error = row.error;
      break;
    }
  }
  // 4 is a description that Ssl_FailSsl2 can send; a value such as 42 would end the connection
  // without a message.
  if (c->versionMajor == 2) alert = 4;
  if (c->fail != nullptr) c->fail(c, alert, error);
}

// The order of calls must follow the order of the messages, since both digests run over the whole
// handshake.
void Ssl_HashHandshake(SslConnection* c, const uint8_t* bytes, int32_t length) {
  Md_Update(&c->handshakeMd5, bytes, length);
  Md_Update(&c->handshakeSha1, bytes, length);
}

// A sealing failure returns its code without recording an alert or changing the state. With hold
// set, the record waits in the output buffer for a later flush.
int32_t Ssl_SendHandshake(SslConnection* c, int32_t length, int32_t hold) {
  if (Ssl_SealRecord(c, length) != 0) return SSL_ERR_TOO_LONG;
  return hold ? 0 : Ssl_Flush(c);
}

// Takes the highest enabled version: the default options give 3.1. With no version bit set, the
// state remains 0.
int32_t Ssl_StateChooseVersion(SslConnection* c) {
  c->inPhase = 0;
  c->inEnd = c->inOffset = c->inLeft = 0;
  c->outEnd = c->outStart = c->outSent = c->outLength = 0;
  c->outPhase = 0;
  c->readSequence = c->writeSequence = c->savedWriteSequence = 0;
  c->readState.suite = c->writeState.suite = 0;
  // -1 stands for no alert, because 0 is a real description (close_notify).
  c->alertDescription = -1;
  c->pendingError = 0;
  Md_Init(&c->handshakeMd5);
  Md_Init(&c->handshakeSha1);
  if (c->options & SSL_OPT_TLS1) {
    c->versionMajor = 3;
    c->versionMinor = 1;
    c->fail = Ssl_FailTls;
  } else if (c->options & SSL_OPT_SSL3) {
    c->versionMajor = 3;
    c->versionMinor = 0;
    c->fail = Ssl_FailSsl3;
  } else if (c->options & SSL_OPT_SSL2) {
    c->versionMajor = 2;
    c->versionMinor = 0;
    c->fail = Ssl_FailSsl2;
    c->options &= ~(SSL_OPT_SSL3 | SSL_OPT_TLS1);
  } else {
    return SSL_ERR_NO_VERSION;
  }
  c->state = 1;
  return kGoOn;
}

int32_t Ssl_StateOpenStore(SslConnection* c) {
  // The status bit keeps the store from being locked twice if this state runs again;
  // Ssl_StateSaveSession unlocks it and clears the bit.
  if (!(c->status & SSL_ST_STORE_OPEN)) {
    int32_t r = X509_LockStore(&c->storeRef, X509_MODE_READ);
    if (r != 0) return r;
    c->status |= SSL_ST_STORE_OPEN;
  }
  if (c->versionMajor == 2) {
    c->state = 32;
  } else {
    // The default options lead to state 2; adding SSL_OPT_SSL2 to them leads to 4.
    c->state = (c->options & SSL_OPT_SSL2) ? 4 : 2;
  }
  return kGoOn;
}

// If saving fails, the state and the store lock stay as they are, so another step starts here
// again. With SSL_OPT_RESUME set, nothing is saved.
int32_t Ssl_StateSaveSession(SslConnection* c) {
  if (!(c->options & SSL_OPT_RESUME)) {
    int32_t r = Ssl_SaveSession(c);
    if (r != 0) return r;
  }
  if (c->status & SSL_ST_STORE_OPEN) {
    X509_UnlockStore(&c->storeRef);
    c->status &= ~SSL_ST_STORE_OPEN;
  }
  if (c->options & SSL_OPT_EMPTY_RECORD) c->status |= SSL_ST_EMPTY_DUE;
  // -1 stops the handshake timer, so Ssl_GetNextTimeout skips this connection.
  c->runningTimeout = -1;
  c->state = SSL_STATE_ESTABLISHED;
  return 0;
}

// A description outside these lists is sent as internal_error: 41, for example, becomes 80. The
// code is kept as given.
int32_t Ssl_FailTls(SslConnection* c, int32_t d, int32_t code) {
  if (d == 0 || d == 90) return Record(c, kLevelWarning, d, code);
  if (In(d, {10, 20, 21, 22, 30, 40, 60, 70, 71, 80}) || (d >= 42 && d <= 51)) return Record(c, kLevelFatal, d, code);
  return Record(c, kLevelFatal, SSL_ALERT_INTERNAL_ERROR, code);
}

int32_t Ssl_FailSsl3(SslConnection* c, int32_t d, int32_t code) {
  if (d == 0 || d == 41) return Record(c, kLevelWarning, d, code);
  if (In(d, {10, 20, 30, 40}) || (d >= 42 && d <= 47)) return Record(c, kLevelFatal, d, code);
  // So 51 or 80 is sent as 40. On an established connection this also meets the exception in
  // Record, and the connection ends without an alert.
  return Record(c, kLevelFatal, SSL_ALERT_HANDSHAKE_FAILURE, code);
}

int32_t Ssl_FailSsl2(SslConnection* c, int32_t d, int32_t code) {
  if (d == 2) return Record(c, kLevelWarning, d, code);
  if (d == 1 || d == 4 || d == 6) return Record(c, kLevelFatal, d, code);
  // SSL 2.0 has no message for any other failure: the connection ends at once, nothing is sent. The
  // failure's own code is returned, not -1, as the SSL 2.0 states and the certificate decision name
  // theirs (-6 for a refused callback).
  Ssl_DropSession(c);
  // A code of 0 would read as a completed handshake, so -1 takes its place.
  c->pendingError = code == 0 ? -1 : code;
  c->status |= SSL_ST_FAILURE;
  return c->pendingError;
}
