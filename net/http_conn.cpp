// The HTTP connection table and its two socket operation tables.
#include "net/http_conn.h"

#include <cstring>

#include "foundation/port/port_ticks.h"
#include "security/cert_list.h"
#include "security/ssl_connection.h"
#include "security/ssl_handshake.h"
#include "security/ssl_record.h"

namespace {

// ---- Socket operations ---------------------------------------------------------------------------

int32_t Conn_OpenSocket(HttpSocketContext* context, int32_t, int32_t* outSlot) {
  // A socket of -1 marks a free entry, and the first one is used. The entry is filled in only
  // after the socket has opened, so a failure leaves it free; a full table gives the same -1.
  for (int32_t i = 0; i < HTTP_CONN_SOCKETS; ++i) {
    if (context->slots[i].socket != -1) continue;
    int32_t s = Port_SockOpen();
    if (s < 0) return -1;
    context->slots[i].socket = s;
    context->slots[i].tls = nullptr;
    *outSlot = i;
    return 0;
  }
  return -1;
}

void Conn_CloseSocket(HttpSocketContext* context, int32_t slot) {
  HttpSocketSlot& s = context->slots[slot];
  // The session goes before the socket it sends and receives through. Both fields are reset, so
  // closing the entry twice does no harm.
  if (s.tls != nullptr) Ssl_DestroyConnection(s.tls);
  s.tls = nullptr;
  if (s.socket != -1) Port_SockClose(s.socket);
  s.socket = -1;
}

int32_t Conn_Connect(HttpSocketContext* context, int32_t slot, const NetAddress* address, int32_t port) {
  return Port_SockConnect(context->slots[slot].socket, address, port);
}

int32_t Conn_PollConnect(HttpSocketContext* context, int32_t slot) {
  int32_t r = Port_SockPollWritable(context->slots[slot].socket);
  // Writable means connected and gives 0. Not yet writable gives -2, so the caller asks again;
  // anything else is a failed connect.
  return r == 1 ? 0 : r == 0 ? -2 : -1;
}

int32_t Conn_Read(HttpSocketContext* context, int32_t slot, uint8_t* destination, int32_t size) {
  int32_t r = Port_SockRecv(context->slots[slot].socket, destination, size);
  // 0 is the peer's end of data. -2 and -3 mean that nothing could be read now and pass through
  // unchanged; other errors become HTTP_ERR_CLOSED.
  return r >= 0 || r == -2 || r == -3 ? r : HTTP_ERR_CLOSED;
}

int32_t Conn_Write(HttpSocketContext* context, int32_t slot, const uint8_t* data, int32_t size) {
  int32_t r = Port_SockSend(context->slots[slot].socket, data, size);
  return r >= 0 || r == -2 || r == -3 ? r : HTTP_ERR_SEND;
}

int32_t Conn_PollSocket(HttpSocketContext* context, int32_t slot, int32_t mode) {
  if ((mode & 3) == 0) return 0;
  return Port_SockPoll(context->slots[slot].socket, mode);
}

// Tests an idle connection by trying to read one byte. End of data gives -9, and nothing to read
// leaves it usable. A byte that does arrive gives -1 like an error, for it is consumed here and no
// request asked for it. Conn_Probe therefore calls this only when no request is active.
int32_t Conn_ProbeClosed(HttpSocketContext* context, int32_t slot) {
  uint8_t byte;
  int32_t r = Port_SockRecv(context->slots[slot].socket, &byte, 1);
  if (r == 0) return -9;
  if (r == -2 || r == -3) return r;
  return -1;
}

// Fills the plain table's entry so that CloseConnection can flush without asking which kind of
// connection it has.
void PlainFlush(HttpSocketContext*, int32_t) {}

// Keeps the SSL layer's reason for a failure that the HTTP codes only call a TLS failure.
int32_t NoteTlsFailure(HttpSocketContext* context, const SslConnection* c, int32_t sslResult, int32_t httpResult) {
  context->lastTlsResult = sslResult;
  context->lastTlsProblems = c->verifyFlags;
  return httpResult;
}

// Before its session starts a TLS connection speaks plain text: the CONNECT exchange with a proxy.
int32_t Conn_ReadTls(HttpSocketContext* context, int32_t slot, uint8_t* destination, int32_t size) {
  if (context->slots[slot].tls == nullptr) return Conn_Read(context, slot, destination, size);
  int32_t r = Ssl_ReadAppData(context->slots[slot].tls, destination, size);
  if (r >= 0 || r == -2 || r == -3 || r == -6) return r;
  // A closed session reads as 0, the same end of data a plain socket gives, so Conn_ReadSlot needs
  // no TLS case.
  if (r == SSL_ERR_CLOSED) return 0;
  if (r == SSL_ERR_RECEIVE) return HTTP_ERR_CLOSED;
  return NoteTlsFailure(context, context->slots[slot].tls, r, HTTP_ERR_TLS_READ);
}

int32_t Conn_WriteTls(HttpSocketContext* context, int32_t slot, const uint8_t* data, int32_t size) {
  if (context->slots[slot].tls == nullptr) return Conn_Write(context, slot, data, size);
  int32_t r = Ssl_WriteAppData(context->slots[slot].tls, data, size);
  if (r >= 0 || r == -2 || r == -3 || r == -6) return r;
  if (r == SSL_ERR_SEND) return HTTP_ERR_SEND;
  return NoteTlsFailure(context, context->slots[slot].tls, r, HTTP_ERR_TLS_WRITE);
}

int32_t Conn_ProbeClosedTls(HttpSocketContext* context, int32_t slot) {
  if (context->slots[slot].tls == nullptr) return -1;
  return Ssl_ProbeClosed(context->slots[slot].tls);
}

void Conn_FlushTls(HttpSocketContext* context, int32_t slot) {
  // A write of no bytes flushes the session. Its result is ignored because the connection is
  // closed next in any case.
  if (context->slots[slot].tls != nullptr) Ssl_WriteAppData(context->slots[slot].tls, nullptr, 0);
}

int32_t Conn_StartTls(HttpSocketContext* context, int32_t slot, const char* host, int32_t port, uint32_t options) {
  if (context->ssl == nullptr) return -1;
  SslConnection* c = Ssl_CreateConnection(context->ssl, options, host, port);
  if (c == nullptr) return -6;
  Ssl_SetTransport(c, context->slots[slot].socket);
  // From here on reads and writes go through the session and no longer in plain text, so the
  // CONNECT exchange must be over. When creation fails the entry stays plain.
  context->slots[slot].tls = c;
  return 0;
}

int32_t Conn_Handshake(HttpSocketContext* context, int32_t slot) {
  SslConnection* c = context->slots[slot].tls;
  if (c == nullptr) return -1;
  int32_t r = Ssl_StepHandshake(c);
  // Progress is folded to 0. -2 and -3 ask for another call later, and -6 passes through
  // unchanged.
  if (r >= 0 || r == -2 || r == -3 || r == -6) return r < 0 ? r : 0;
  if (r == SSL_ERR_TLS_HELLO_CLOSED) return NoteTlsFailure(context, c, r, HTTP_ERR_TLS_VERSION);
  if (r == SSL_ERR_CLOSED) {
    // Without the peer-closed flag the connection simply went away, and no TLS reason is recorded.
    // With it, the closing counts as a TLS failure and is noted.
    if (!(Ssl_GetConnectionFlags(c) & SSL_ST_PEER_CLOSED)) return HTTP_ERR_CLOSED;
    return NoteTlsFailure(context, c, r, HTTP_ERR_TLS);
  }
  if (r == SSL_ERR_RECEIVE) return HTTP_ERR_CLOSED;
  if (r == SSL_ERR_SEND) return HTTP_ERR_SEND;
  return NoteTlsFailure(context, c, r, HTTP_ERR_TLS);
}

// The wanted bits work in both directions: the caller sets what it asks for, and a bit cleared on
// return means that part could not be supplied.
void Conn_TlsInfo(HttpSocketContext* context, int32_t slot, HttpTlsInfo* info) {
  SslConnection* c = context->slots[slot].tls;
  if (c == nullptr) {
    info->wanted = 0;
    return;
  }
  if (info->wanted & CONN_TLS_VERSION) {
    SslProtocolVersion version;
    Ssl_GetProtocolVersion(c, &version);
    info->versionMajor = version.major;
    info->versionMinor = version.minor;
  }
  if (info->wanted & CONN_TLS_CIPHER) {
    SslCipherSuite suite;
    Ssl_GetCipherSuite(c, &suite);
    info->cipher = Ssl_SuiteCode(&suite);
  }
  if (info->wanted & CONN_TLS_CERTIFICATES) {
    MemHandle list = Ssl_ClonePeerCertList(c);
    if (list == nullptr) {
      info->wanted &= ~CONN_TLS_CERTIFICATES;
      return;
    }
    // The flags of all the certificates are joined with OR, so a flag on one of them shows in the
    // sum: 1 and 4 give 5. An entry that can't be read adds nothing.
    int32_t flags = 0;
    for (int32_t i = 0, n = Cert_GetListCount(list); i < n; ++i) {
      CertListEntry entry;
      if (Cert_ReadListRecord(list, i, &entry) == 0) flags |= entry.flags;
    }
    // The info struct owns its list, so an earlier one is destroyed before it is replaced.
    if (info->certList != nullptr) Cert_DestroyList(info->certList);
    info->certList = list;
    info->certFlags = flags;
  }
}

// ---- Helpers -------------------------------------------------------------------------------------

HttpRequestSlot* SlotOf(HttpConnTable* table, int32_t slot) {
  if (slot < 0 || slot >= HTTP_REQUEST_SLOTS) return nullptr;
  return &table->slots[slot];
}

// Starting also ends a pause and counts from now, so each read or write that restarts the clock
// gives the peer its full time again.
void StartClock(HttpConnTable* table, HttpRequestSlot* s, int32_t kind) {
  s->clockKind = static_cast<int16_t>(kind);
  s->clockStart = table->ticks();
  s->clockPaused = 0;
}

void StopClock(HttpRequestSlot* s) {
  s->clockKind = CLOCK_NONE;
  s->clockPaused = 0;
}

// The flush needs the session that closing destroys, so it comes first. The reset then drops the
// target host and marks the entry free. Slots are not touched here: a caller whose slot still
// points at the connection must detach it.
void CloseConnection(HttpConnTable* table, HttpConnection* c, bool flush) {
  if (c->socketSlot >= 0) {
    if (flush) c->ops->flushTls(&table->sockets, c->socketSlot);
    c->ops->close(&table->sockets, c->socketSlot);
  }
  Conn_ResetConnection(c, 0);
}

bool Matches(const HttpConnection* c, const NetAddress* address, int32_t port, int32_t tls, int32_t viaProxy,
             Atom targetHost, int32_t targetPort) {
  if (((c->flags & CONN_TLS) != 0) != (tls != 0)) return false;
  bool sameAddress = c->port == port && c->address.length == address->length &&
                     std::memcmp(c->address.bytes, address->bytes, static_cast<size_t>(address->length)) == 0;
  // Through a proxy the stored address is the proxy's, which says nothing about the server behind
  // it, so the target host and port decide. Hosts are atoms and compared by pointer.
  if (tls && viaProxy) return c->targetHost == targetHost && c->targetPort == targetPort;
  // A direct TLS connection is also bound to the host its certificate was checked for.
  if (tls) return sameAddress && c->targetHost == targetHost && c->targetPort == targetPort;
  return sameAddress;
}

// A negative limit means none. Otherwise one request is held back: with a limit of 5 a connection
// takes another request at 3 active but not at 4.
bool BelowLimit(const HttpConnection* c) { return c->requestLimit < 0 || c->active < c->requestLimit - 1; }

// A position is the number of requests ahead in that queue, and 0 means it is this slot's turn.
// Sending and reading are counted apart because requests may be sent before earlier answers are
// read: with queues of 1 and 2 the new slot gets send position 1 and read position 2.
void Bind(HttpRequestSlot* s, HttpConnection* c, int32_t pipelined) {
  s->connection = c;
  if (pipelined) s->flags |= SLOT_PIPELINED;
  s->sendPosition = c->sendQueue;
  s->readPosition = c->readQueue;
  ++c->sendQueue;
  ++c->readQueue;
  ++c->active;
}

int32_t Join(HttpRequestSlot* s, HttpConnection* c) {
  // Must be read before Bind raises the count. An idle connection can be used at once, while -3
  // tells the caller to wait its turn.
  bool idle = c->active == 0;
  Bind(s, c, 1);
  return idle ? 0 : -3;
}

int32_t TakeIdle(HttpRequestSlot* s, HttpConnection* c, int32_t mayPipeline) {
  if (mayPipeline) {
    c->flags |= CONN_PIPELINING;
    return Join(s, c);
  }
  // Without pipelining the request is alone on the connection, so both queues restart and it gets
  // position 0 in each.
  c->flags &= ~CONN_PIPELINING;
  c->sendQueue = 0;
  c->readQueue = 0;
  Bind(s, c, 0);
  return 0;
}

int32_t OpenNew(HttpConnTable* table, HttpRequestSlot* s, HttpConnection* c, const NetAddress* address, int32_t port,
                int32_t tls, int32_t viaProxy, Atom targetHost, int32_t targetPort) {
  Conn_ResetConnection(c, 0);
  c->ops = tls ? &table->tlsOps : &table->plainOps;
  int32_t socketSlot = -1;
  if (c->ops->open(&table->sockets, address->length, &socketSlot) != 0) return HTTP_ERR_NO_SOCKET;
  c->socketSlot = socketSlot;
  c->flags = static_cast<int16_t>(CONN_OPEN | (tls ? CONN_TLS : 0) | (viaProxy ? CONN_VIA_PROXY : 0));
  c->address = *address;
  c->port = port;
  c->targetHost = targetHost != nullptr ? Atom_Retain(targetHost) : nullptr;
  c->targetPort = targetPort;
  c->sendQueue = c->readQueue = 0;
  // Bound before connecting, so that a slot whose connect is still under way already has its
  // connection for Conn_AwaitConnect.
  Bind(s, c, 0);
  s->flags &= ~SLOT_PIPELINED;
  int32_t r = c->ops->connect(&table->sockets, socketSlot, address, port);
  // -2 and -3 mean the connect is still under way. Any other error undoes the binding by hand, and
  // the reset in CloseConnection clears the queues and the active count.
  if (r != 0 && r != -2 && r != -3) {
    s->connection = nullptr;
    s->sendPosition = s->readPosition = -1;
    CloseConnection(table, c, false);
    return HTTP_ERR_CONNECT;
  }
  // A connect clock that is already running goes on, so scheduling the slot again does not win it
  // more time.
  if (s->clockKind != CLOCK_CONNECT) StartClock(table, s, CLOCK_CONNECT);
  return r == -3 ? -3 : 0;
}

// Closes the gap left by a request that leaves a queue early. With read positions 0, 1 and 2,
// taking out 1 turns 2 into 1 and leaves 0 as it is.
void MoveUp(HttpConnection* c, HttpRequestSlot* slots, bool send, bool read, int16_t fromSend, int16_t fromRead) {
  for (int32_t i = 0; i < HTTP_REQUEST_SLOTS; ++i) {
    HttpRequestSlot& o = slots[i];
    if (o.connection != c) continue;
    if (send && o.sendPosition > fromSend) --o.sendPosition;
    if (read && o.readPosition > fromRead) --o.readPosition;
  }
}

}  // namespace

