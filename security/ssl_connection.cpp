// Creation and destruction of a connection record and its plain reads.
#include "security/ssl_connection.h"

#include <cstring>

#include "security/cert_list.h"
#include "security/sec_bytes.h"
#include "security/ssl_handshake.h"
#include "security/ssl_keys.h"

namespace {

void FreeParts(SslConnection* c) {
  if (c->readCipher != nullptr) {
    if (c->status & SSL_ST_READ_ACTIVE) Ssl_ReleaseCipher(c, c->readCipher, &c->readState);
    Sec_Wipe(c->readCipher, sizeof *c->readCipher);
    Mem_Free(c->readCipher);
  }
  if (c->writeCipher != nullptr) {
    if (c->status & SSL_ST_WRITE_ACTIVE) Ssl_ReleaseCipher(c, c->writeCipher, &c->writeState);
    Sec_Wipe(c->writeCipher, sizeof *c->writeCipher);
    Mem_Free(c->writeCipher);
  }
  if (c->outBuffer != nullptr && c->outBuffer != c->inBuffer) Mem_Free(c->outBuffer);
  Mem_Free(c->inBuffer);
  Mem_Free(c->host);
  if (c->peerChain != nullptr) Cert_DestroyList(c->peerChain);
  if (c->clientChain != nullptr) Cert_DestroyList(c->clientChain);
  if (c->clientCandidates != nullptr) Cert_DestroyListOfLists(c->clientCandidates);
  if (c->caNames != nullptr) Mem_FreeHandle(c->caNames);
  Rsa_FreeKeyBuffer(&c->tempRsaKey);
  if (c->status & SSL_ST_STORE_OPEN) X509_UnlockStore(&c->storeRef);
  // Keys and secrets are wiped with a store the compiler keeps: a memset just before the free may be
  // dropped as dead.
  Sec_Wipe(c, sizeof *c);
  Mem_Free(c);
}

}  // namespace

SslConnection* Ssl_CreateConnection(SslContext* context, uint32_t options, const char* host, int32_t port) {
  if (context == nullptr || host == nullptr) return nullptr;
  auto* c = static_cast<SslConnection*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(SslConnection))));
  if (c == nullptr) return nullptr;
  c->context = context;
  c->self = c;
  uint32_t mine = context->options;
  if ((options & SSL_OPT_VERSIONS) != 0) mine = (mine & 0xFF0u & ~0x8u) | (options & SSL_OPT_VERSIONS);
  c->options = mine | (options & SSL_OPT_SEPARATE_BUFFERS);
  c->runningTimeout = -1;
  c->alertDescription = -1;
  c->port = port;
  size_t n = strlen(host) + 1;
  c->host = static_cast<char*>(Mem_Alloc(static_cast<int32_t>(n)));
  c->readCipher = static_cast<SslCipherBlock*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(SslCipherBlock))));
  c->writeCipher = static_cast<SslCipherBlock*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(SslCipherBlock))));
  c->inBuffer = static_cast<uint8_t*>(Mem_Alloc(SSL_BUFFER_BYTES));
  c->inCapacity = SSL_BUFFER_BYTES;
  // Input and output always get buffers of their own: with one shared buffer a write made while an
  // opened record still holds unread data would overwrite that data.
  c->outBuffer = static_cast<uint8_t*>(Mem_Alloc(SSL_BUFFER_BYTES));
  c->outCapacity = SSL_BUFFER_BYTES;
  if (c->host == nullptr || c->readCipher == nullptr || c->writeCipher == nullptr || c->inBuffer == nullptr ||
      c->outBuffer == nullptr) {
    FreeParts(c);
    return nullptr;
  }
  memcpy(c->host, host, n);
  Md_Select(&c->handshakeMd5, MD_MD5);
  Md_Select(&c->handshakeSha1, MD_SHA1);
  Md_Init(&c->handshakeMd5);
  Md_Init(&c->handshakeSha1);
  Rsa_InitKey(&c->tempRsaKey, 0);
  c->callbacks = context->callbacks;
  memcpy(c->callbackArguments, context->callbackArguments, sizeof c->callbackArguments);
  c->dispatcher = context->dispatcher;
  int32_t r = Ssl_LoadSession(c);
  if (r != 0 && r != -5) {
    FreeParts(c);
    return nullptr;
  }
  X509_InitStoreRef(&c->storeRef, &context->storeTable);
  if (context->lastConnection != nullptr)
    context->lastConnection->next = c;
  else
    context->firstConnection = c;
  context->lastConnection = c;
  return c;
}

void Ssl_DestroyConnection(SslConnection* c) {
  if (c == nullptr) return;
  SslContext* context = c->context;
  SslConnection* previous = nullptr;
  for (SslConnection* p = context->firstConnection; p != nullptr; previous = p, p = p->next) {
    if (p != c) continue;
    if (previous != nullptr)
      previous->next = c->next;
    else
      context->firstConnection = c->next;
    if (context->lastConnection == c) context->lastConnection = previous;
    break;
  }
  if (context->destroyedCallback != nullptr) context->destroyedCallback(c, context->destroyedArgument, context);
  FreeParts(c);
}

void Ssl_SetTransport(SslConnection* c, intptr_t transport) { c->transport = transport; }
uint32_t Ssl_GetConnectionFlags(const SslConnection* c) { return c->status; }
int32_t Ssl_GetState(const SslConnection* c) { return c->state; }

