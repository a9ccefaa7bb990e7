// One client-side SSL 2.0, SSL 3.0 or TLS 1.0 connection over a transport handle: the record that
// the handshake, the key derivation, the record layer and the session cache all work on.
#pragma once
#include <cstdint>
#include "foundation/heap/mem.h"
#include "security/cipher.h"
#include "security/digest.h"
#include "security/rsa.h"
#include "security/ssl_context.h"
#include "security/x509_store.h"

// Status bits.
constexpr uint32_t SSL_ST_CERT_ACCEPTED = 0x1000;
constexpr uint32_t SSL_ST_TEMP_RSA = 0x2000;
constexpr uint32_t SSL_ST_CERT_REQUESTED = 0x4000;
constexpr uint32_t SSL_ST_PEER_CLOSED = 0x10000;
constexpr uint32_t SSL_ST_CLOSE_SENT = 0x20000;
constexpr uint32_t SSL_ST_WAITING = 0x40000;
constexpr uint32_t SSL_ST_STORE_OPEN = 0x80000;
constexpr uint32_t SSL_ST_EMPTY_DUE = 0x100000;
constexpr uint32_t SSL_ST_FAILURE = 0x200000;
constexpr uint32_t SSL_ST_CLIENT_CERT_SENT = 0x400000;
constexpr uint32_t SSL_ST_WRITE_ACTIVE = 0x1000000;
constexpr uint32_t SSL_ST_READ_ACTIVE = 0x2000000;

constexpr int32_t SSL_BUFFER_BYTES = 16665;
constexpr int32_t SSL_RECORD_MAX_BODY = 16660;
constexpr int32_t SSL_APP_DATA_MAX = 16384;

// One direction's keys (read, write, pending read, pending write).
struct SslCipherState {
  int32_t suite;  // g_sslCipherSuites row
  int32_t macSecretLength;
  uint8_t macSecret[20];
  int32_t ivLength;
  uint8_t iv[16];
  int32_t keyLength;
  uint8_t key[32];
};

// A direction's cipher context and MAC state. TLS: mac holds the HMAC states. SSL 3.0: mac is the
// working context, pad1 and pad2 the prepared hashes of secret || pad_1 and secret || pad_2. SSL 2.0:
// the secret and its length.
struct SslCipherBlock {
  CipherContext cipher;
  MdContext mac;
  MdContext pad1;
  MdContext pad2;
  int32_t secretLength;
  uint8_t secret[32];
};

struct SslSecret32 {
  int32_t length;
  uint8_t bytes[32];
};

typedef int32_t (*SslFailFn)(SslConnection* connection, int32_t description, int32_t code);

struct SslConnection {
  SslContext* context;
  SslDispatcher dispatcher;
  SslConnection* self;
  SslConnection* next;
  uint32_t options;
  int32_t state;
  uint32_t status;
  X509Store storeRef;
  intptr_t transport;
  int32_t runningTimeout;  // 0-4, -1 none
  uint32_t timeoutStart;
  char* host;
  int32_t port;
  // Record layer positions.
  int32_t inPhase;
  uint8_t* inBuffer;
  int32_t inCapacity;
  int32_t inEnd;       // end of the bytes received into the buffer
  int32_t inOffset;    // start of the unread data of the opened record
  int32_t inLeft;      // bytes still expected (reading) or unread (opened)
  int32_t inRecordLength;  // body length of the record being read
  int32_t inPadding;       // SSL 2.0 padding count
  int32_t inHeaderLength;  // SSL 2.0: 2 or 3
  int32_t outPhase;
  uint8_t* outBuffer;
  int32_t outCapacity;
  int32_t outEnd;     // end of the queued output
  int32_t outStart;   // start of the record being built or sent
  int32_t outLength;
  int32_t outSent;    // bytes of the queued output already sent
  int32_t outResult;  // what the application-data write being sent returns once it is out
  uint64_t readSequence;
  uint64_t writeSequence;
  uint64_t savedWriteSequence;
  MdContext handshakeMd5;
  MdContext handshakeSha1;
  uint16_t versionMajor;
  uint16_t versionMinor;
  SslSecret32 sessionId;
  SslSecret32 clientRandom;
  SslSecret32 serverRandom;
  uint8_t masterSecret[48];
  SslCipherState readState;
  SslCipherState writeState;
  SslCipherState pendingRead;
  SslCipherState pendingWrite;
  SslCipherBlock* writeCipher;
  SslCipherBlock* readCipher;
  RsaKey tempRsaKey;
  MemHandle caNames;
  MemHandle peerChain;
  MemHandle clientChain;
  MemHandle clientCandidates;
  uint8_t preMasterSecret[48];
  uint32_t acceptedProblems;
  uint32_t verifyFlags;
  SslFailFn fail;
  int32_t alertLevel;
  int32_t alertDescription;
  int32_t pendingError;
  int32_t resumeState;
  SslCallbacks callbacks;
  void* callbackArguments[SSL_CALLBACKS];
  SslSecret32 ssl2MasterKey;
  SslSecret32 ssl2CertChallenge;
  SslSecret32 ssl2KeyArg;
  int32_t msgAt;      // the handshake message being processed: offset in the input buffer
  int32_t msgLength;  // its length, header included
  int32_t ssl2MessageLength;  // SSL 2.0: the message built in the output buffer and not yet sealed
};