void Conn_ResetConnection(HttpConnection* c, int32_t keepTarget) {
  // Saved before the memset wipes it. It is then either released or, with keepTarget, put back
  // with its reference unchanged.
  Atom target = c->targetHost;
  if (!keepTarget && target != nullptr) Atom_Release(target);
  std::memset(c, 0, sizeof(*c));
  if (keepTarget) c->targetHost = target;
  c->socketSlot = -1;
  c->keepTimeout = -1;
  c->requestLimit = -1;
  c->version = -1;
  // -5 stands for not yet probed. Conn_Probe answers such a connection as alive once, and only
  // notes the time.
  c->lastProbe = -5;
  c->probeInterval = HTTP_PROBE_INTERVAL;
}

int32_t Conn_InitTable(HttpConnTable* table) {
  // For a table that holds nothing: references, sockets and sessions already in it would be
  // forgotten here, not released. Conn_ResetTable is the call that closes them.
  std::memset(table, 0, sizeof(*table));
  table->plainOps = {.context = &table->sockets, .open = Conn_OpenSocket, .close = Conn_CloseSocket,
                     .connect = Conn_Connect, .pollConnect = Conn_PollConnect, .read = Conn_Read,
                     .write = Conn_Write, .poll = Conn_PollSocket, .probeClosed = Conn_ProbeClosed,
                     .flushTls = PlainFlush, .startTls = nullptr, .handshake = nullptr, .tlsInfo = nullptr};
  table->tlsOps = {.context = &table->sockets, .open = Conn_OpenSocket, .close = Conn_CloseSocket,
                   .connect = Conn_Connect, .pollConnect = Conn_PollConnect, .read = Conn_ReadTls,
                   .write = Conn_WriteTls, .poll = Conn_PollSocket, .probeClosed = Conn_ProbeClosedTls,
                   .flushTls = Conn_FlushTls, .startTls = Conn_StartTls, .handshake = Conn_Handshake,
                   .tlsInfo = Conn_TlsInfo};
  for (HttpSocketSlot& s : table->sockets.slots) s = {-1, nullptr};
  table->connectionCount = HTTP_CONN_COUNT;
  table->keepTimeoutCap = -1;
  table->pipelineDepth = HTTP_PIPELINE_DEPTH;
  for (HttpConnection& c : table->connections) Conn_ResetConnection(&c, 0);
  for (HttpRequestSlot& s : table->slots) {
    s = HttpRequestSlot{};
    s.clockKind = CLOCK_NONE;
    s.sendPosition = s.readPosition = -1;
  }
  // All times in the table are read through this pointer, so clocks, keep timeouts and probes
  // share one time base.
  table->ticks = Port_GetTicks;
  // Bit 2 allows the slot clocks to be paused. Conn_PauseSlotClock and Conn_ResumeSlotClock do
  // nothing without it.
  table->flags = 2;
  return 1;
}

