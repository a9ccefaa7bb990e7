// The record layer over an in-memory transport: a client connection and a mirror connection holding
// the server's keys, records checked against openssl's cipher and the Python MAC reference.
#include <gtest/gtest.h>

#include <cstring>

#include "security/ssl_handshake.h"
#include "security/ssl_keys.h"
#include "security/ssl_record.h"
#include "security/tests/ssl_test_support.h"

namespace {

// One direction's bytes and how much a call may move.
struct Wire {
  Bytes bytes;
  size_t read = 0;
  bool closed = false;
};
struct Endpoint {
  Wire* in;
  Wire* out;
  int32_t chunk;  // bytes per call, 0 for everything
};

int32_t PipeRecv(intptr_t handle, void* buffer, int32_t length, SslContext*) {
  auto* e = reinterpret_cast<Endpoint*>(handle);
  size_t left = e->in->bytes.size() - e->in->read;
  if (left == 0) return e->in->closed ? 0 : -2;
  size_t n = static_cast<size_t>(length);
  if (e->chunk > 0 && n > static_cast<size_t>(e->chunk)) n = static_cast<size_t>(e->chunk);
  if (n > left) n = left;
  memcpy(buffer, e->in->bytes.data() + e->in->read, n);
  e->in->read += n;
  return static_cast<int32_t>(n);
}

int32_t PipeSend(intptr_t handle, void* buffer, int32_t length, SslContext*) {
  auto* e = reinterpret_cast<Endpoint*>(handle);
  int32_t n = e->chunk > 0 && length > e->chunk ? e->chunk : length;
  const auto* p = static_cast<const uint8_t*>(buffer);
  e->out->bytes.insert(e->out->bytes.end(), p, p + n);
  return n;
}

// An established client and the mirror that holds the server's side of the same keys.
struct Pair {
  TestSslContext context;
  Wire toServer, toClient;
  Endpoint clientEnd{&toClient, &toServer, 0}, serverEnd{&toServer, &toClient, 0};
  SslConnection* client = nullptr;
  SslConnection* server = nullptr;

