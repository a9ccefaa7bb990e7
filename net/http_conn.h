// The HTTP connection table: four socket slots, four connections and sixteen request slots between
// the transactions and the port's sockets. It decides which connection carries a request (new, idle
// and kept, or busy and pipelining), keeps each connection's 2,048-byte receive buffer, queues the
// requests of a connection in send and read order, runs each request's clock, tunnels through a
// proxy with CONNECT, starts TLS over the SSL client, and probes idle kept connections.
#pragma once

#include <cstdint>

#include "foundation/text/atom.h"
#include "foundation/heap/mem.h"
#include "foundation/port/port_socket.h"
#include "net/http_errors.h"

struct SslContext;
struct SslConnection;

constexpr int32_t HTTP_CONN_SOCKETS = 4;
constexpr int32_t HTTP_CONN_COUNT = 4;
constexpr int32_t HTTP_REQUEST_SLOTS = 16;
constexpr int32_t HTTP_PIPELINE_DEPTH = 4;
constexpr int32_t HTTP_RECEIVE_BUFFER = 2048;
constexpr int32_t HTTP_PROBE_INTERVAL = 5000;

// Connection flags.
constexpr int32_t CONN_OPEN = 1;
constexpr int32_t CONN_KEPT = 2;
constexpr int32_t CONN_PIPELINING = 4;
constexpr int32_t CONN_VIA_PROXY = 8;
constexpr int32_t CONN_TLS = 0x10;
constexpr int32_t CONN_PROXY_AUTH = 0x20;
constexpr int32_t CONN_TUNNEL_REFUSED = 0x100;
constexpr int32_t CONN_PEER_CLOSED = 0x200;

// Tunnel states.
constexpr int32_t CONN_TUNNEL_NEW = 0;
constexpr int32_t CONN_TUNNEL_SENDING = 2;
constexpr int32_t CONN_TUNNEL_SENT = 3;
constexpr int32_t CONN_TUNNEL_OPEN = 4;
constexpr int32_t CONN_TUNNEL_TLS = 5;

// Request slot flags.
constexpr int32_t SLOT_TAKEN = 1;
constexpr int32_t SLOT_BROKEN = 2;
constexpr int32_t SLOT_PIPELINED = 4;

// Clock kinds.
constexpr int32_t CLOCK_NONE = -1;
constexpr int32_t CLOCK_CONNECT = 0;
constexpr int32_t CLOCK_RECEIVE = 1;
constexpr int32_t CLOCK_RESPONSE = 2;

// ReadSlot modes.
constexpr int32_t CONN_READ_COPY = 1;
constexpr int32_t CONN_READ_FORCE = 2;

struct HttpSocketSlot {
  int32_t socket;  // -1 free
  SslConnection* tls;
};

struct HttpSocketContext {
  HttpSocketSlot slots[HTTP_CONN_SOCKETS];
  SslContext* ssl;
  // The most recent TLS failure that became one of the HTTP codes -189 to -191: the SSL layer's own
  // result and the certificate problem bits the session had found (0 none yet).
  int32_t lastTlsResult;
  uint32_t lastTlsProblems;
};

// Facts of a TLS session: wanted bits 1 protocol version, 2 cipher, 4 certificate list.
constexpr int32_t CONN_TLS_VERSION = 1;
constexpr int32_t CONN_TLS_CIPHER = 2;
constexpr int32_t CONN_TLS_CERTIFICATES = 4;

struct HttpTlsInfo {
  int32_t wanted;
  uint16_t versionMajor;
  uint16_t versionMinor;
  int32_t cipher;     // the suite's code (Ssl_SuiteCode): 0x002F for TLS_RSA_WITH_AES_128_CBC_SHA; -1 unknown
  int32_t certFlags;  // the OR of the flag words of every certificate in the list
  MemHandle certList;  // the server's chain, a copy the caller owns (Cert_DestroyList)
};

struct HttpSocketOps {
  HttpSocketContext* context;
  int32_t (*open)(HttpSocketContext* context, int32_t addressLength, int32_t* outSlot);
  void (*close)(HttpSocketContext* context, int32_t slot);
  int32_t (*connect)(HttpSocketContext* context, int32_t slot, const NetAddress* address, int32_t port);
  int32_t (*pollConnect)(HttpSocketContext* context, int32_t slot);
  int32_t (*read)(HttpSocketContext* context, int32_t slot, uint8_t* destination, int32_t size);
  int32_t (*write)(HttpSocketContext* context, int32_t slot, const uint8_t* data, int32_t size);
  int32_t (*poll)(HttpSocketContext* context, int32_t slot, int32_t mode);
  int32_t (*probeClosed)(HttpSocketContext* context, int32_t slot);
  void (*flushTls)(HttpSocketContext* context, int32_t slot);
  // TLS only.
  // The port goes with the host to the SSL client's session cache.
  int32_t (*startTls)(HttpSocketContext* context, int32_t slot, const char* host, int32_t port, uint32_t options);
  int32_t (*handshake)(HttpSocketContext* context, int32_t slot);
  void (*tlsInfo)(HttpSocketContext* context, int32_t slot, HttpTlsInfo* info);
};

