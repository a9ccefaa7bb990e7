// Cipher choosers, CBC chaining with partial-block buffering, and the context that binds a family.
#include "security/cipher.h"

#include <cstring>

#include "security/sec_bytes.h"

namespace {

void NoSetKey(void*, const uint8_t*, int32_t, int32_t) {}
void NoClear(void*) {}

template <typename S, void (*F)(S*, const uint8_t*, int32_t, int32_t)>
void SetKeyAs(void* s, const uint8_t* key, int32_t keyLength, int32_t blockLength) {
  F(static_cast<S*>(s), key, keyLength, blockLength);
}
template <typename S, void (*F)(const S*, const uint8_t*, uint8_t*)>
void BlockAs(const void* s, const uint8_t* in, uint8_t* out) {
  F(static_cast<const S*>(s), in, out);
}

void Rc4Crypt(void* s, const uint8_t* source, int32_t length, uint8_t* destination) {
  Cipher_Rc4Crypt(static_cast<Rc4State*>(s), source, length, destination);
}
void Rc4Clear(void* s) { Cipher_Rc4Clear(static_cast<Rc4State*>(s)); }

const CipherStreamOps kStreamOps[2] = {
    {.setKey = NoSetKey, .crypt = Cipher_NullCrypt, .clear = NoClear},
    {.setKey = SetKeyAs<Rc4State, Cipher_Rc4SetKey>, .crypt = Rc4Crypt, .clear = Rc4Clear},
};

struct BlockRow {
  int32_t blockLength;
  CipherBlockOps ops;
  int32_t keyBytes;  // the key bytes set key reads whatever length it is given; 0 when it takes the length
};

const BlockRow kBlockRows[6] = {
    {8,
     {.setKey = SetKeyAs<Rc2Key, Cipher_Rc2SetKey>,
      .encrypt = BlockAs<Rc2Key, Cipher_Rc2Encrypt>,
      .decrypt = BlockAs<Rc2Key, Cipher_Rc2Decrypt>},
     0},
    {8,
     {.setKey = SetKeyAs<DesKey, Cipher_DesSetKey>,
      .encrypt = BlockAs<DesKey, Cipher_DesEncrypt>,
      .decrypt = BlockAs<DesKey, Cipher_DesDecrypt>},
     8},
    {8,
     {.setKey = SetKeyAs<Des2Key, Cipher_Des2SetKey>,
      .encrypt = BlockAs<Des2Key, Cipher_Des2Encrypt>,
      .decrypt = BlockAs<Des2Key, Cipher_Des2Decrypt>},
     16},
    {8,
     {.setKey = SetKeyAs<Des3Key, Cipher_Des3SetKey>,
      .encrypt = BlockAs<Des3Key, Cipher_Des3Encrypt>,
      .decrypt = BlockAs<Des3Key, Cipher_Des3Decrypt>},
     24},
    {16,
     {.setKey = SetKeyAs<AesKey, Cipher_AesSetKey>,
      .encrypt = BlockAs<AesKey, Cipher_AesEncrypt>,
      .decrypt = BlockAs<AesKey, Cipher_AesDecrypt>},
     0},
    {16,
     {.setKey = SetKeyAs<CamelliaKey, Cipher_CamelliaSetKey>,
      .encrypt = BlockAs<CamelliaKey, Cipher_CamelliaEncrypt>,
      .decrypt = BlockAs<CamelliaKey, Cipher_CamelliaDecrypt>},
     0},
};

uint32_t AlgorithmOf(const CipherParams* params) { return params->kind & 0xffffu; }
uint32_t ModeOf(const CipherParams* params) { return (params->kind & ~CIPHER_STREAM) >> CIPHER_MODE_SHIFT; }

int32_t StreamInitSlot(CipherContext* context, const CipherParams* params) {
  return Cipher_SelectStream(&context->stream, params);
}
int32_t StreamUpdateSlot(CipherContext* context, const uint8_t* source, int32_t length, uint8_t* destination) {
  return Cipher_StreamUpdate(&context->stream, source, length, destination);
}
void StreamFinalSlot(CipherContext* context) { Cipher_StreamFinal(&context->stream); }

int32_t CbcInitSlot(CipherContext* context, const CipherParams* params) {
  return Cipher_CbcInit(&context->cbc, params);
}
int32_t CbcUpdateSlot(CipherContext* context, const uint8_t* source, int32_t length, uint8_t* destination) {
  return Cipher_CbcUpdate(&context->cbc, source, length, destination);
}
void CbcFinalSlot(CipherContext* context) {
  context->cbc.clear(&context->cbc.block);
  Sec_Wipe(context->cbc.partial, sizeof(context->cbc.partial));
  context->cbc.buffered = 0;
}

}  // namespace

int32_t Cipher_Init(CipherContext* context, const CipherParams* params) {
  std::memset(context, 0, sizeof(*context));
  if (params->kind & CIPHER_STREAM) {
    context->init = StreamInitSlot;
    context->update = StreamUpdateSlot;
    context->final = StreamFinalSlot;
    context->isStream = 1;
  } else {
    context->init = CbcInitSlot;
    context->update = CbcUpdateSlot;
    context->final = CbcFinalSlot;
    context->isStream = 0;
  }
  if (context->init(context, params)) return 1;
  // A refused set-up leaves no slots behind: the context is as wiped, and Cipher_Final on it (when the
  // connection drops its keys) does nothing.
  Sec_Wipe(context, sizeof(*context));
  return 0;
}

int32_t Cipher_Update(CipherContext* context, const uint8_t* source, int32_t length, uint8_t* destination) {
  if (length <= 0) return 0;
  return context->update(context, source, length, destination);
}

void Cipher_Final(CipherContext* context) {
  if (context->final != nullptr) context->final(context);
}