  Pair(int32_t major, int32_t minor, int32_t suite, int32_t chunk = 0) {
    context->transportRecv = PipeRecv;
    context->transportSend = PipeSend;
    clientEnd.chunk = serverEnd.chunk = chunk;
    client = Ssl_CreateConnection(context.get(), 0, "example.test", 443);
    server = Ssl_CreateConnection(context.get(), 0, "mirror", 1);
    Ssl_SetTransport(client, reinterpret_cast<intptr_t>(&clientEnd));
    Ssl_SetTransport(server, reinterpret_cast<intptr_t>(&serverEnd));
    Bytes b = PseudoRandomBytes(48 + 64 + 32, 77u + static_cast<uint32_t>(suite));
    client->versionMajor = static_cast<uint16_t>(major);
    client->versionMinor = static_cast<uint16_t>(minor);
    client->pendingWrite.suite = suite;
    memcpy(client->preMasterSecret, b.data(), 48);
    client->clientRandom.length = major == 2 ? 16 : 32;
    memcpy(client->clientRandom.bytes, b.data() + 48, 32);
    client->serverRandom.length = major == 2 ? 16 : 32;
    memcpy(client->serverRandom.bytes, b.data() + 80, 32);
    if (major == 2) {
      client->ssl2KeyArg.length = Ssl_SuiteCipher(suite)->ivBytes;
      memcpy(client->ssl2KeyArg.bytes, b.data() + 112, 16);
      Ssl_DeriveKeysSsl2(client, b.data() + 120, Ssl_SuiteCipher(suite)->keyBytes);
    } else if (minor == 1) {
      Ssl_DeriveKeysTls(client);
    } else {
      Ssl_DeriveKeysSsl3(client);
    }
    server->versionMajor = client->versionMajor;
    server->versionMinor = client->versionMinor;
    server->pendingWrite = client->pendingRead;
    server->pendingRead = client->pendingWrite;
    for (SslConnection* c : {client, server}) {
      if (major == 2) {
        Ssl_ActivateBoth(c);
      } else {
        Ssl_ActivateWrite(c);
        Ssl_ActivateRead(c);
      }
      c->fail = minor == 1 ? Ssl_FailTls : (major == 3 ? Ssl_FailSsl3 : Ssl_FailSsl2);
      c->state = SSL_STATE_ESTABLISHED;
    }
  }
};

// Reads until n bytes arrived or a code other than -2 came.
int32_t ReadAll(SslConnection* c, Bytes* out, size_t n) {
  uint8_t buffer[4096];
  for (int32_t guard = 0; out->size() < n && guard < 100000; guard++) {
    int32_t r = Ssl_ReadAppData(c, buffer, sizeof buffer);
    if (r == -2) continue;
    if (r < 0) return r;
    out->insert(out->end(), buffer, buffer + r);
  }
  return 0;
}

int32_t WriteAll(SslConnection* c, const Bytes& data, size_t* taken) {
  for (int32_t guard = 0; guard < 100000; guard++) {
    int32_t r = Ssl_WriteAppData(c, data.data(), static_cast<int32_t>(data.size()));
    if (r == -2) continue;
    if (r >= 0) *taken = static_cast<size_t>(r);
    return r < 0 ? r : 0;
  }
  return -2;
}

struct Version {
  int32_t major, minor;
};

TEST(SslRecord, RoundTripsEverySuiteAndTransport) {
  const int32_t suites[] = {SSL_AES_128_SHA, SSL_AES_256_SHA,      SSL_CAMELLIA_128_SHA, SSL_3DES_EDE_SHA,
                            SSL_DES_SHA,     SSL_RC4_128_MD5,      SSL_RC4_128_SHA,      SSL_EXPORT_RC2_40_MD5,
                            SSL_NULL_SHA,    SSL_EXPORT_DES40_SHA, SSL_EXPORT_RC4_40_MD5};
  const Bytes big = PseudoRandomBytes(20000, 5);
  for (Version v : {Version{3, 1}, Version{3, 0}}) {
    for (int32_t suite : suites) {
      Bytes firstWire;
      for (int32_t chunk : {0, 1, 7}) {
        Pair p(v.major, v.minor, suite, chunk);
        size_t taken = 0;
        ASSERT_EQ(WriteAll(p.client, big, &taken), 0);
        EXPECT_EQ(taken, 16384u) << "one record takes at most 16,384 bytes";
        Bytes got;
        ASSERT_EQ(ReadAll(p.server, &got, taken), 0) << suite;
        EXPECT_EQ(got, Bytes(big.begin(), big.begin() + 16384));
        const Bytes small = PseudoRandomBytes(33, 6);
        ASSERT_EQ(WriteAll(p.server, small, &taken), 0);
        got.clear();
        ASSERT_EQ(ReadAll(p.client, &got, small.size()), 0);
        EXPECT_EQ(got, small);
        if (chunk == 0)
          firstWire = p.toServer.bytes;
        else
          EXPECT_EQ(p.toServer.bytes, firstWire) << "the same bytes whatever the transport moves per call";
      }
    }
  }
}

// openssl's cipher decrypts the sealed record to data || MAC (Python reference) || padding.
TEST(SslRecord, SealedRecordMatchesOutsideReferences) {
  for (Version v : {Version{3, 1}, Version{3, 0}}) {
    Pair p(v.major, v.minor, SSL_AES_128_SHA);
    const Bytes data = PseudoRandomBytes(45, 8);
    const Bytes key(p.client->writeState.key, p.client->writeState.key + 16);
    const Bytes iv(p.client->writeState.iv, p.client->writeState.iv + 16);
    const Bytes secret(p.client->writeState.macSecret, p.client->writeState.macSecret + 20);
    // Two records: the second record chains from the first's last cipher block and has sequence 1.
    size_t taken;
    ASSERT_EQ(WriteAll(p.client, data, &taken), 0);
    ASSERT_EQ(WriteAll(p.client, data, &taken), 0);
    const Bytes& wire = p.toServer.bytes;
    ASSERT_EQ(wire.size(), 2u * (5u + 80u));  // 45 + 20 + 15 padding bytes = 80
    EXPECT_EQ(ToHex(wire.data(), 5), v.minor == 1 ? "1703010050" : "1703000050");
    Bytes fragments(wire.begin() + 5, wire.begin() + 85);
    fragments.insert(fragments.end(), wire.begin() + 90, wire.end());
    bool ok = false;
    Bytes plain = RunOpenssl({"enc", "-d", "-aes-128-cbc", "-nopad", "-K", ToHex(key), "-iv", ToHex(iv)}, fragments, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(plain.size(), 160u);
    const std::string op = v.minor == 1 ? "tlsmac" : "ssl3mac";
    std::vector<std::string> macs = RunPythonReference(
        "ssl_key_reference.py", {op + " sha1 " + ToHex(secret) + " 0 23 " + ToHex(data),
                                 op + " sha1 " + ToHex(secret) + " 1 23 " + ToHex(data)});
    for (int i = 0; i < 2; i++) {
      const uint8_t* r = plain.data() + 80 * i;
      EXPECT_EQ(Bytes(r, r + 45), data);
      EXPECT_EQ(ToHex(r + 45, 20), macs[static_cast<size_t>(i)]);
      for (int j = 65; j < 80; j++) EXPECT_EQ(r[j], 14) << "padding bytes hold the padding length";
    }
  }
}

// Seals a record from the server as the layer does, with a fault put in before encryption.
enum Fault { kGood, kPaddingByte, kPaddingLength, kMacByte, kNotBlockMultiple };
void SendFaulty(Pair& p, uint8_t type, const Bytes& data, Fault fault) {
  SslConnection* s = p.server;
  uint8_t* body = Ssl_BeginRecord(s, type);
  uint8_t* header = body - 5;
  memcpy(body, data.data(), data.size());
  int32_t n = static_cast<int32_t>(data.size());
  header[3] = static_cast<uint8_t>(n >> 8);
  header[4] = static_cast<uint8_t>(n);
  Ssl_RecordMac(s, s->writeCipher, s->writeSequence, header, body, n, body + n);
  n += 20;
  int32_t padding = (16 - (n + 1) % 16) % 16;
  memset(body + n, padding, static_cast<size_t>(padding + 1));
  if (fault == kPaddingByte) body[n] ^= 1;
  if (fault == kPaddingLength) body[n + padding] = 200;
  if (fault == kMacByte) body[n - 1] ^= 1;
  n += padding + 1;
  Ssl_CryptInPlace(s->writeCipher, body, n);
  if (fault == kNotBlockMultiple) n -= 1;
  header[3] = static_cast<uint8_t>(n >> 8);
  header[4] = static_cast<uint8_t>(n);
  s->outEnd = s->outStart + 5 + n;
  s->writeSequence++;
  ASSERT_EQ(Ssl_Flush(s), 0);
}

// Bad padding bytes, a padding length past the fragment and a bad MAC all answer bad_record_mac
// with -103 under TLS; a fragment that is not whole blocks stays decryption_failed with -1.
TEST(SslRecord, BadRecordsUnderTls) {
  struct Case {
    Fault fault;
    int32_t code;
    int32_t alert;
  };
  const Case cases[] = {{kPaddingByte, SSL_ERR_MAC, 20}, {kPaddingLength, SSL_ERR_MAC, 20}, {kMacByte, SSL_ERR_MAC, 20},
                        {kNotBlockMultiple, -1, 21}};
  for (const Case& k : cases) {
    Pair p(3, 1, SSL_AES_128_SHA);
    SendFaulty(p, SSL_CT_APP_DATA, PseudoRandomBytes(30, 9), k.fault);
    uint8_t buffer[64];
    EXPECT_EQ(Ssl_ReadAppData(p.client, buffer, sizeof buffer), -2) << "the alert goes out first";
    EXPECT_EQ(Ssl_StepHandshake(p.client), k.code);
    EXPECT_EQ(Ssl_StepHandshake(p.client), k.code) << "and stays the answer";
    // The server reads one fatal alert with the description.
    ASSERT_EQ(Ssl_ReadAppData(p.server, buffer, sizeof buffer), SSL_ERR_PEER_ALERT);
    EXPECT_EQ(p.server->alertLevel, 2);
    EXPECT_EQ(p.server->alertDescription, k.alert);
  }
  // The good record passes.
  Pair p(3, 1, SSL_AES_128_SHA);
  const Bytes data = PseudoRandomBytes(30, 9);
  SendFaulty(p, SSL_CT_APP_DATA, data, kGood);
  Bytes got;
  ASSERT_EQ(ReadAll(p.client, &got, data.size()), 0);
  EXPECT_EQ(got, data);
}

TEST(SslRecord, HeaderLimits) {
  Pair p(3, 1, SSL_AES_128_SHA);
  p.toClient.bytes = FromHex("1603014115");
  EXPECT_EQ(Ssl_ReadRecord(p.client), -2) << "record_overflow is being sent";
  EXPECT_EQ(p.client->alertDescription, 22);
  EXPECT_EQ(p.client->pendingError, SSL_ERR_TOO_LONG);
  Pair q(3, 1, SSL_AES_128_SHA);
  q.toClient.bytes = FromHex("1603014114");
  q.toClient.bytes.resize(5 + 16660, 0);
  EXPECT_EQ(Ssl_ReadRecord(q.client), 0) << "16,660 bytes are accepted";
  Pair r(3, 1, SSL_AES_128_SHA);
  r.toClient.bytes = FromHex("1603020010");
  // An unknown version is handshake_failure, which an established connection answers at once
  // without an alert.
  EXPECT_EQ(Ssl_ReadRecord(r.client), -1);
  EXPECT_EQ(r.client->alertDescription, 40);
  EXPECT_EQ(r.toServer.bytes.size(), 0u);
}

TEST(SslRecord, EmptyRecordOptionAndClose) {
  Pair p(3, 1, SSL_AES_128_SHA);
  p.client->options |= SSL_OPT_EMPTY_RECORD;
  p.client->status |= SSL_ST_EMPTY_DUE;  // as after the handshake
  const Bytes data = PseudoRandomBytes(10, 1);
  EXPECT_EQ(Ssl_WriteAppData(p.client, nullptr, 10), -1) << "no data is refused before the empty record";
  EXPECT_TRUE(p.toServer.bytes.empty());
  EXPECT_EQ(Ssl_WriteAppData(p.client, data.data(), 10), -2) << "the empty record goes first";
  EXPECT_EQ(p.toServer.bytes.size(), 5u + 32u);
  EXPECT_EQ(Ssl_WriteAppData(p.client, data.data(), 10), 10);
  EXPECT_EQ(Ssl_WriteAppData(p.client, data.data(), 10), -2) << "before every write";
  EXPECT_EQ(Ssl_WriteAppData(p.client, data.data(), 10), 10);
  Bytes got;
  ASSERT_EQ(ReadAll(p.server, &got, 20), 0);
  EXPECT_EQ(got.size(), 20u);
  // close_notify once; then writes are refused and the peer sees the close.
  p.client->status &= ~SSL_ST_EMPTY_DUE;
  p.client->options &= ~SSL_OPT_EMPTY_RECORD;
  EXPECT_EQ(Ssl_WriteAppData(p.client, nullptr, 0), 0);
  EXPECT_NE(Ssl_GetConnectionFlags(p.client) & SSL_ST_CLOSE_SENT, 0u);
  EXPECT_EQ(Ssl_WriteAppData(p.client, data.data(), 10), -1);
  EXPECT_EQ(Ssl_WriteAppData(p.client, nullptr, 0), -1);
  uint8_t buffer[16];
  EXPECT_EQ(Ssl_ReadAppData(p.server, buffer, sizeof buffer), SSL_ERR_CLOSED);
  EXPECT_NE(Ssl_GetConnectionFlags(p.server) & SSL_ST_PEER_CLOSED, 0u);
  EXPECT_EQ(Ssl_ReadAppData(p.server, buffer, sizeof buffer), -1);
}

TEST(SslRecord, ControlRecordsOnAnEstablishedConnection) {
  // ChangeCipherSpec: -106 and the session is gone.
  {
    Pair p(3, 1, SSL_RC4_128_SHA);
    SslSessionRecord record = {};
    record.versionMajor = 3;
    record.versionMinor = 1;
    record.sessionIdLength = 1;
    SslSessionKey key = {"example.test", 443};
    ASSERT_EQ(p.context->sessionCache.put(p.context->sessionCache.cache, &key, &record), 0);
    *Ssl_BeginRecord(p.server, SSL_CT_CHANGE_CIPHER) = 1;
    Ssl_SealRecord(p.server, 1);
    Ssl_Flush(p.server);
    uint8_t buffer[16];
    EXPECT_EQ(Ssl_ReadAppData(p.client, buffer, sizeof buffer), SSL_ERR_CHANGE_CIPHER);
    EXPECT_EQ(p.context->sessionCache.get(p.context->sessionCache.cache, &key, &record), -5);
  }
  // HelloRequest: a new handshake starts under the active ciphers.
  {
    Pair p(3, 1, SSL_AES_128_SHA);
    memset(Ssl_BeginRecord(p.server, SSL_CT_HANDSHAKE), 0, 4);
    Ssl_SealRecord(p.server, 4);
    Ssl_Flush(p.server);
    uint8_t buffer[16];
    EXPECT_EQ(Ssl_ReadAppData(p.client, buffer, sizeof buffer), -2);
    EXPECT_EQ(Ssl_GetState(p.client), 1);
    EXPECT_EQ(Ssl_GetConnectionFlags(p.client), SSL_ST_WRITE_ACTIVE | SSL_ST_READ_ACTIVE);
  }
  // The close probe: nothing pending, then a close_notify from the server.
  {
    Pair p(3, 1, SSL_AES_128_SHA);
    EXPECT_EQ(Ssl_ProbeClosed(p.client), -2);
    ASSERT_EQ(Ssl_WriteAppData(p.server, nullptr, 0), 0);
    EXPECT_EQ(Ssl_ProbeClosed(p.client), -9);
    EXPECT_EQ(Ssl_ProbeClosed(p.client), -9);
    Pair q(3, 1, SSL_AES_128_SHA);
    q.toClient.closed = true;
    EXPECT_EQ(Ssl_ProbeClosed(q.client), -9) << "the end of the stream";
    Pair r(3, 1, SSL_AES_128_SHA);
    const Bytes data = PseudoRandomBytes(3, 2);
    size_t taken;
    WriteAll(r.server, data, &taken);
    EXPECT_EQ(Ssl_ProbeClosed(r.client), -1) << "data on an idle connection";
  }
}

TEST(SslRecord, Ssl2Records) {
  for (int32_t suite : {SSL2_RC4_128, SSL2_DES_64, SSL2_DES_192_EDE3, SSL2_RC2_EXPORT40}) {
    for (int32_t chunk : {0, 1, 7}) {
      Pair p(2, 0, suite, chunk);
      for (size_t n : {size_t{1}, size_t{40}, size_t{20000}}) {
        const Bytes data = PseudoRandomBytes(n, static_cast<uint32_t>(n));
        size_t taken;
        ASSERT_EQ(WriteAll(p.client, data, &taken), 0);
        ASSERT_GT(taken, 0u);
        Bytes got;
        ASSERT_EQ(ReadAll(p.server, &got, taken), 0) << suite << " " << n;
        EXPECT_EQ(got, Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(taken)));
      }
    }
  }
  // A 3-byte header with padding count 5 under RC4: the five bytes are removed.
  Pair p(2, 0, SSL2_RC4_128);
  SslConnection* s = p.server;
  const Bytes data = PseudoRandomBytes(12, 3);
  Bytes record(16 + 12 + 5, 0xAA);
  memcpy(record.data() + 16, data.data(), 12);
  {
    MdContext md;
    Md_Select(&md, MD_MD5);
    Md_Init(&md);
    Md_Update(&md, s->writeCipher->secret, s->writeCipher->secretLength);
    Md_Update(&md, record.data() + 16, 17);
    const uint8_t seq[4] = {0, 0, 0, 0};
    Md_Update(&md, seq, 4);
    Md_Final(&md, record.data());
  }
  Ssl_CryptInPlace(s->writeCipher, record.data(), static_cast<int32_t>(record.size()));
  p.toClient.bytes = {0x00, static_cast<uint8_t>(record.size()), 5};
  p.toClient.bytes.insert(p.toClient.bytes.end(), record.begin(), record.end());
  uint8_t buffer[64];
  ASSERT_EQ(Ssl_ReadAppData(p.client, buffer, sizeof buffer), 12);
  EXPECT_EQ(Bytes(buffer, buffer + 12), data);
  // A damaged record fails its MAC.
  Pair q(2, 0, SSL2_RC4_128);
  size_t taken;
  ASSERT_EQ(WriteAll(q.server, data, &taken), 0);
  q.toClient.bytes.back() ^= 1;
  EXPECT_EQ(Ssl_ReadAppData(q.client, buffer, sizeof buffer), SSL_ERR_MAC);
}

}  // namespace
