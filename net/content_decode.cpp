// The content decoders over zlib, between two fixed buffers.
#include "net/content_decode.h"

#include <zlib.h>

#include <cstring>

#include "foundation/heap/mem.h"
#include "net/http_errors.h"

namespace {

// Undoes gzip and deflate content coding, or passes bytes through, while a body is pulled from a
// raw source. Gz_InitFilterOps picks a table of operations by kind, and Gz_Read goes through it.
// For the two coded kinds Gz_ReadDecoded first runs the header step, over as many calls as it
// takes, then inflates from the input buffer to the output buffer and copies out. The decoder
// keeps its position between calls, so a body may arrive in pieces. From the decoding reader, -2
// means carry on, with the count telling how many bytes came, even if that is 0.
int32_t IdentityInit(ContentDecoder*) { return 1; }
int32_t IdentityHeader(ContentDecoder*, const GzRawSource*) { return 0; }
int32_t IdentityRead(ContentDecoder*, const GzRawSource* source, uint8_t* buffer, int32_t size, int32_t* count) {
  return source->read(source->transaction, buffer, size, count);
}
void IdentityDestroy(ContentDecoder*) {}

int32_t InitBuffers(ContentDecoder* d) {
  d->input = static_cast<uint8_t*>(Mem_Alloc(GZ_BUFFER_SIZE));
  d->output = d->input != nullptr ? static_cast<uint8_t*>(Mem_Alloc(GZ_BUFFER_SIZE)) : nullptr;
  // If the second block fails, the first stays in the decoder; Gz_InitFilterOps then calls
  // Gz_DestroyDecoder, which frees it.
  if (d->output == nullptr) return 0;
  d->inputCapacity = GZ_BUFFER_SIZE;
  d->outputCapacity = GZ_BUFFER_SIZE;
  return 1;
}

// No inflate stream yet: whether the data has a zlib header is known after Gz_DetectZlibHeader has
// seen its first bytes.
int32_t Gz_InitDeflate(ContentDecoder* d) { return InitBuffers(d); }
// gzip starts inflate in raw mode, because the header and trailer are handled here and not by
// zlib.
int32_t Gz_InitDecoder(ContentDecoder* d) { return InitBuffers(d) && Gz_StartInflate(d, 1); }

const ContentDecoderOps IDENTITY_OPS = {
    .init = IdentityInit, .header = IdentityHeader, .read = IdentityRead, .destroy = IdentityDestroy};
const ContentDecoderOps DEFLATE_OPS = {
    .init = Gz_InitDeflate, .header = Gz_DetectZlibHeader, .read = Gz_ReadDecoded, .destroy = Gz_EndInflate};
const ContentDecoderOps GZIP_OPS = {
    .init = Gz_InitDecoder, .header = Gz_ParseGzipHeader, .read = Gz_ReadDecoded, .destroy = Gz_EndInflate};

// Makes sure held raw bytes are there to look at: reads more when all are used. 1 bytes are held,
// 0 none yet (-2 to the caller), or an error; a raw body that has ended finishes the decoder.
// The raw body has ended when its reader says so; the transaction's end then waits until the
// decoder has delivered what it holds.
void NoteRawEnd(ContentDecoder* d, const GzRawSource* source) {
  if (!d->rawEnded && source->getBodyState(source->transaction) == GZ_BODY_ENDED) {
    d->rawEnded = 1;
    source->setBodyState(source->transaction, GZ_BODY_READING);
  }
}

int32_t FillHeld(ContentDecoder* d, const GzRawSource* source, int32_t* result) {
  if (d->heldPosition < d->held) return 1;
  if (d->held >= d->inputCapacity) {
    // Everything held is used: start the buffer over.
    d->held = 0;
    d->heldPosition = 0;
  }
  int32_t n = 0;
  if (!d->rawEnded) {
    int32_t r = source->read(source->transaction, d->input + d->held, d->inputCapacity - d->held, &n);
    if (r != -2) {
      // -3 from the reader means nothing has arrived yet, so the state stays and the caller is
      // told to carry on; other results end the decoder.
      if (r != -3) d->state = GZ_STATE_FINISHED;
      *result = r == -3 ? -2 : r;
      return 0;
    }
    NoteRawEnd(d, source);
  }
  if (n > 0) {
    d->held += n;
    return 1;
  }
  // A body that ends before its header is complete ends with nothing decoded.
  if (d->rawEnded) d->state = GZ_STATE_FINISHED;
  *result = -2;
  return 0;
}

// Moves the held bytes after the header to the front of the input buffer as the inflate input.
void HandHeldToInflate(ContentDecoder* d) {
  int32_t rest = d->held - d->heldPosition;
  // The ranges can overlap, hence memmove. With 100 bytes held and 10 used by the header, 90 move
  // to the front and inflate starts there.
  std::memmove(d->input, d->input + d->heldPosition, static_cast<size_t>(rest));
  d->stream->next_in = d->input;
  d->stream->avail_in = static_cast<uInt>(rest);
  d->held = 0;
  d->heldPosition = 0;
  d->state = GZ_STATE_HEADER_DONE;
}

// The order matters twice: the zeroed decoder starts at the first value, and NextOptional compares
// steps by position to see which optional fields still lie ahead.
enum GzipHeaderStep {
  GZH_ID1, GZH_ID2, GZH_CM, GZH_FLG, GZH_SKIP6, GZH_XLEN_LOW, GZH_XLEN_HIGH, GZH_EXTRA, GZH_NAME,
  GZH_COMMENT, GZH_HCRC, GZH_DONE
};

constexpr int32_t GZIP_FHCRC = 2, GZIP_FEXTRA = 4, GZIP_FNAME = 8, GZIP_FCOMMENT = 16, GZIP_RESERVED = 0xE0;

// The step after the optional field `from` (or after the fixed part), by the header's flags.
int32_t NextOptional(ContentDecoder* d, int32_t from) {
  // Flags 10 (8 and 2) lead from the fixed part to the name, from there to the header checksum of
  // 2 bytes, and then to the end.
  if (from < GZH_XLEN_LOW && (d->gzipFlags & GZIP_FEXTRA)) return GZH_XLEN_LOW;
  if (from < GZH_NAME && (d->gzipFlags & GZIP_FNAME)) return GZH_NAME;
  if (from < GZH_COMMENT && (d->gzipFlags & GZIP_FCOMMENT)) return GZH_COMMENT;
  if (from < GZH_HCRC && (d->gzipFlags & GZIP_FHCRC)) {
    d->counter = 2;
    return GZH_HCRC;
  }
  return GZH_DONE;
}

// Inflate with the gzip trailer checked: takes trailer bytes from the input after the stream end,
// and compares the CRC-32 and length once all 8 are there. 1 checked and good, 0 more are needed,
// -1 a mismatch.
int32_t CheckTrailer(ContentDecoder* d) {
  z_stream* s = d->stream;
  while (d->trailerLength < 8 && s->avail_in > 0) {
    d->trailer[d->trailerLength++] = *s->next_in++;
    --s->avail_in;
  }
  if (d->trailerLength < 8) return 0;
  uint32_t crc = 0, length = 0;
  // Both numbers are little-endian, so the loop starts at the highest byte: 78 56 34 12 gives
  // 0x12345678.
  for (int32_t i = 3; i >= 0; --i) {
    crc = (crc << 8) | d->trailer[i];
    length = (length << 8) | d->trailer[4 + i];
  }
  return crc == d->crc && length == d->decodedLength ? 1 : -1;
}

}  // namespace