// Result codes of the client's step and record layer (0 done, -2 call again, -3 the transport is
// still connecting, -6 out of memory or an owner callback refused are the shared ones).
constexpr int32_t SSL_ERR_FAILED = -1;            // malformed data, a failed check, or not allowed now
constexpr int32_t SSL_ERR_TIMEOUT = -4;           // a handshake time-out expired
constexpr int32_t SSL_ERR_IDLE_CLOSED = -9;       // the server closed an idle established connection
constexpr int32_t SSL_ERR_RECEIVE = -101;         // the transport's receive failed
constexpr int32_t SSL_ERR_SEND = -102;            // the transport's send failed
constexpr int32_t SSL_ERR_MAC = -103;             // a record MAC or a Finished did not match
constexpr int32_t SSL_ERR_TOO_LONG = -104;        // a record or flight exceeds the buffers or 16,384 bytes
constexpr int32_t SSL_ERR_UNEXPECTED = -105;      // an unexpected or malformed message
constexpr int32_t SSL_ERR_CHANGE_CIPHER = -106;   // a ChangeCipherSpec on an established connection
constexpr int32_t SSL_ERR_RSA = -107;             // an RSA operation failed
constexpr int32_t SSL_ERR_NO_SUITE = -108;        // no suite in common
constexpr int32_t SSL_ERR_PEER_ALERT = -109;      // a fatal alert, an SSL 2.0 error, or a warning in the handshake
constexpr int32_t SSL_ERR_CLOSED = -110;          // close_notify, or the transport reported the end
constexpr int32_t SSL_ERR_NO_VERSION = -111;      // no protocol version enabled
constexpr int32_t SSL_ERR_TLS_HELLO_CLOSED = -112; // the server closed a TLS 1.0 hello: retry without TLS 1.0
constexpr int32_t SSL_ERR_CERT_TOO_LARGE = -201;  // a server certificate over the context's maximum size
constexpr int32_t SSL_ERR_STORE = -202;           // the certificate store cannot be used
// A refused certificate problem, by the first problem found (see Ssl_AnswerCertWarning).
constexpr int32_t SSL_ERR_CERT_REFUSED = -203;
constexpr int32_t SSL_ERR_CERT_NO_ROOT = -204;
constexpr int32_t SSL_ERR_CERT_BAD = -205;        // also: a client certificate cannot be read
constexpr int32_t SSL_ERR_NO_CLIENT_CERT = -207;  // sent as a warning, never returned
constexpr int32_t SSL_ERR_CERT_EXPIRED = -208;
constexpr int32_t SSL_ERR_CERT_NO_CRL = -209;
constexpr int32_t SSL_ERR_CERT_REVOKED = -210;
constexpr int32_t SSL_ERR_CERT_UNSUPPORTED = -211;

// A result's name as written here ("SSL_ERR_CERT_EXPIRED"; "OK" for 0) and a sentence saying what
// it means; null for a code that is not one of these.
const char* Ssl_ResultName(int32_t code);
const char* Ssl_ResultText(int32_t code);

struct SslProtocolVersion {
  uint16_t major;
  uint16_t minor;
};

// Creates a connection on the context (see the options rule in the source); 0 on failure.
SslConnection* Ssl_CreateConnection(SslContext* context, uint32_t options, const char* host, int32_t port);
void Ssl_DestroyConnection(SslConnection* connection);
void Ssl_SetTransport(SslConnection* connection, intptr_t transport);
uint32_t Ssl_GetConnectionFlags(const SslConnection* connection);
int32_t Ssl_GetState(const SslConnection* connection);
// The version in use: 2.0, 3.0 or 3.1 once chosen (0.0 before the first step).
void Ssl_GetProtocolVersion(const SslConnection* connection, SslProtocolVersion* out);
// The suite row of the active read state (row 0, no suite, until the server's cipher is active).
void Ssl_GetCipherSuite(const SslConnection* connection, SslCipherSuite* out);
// A copy of the server's chain that the caller owns (Cert_DestroyList) once the connection is
// established; 0 before that, without a chain or out of memory.
MemHandle Ssl_ClonePeerCertList(const SslConnection* connection);
// Replace this connection's copy of the certificate-warning or the client-certificate callback and
// its argument (null: none); the context and its other connections keep theirs.
void Ssl_SetCertWarningHook(SslConnection* connection, SslCertWarningFn function, void* argument);
void Ssl_SetClientCertHook(SslConnection* connection, SslClientCertFn function, void* argument);