void Conn_ResetTable(HttpConnTable* table) {
  for (HttpConnection& c : table->connections) {
    // Closed without a flush. Slots are cleared whether or not they are taken, so slot numbers
    // handed out earlier are void, while the settings and operation tables stay.
    if (c.flags & CONN_OPEN) CloseConnection(table, &c, false);
    else Conn_ResetConnection(&c, 0);
  }
  for (HttpRequestSlot& s : table->slots) {
    s = HttpRequestSlot{};
    s.clockKind = CLOCK_NONE;
    s.sendPosition = s.readPosition = -1;
  }
}

void Conn_DestroyTable(HttpConnTable* table) {
  Conn_ResetTable(table);
  table->flags = 0;
}

// Returns 0 while requests are active, -3 for an idle connection that still looks alive, -4 when
// its keep timeout has passed, and -1 or -9 when it can't be used again.
int32_t Conn_Probe(HttpConnTable* table, HttpConnection* c) {
  if (c->active > 0) return 0;
  uint32_t now = table->ticks();
  // The unsigned difference stays right when the tick counter wraps: now 5 and idleSince
  // 0xFFFFFFFB give 10. A negative timeout means no limit.
  if (c->keepTimeout >= 0 && static_cast<int32_t>(now - c->idleSince) > c->keepTimeout) return -4;
  if (c->lastProbe == -5) {
    c->lastProbe = -3;
    c->lastProbeTick = now;
    return -3;
  }
  // Within the probe interval an earlier "alive" stands without touching the socket. A closed
  // result is not reused here, so such a connection is probed again.
  if (c->lastProbe != -9 && c->lastProbe != -1 && static_cast<int32_t>(now - c->lastProbeTick) < c->probeInterval) {
    return -3;
  }
  int32_t r = c->ops->probeClosed(&table->sockets, c->socketSlot);
  if (r == -2) r = -3;
  c->lastProbe = r;
  c->lastProbeTick = now;
  if (r != -3) c->flags |= CONN_PEER_CLOSED;
  return r;
}