void* Gz_Alloc(void* /*opaque*/, uint32_t items, uint32_t size) {
  uint64_t product = static_cast<uint64_t>(items) * size;
  // Worked out in 64 bits, since 65536 items of 65536 bytes would wrap to 0 in 32; sizes beyond
  // the heap's signed 32-bit argument are refused.
  if (product < 1 || product > INT32_MAX) return nullptr;
  return Mem_AllocZeroed(static_cast<int32_t>(product));
}

void Gz_Free(void* /*opaque*/, void* block) {
  if (block != nullptr) Mem_Free(block);
}

ContentDecoder* Gz_InitFilterOps(int32_t kind) {
  const ContentDecoderOps* ops = kind == GZ_KIND_DEFLATE ? &DEFLATE_OPS : kind == GZ_KIND_GZIP ? &GZIP_OPS
                                                                                              : &IDENTITY_OPS;
  ContentDecoder* d = static_cast<ContentDecoder*>(Mem_AllocZeroed(sizeof(ContentDecoder)));
  if (d == nullptr) return nullptr;
  d->kind = ops == &IDENTITY_OPS ? GZ_KIND_IDENTITY : kind;
  d->ops = ops;
  d->limitRatio = GZ_DEFAULT_LIMIT_RATIO;
  d->limitFloor = GZ_DEFAULT_LIMIT_FLOOR;
  if (!ops->init(d)) {
    // Works on a half-built decoder because Gz_EndInflate accepts a missing stream.
    Gz_DestroyDecoder(d);
    return nullptr;
  }
  return d;
}