int32_t Cipher_SelectStream(StreamCipher* stream, const CipherParams* params) {
  uint32_t id = AlgorithmOf(params);
  if (id > CIPHER_RC4) return 0;
  stream->ops = kStreamOps[id];
  stream->active = id == CIPHER_RC4 ? 1 : 0;
  stream->ops.setKey(&stream->state, params->key, params->keyLength, 1);
  return 1;
}

int32_t Cipher_StreamUpdate(StreamCipher* stream, const uint8_t* source, int32_t length, uint8_t* destination) {
  if (length <= 0) return 0;
  stream->ops.crypt(&stream->state, source, length, destination);
  return length;
}

void Cipher_StreamFinal(StreamCipher* stream) { stream->ops.clear(&stream->state); }

void Cipher_NullCrypt(void*, const uint8_t* source, int32_t length, uint8_t* destination) {
  if (source != destination && length > 0) std::memmove(destination, source, static_cast<size_t>(length));
}

int32_t Cipher_SelectBlock(BlockCipher* block, const CipherParams* params) {
  uint32_t id = AlgorithmOf(params);
  if (id > CIPHER_CAMELLIA) return 0;
  const BlockRow& row = kBlockRows[id];
  // The chaining value and the partial block are sized for the algorithm's block, so the IV must match.
  if (params->ivLength != row.blockLength) return 0;
  // The DES family reads its 8, 16 or 24 key bytes whatever length it is told: a shorter key would be
  // read past its end, so it is refused.
  if (params->keyLength < row.keyBytes) return 0;
  block->algorithm = id;
  block->ops = row.ops;
  block->blockLength = row.blockLength;
  block->ops.setKey(&block->schedule, params->key, params->keyLength, row.blockLength);
  // A key length that AES or Camellia refuses leaves an empty schedule: refuse it here rather than run
  // a cipher that cannot encrypt.
  if (id == CIPHER_AES && block->schedule.aes.rounds == 0) return 0;
  if (id == CIPHER_CAMELLIA && block->schedule.camellia.keyBits == 0) return 0;
  return 1;
}

int32_t Cipher_BlockInit(BlockCipher* block, const CipherParams* params) {
  if (!Cipher_SelectBlock(block, params)) return 0;
  std::memcpy(block->iv, params->iv, static_cast<size_t>(block->blockLength));
  std::memcpy(block->chain, params->iv, static_cast<size_t>(block->blockLength));
  return 1;
}

void Cipher_BlockClear(BlockCipher* block) {
  Sec_Wipe(block->chain, sizeof(block->chain));
  Sec_Wipe(block->iv, sizeof(block->iv));
  Sec_Wipe(&block->schedule, sizeof(block->schedule));
}

int32_t Cipher_CbcInit(CbcCipher* cbc, const CipherParams* params) {
  if (ModeOf(params) != CIPHER_MODE_CBC) return 0;
  cbc->mode = CIPHER_MODE_CBC;
  cbc->init = Cipher_BlockInit;
  cbc->encrypt = Cipher_CbcEncrypt;
  cbc->decrypt = Cipher_CbcDecrypt;
  cbc->clear = Cipher_BlockClear;
  cbc->direction = params->direction;
  cbc->buffered = 0;
  return cbc->init(&cbc->block, params);
}

int32_t Cipher_CbcUpdate(CbcCipher* cbc, const uint8_t* source, int32_t length, uint8_t* destination) {
  if (length <= 0) return 0;
  const int32_t b = cbc->block.blockLength;
  int32_t n = cbc->buffered;
  if (n + length < b) {
    std::memcpy(cbc->partial + n, source, static_cast<size_t>(length));
    cbc->buffered = n + length;
    return 0;
  }
  auto process = cbc->direction != 0 ? cbc->encrypt : cbc->decrypt;
  int32_t written = 0;
  if (n > 0) {
    // Complete the buffered block with the first b - n input bytes.
    const int32_t fill = b - n;
    std::memcpy(cbc->partial + n, source, static_cast<size_t>(fill));
    process(&cbc->block, cbc->partial, b, destination);
    cbc->buffered = 0;
    source += fill;
    length -= fill;
    destination += b;
    written += b;
  }
  const int32_t whole = length - length % b;
  if (whole > 0) {
    process(&cbc->block, source, whole, destination);
    source += whole;
    length -= whole;
    written += whole;
  }
  if (length > 0) {
    std::memcpy(cbc->partial, source, static_cast<size_t>(length));
    cbc->buffered = length;
  }
  return written;
}

void Cipher_CbcEncrypt(BlockCipher* block, const uint8_t* source, int32_t length, uint8_t* destination) {
  const int32_t b = block->blockLength;
  const uint8_t* chain = block->chain;
  uint8_t work[CIPHER_MAX_BLOCK_BYTES];
  for (int32_t off = 0; off + b <= length; off += b) {
    for (int32_t i = 0; i < b; i++) work[i] = static_cast<uint8_t>(source[off + i] ^ chain[i]);
    block->ops.encrypt(&block->schedule, work, destination + off);
    chain = destination + off;
  }
  if (chain != block->chain) std::memcpy(block->chain, chain, static_cast<size_t>(b));
}

void Cipher_CbcDecrypt(BlockCipher* block, const uint8_t* source, int32_t length, uint8_t* destination) {
  const int32_t b = block->blockLength;
  uint8_t work[CIPHER_MAX_BLOCK_BYTES];
  for (int32_t off = 0; off + b <= length; off += b) {
    block->ops.decrypt(&block->schedule, source + off, work);
    for (int32_t i = 0; i < b; i++) {
      uint8_t kept = source[off + i];
      destination[off + i] = static_cast<uint8_t>(work[i] ^ block->chain[i]);
      block->chain[i] = kept;
    }
  }
}