// Closes kept connections that have died or timed out and returns the time until the next keep
// timeout ends, or 0x7fffffff when none is running. Two connections idle for 1000 with timeouts of
// 5000 and 3000 give 2000.
int32_t Conn_PollAll(HttpConnTable* table) {
  int32_t next = 0x7fffffff;
  for (HttpConnection& c : table->connections) {
    if (!(c.flags & CONN_OPEN) || !(c.flags & CONN_KEPT)) continue;
    int32_t r = Conn_Probe(table, &c);
    if (r == -3 && c.keepTimeout >= 0 && c.active == 0) {
      int32_t left = c.keepTimeout - static_cast<int32_t>(table->ticks() - c.idleSince);
      if (left < 0) left = 0;
      if (left < next) next = left;
    } else if (r == -2) {
      next = 0;
    } else if (r != 0 && r != -3) {
      CloseConnection(table, &c, true);
    }
  }
  return next;
}

void Conn_CloseIdle(HttpConnTable* table) {
  for (HttpConnection& c : table->connections) {
    if ((c.flags & CONN_OPEN) && (c.flags & CONN_KEPT) && c.active == 0) CloseConnection(table, &c, true);
  }
}

// The new slot has no connection until Conn_Schedule binds one. -3 means that all are taken. Each
// slot has to go back through Conn_ReleaseSlot.
int32_t Conn_TakeSlot(HttpConnTable* table) {
  for (int32_t i = 0; i < HTTP_REQUEST_SLOTS; ++i) {
    HttpRequestSlot& s = table->slots[i];
    if (s.flags & SLOT_TAKEN) continue;
    s = HttpRequestSlot{};
    s.flags = SLOT_TAKEN;
    s.clockKind = CLOCK_NONE;
    s.sendPosition = s.readPosition = -1;
    return i;
  }
  return -3;
}

// Tries in turn a matching idle connection, a free entry, a matching connection to pipeline on,
// and the entry of an idle connection to another place. 0 lets the slot go on, -3 means that it
// has to wait, and -2 that no connection can be had now.
int32_t Conn_Schedule(HttpConnTable* table, int32_t slot, const NetAddress* address, int32_t port,
                      int32_t mayPipeline, int32_t tls, int32_t viaProxy, Atom targetHost, int32_t targetPort) {
  HttpRequestSlot* s = SlotOf(table, slot);
  if (s == nullptr || address == nullptr) return -1;
  // Kept connections: the dead ones go, a live idle match is taken at once.
  for (HttpConnection& c : table->connections) {
    if (!(c.flags & CONN_OPEN) || !(c.flags & CONN_KEPT)) continue;
    int32_t r = Conn_Probe(table, &c);
    if (r == -4 || (c.flags & CONN_PEER_CLOSED) || r == -1 || r == -9) {
      CloseConnection(table, &c, true);
      continue;
    }
    if (c.active == 0 && Matches(&c, address, port, tls, viaProxy, targetHost, targetPort) && BelowLimit(&c)) {
      return TakeIdle(s, &c, mayPipeline);
    }
  }
  // A free entry comes before pipelining, so a request queues behind others only when no more
  // connections can be opened.
  for (HttpConnection& c : table->connections) {
    if (!(c.flags & CONN_OPEN) && c.active == 0) {
      return OpenNew(table, s, &c, address, port, tls, viaProxy, targetHost, targetPort);
    }
  }
  HttpConnection* best = nullptr;
  for (HttpConnection& c : table->connections) {
    if (!(c.flags & CONN_KEPT) || !Matches(&c, address, port, tls, viaProxy, targetHost, targetPort)) continue;
    if (!BelowLimit(&c)) continue;
    if (c.active == 0) return TakeIdle(s, &c, mayPipeline);
    // The connection with the fewest active requests wins, and the earlier one on a tie. At a
    // depth of 4, with 3 active on one and 1 on another, the second is joined.
    if (mayPipeline && (c.flags & CONN_PIPELINING) && c.active < table->pipelineDepth &&
        (best == nullptr || c.active < best->active)) {
      best = &c;
    }
  }
  if (best != nullptr) return Join(s, best);
  // Only an idle connection is given up, so no request loses its answer. What is lost is the
  // chance to use it again for its old server.
  for (HttpConnection& c : table->connections) {
    if ((c.flags & CONN_KEPT) && c.active == 0) {
      CloseConnection(table, &c, true);
      return OpenNew(table, s, &c, address, port, tls, viaProxy, targetHost, targetPort);
    }
  }
  return -2;
}