void Gz_SetDecodeLimit(ContentDecoder* decoder, int32_t ratio, int64_t floor) {
  // A ratio of 0 or less switches the limit off.
  decoder->limitRatio = ratio > 0 ? ratio : 0;
  decoder->limitFloor = floor > 0 ? floor : 0;
}

int32_t Gz_Read(ContentDecoder* decoder, const GzRawSource* source, uint8_t* buffer, int32_t size, int32_t* count) {
  *count = 0;
  return decoder->ops->read(decoder, source, buffer, size, count);
}

void Gz_DestroyDecoder(ContentDecoder* decoder) {
  if (decoder == nullptr) return;
  decoder->ops->destroy(decoder);
  Mem_Free(decoder->input);
  Mem_Free(decoder->output);
  Mem_Free(decoder);
}

int32_t Gz_StartInflate(ContentDecoder* decoder, int32_t raw) {
  z_stream* s = static_cast<z_stream*>(Mem_AllocZeroed(sizeof(z_stream)));
  if (s == nullptr) return 0;
  s->zalloc = Gz_Alloc;
  s->zfree = Gz_Free;
  // Negative window bits tell zlib to expect raw deflate data; 15 makes it read a zlib header and
  // check the trailer itself.
  if (inflateInit2(s, raw ? -15 : 15) != Z_OK) {
    Mem_Free(s);
    return 0;
  }
  s->next_in = decoder->input;
  s->avail_in = 0;
  s->next_out = decoder->output;
  s->avail_out = static_cast<uInt>(decoder->outputCapacity);
  decoder->stream = s;
  decoder->crc = static_cast<uint32_t>(crc32(0, Z_NULL, 0));
  return 1;
}

void Gz_EndInflate(ContentDecoder* decoder) {
  if (decoder->stream == nullptr) return;
  inflateEnd(decoder->stream);
  Mem_Free(decoder->stream);
  decoder->stream = nullptr;
}

