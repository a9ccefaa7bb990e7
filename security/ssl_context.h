// The context of the secure-connection client: what its connections share (certificate store over two
// slot stores, session cache, random generator, options, time-outs, suite lists, the owner's
// callbacks, the transport functions) and the list of live connections.
#pragma once
#include <cstdint>
#include "foundation/port/date_time.h"
#include "foundation/heap/mem.h"
#include "security/slot_store.h"
#include "security/ssl_random.h"
#include "security/ssl_session.h"
#include "security/ssl_tables.h"
#include "security/x509_store.h"

struct SslConnection;
struct SslContext;

// Option bits (the context's word; each connection copies it).
constexpr uint32_t SSL_OPT_SSL2 = 0x1;
constexpr uint32_t SSL_OPT_SSL3 = 0x2;
constexpr uint32_t SSL_OPT_TLS1 = 0x4;
constexpr uint32_t SSL_OPT_VERSIONS = 0x7;
constexpr uint32_t SSL_OPT_TEMP_RSA = 0x10;
constexpr uint32_t SSL_OPT_CLIENT_CERT_SSL2 = 0x40;
constexpr uint32_t SSL_OPT_CLIENT_CERT_SSL3 = 0x80;
constexpr uint32_t SSL_OPT_CLIENT_CERT_TLS1 = 0x100;
constexpr uint32_t SSL_OPT_RENEGOTIATE = 0x200;
constexpr uint32_t SSL_OPT_KEEP_ACCEPTED = 0x400;
constexpr uint32_t SSL_OPT_EMPTY_RECORD = 0x800;
constexpr uint32_t SSL_OPT_RESUME = 0x10000000;
constexpr uint32_t SSL_OPT_SEPARATE_BUFFERS = 0x20000000;
constexpr uint32_t SSL_DEFAULT_OPTIONS = 0x7F6;

constexpr int32_t SSL_TIMEOUTS = 5;
constexpr int32_t SSL_TIMEOUT_HELLO = 0;
constexpr int32_t SSL_TIMEOUT_FINISHED = 1;
constexpr int32_t SSL_TIMEOUT_SERVER_VERIFY = 2;
constexpr int32_t SSL_TIMEOUT_SSL2_WARNING = 3;
constexpr int32_t SSL_TIMEOUT_CLIENT_CERT = 4;
constexpr int32_t SSL_NO_TIMEOUT = 0x7FFFFFFF;

typedef int32_t (*SslCertWarningFn)(SslConnection* connection, uint32_t problems, MemHandle chain, void* argument);
typedef int32_t (*SslClientCertFn)(SslConnection* connection, MemHandle candidates, void* argument);

// The owner's part in a handshake. Each takes the argument of the same index in the context.
struct SslCallbacks {
  // Extra verification bits ORed into the chain check's result.
  uint32_t (*verifyHook)(MemHandle chain, void* argument);
  // Non-zero: the owner answers later with Ssl_AnswerCertWarning (or already did); 0: out of memory.
  SslCertWarningFn certWarning;
  // Non-zero: the owner keeps the candidate list and answers with Ssl_AnswerClientCert.
  SslClientCertFn clientCert;
  // Non-zero: the owner delivers the signature with Ssl_DeliverSignature.
  int32_t (*signKey)(SslConnection* connection, const uint8_t* key, int32_t keyLength, const uint8_t* digest,
                     int32_t digestLength, void* argument);
  // Non-zero: the buffer holds the current time for validity checks.
  int32_t (*currentTime)(TimeStamp* time, void* argument);
};
constexpr int32_t SSL_CALLBACKS = 5;
// The index of each callback's argument.
constexpr int32_t SSL_CB_VERIFY = 0;
constexpr int32_t SSL_CB_CERT_WARNING = 1;
constexpr int32_t SSL_CB_CLIENT_CERT = 2;
constexpr int32_t SSL_CB_SIGN_KEY = 3;
constexpr int32_t SSL_CB_CURRENT_TIME = 4;

typedef void (*SslDestroyedCallback)(SslConnection* connection, void* argument, SslContext* context);
typedef void (*SslStateCallback)(SslConnection* connection, int32_t oldState, int32_t newState, void* argument);
// Transport: (transport handle, buffer, length, context) → bytes, 0 closed, -1 error, -2/-3 would block.
typedef int32_t (*SslTransportFn)(intptr_t transport, void* buffer, int32_t length, SslContext* context);
typedef int32_t (*SslDispatcher)(SslConnection* connection);

struct SslContext {
  SslSessionCacheOps sessionCache;
  X509Store storeRef;
  SslRandom random;
  SlotStore slotsA;  // borrowing, backing store 0
  SlotStore slotsB;  // owning, backing store 1
  X509StoreTable storeTable;

  SslConnection* firstConnection;
  SslConnection* lastConnection;
  uint32_t options;
  uint32_t verifyOptions;
  int32_t maxCertSize;
  int32_t maxChainLength;
  int32_t timeouts[SSL_TIMEOUTS];
  SslSuiteConfig suites;
  SslCallbacks callbacks;
  SslDestroyedCallback destroyedCallback;
  SslStateCallback stateCallback;
  void* callbackArguments[SSL_CALLBACKS];
  void* destroyedArgument;
  void* stateArgument;
  SslTransportFn transportRecv;
  SslTransportFn transportSend;
  SslDispatcher dispatcher;
  int32_t slotCapacity;
};

// Capacity of each slot store: above the system bundle's root count (the Linux trust store holds
// about 150 roots, where the original device held 64).
constexpr int32_t SSL_CONTEXT_SLOTS = 256;

int32_t Ssl_InitContext(SslContext* context, uint32_t seed);
void Ssl_DestroyContext(SslContext* context);
void Ssl_SetContextFlags(SslContext* context, uint32_t bits, int32_t on);
void Ssl_SetContextLinks(SslContext* context, SslDestroyedCallback callback, void* argument);
int32_t Ssl_SetSessionCache(SslContext* context, const SslSessionCacheOps* table);
int32_t Ssl_GetTimeout(const SslContext* context, int32_t index);
int32_t Ssl_GetMaxCertSize(const SslContext* context);
int32_t Ssl_GetMaxChainLength(const SslContext* context);
void Ssl_GetSuiteConfig(const SslContext* context, SslSuiteConfig* out);
int32_t Ssl_GetRootCertList(SslContext* context, MemHandle* out);
void Ssl_ReleaseRootCertList(SslContext* context, MemHandle list);
int32_t Ssl_GetNextTimeout(SslContext* context);
// The default current-time callback: the system clock in UTC.
int32_t Ssl_CurrentTime(TimeStamp* time, void* argument);
// The port's sockets behind the transport slots (the handle is the socket number).
int32_t Ssl_SockRecv(intptr_t transport, void* buffer, int32_t length, SslContext* context);
int32_t Ssl_SockSend(intptr_t transport, void* buffer, int32_t length, SslContext* context);