void Ssl_GetProtocolVersion(const SslConnection* c, SslProtocolVersion* out) {
  out->major = c->versionMajor;
  out->minor = c->versionMinor;
}

void Ssl_GetCipherSuite(const SslConnection* c, SslCipherSuite* out) { *out = *Ssl_SuiteRow(c->readState.suite); }

MemHandle Ssl_ClonePeerCertList(const SslConnection* c) {
  // The chain is only settled once the handshake has finished.
  if (c->state != SSL_STATE_ESTABLISHED || c->peerChain == nullptr) return nullptr;
  return Cert_CloneList(c->peerChain);
}

void Ssl_SetCertWarningHook(SslConnection* c, SslCertWarningFn function, void* argument) {
  c->callbacks.certWarning = function;
  c->callbackArguments[SSL_CB_CERT_WARNING] = argument;
}

void Ssl_SetClientCertHook(SslConnection* c, SslClientCertFn function, void* argument) {
  c->callbacks.clientCert = function;
  c->callbackArguments[SSL_CB_CLIENT_CERT] = argument;
}

namespace {

struct SslResultRow {
  int32_t code;
  const char* name;
  const char* text;
};

const SslResultRow kSslResults[] = {
    {0, "OK", "the operation completed"},
    {-2, "SSL_AGAIN", "the operation waits for the transport: call again"},
    {-3, "SSL_CONNECTING", "the transport is still connecting"},
    {-6, "SSL_NO_MEMORY", "memory ran out, or an owner callback refused"},
    {SSL_ERR_FAILED, "SSL_ERR_FAILED", "malformed data, a failed check, or a call not allowed now"},
    {SSL_ERR_TIMEOUT, "SSL_ERR_TIMEOUT", "the handshake did not finish within its time-out"},
    {SSL_ERR_IDLE_CLOSED, "SSL_ERR_IDLE_CLOSED", "the server closed an idle connection"},
    {SSL_ERR_RECEIVE, "SSL_ERR_RECEIVE", "receiving from the transport failed"},
    {SSL_ERR_SEND, "SSL_ERR_SEND", "sending on the transport failed"},
    {SSL_ERR_MAC, "SSL_ERR_MAC", "a record's MAC or the Finished message did not match"},
    {SSL_ERR_TOO_LONG, "SSL_ERR_TOO_LONG", "a record or handshake flight was longer than allowed"},
    {SSL_ERR_UNEXPECTED, "SSL_ERR_UNEXPECTED", "the server sent an unexpected or malformed message"},
    {SSL_ERR_CHANGE_CIPHER, "SSL_ERR_CHANGE_CIPHER", "the server changed ciphers on an established connection"},
    {SSL_ERR_RSA, "SSL_ERR_RSA", "an RSA operation failed"},
    {SSL_ERR_NO_SUITE, "SSL_ERR_NO_SUITE", "the server and the client have no cipher suite in common"},
    {SSL_ERR_PEER_ALERT, "SSL_ERR_PEER_ALERT", "the server sent a fatal alert or an error"},
    {SSL_ERR_CLOSED, "SSL_ERR_CLOSED", "the server closed the connection"},
    {SSL_ERR_NO_VERSION, "SSL_ERR_NO_VERSION", "no protocol version is enabled"},
    {SSL_ERR_TLS_HELLO_CLOSED, "SSL_ERR_TLS_HELLO_CLOSED", "the server closed on a TLS 1.0 hello"},
    {SSL_ERR_CERT_TOO_LARGE, "SSL_ERR_CERT_TOO_LARGE", "a server certificate is larger than allowed"},
    {SSL_ERR_STORE, "SSL_ERR_STORE", "the certificate store cannot be used"},
    {SSL_ERR_CERT_REFUSED, "SSL_ERR_CERT_REFUSED", "the server's certificate was refused"},
    {SSL_ERR_CERT_NO_ROOT, "SSL_ERR_CERT_NO_ROOT", "the server's certificate does not lead to a trusted root"},
    {SSL_ERR_CERT_BAD, "SSL_ERR_CERT_BAD", "a certificate cannot be read"},
    {SSL_ERR_NO_CLIENT_CERT, "SSL_ERR_NO_CLIENT_CERT", "no client certificate was available"},
    {SSL_ERR_CERT_EXPIRED, "SSL_ERR_CERT_EXPIRED", "a certificate of the chain has expired or is not yet valid"},
    {SSL_ERR_CERT_NO_CRL, "SSL_ERR_CERT_NO_CRL", "no revocation list covers the chain"},
    {SSL_ERR_CERT_REVOKED, "SSL_ERR_CERT_REVOKED", "a certificate of the chain has been revoked"},
    {SSL_ERR_CERT_UNSUPPORTED, "SSL_ERR_CERT_UNSUPPORTED", "the chain uses an algorithm that is not supported"},
};

const SslResultRow* FindSslResult(int32_t code) {
  for (const SslResultRow& row : kSslResults) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

}  // namespace

const char* Ssl_ResultName(int32_t code) {
  const SslResultRow* row = FindSslResult(code);
  return row != nullptr ? row->name : nullptr;
}

const char* Ssl_ResultText(int32_t code) {
  const SslResultRow* row = FindSslResult(code);
  return row != nullptr ? row->text : nullptr;
}
