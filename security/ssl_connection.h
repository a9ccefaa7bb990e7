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

// Creates a connection on the context (see the options rule in the source); 0 on failure.
SslConnection* Ssl_CreateConnection(SslContext* context, uint32_t options, const char* host, int32_t port);
void Ssl_DestroyConnection(SslConnection* connection);
void Ssl_SetTransport(SslConnection* connection, intptr_t transport);
uint32_t Ssl_GetConnectionFlags(const SslConnection* connection);
int32_t Ssl_GetState(const SslConnection* connection);
