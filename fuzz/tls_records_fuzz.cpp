// The secure-connection client's record layer and handshake-message readers on outside bytes: a
// context whose transport hands out the input as the server's side (the first byte picks how many
// bytes each receive gives), stepped until the handshake fails, completes or stalls. Once established
// the rest of the input is read as application data.
#include <cstring>

#include "fuzz/fuzz_heap.h"
#include "security/ssl_connection.h"
#include "security/ssl_handshake.h"
#include "security/ssl_record.h"

namespace {

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at;
  size_t chunk;
};

int32_t Recv(intptr_t handle, void* buffer, int32_t length, SslContext*) {
  auto* in = reinterpret_cast<Input*>(handle);
  if (in->at == in->size) return 0;  // the server has closed
  size_t n = static_cast<size_t>(length);
  if (n > in->chunk) n = in->chunk;
  if (n > in->size - in->at) n = in->size - in->at;
  memcpy(buffer, in->data + in->at, n);
  in->at += n;
  return static_cast<int32_t>(n);
}

int32_t Send(intptr_t, void*, int32_t length, SslContext*) { return length; }

// The owner accepts every certificate inside the callback, so that the later states are reached.
int32_t Accept(SslConnection* c, uint32_t problems, MemHandle, void*) {
  Ssl_AnswerCertWarning(c, problems, 1);
  return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  Fuzz_StartHeap();
  FuzzHeapScope heap;
  Input in = {data + 1, size - 1, 0, static_cast<size_t>(data[0] % 17) + 1};
  if (data[0] >= 200) in.chunk = 1 << 20;
  static SslContext context;
  if (!Ssl_InitContext(&context, 1)) return 0;
  context.transportRecv = Recv;
  context.transportSend = Send;
  context.callbacks.certWarning = Accept;
  SslConnection* c = Ssl_CreateConnection(&context, 0, "www.example.test", 443);
  if (c != nullptr) {
    Ssl_SetTransport(c, reinterpret_cast<intptr_t>(&in));
    int32_t r = -2;
    for (int i = 0; i < 4096 && r == -2; i++) r = Ssl_StepHandshake(c);
    if (r == 0) {
      uint8_t buffer[512];
      for (int i = 0; i < 4096; i++) {
        r = Ssl_ReadAppData(c, buffer, sizeof buffer);
        if (r < 0 && r != -2) break;
      }
      Ssl_ProbeClosed(c);
    }
  }
  Ssl_DestroyContext(&context);
  return 0;
}