int32_t Conn_AwaitConnect(HttpConnTable* table, int32_t slot) {
  HttpRequestSlot* s = SlotOf(table, slot);
  if (s == nullptr || s->connection == nullptr) return -1;
  // -7 means that the connection will not be kept and this request, waiting behind another, gets
  // no answer on it. The same code comes from the other calls that test this flag.
  if (s->flags & SLOT_BROKEN) return -7;
  HttpConnection* c = s->connection;
  int32_t r = c->ops->pollConnect(&table->sockets, c->socketSlot);
  // Stopped only once connected; while the result is -2 the connect clock runs on.
  if (r == 0) StopClock(s);
  return r == -1 ? HTTP_ERR_CONNECT : r;
}

int32_t Conn_SendTunnelRequest(HttpConnTable* table, int32_t slot, const char* text, int32_t length) {
  HttpRequestSlot* s = SlotOf(table, slot);
  if (s == nullptr || s->connection == nullptr) return -1;
  HttpConnection* c = s->connection;
  // A kept connection has been through this before, and its tunnel, if it needs one, already
  // stands.
  if (c->flags & CONN_KEPT) return 0;
  if (c->tunnelState == CONN_TUNNEL_NEW) {
    if (!(c->flags & CONN_VIA_PROXY)) {
      c->tunnelState = CONN_TUNNEL_OPEN;
      return 0;
    }
    c->tunnelState = CONN_TUNNEL_SENDING;
    // The buffer fields count progress through the caller's text here, not through the receive
    // buffer, so each call must bring the same text until 0 is returned. After 50 of 120 bytes
    // they hold 50 and 70, and the next call goes on at byte 50.
    c->bufferOffset = 0;
    c->bufferCount = length;
  }
  if (c->tunnelState != CONN_TUNNEL_SENDING) return 0;
  while (c->bufferCount > 0) {
    int32_t r = c->ops->write(&table->sockets, c->socketSlot,
                              reinterpret_cast<const uint8_t*>(text) + c->bufferOffset, c->bufferCount);
    if (r < 0) return r;
    StartClock(table, s, CLOCK_RESPONSE);
    c->bufferOffset += r;
    c->bufferCount -= r;
    // A write that takes nothing ends the loop with -2, since trying again at once would spin.
    if (r == 0) return -2;
  }
  c->bufferOffset = 0;
  c->bufferCount = 0;
  c->tunnelState = CONN_TUNNEL_SENT;
  return 0;
}

int32_t Conn_TunnelState(HttpConnTable* table, int32_t slot) {
  HttpRequestSlot* s = SlotOf(table, slot);
  return s != nullptr && s->connection != nullptr ? s->connection->tunnelState : -1;
}

// Gathers the proxy's reply over as many calls as it takes, with -2 while its end is missing. 0
// means a whole reply and not a granted tunnel: the caller checks the state and the flags for
// that. The text points into the connection's buffer and lasts until that is next written.
int32_t Conn_ReadTunnelReply(HttpConnTable* table, int32_t slot, const char** outText, int32_t* outEnd) {
  *outText = nullptr;
  *outEnd = 0;
  HttpRequestSlot* s = SlotOf(table, slot);
  if (s == nullptr || s->connection == nullptr) return -1;
  HttpConnection* c = s->connection;
  if (c->flags & CONN_KEPT) return 0;
  // A full buffer without the end of the headers is an error, as no further byte could be stored
  // to complete them.
  if (c->tunnelState != CONN_TUNNEL_SENT || c->bufferCount >= HTTP_RECEIVE_BUFFER) return HTTP_ERR_TUNNEL_REPLY;
  if (c->bufferOffset > 0) {
    std::memmove(c->buffer, c->buffer + c->bufferOffset, static_cast<size_t>(c->bufferCount));
    c->bufferOffset = 0;
  }
  int32_t r = c->ops->read(&table->sockets, c->socketSlot, c->buffer + c->bufferCount,
                           HTTP_RECEIVE_BUFFER - c->bufferCount);
  if (r == 0) {
    c->flags |= CONN_PEER_CLOSED;
    return HTTP_ERR_CLOSED;
  }
  if (r < 0) return r;
  StartClock(table, s, CLOCK_RECEIVE);
  c->bufferCount += r;
  const char* text = reinterpret_cast<const char*>(c->buffer);
  int32_t n = c->bufferCount, end = 0;
  // The blank line may be written with CR LF pairs, bare LFs or bare CRs. "HTTP/1.1 200 OK" is 15
  // characters, so with two CR LF pairs the end is 19.
  for (int32_t i = 0; i < n && end == 0; ++i) {
    if (text[i] == '\r' && i + 1 < n && text[i + 1] == '\r') end = i + 2;
    else if (text[i] == '\r' && i + 3 < n && text[i + 1] == '\n' && text[i + 2] == '\r' && text[i + 3] == '\n') end = i + 4;
    else if (text[i] == '\n' && i + 1 < n && text[i + 1] == '\n') end = i + 2;
  }
  if (end == 0) return -2;
  int32_t blank = 0;
  while (blank < end && text[blank] != ' ') ++blank;
  // The status is the three characters after the first space, so space and digits must lie before
  // the end: with the space at 8, an end of 12 is the least that will do.
  if (blank + 4 > end) return HTTP_ERR_TUNNEL_REPLY;
  if (std::memcmp(text + blank + 1, "200", 3) == 0) {
    c->tunnelState = CONN_TUNNEL_OPEN;
    // The reply is used up, so the buffer starts empty for what comes through the tunnel. Its
    // bytes are still in place for the caller to read.
    c->bufferCount = 0;
    StopClock(s);
  } else if (std::memcmp(text + blank + 1, "407", 3) == 0) {
    // The state stays at CONN_TUNNEL_SENT on a refusal, and the flag tells the caller whether the
    // proxy asks for credentials or has declined for another reason.
    c->flags |= CONN_PROXY_AUTH;
  } else {
    c->flags |= CONN_TUNNEL_REFUSED;
  }
  *outText = text;
  *outEnd = end;
  return 0;
}

