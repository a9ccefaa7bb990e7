// HTTP answers from outside: any bytes, arriving in segments of a chosen size, are read as a response
// through a caller buffer of a chosen size; the steps end in a result, never deliver more than the
// buffer holds, and never read or write outside the connection's 2,048-byte buffer.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_heap.h"
#include "net/http_client.h"

namespace {

struct Conn {
  const uint8_t* data;
  size_t length;
  size_t position;
  size_t segment;
  uint8_t buffer[HTTP_CONN_BUFFER_SIZE];
  int32_t held;
  int32_t version;
};

Conn* Of(void* c) { return static_cast<Conn*>(c); }
bool Arrive(Conn* c) {
  if (c->position == c->length) return false;
  size_t n = std::min({c->segment, c->length - c->position, static_cast<size_t>(HTTP_CONN_BUFFER_SIZE - c->held)});
  if (n == 0) return false;
  std::memcpy(c->buffer + c->held, c->data + c->position, n);
  c->held += static_cast<int32_t>(n);
  c->position += n;
  return true;
}
int32_t Peek(void* c, const uint8_t** bytes) {
  if (Of(c)->held == 0 && !Arrive(Of(c))) return 0;
  *bytes = Of(c)->buffer;
  return Of(c)->held;
}
int32_t Buffered(void* c, const uint8_t** bytes) {
  *bytes = Of(c)->buffer;
  return Of(c)->held;
}
void Consume(void* c, int32_t n) {
  Conn* k = Of(c);
  if (n < 0 || n > k->held) std::abort();
  std::memmove(k->buffer, k->buffer + n, static_cast<size_t>(k->held - n));
  k->held -= n;
}
int32_t Read(void* c, uint8_t* out, int32_t size) {
  Conn* k = Of(c);
  if (k->held == 0 && !Arrive(k)) return 0;
  int32_t n = std::min(k->held, size);
  std::memcpy(out, k->buffer, static_cast<size_t>(n));
  Consume(c, n);
  return n;
}
int32_t Fill(void* c) {
  int32_t before = Of(c)->held;
  if (before == HTTP_CONN_BUFFER_SIZE) return -2;
  return Arrive(Of(c)) ? Of(c)->held - before : 0;
}
int32_t Closed(void* c) { return Of(c)->position == Of(c)->length ? 1 : 0; }
void Persist(void*, int32_t, int32_t, int32_t) {}
int32_t GetVersion(void* c) { return Of(c)->version; }
void SetVersion(void* c, int32_t v) { Of(c)->version = v; }
void Done(void*) {}

const HttpConnIo IO = {.peek = Peek, .buffered = Buffered, .consume = Consume, .read = Read, .fill = Fill,
                       .serverClosed = Closed, .setPersistence = Persist, .getVersion = GetVersion,
                       .setVersion = SetVersion, .responseRead = Done};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The client lives for the whole run; what one input leaves in it (cookies) is cleared after it.
  static HttpClient* client = nullptr;
  if (client == nullptr) {
    Fuzz_StartHeap();
    client = new HttpClient;
    Http_InitClient(client);
  }
  FuzzHeapScope heap;
  FuzzInput input(data, size);
  Conn conn{};
  conn.segment = 1 + input.Take(3000);
  int32_t callerSize = static_cast<int32_t>(1 + input.Take(5000));
  conn.version = static_cast<int32_t>(input.Take(3)) - 1;
  const int32_t method = input.Take(1) == 1 ? HTTP_METHOD_HEAD : HTTP_METHOD_GET;
  conn.data = input.Rest(&conn.length);
  HttpTransaction txn;
  Http_InitTransaction(&txn, client);
  Atom url = Atom_InternCStr("http://fuzz.example.com/a/b");
  if (url != nullptr) {
    Http_SetTarget(&txn, url);
    txn.method = method;  // a HEAD answer has no body
    txn.io = &IO;
    txn.connection = &conn;
    txn.state = HTTP_STATE_FIRST_BYTE;
    std::vector<uint8_t> buffer(static_cast<size_t>(callerSize));
    for (int32_t steps = 0; steps < 100000; ++steps) {
      int32_t count = 0;
      int32_t r = Http_StepReceive(&txn, buffer.data(), callerSize, &count);
      if (count < 0 || count > callerSize) std::abort();
      if (r != -2) break;
    }
    Http_ResetTransaction(&txn);
    Atom_Release(url);
  }
  Cookie_Clear(&client->cookies);
  return 0;
}
