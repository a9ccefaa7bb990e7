// The step of a connection's handshake, its failure functions and the alert states.
#pragma once
#include <cstdint>
#include "foundation/heap/mem.h"

struct SslConnection;

constexpr int32_t SSL_STATE_ALERT_BUILD = 30;
constexpr int32_t SSL_STATE_ALERT_SEND = 31;
constexpr int32_t SSL_STATE_SAVE_SESSION = 52;
constexpr int32_t SSL_STATE_ESTABLISHED = 53;

// Alert descriptions used by the record layer and the handshake.
constexpr int32_t SSL_ALERT_CLOSE_NOTIFY = 0;
constexpr int32_t SSL_ALERT_UNEXPECTED_MESSAGE = 10;
constexpr int32_t SSL_ALERT_BAD_RECORD_MAC = 20;
constexpr int32_t SSL_ALERT_DECRYPTION_FAILED = 21;
constexpr int32_t SSL_ALERT_RECORD_OVERFLOW = 22;
constexpr int32_t SSL_ALERT_HANDSHAKE_FAILURE = 40;
constexpr int32_t SSL_ALERT_NO_CERTIFICATE = 41;
constexpr int32_t SSL_ALERT_BAD_CERTIFICATE = 42;
constexpr int32_t SSL_ALERT_UNSUPPORTED_CERTIFICATE = 43;
constexpr int32_t SSL_ALERT_CERTIFICATE_REVOKED = 44;
constexpr int32_t SSL_ALERT_CERTIFICATE_EXPIRED = 45;
constexpr int32_t SSL_ALERT_CERTIFICATE_UNKNOWN = 46;
constexpr int32_t SSL_ALERT_ILLEGAL_PARAMETER = 47;
constexpr int32_t SSL_ALERT_DECRYPT_ERROR = 51;
constexpr int32_t SSL_ALERT_INTERNAL_ERROR = 80;

// 0 when the handshake is complete, -2 to be called again, else a code.
int32_t Ssl_StepHandshake(SslConnection* connection);
// Calls the handlers of the current state; a state without a handler gives -1.
int32_t Ssl_RunHandshake(SslConnection* connection);

// The owner's answer to a certificate warning: accept non-zero goes on, 0 fails with the alert of the
// first problem in `flags`.
void Ssl_AnswerCertWarning(SslConnection* connection, uint32_t flags, int32_t accept);
// The owner's choice among the candidate client chains: an index, -1 for none, else cancelled.
void Ssl_AnswerClientCert(SslConnection* connection, int32_t index);
// The signature the client-key signing callback promised; error non-zero when signing failed.
void Ssl_DeliverSignature(SslConnection* connection, const uint8_t* signature, int32_t length, int32_t error);
// SSL 2.0: the delivered signature completes the CLIENT-CERTIFICATE response being built.
void Ssl_DeliverSignatureV2(SslConnection* connection, const uint8_t* signature, int32_t length, int32_t error);
void Ssl_HashHandshake(SslConnection* connection, const uint8_t* bytes, int32_t length);
// Seals the handshake message built behind Ssl_BeginRecord and queues it (hold) or sends everything.
int32_t Ssl_SendHandshake(SslConnection* connection, int32_t length, int32_t hold);
// Version choice and hello form: states 0 and 1.
int32_t Ssl_StateChooseVersion(SslConnection* connection);
int32_t Ssl_StateOpenStore(SslConnection* connection);
int32_t Ssl_StateSaveSession(SslConnection* connection);
// SSL 3.0/TLS handshake states 2-29 and SSL 2.0 states 32-51 (one handler for the state given).
int32_t Ssl_RunStateV3(SslConnection* connection);
int32_t Ssl_RunStateV2(SslConnection* connection);
constexpr int32_t SSL2_STATE_HELLO = 32;
constexpr int32_t SSL2_STATE_SERVER_HELLO = 34;  // also where a fallback from the SSL 2.0-format hello goes on
constexpr int32_t SSL2_STATE_ERROR_BUILD = 50;
constexpr int32_t SSL2_STATE_ERROR_SEND = 51;

// Shared by both handshakes. The server's chain becomes the peer chain and is verified: 0, -6 or -202.
int32_t Ssl_TakePeerChain(SslConnection* connection, MemHandle chain);
// The verification word of a server chain: the chain checks against the connection's store, options,
// host and the current time when the owner gives one, the verify hook's flags, and flag 0x1 for a
// chain longer than the context allows.
uint32_t Ssl_VerifyPeerChain(SslConnection* connection, MemHandle chain);
// The certificate decision at the end of the server's messages; the state to go on in is already set.
// 1 to go on, -2 while the owner decides, else the failure function's result.
int32_t Ssl_DecideCertificate(SslConnection* connection);
// Collects the user's chains that `keep` accepts, checks them and lets the owner choose (or takes the
// first); the state to go on in is already set. 1, -2 while the owner chooses, or a failure.
int32_t Ssl_ChooseClientChain(SslConnection* connection, bool (*keep)(SslConnection* connection, MemHandle chain));
// Signs `digest` with the client chain's key: kept in the store (trust flag 8), or by the owner through
// the signing callback. 0 with the signature in `out`; 1 when the owner delivered it inside the
// callback; -2 while the owner signs; else -1 (no key), -107 (signing failed) or -6.
int32_t Ssl_SignWithClientKey(SslConnection* connection, const uint8_t* digest, int32_t length, uint8_t* out,
                              int32_t* outLength);

// Failure functions by version: record the alert and its error and move to the alert state (-2), or
// return at once where nothing is sent.
int32_t Ssl_FailTls(SslConnection* connection, int32_t description, int32_t code);
int32_t Ssl_FailSsl3(SslConnection* connection, int32_t description, int32_t code);
int32_t Ssl_FailSsl2(SslConnection* connection, int32_t description, int32_t code);