int32_t Conn_BeginTls(HttpConnTable* table, int32_t slot, uint32_t options) {
  HttpRequestSlot* s = SlotOf(table, slot);
  if (s == nullptr || s->connection == nullptr) return -1;
  if (s->flags & SLOT_BROKEN) return -7;
  HttpConnection* c = s->connection;
  if (c->flags & CONN_KEPT) return 0;
  // The host is copied out of its atom: creating the session allocates, which may move the atom.
  char host[256] = {0};
  if (c->targetHost != nullptr) {
    int32_t n = Atom_Length(c->targetHost);
    // At most 255 bytes are copied into the zeroed array, which leaves the closing NUL in place.
    if (n > 255) n = 255;
    std::memcpy(host, Atom_Text(c->targetHost), static_cast<size_t>(n));
  }
  if (c->ops->startTls == nullptr ||
      c->ops->startTls(&table->sockets, c->socketSlot, host, c->targetPort, options) != 0) {
    // A connection that can't start TLS is of no use, so it is closed and the slot left without
    // one. The caller still owns the slot, but has to schedule it again.
    s->connection = nullptr;
    s->sendPosition = s->readPosition = -1;
    CloseConnection(table, c, true);
    return -6;
  }
  return 0;
}

int32_t Conn_StepHandshake(HttpConnTable* table, int32_t slot) {
  HttpRequestSlot* s = SlotOf(table, slot);
  if (s == nullptr || s->connection == nullptr) return -1;
  if (s->flags & SLOT_BROKEN) return -7;
  HttpConnection* c = s->connection;
  // A kept connection has its session already, so there is nothing to step.
  if (c->flags & CONN_KEPT) return 0;
  if (c->ops->handshake == nullptr) return -1;
  int32_t r = c->ops->handshake(&table->sockets, c->socketSlot);
  if (r < 0) return r;
  c->tunnelState = CONN_TUNNEL_TLS;
  return 0;
}

namespace {

// Whether a pipelining connection can take the slot's request now: 0 yes, -3 the server is already
// answering an earlier request, -7 the server closed (the requests behind are broken). What it
// sent while nothing was asked of it is dropped.
int32_t Conn_CheckPipeline(HttpConnTable* table, int32_t slot) {
  HttpRequestSlot* s = SlotOf(table, slot);
  HttpConnection* c = s->connection;
  int32_t ready = c->ops->poll(&table->sockets, c->socketSlot, 1);
  if (ready <= 0 || !(ready & 1)) return 0;
  // The bytes waiting belong to a request ahead of this one, and reading them here would steal its
  // answer.
  if (s->readPosition > 0) return -3;
  uint8_t drop[256];
  int32_t r = c->ops->read(&table->sockets, c->socketSlot, drop, sizeof(drop));
  if (r != 0) return 0;
  c->flags |= CONN_PEER_CLOSED;
  // This request leaves both queues before the connection is given up. Conn_DropKeep then marks
  // those waiting behind it as broken.
  --c->sendQueue;
  --c->readQueue;
  Conn_DropKeep(table, slot);
  return -7;
}

}  // namespace

int32_t Conn_WriteSlot(HttpConnTable* table, int32_t slot, const uint8_t* data, int32_t size) {
  HttpRequestSlot* s = SlotOf(table, slot);
  if (s == nullptr || s->connection == nullptr) return -1;
  if (s->flags & SLOT_BROKEN) return -7;
  // Requests go out whole and in order. The turn comes when Conn_RequestSent has been called for
  // the one ahead.
  if (s->sendPosition != 0) return -3;
  HttpConnection* c = s->connection;
  if ((s->flags & SLOT_PIPELINED) && (c->flags & CONN_PIPELINING)) {
    const int32_t usable = Conn_CheckPipeline(table, slot);
    if (usable != 0) return usable;
  }
  int32_t r = c->ops->write(&table->sockets, c->socketSlot, data, size);
  if (r < 0) return r;
  // Marks the first successful write, so the pipeline check above is not repeated in the middle of
  // a request.
  s->flags &= ~SLOT_PIPELINED;
  // While earlier answers are due the server can't be expected to answer this one. Its clock is
  // then started by Conn_ResponseDone.
  if (s->readPosition == 0) StartClock(table, s, CLOCK_RESPONSE);
  return r;
}