int32_t Gz_ParseGzipHeader(ContentDecoder* d, const GzRawSource* source) {
  d->state = GZ_STATE_HEADER;
  int32_t result = -2;
  // Takes one byte per turn and keeps step and counter in the decoder, so when input runs out the
  // next call goes on at the same byte.
  while (d->headerStep != GZH_DONE) {
    if (!FillHeld(d, source, &result)) return result;
    uint8_t c = d->input[d->heldPosition++];
    switch (d->headerStep) {
      case GZH_ID1:
        if (c != 31) return -1;
        d->headerStep = GZH_ID2;
        break;
      case GZH_ID2:
        if (c != 139) return -1;
        d->headerStep = GZH_CM;
        break;
      case GZH_CM:
        if (c != 8) return -1;
        d->headerStep = GZH_FLG;
        break;
      case GZH_FLG:
        // A reserved bit could announce a field of unknown length, and the start of the data could
        // then not be found.
        if (c & GZIP_RESERVED) return -1;
        d->gzipFlags = c;
        d->counter = 6;  // MTIME, XFL, OS
        d->headerStep = GZH_SKIP6;
        break;
      case GZH_SKIP6:
        if (--d->counter == 0) d->headerStep = NextOptional(d, GZH_SKIP6);
        break;
      case GZH_XLEN_LOW:
        d->counter = c;
        d->headerStep = GZH_XLEN_HIGH;
        break;
      case GZH_XLEN_HIGH:
        d->counter |= c << 8;
        // Bytes 5 and 1 give 5 + 256 = 261. A length of 0 must skip the extra step, which counts
        // down before it tests for 0.
        d->headerStep = d->counter > 0 ? GZH_EXTRA : NextOptional(d, GZH_EXTRA);
        break;
      case GZH_EXTRA:
        if (--d->counter == 0) d->headerStep = NextOptional(d, GZH_EXTRA);
        break;
      case GZH_NAME:
      case GZH_COMMENT:
        if (c == 0) d->headerStep = NextOptional(d, d->headerStep);
        break;
      case GZH_HCRC:
        if (--d->counter == 0) d->headerStep = GZH_DONE;
        break;
      default:
        return -1;
    }
  }
  HandHeldToInflate(d);
  return 0;
}

int32_t Gz_DetectZlibHeader(ContentDecoder* d, const GzRawSource* source) {
  d->state = GZ_STATE_HEADER;
  int32_t result = -2;
  for (;;) {
    const uint8_t* b = d->input;
    // 0x78 0x9C passes: the pair is 30876 = 31 * 996, and masking 0x78 with 0x8F leaves 8. A pass
    // asks for 5 bytes, because the stored-block test below reads that many.
    bool zlibHeader = d->held >= 2 && ((b[0] << 8) | b[1]) % 31 == 0 && (b[0] & 0x8F) == 8;
    int32_t needed = zlibHeader ? 5 : 2;
    bool ended = d->rawEnded != 0;
    if (d->held >= needed || (ended && d->held >= 2)) {
      // Example for the test below: the raw bytes 78 01 00 FE FF pass as a zlib header, but hold
      // LEN 1 and NLEN 65534, and (0 + 255) * 256 + 1 + 254 = 65535.
      bool raw = !zlibHeader;
      // A raw stored block whose first bytes happen to read as a zlib header: LEN and NLEN agree.
      if (zlibHeader && d->held >= 5 && (b[2] + b[4]) * 256 + b[1] + b[3] == 65535) raw = true;
      if (!Gz_StartInflate(d, raw ? 1 : 0)) return -6;
      d->heldPosition = 0;
      HandHeldToInflate(d);
      return 0;
    }
    // Marking the held bytes as used makes FillHeld append further ones behind them instead of
    // returning at once.
    d->heldPosition = d->held;
    if (!FillHeld(d, source, &result)) return result;
  }
}

