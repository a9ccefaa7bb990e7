// Response reading over a request slot of the connection table.
#include "net/http_client.h"

namespace {

// Every function in the table below takes its context as a void pointer and casts it here without
// a check, so the context given along with HTTP_SLOT_IO must point to an HttpSlotRef whose table
// and slot are set.
HttpSlotRef* Ref(void* c) { return static_cast<HttpSlotRef*>(c); }

int32_t Peek(void* c, const uint8_t** bytes) {
  uint8_t* p = nullptr;
  int32_t r = Conn_ReadSlot(Ref(c)->table, Ref(c)->slot, &p, HTTP_RECEIVE_BUFFER, 0);
  *bytes = p;
  return r;
}

// A failed peek is reported as 0 bytes, so a caller cannot tell it from an empty buffer.
int32_t Buffered(void* c, const uint8_t** bytes) {
  int32_t count = 0;
  if (Conn_PeekBuffered(Ref(c)->table, Ref(c)->slot, bytes, &count, nullptr) != 0) return 0;
  return count;
}

void Consume(void* c, int32_t count) { Conn_Consume(Ref(c)->table, Ref(c)->slot, count); }

// The caller's own buffer goes in as the target, with CONN_READ_COPY; Peek and Fill pass a null
// pointer instead.
int32_t Read(void* c, uint8_t* buffer, int32_t size) {
  return Conn_ReadSlot(Ref(c)->table, Ref(c)->slot, &buffer, size, CONN_READ_COPY);
}

// Just the result is of use here: the pointer is dropped, and the bytes are looked at through
// Buffered.
int32_t Fill(void* c) {
  uint8_t* p = nullptr;
  return Conn_ReadSlot(Ref(c)->table, Ref(c)->slot, &p, HTTP_RECEIVE_BUFFER, CONN_READ_FORCE);
}

int32_t ServerClosed(void* c) {
  const uint8_t* bytes = nullptr;
  int32_t count = 0, closed = 0;
  Conn_PeekBuffered(Ref(c)->table, Ref(c)->slot, &bytes, &count, &closed);
  return closed;
}

void SetPersistence(void* c, int32_t reusable, int32_t timeoutMs, int32_t maxRequests) {
  Conn_SetPersistence(Ref(c)->table, Ref(c)->slot, reusable, timeoutMs, maxRequests);
}

// The slot is turned into a connection index first; -1 means that the slot has none, and the table
// is then not touched.
int32_t GetVersion(void* c) {
  int32_t index = Conn_IndexOf(Ref(c)->table, Ref(c)->slot);
  return index < 0 ? -1 : Ref(c)->table->connections[index].version;
}

void SetVersion(void* c, int32_t version) { Conn_RecordVersion(Ref(c)->table, Ref(c)->slot, version); }

void ResponseRead(void* c) { Conn_ResponseDone(Ref(c)->table, Ref(c)->slot); }

}  // namespace

const HttpConnIo HTTP_SLOT_IO = {.peek = Peek, .buffered = Buffered, .consume = Consume, .read = Read,
                                 .fill = Fill, .serverClosed = ServerClosed, .setPersistence = SetPersistence,
                                 .getVersion = GetVersion, .setVersion = SetVersion, .responseRead = ResponseRead};