// With CONN_READ_COPY the bytes go to the caller's memory and are used up. Otherwise the pointer
// is set into the connection's buffer, and the bytes stay there until Conn_Consume. 0 is the end
// of data, and also the answer to a size below 1.
int32_t Conn_ReadSlot(HttpConnTable* table, int32_t slot, uint8_t** pointer, int32_t size, int32_t mode) {
  HttpRequestSlot* s = SlotOf(table, slot);
  if (s == nullptr || s->connection == nullptr) return -1;
  if (s->flags & SLOT_BROKEN) return -7;
  if (s->readPosition != 0) return -3;
  if (size < 1) return 0;
  HttpConnection* c = s->connection;
  if (c->bufferCount > 0 && !(mode & CONN_READ_FORCE)) {
    int32_t n = c->bufferCount < size ? c->bufferCount : size;
    if (mode & CONN_READ_COPY) {
      std::memcpy(*pointer, c->buffer + c->bufferOffset, static_cast<size_t>(n));
      Conn_Consume(table, slot, n);
    } else {
      *pointer = c->buffer + c->bufferOffset;
    }
    return n;
  }
  // Tested after the buffer, so bytes that came before the peer closed are still delivered.
  if (c->flags & CONN_PEER_CLOSED) return 0;
  int32_t r;
  if (mode & CONN_READ_COPY) {
    r = c->ops->read(&table->sockets, c->socketSlot, *pointer, size);
  } else {
    // When the data reaches the end of the buffer it is moved to the front to make room. If it
    // fills the buffer by itself there is still no room, and nothing is read until some is
    // consumed.
    if (c->bufferOffset + c->bufferCount >= HTTP_RECEIVE_BUFFER) {
      std::memmove(c->buffer, c->buffer + c->bufferOffset, static_cast<size_t>(c->bufferCount));
      c->bufferOffset = 0;
    }
    int32_t room = HTTP_RECEIVE_BUFFER - c->bufferOffset - c->bufferCount;
    if (room <= 0) return 0;
    r = c->ops->read(&table->sockets, c->socketSlot, c->buffer + c->bufferOffset + c->bufferCount, room);
    *pointer = c->buffer + c->bufferOffset;
  }
  if (r == 0) c->flags |= CONN_PEER_CLOSED;
  if (r >= 0) StartClock(table, s, CLOCK_RECEIVE);
  if (r < 0) return r;
  if (mode & CONN_READ_COPY) return r;
  c->bufferCount += r;
  if (r == 0 && c->bufferCount == 0) return 0;
  // Counts older bytes too, but never more than asked for. A forced read that adds 50 to 100 held
  // bytes returns 120 for a size of 120, and the other 30 stay buffered.
  return c->bufferCount < size ? c->bufferCount : size;
}

void Conn_Consume(HttpConnTable* table, int32_t slot, int32_t count) {
  HttpRequestSlot* s = SlotOf(table, slot);
  if (s == nullptr || s->connection == nullptr || s->readPosition != 0 || count <= 0) return;
  HttpConnection* c = s->connection;
  if (count > c->bufferCount) count = c->bufferCount;
  c->bufferOffset += count;
  c->bufferCount -= count;
  if (c->bufferCount == 0) {
    c->bufferOffset = 0;
  } else if (c->bufferOffset > HTTP_RECEIVE_BUFFER - 16) {
    // Fewer than 16 bytes are left at the end, so the rest moves to the front to give the next
    // read space. A pointer from Conn_ReadSlot no longer fits after this.
    std::memmove(c->buffer, c->buffer + c->bufferOffset, static_cast<size_t>(c->bufferCount));
    c->bufferOffset = 0;
  }
}

int32_t Conn_PeekBuffered(HttpConnTable* table, int32_t slot, const uint8_t** bytes, int32_t* count,
                          int32_t* closed) {
  HttpRequestSlot* s = SlotOf(table, slot);
  if (s == nullptr || s->connection == nullptr) return -1;
  HttpConnection* c = s->connection;
  *bytes = c->buffer + c->bufferOffset;
  *count = c->bufferCount;
  if (closed != nullptr) *closed = (c->flags & CONN_PEER_CLOSED) ? 1 : 0;
  return 0;
}

// Call it once the whole request is written. The sender goes from 0 to -1, which means done, and
// the next from 1 to 0, which lets it write. Any earlier, and two requests would mix on the
// connection.
void Conn_RequestSent(HttpConnTable* table, int32_t slot) {
  HttpRequestSlot* s = SlotOf(table, slot);
  if (s == nullptr || s->connection == nullptr) return;
  HttpConnection* c = s->connection;
  if (c->sendQueue > 0) --c->sendQueue;
  for (HttpRequestSlot& o : table->slots) {
    if (o.connection == c && o.sendPosition >= 0) --o.sendPosition;
  }
}

void Conn_ResponseDone(HttpConnTable* table, int32_t slot) {
  HttpRequestSlot* s = SlotOf(table, slot);
  if (s == nullptr || s->connection == nullptr) return;
  HttpConnection* c = s->connection;
  if (c->readQueue > 0) --c->readQueue;
  for (HttpRequestSlot& o : table->slots) {
    if (o.connection != c || o.readPosition < 0) continue;
    // The next request is now the one the server answers, so its waiting time begins here and not
    // when it was sent.
    if (--o.readPosition == 0) StartClock(table, &o, CLOCK_RESPONSE);
  }
  StopClock(s);
}

void Conn_SetPersistence(HttpConnTable* table, int32_t slot, int32_t keep, int32_t timeoutMs, int32_t limit) {
  HttpRequestSlot* s = SlotOf(table, slot);
  if (s == nullptr || s->connection == nullptr) return;
  HttpConnection* c = s->connection;
  // An unknown timeout takes the cap, and a longer one is cut to it: with a cap of 60000, both -1
  // and 90000 become 60000 while 5000 stays. With a cap of -1 and no timeout given, the connection
  // has no limit.
  if (timeoutMs < 0 || (table->keepTimeoutCap > 0 && timeoutMs > table->keepTimeoutCap)) timeoutMs = table->keepTimeoutCap;
  c->keepTimeout = timeoutMs;
  c->requestLimit = limit;
  if (keep) c->flags |= CONN_KEPT;
  else Conn_DropKeep(table, slot);
}

void Conn_DropKeep(HttpConnTable* table, int32_t slot) {
  HttpRequestSlot* s = SlotOf(table, slot);
  if (s == nullptr || s->connection == nullptr) return;
  HttpConnection* c = s->connection;
  c->flags &= ~CONN_KEPT;
  for (HttpRequestSlot& o : table->slots) {
    // Only requests still waiting for their turn to read are broken. The one at position 0 can
    // finish, and those at -1 already have.
    if (&o != s && o.connection == c && o.readPosition > 0) o.flags |= SLOT_BROKEN;
  }
}

int32_t Conn_RecordVersion(HttpConnTable* table, int32_t slot, int32_t version) {
  HttpRequestSlot* s = SlotOf(table, slot);
  if (s == nullptr || s->connection == nullptr) return 0;
  HttpConnection* c = s->connection;
  // A later 0 does not lower a version already recorded as 1 or more; the return of 0 says that it
  // was not taken.
  if (version == 0 && c->version >= 1) return 0;
  c->version = static_cast<int16_t>(version);
  return 1;
}