struct HttpConnection {
  const HttpSocketOps* ops;
  int32_t socketSlot;  // -1 none
  NetAddress address;
  int32_t port;
  Atom targetHost;
  int32_t targetPort;
  uint32_t idleSince;
  int32_t keepTimeout;   // ms, -1 none
  int32_t requestLimit;  // -1 none
  uint8_t buffer[HTTP_RECEIVE_BUFFER];
  int32_t bufferOffset;  // while CONNECT is sent: its send position
  int32_t bufferCount;   // while CONNECT is sent: the bytes left
  int16_t flags;
  int16_t active;
  int32_t tunnelState;
  int16_t sendQueue;
  int16_t readQueue;
  int16_t version;  // -1 unknown
  int32_t lastProbe;  // -5 never probed
  uint32_t lastProbeTick;
  int32_t probeInterval;
};

struct HttpRequestSlot {
  HttpConnection* connection;
  int32_t flags;
  int16_t clockPaused;
  int16_t clockKind;
  uint32_t clockStart;
  uint32_t pauseTick;
  int16_t sendPosition;  // requests ahead on the connection for sending, -1 none
  int16_t readPosition;  // and for reading
};

// The tick source; the port's ticks unless a test sets its own.
typedef uint32_t (*HttpTickFn)();

struct HttpConnTable {
  HttpSocketOps plainOps;
  HttpSocketOps tlsOps;
  HttpSocketContext sockets;
  int32_t connectionCount;
  int32_t keepTimeoutCap;  // -1 none
  int32_t pipelineDepth;
  HttpConnection connections[HTTP_CONN_COUNT];
  HttpRequestSlot slots[HTTP_REQUEST_SLOTS];
  int32_t flags;  // 2 initialised
  HttpTickFn ticks;
};

int32_t Conn_InitTable(HttpConnTable* table);
void Conn_DestroyTable(HttpConnTable* table);
void Conn_ResetTable(HttpConnTable* table);
void Conn_CloseIdle(HttpConnTable* table);
int32_t Conn_PollAll(HttpConnTable* table);
void Conn_ResetConnection(HttpConnection* connection, int32_t keepTarget);
int32_t Conn_Probe(HttpConnTable* table, HttpConnection* connection);

int32_t Conn_TakeSlot(HttpConnTable* table);
int32_t Conn_Schedule(HttpConnTable* table, int32_t slot, const NetAddress* address, int32_t port,
                      int32_t mayPipeline, int32_t tls, int32_t viaProxy, Atom targetHost, int32_t targetPort);
int32_t Conn_AwaitConnect(HttpConnTable* table, int32_t slot);
int32_t Conn_SendTunnelRequest(HttpConnTable* table, int32_t slot, const char* text, int32_t length);
int32_t Conn_TunnelState(HttpConnTable* table, int32_t slot);
int32_t Conn_ReadTunnelReply(HttpConnTable* table, int32_t slot, const char** outText, int32_t* outEnd);
int32_t Conn_BeginTls(HttpConnTable* table, int32_t slot, uint32_t options);
int32_t Conn_StepHandshake(HttpConnTable* table, int32_t slot);
int32_t Conn_WriteSlot(HttpConnTable* table, int32_t slot, const uint8_t* data, int32_t size);
int32_t Conn_ReadSlot(HttpConnTable* table, int32_t slot, uint8_t** pointer, int32_t size, int32_t mode);
void Conn_Consume(HttpConnTable* table, int32_t slot, int32_t count);
int32_t Conn_PeekBuffered(HttpConnTable* table, int32_t slot, const uint8_t** bytes, int32_t* count,
                          int32_t* closed);
void Conn_RequestSent(HttpConnTable* table, int32_t slot);
void Conn_ResponseDone(HttpConnTable* table, int32_t slot);
void Conn_SetPersistence(HttpConnTable* table, int32_t slot, int32_t keep, int32_t timeoutMs, int32_t limit);
void Conn_DropKeep(HttpConnTable* table, int32_t slot);
int32_t Conn_RecordVersion(HttpConnTable* table, int32_t slot, int32_t version);
int32_t Conn_TestFlags(HttpConnTable* table, int32_t slot, int32_t bits);
int32_t Conn_GetClock(HttpConnTable* table, int32_t slot, int32_t* outKind);
void Conn_PauseSlotClock(HttpConnTable* table, int32_t slot);
void Conn_ResumeSlotClock(HttpConnTable* table, int32_t slot);
int32_t Conn_UsesTlsSession(HttpConnTable* table, int32_t slot, const SslConnection* session);
// Wanted 7, protocol 3.0, cipher -1, flags 0; the list is destroyed unless keepList is set.
void Conn_ResetTlsInfo(HttpTlsInfo* info, int32_t keepList);
// Fills the wanted facts of the slot's TLS session; without one the wanted facts become 0.
void Conn_GetTlsInfo(HttpConnTable* table, int32_t slot, HttpTlsInfo* info);
// A copy of the server's certificate list for a TLS connection (the caller destroys it), else none.
MemHandle Conn_GetPeerCertificates(HttpConnTable* table, int32_t slot);
void Conn_ReleaseSlot(HttpConnTable* table, int32_t slot);
// Which of the four connections carries a slot's request, -1 none.
int32_t Conn_IndexOf(HttpConnTable* table, int32_t slot);