int32_t Gz_ReadDecoded(ContentDecoder* d, const GzRawSource* source, uint8_t* buffer, int32_t size, int32_t* count) {
  *count = 0;
  if (d->state == GZ_STATE_FINISHED) {
    // The end held back by NoteRawEnd is reported here, on a call made after the decoder has
    // finished.
    source->setBodyState(source->transaction, GZ_BODY_ENDED);
    return -2;
  }
  // Header work and decoding do not share a call: a finished header returns -2 with count 0, and
  // the next call decodes.
  if (d->state < GZ_STATE_HEADER_DONE) {
    int32_t r = d->ops->header(d, source);
    if (r != 0 && r != -2) d->state = GZ_STATE_FINISHED;
    return r == 0 ? -2 : r;
  }
  z_stream* s = d->stream;
  int32_t delivered = 0;
  for (bool progress = true; progress;) {
    progress = false;
    if (d->waiting > 0 && delivered < size) {
      int32_t n = d->waiting < size - delivered ? d->waiting : size - delivered;
      // A null buffer discards the bytes but still counts them.
      if (buffer != nullptr) std::memcpy(buffer + delivered, d->output, static_cast<size_t>(n));
      delivered += n;
      d->waiting -= n;
      std::memmove(d->output, d->output + n, static_cast<size_t>(d->waiting));
      progress = true;
    }
    if (d->streamEnded && d->kind == GZ_KIND_GZIP && d->trailerLength < 8) {
      int32_t check = CheckTrailer(d);
      if (check < 0) {
        d->state = GZ_STATE_FINISHED;
        return HTTP_ERR_DECODE;
      }
      if (check == 0 && d->rawEnded) {
        // The body ended inside the trailer: it was cut short.
        d->state = GZ_STATE_FINISHED;
        return HTTP_ERR_DECODE;
      }
      if (check > 0) progress = true;
    }
    bool complete = d->streamEnded && (d->kind != GZ_KIND_GZIP || d->trailerLength == 8);
    if (complete) {
      if (d->waiting == 0) {
        d->state = GZ_STATE_FINISHED;
        break;
      }
      d->state = GZ_STATE_STREAM_ENDED;
    }
    // zlib can answer a call with no input or no room with Z_BUF_ERROR, which the last branch
    // below would take for corrupt data.
    if (!d->streamEnded && d->waiting < d->outputCapacity && s->avail_in > 0) {
      uInt before = s->avail_in;
      s->next_out = d->output + d->waiting;
      s->avail_out = static_cast<uInt>(d->outputCapacity - d->waiting);
      uInt room = s->avail_out;
      int z = inflate(s, Z_NO_FLUSH);
      int32_t produced = static_cast<int32_t>(room - s->avail_out);
      if (produced > 0 && d->kind == GZ_KIND_GZIP) {
        // Covers the new bytes alone; those still waiting in front were counted when they were
        // produced.
        d->crc = static_cast<uint32_t>(crc32(d->crc, d->output + d->waiting, static_cast<uInt>(produced)));
        d->decodedLength += static_cast<uint32_t>(produced);
      }
      d->waiting += produced;
      d->encodedTotal += before - s->avail_in;
      d->decodedTotal += produced;
      // With ratio 100 and floor 1000000, 5000 input bytes may yield 1000000, as the floor
      // applies, and 20000 may yield 2000000.
      if (d->limitRatio > 0 && d->decodedTotal > d->limitFloor &&
          d->decodedTotal > d->encodedTotal * d->limitRatio) {
        // Past the floor and past ratio times the input: a decompression bomb, not a document.
        d->state = GZ_STATE_FINISHED;
        return HTTP_ERR_DECODED_TOO_LARGE;
      }
      if (z == Z_OK) {
        d->state = GZ_STATE_INFLATING;
        progress = progress || produced > 0 || s->avail_in != before;
      } else if (z == Z_STREAM_END) {
        d->streamEnded = 1;
        progress = true;
      } else {
        // Corrupt data, or no progress possible with input present.
        d->state = GZ_STATE_FINISHED;
        return HTTP_ERR_DECODE;
      }
    }
    // The buffer is refilled from its start, so this waits until inflate has used all of it.
    if (s->avail_in == 0 && !d->rawEnded && !complete) {
      int32_t n = 0;
      int32_t r = source->read(source->transaction, d->input, d->inputCapacity, &n);
      if (r != -2) {
        if (r == -3) break;
        d->state = GZ_STATE_FINISHED;
        return r;
      }
      if (n > 0) {
        s->next_in = d->input;
        s->avail_in = static_cast<uInt>(n);
        progress = true;
      }
      NoteRawEnd(d, source);
      if (d->rawEnded) {
        d->state = GZ_STATE_RAW_ENDED;
        progress = true;
      }
    }
    if (d->rawEnded && s->avail_in == 0 && !d->streamEnded) {
      // No more input after the raw body ended: the stream is taken as finished.
      if (d->kind == GZ_KIND_GZIP) {
        // A gzip stream has to reach its end and trailer, so a cut-off one is an error, while a
        // deflate body is accepted with what was decoded.
        d->state = GZ_STATE_FINISHED;
        return HTTP_ERR_DECODE;
      }
      d->streamEnded = 1;
      progress = true;
    }
  }
  *count = delivered;
  return -2;
}