int32_t Conn_TestFlags(HttpConnTable* table, int32_t slot, int32_t bits) {
  HttpRequestSlot* s = SlotOf(table, slot);
  return s != nullptr && s->connection != nullptr && (s->connection->flags & bits) ? 1 : 0;
}

int32_t Conn_GetClock(HttpConnTable* table, int32_t slot, int32_t* outKind) {
  HttpRequestSlot* s = SlotOf(table, slot);
  if (s == nullptr || s->clockKind == CLOCK_NONE) {
    if (outKind != nullptr) *outKind = CLOCK_NONE;
    return -1;
  }
  if (outKind != nullptr) *outKind = s->clockKind;
  // While paused, time stands still at the tick of the pause.
  uint32_t until = s->clockPaused ? s->pauseTick : table->ticks();
  int32_t elapsed = static_cast<int32_t>(until - s->clockStart);
  // A span too long for a signed number counts as the largest value, so it goes past a timeout
  // instead of seeming negative.
  return elapsed < 0 ? 0x7fffffff : elapsed;
}

void Conn_PauseSlotClock(HttpConnTable* table, int32_t slot) {
  HttpRequestSlot* s = SlotOf(table, slot);
  // A second pause is ignored; it would move the pause tick and count the time already paused as
  // used.
  if (s == nullptr || !(table->flags & 2) || s->clockPaused) return;
  s->clockPaused = 1;
  s->pauseTick = table->ticks();
}

void Conn_ResumeSlotClock(HttpConnTable* table, int32_t slot) {
  HttpRequestSlot* s = SlotOf(table, slot);
  if (s == nullptr || !(table->flags & 2) || !s->clockPaused) return;
  // The start moves on by the length of the pause. Started at 1000, paused at 1500 and resumed at
  // 4500, it becomes 4000, so 500 have still elapsed.
  s->clockStart += table->ticks() - s->pauseTick;
  s->clockPaused = 0;
}

int32_t Conn_UsesTlsSession(HttpConnTable* table, int32_t slot, const SslConnection* session) {
  HttpRequestSlot* s = SlotOf(table, slot);
  if (s == nullptr || s->connection == nullptr || s->connection->socketSlot < 0) return 0;
  return table->sockets.slots[s->connection->socketSlot].tls == session ? 1 : 0;
}

int32_t Conn_IndexOf(HttpConnTable* table, int32_t slot) {
  HttpRequestSlot* s = SlotOf(table, slot);
  if (s == nullptr || s->connection == nullptr) return -1;
  return static_cast<int32_t>(s->connection - table->connections);
}

// Gives the slot back and decides what becomes of its connection, from whether it is kept, who
// else uses it and how far the exchange got. An unknown slot number is ignored.
void Conn_ReleaseSlot(HttpConnTable* table, int32_t slot) {
  HttpRequestSlot* s = SlotOf(table, slot);
  if (s == nullptr) return;
  HttpConnection* c = s->connection;
  if (c != nullptr) {
    if (c->active > 0) --c->active;
    if (!(c->flags & CONN_KEPT) && c->active == 0) {
      CloseConnection(table, c, true);
    } else {
      if (c->active == 0) {
        // The keep timeout counts from here. Bytes left over belong to no later request and are
        // dropped.
        c->idleSince = table->ticks();
        c->bufferOffset = c->bufferCount = 0;
      }
      // Nothing of this request was sent, so it can leave both queues and the others go on without
      // noticing.
      if (s->sendPosition > 0 && s->readPosition > 0) {
        --c->sendQueue;
        --c->readQueue;
        MoveUp(c, table->slots, true, true, s->sendPosition, s->readPosition);
      } else if (s->sendPosition == -1 && s->readPosition == -1) {
        // The exchange was complete.
      } else {
        // Given up in the middle: part of the request or of its answer is still under way, and the
        // next user would take it for its own. So the connection is not kept, and closes with its
        // last request.
        Conn_DropKeep(table, slot);
        if (s->sendPosition >= 0 && c->sendQueue > 0) --c->sendQueue;
        if (s->readPosition >= 0 && c->readQueue > 0) --c->readQueue;
        if (c->active == 0) CloseConnection(table, c, true);
      }
    }
  }
  *s = HttpRequestSlot{};
  s->clockKind = CLOCK_NONE;
  s->sendPosition = s->readPosition = -1;
}

void Conn_ResetTlsInfo(HttpTlsInfo* info, int32_t keepList) {
  info->wanted = CONN_TLS_VERSION | CONN_TLS_CIPHER | CONN_TLS_CERTIFICATES;
  info->versionMajor = 3;
  info->versionMinor = 0;
  info->cipher = -1;
  info->certFlags = 0;
  // The old list pointer is looked at here, so the struct must have been initialised before its
  // first reset.
  if (!keepList) {
    if (info->certList != nullptr) Cert_DestroyList(info->certList);
    info->certList = nullptr;
  }
}

void Conn_GetTlsInfo(HttpConnTable* table, int32_t slot, HttpTlsInfo* info) {
  HttpRequestSlot* s = SlotOf(table, slot);
  HttpConnection* c = s != nullptr ? s->connection : nullptr;
  // Plain connections have no operation for this. Clearing all the wanted bits tells the caller
  // that nothing was filled in.
  if (c == nullptr || c->socketSlot < 0 || c->ops == nullptr || c->ops->tlsInfo == nullptr) {
    info->wanted = 0;
    return;
  }
  c->ops->tlsInfo(&table->sockets, c->socketSlot, info);
}

MemHandle Conn_GetPeerCertificates(HttpConnTable* table, int32_t slot) {
  HttpTlsInfo info{};
  Conn_ResetTlsInfo(&info, 0);
  info.wanted = CONN_TLS_CERTIFICATES;
  Conn_GetTlsInfo(table, slot, &info);
  if (!(info.wanted & CONN_TLS_CERTIFICATES)) {
    Conn_ResetTlsInfo(&info, 0);
    return nullptr;
  }
  // Ownership passes to the caller: the local struct ends here without destroying the list.
  return info.certList;
}
