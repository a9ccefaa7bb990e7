// The form encoder's four encodings, the chunking rules and the measuring walk.
#include "net/form_encoder.h"

#include <cstring>

#include "urlmime/proto_text.h"
#include "foundation/port/port_file.h"
#include "foundation/text/str_handle.h"

namespace {

const char HEX_DIGITS[] = "0123456789ABCDEF";

bool StaysAsIs(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
         c == '.' || c == '_';
}

// The escaped form of the byte at `at` (length bytes left from it): its text and how many source
// bytes it takes (CR LF is one line end).
int32_t EscapeOne(const uint8_t* at, int32_t left, char* out, int32_t* consumed) {
  // Writes 1, 3 or 6 characters without a terminating zero, so out needs room for 6.
  uint8_t c = at[0];
  *consumed = 1;
  if (StaysAsIs(c)) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c == ' ') {
    out[0] = '+';
    return 1;
  }
  // A lone CR or a lone LF also becomes the full "%0D%0A". The left count ends with the piece, so
  // a CR at the end of one piece does not swallow an LF that starts the next.
  if (c == '\r' || c == '\n') {
    if (c == '\r' && left > 1 && at[1] == '\n') *consumed = 2;
    std::memcpy(out, "%0D%0A", 6);
    return 6;
  }
  out[0] = '%';
  out[1] = HEX_DIGITS[c >> 4];
  out[2] = HEX_DIGITS[c & 15];
  return 3;
}

// Free bytes behind the unsent ones. Space in front of outputStart does not count until
// Fenc_ConsumeOutput or Fenc_EncodeNext brings the start back to 0.
int32_t Room(const FormEncoder* e) { return e->outputSize - (e->outputStart + e->outputLength); }

uint8_t* WritePoint(FormEncoder* e) { return e->output + e->outputStart + e->outputLength; }

// A fixed piece goes out whole, and only while one byte of room stays free after it.
int32_t PutFixed(FormEncoder* e, const char* text, int32_t length) {
  // The results are shared by the encoders: 0 is done, -2 means the output must be emptied and the
  // step called again, -1 is a failure. While measuring, the length is only added up and room
  // plays no part.
  if (!e->writing) {
    e->measured += length;
    return 0;
  }
  if (Room(e) > length) {
    std::memcpy(WritePoint(e), text, static_cast<size_t>(length));
    e->outputLength += length;
    return 0;
  }
  // A piece that cannot fit even into the empty buffer would stall the sender for good.
  return length >= e->outputSize ? -1 : -2;
}

int32_t PutFixedCStr(FormEncoder* e, const char* text) {
  return PutFixed(e, text, static_cast<int32_t>(std::strlen(text)));
}

// A variable piece of the data is copied as far as it fits.
int32_t CopyPiece(FormEncoder* e, const uint8_t* data) {
  // Position and remaining length are saved in the encoder, so the next call goes on in the middle
  // of the piece. A piece of 10 bytes with room for 4 copies 4, leaves pieceLeft at 6 and returns
  // -2.
  int32_t n = e->pieceLeft;
  if (e->writing) {
    int32_t room = Room(e);
    if (n > room) n = room;
    std::memcpy(WritePoint(e), data + e->readPosition, static_cast<size_t>(n));
    e->outputLength += n;
  } else {
    e->measured += n;
  }
  e->readPosition += n;
  e->pieceLeft -= n;
  return e->pieceLeft > 0 ? -2 : 0;
}

// A variable piece escaped for the urlencoded form, escape by escape.
int32_t EscapePiece(FormEncoder* e, const uint8_t* data) {
  char escaped[6];
  while (e->pieceLeft > 0) {
    int32_t consumed = 0;
    int32_t n = EscapeOne(data + e->readPosition, e->pieceLeft, escaped, &consumed);
    if (e->writing) {
      // An escape is not split between two buffers: nothing is counted as read until it has been
      // written whole. A buffer of 4 bytes could never take the 6 of a line end, hence -1.
      if (n > Room(e)) return n > e->outputSize ? -1 : -2;
      std::memcpy(WritePoint(e), escaped, static_cast<size_t>(n));
      e->outputLength += n;
    } else {
      e->measured += n;
    }
    e->readPosition += consumed;
    e->pieceLeft -= consumed;
  }
  return 0;
}

int32_t ReadLength(FormEncoder* e, const uint8_t* data) {
  int32_t value = Fenc_GetLength(data + e->readPosition);
  e->readPosition += 4;
  return value;
}

// After an entry's value or file name: steps over what the encodings without files leave unsent.
void SkipRestOfEntry(FormEncoder* e, const uint8_t* data) {
  if (e->fieldType == FENC_FIELD_VALUE) return;
  // The += needs its right side evaluated first, as C++17 guarantees: ReadLength has then already
  // moved readPosition over the 4 length bytes. From position 10 with a length of 3 it goes to 14
  // and then to 17.
  e->readPosition += ReadLength(e, data);  // content type
  if (e->fieldType == FENC_FIELD_FILE) {
    e->readPosition += ReadLength(e, data);  // path and its 0 byte
  } else {
    e->readPosition += static_cast<int32_t>(sizeof(void*));
  }
}

// No open file is marked by -1, since 0 counts as a valid one. Resetting the field makes a second
// call harmless.
void CloseFile(FormEncoder* e) {
  if (e->file >= 0) Port_FileClose(e->file);
  e->file = -1;
}

// The contents of the current file field, straight from the file into the output. A file that
// cannot be opened gives empty contents; one whose length cannot be measured fails the measurement.
int32_t FileContents(FormEncoder* e, const uint8_t* data) {
  // Step 0 means the file has not been opened yet; step 1 keeps a resumed call from opening it
  // again and losing its place. The path length includes the 0 byte, so a length of 1 is an empty
  // path. When measuring, the size is the position after seeking to the end, and the file is
  // closed at once.
  if (e->step == 0) {
    e->step = 1;
    if (e->pathLength > 1) {
      e->file = Port_FileOpen(reinterpret_cast<const char*>(data + e->pathOffset), PORT_FILE_READ);
    }
    if (!e->writing) {
      if (e->file < 0) return 0;
      int32_t size = Port_FileSeek(e->file, 0, 2);
      CloseFile(e);
      if (size < 0) return -1;
      e->measured += size;
      return 0;
    }
  }
  if (e->file < 0) return 0;
  for (;;) {
    int32_t room = Room(e);
    // A full buffer stops here even if the file is already at its end; the next call then reads 0
    // bytes and finishes.
    if (room == 0) return -2;
    int32_t n = Port_FileRead(e->file, WritePoint(e), room);
    if (n < 0) {
      CloseFile(e);
      return -1;
    }
    if (n == 0) break;
    e->outputLength += n;
  }
  CloseFile(e);
  return 0;
}

// The contents of the current callback item, read until it reports no more bytes.
int32_t ItemContents(FormEncoder* e) {
  // The last argument tells the callback what is wanted: with 0 and no buffer it reports the
  // item's length, with 1 it fills the buffer. A count above the room offered is treated as a
  // failure.
  FencItemReadFn read = e->body->itemRead;
  if (read == nullptr) return -1;
  int32_t count = 0;
  if (!e->writing) {
    if (read(e->item, nullptr, 0, &count, 0) < 0 || count < 0) return -1;
    e->measured += count;
    return 0;
  }
  for (;;) {
    int32_t room = Room(e);
    if (room == 0) return -2;
    count = 0;
    if (read(e->item, WritePoint(e), room, &count, 1) < 0 || count < 0 || count > room) return -1;
    if (count == 0) return 0;
    e->outputLength += count;
  }
}

int32_t EncodeRaw(FormEncoder* e, const uint8_t* data) {
  if (e->state == FENC_STATE_START) {
    e->pieceLeft = e->body->length - e->readPosition;
    e->state = 1;
  }
  if (e->state != 1) return e->state == FENC_STATE_DONE ? 0 : -1;
  int32_t r = CopyPiece(e, data);
  if (r == 0) e->state = FENC_STATE_DONE;
  return r;
}

// Leaves the encoder on any result but 0 with the state unchanged, so the next call repeats the
// same step. That is why a step does its output first and only then reads the next length or moves
// the state: the other order would read those bytes twice after a -2.
#define FENC_PUT(call) \
  do {                 \
    int32_t r_ = (call); \
    if (r_ != 0) return r_; \
  } while (0)

// The two name=value encodings: urlencoded (states 1 to 4: escaped pieces, "&" between fields) and
// text/plain (states 6 to 9: pieces as they stand, a line end after every field).
int32_t EncodeNameValue(FormEncoder* e, const uint8_t* data, bool urlencoded) {
  // Subtracting first lets both encodings share the cases 0 to 3. Fields a with 1 and b with 2
  // give "a=1&b=2" urlencoded, and "a=1" and "b=2" each followed by CR LF as text/plain. A file
  // field sends its file name as the value.
  const int32_t length = e->body->length;
  const int32_t first = urlencoded ? 1 : 6;
  for (;;) {
    if (e->state == 0) {
      if (e->readPosition >= length) {
        e->state = FENC_STATE_DONE;
        continue;
      }
      e->pieceLeft = ReadLength(e, data);
      e->state = first;
    }
    switch (e->state - first) {
      case 0:
        FENC_PUT(urlencoded ? EscapePiece(e, data) : CopyPiece(e, data));
        e->state = first + 1;
        break;
      case 1:
        FENC_PUT(PutFixed(e, "=", 1));
        e->fieldType = data[e->readPosition++];
        e->pieceLeft = ReadLength(e, data);  // the value, or a file field's file name
        e->state = first + 2;
        break;
      case 2:
        FENC_PUT(urlencoded ? EscapePiece(e, data) : CopyPiece(e, data));
        SkipRestOfEntry(e, data);
        e->state = first + 3;
        break;
      case 3:
        if (!urlencoded) {
          FENC_PUT(PutFixed(e, "\r\n", 2));
          e->state = 0;
          break;
        }
        // "&" goes only between fields, so the body never ends with one.
        if (e->readPosition >= length) {
          e->state = FENC_STATE_DONE;
          break;
        }
        FENC_PUT(PutFixed(e, "&", 1));
        e->pieceLeft = ReadLength(e, data);
        e->state = first;
        break;
      default:
        return e->state == FENC_STATE_DONE ? 0 : -1;
    }
  }
}

// "--", the boundary, an optional "--" and a line end, as one fixed piece.
int32_t PutBoundaryLine(FormEncoder* e, const char* boundary, int32_t boundaryLength, int32_t closing) {
  char line[128];
  // The 6 bytes are the two pairs of dashes and the line end, so a boundary may have up to 122
  // characters. The closing line for XY is "--XY--" and CR LF, 8 bytes.
  if (boundaryLength > static_cast<int32_t>(sizeof(line)) - 6) return -1;
  int32_t n = 0;
  line[n++] = '-';
  line[n++] = '-';
  std::memcpy(line + n, boundary, static_cast<size_t>(boundaryLength));
  n += boundaryLength;
  if (closing) {
    line[n++] = '-';
    line[n++] = '-';
  }
  line[n++] = '\r';
  line[n++] = '\n';
  return PutFixed(e, line, n);
}

// Walks the packed fields: states 10 to 13 write the boundary and the name, 14 to 17 the file name
// and content type of files and callback items, 18 ends the headers, 19, 21 or 22 sends the
// contents and 20 the line end. Then comes the next field, or 23 with the closing boundary. A form
// without fields goes straight to done and sends nothing, not even a boundary.
int32_t EncodeMultipart(FormEncoder* e, const uint8_t* data, const char* boundary, int32_t boundaryLength) {
  const int32_t length = e->body->length;
  for (;;) {
    switch (e->state) {
      case 0:
        e->state = e->readPosition >= length ? FENC_STATE_DONE : 10;
        break;
      case 10:
        FENC_PUT(PutBoundaryLine(e, boundary, boundaryLength, 0));
        e->pieceLeft = ReadLength(e, data);
        e->state = 11;
        break;
      case 11:
        FENC_PUT(PutFixedCStr(e, "Content-Disposition: form-data; name=\""));
        e->state = 12;
        break;
      case 12:
        FENC_PUT(CopyPiece(e, data));
        e->state = 13;
        break;
      case 13:
        if (data[e->readPosition] < FENC_FIELD_VALUE || data[e->readPosition] > FENC_FIELD_ITEM) return -1;
        FENC_PUT(PutFixed(e, "\"", 1));
        e->fieldType = data[e->readPosition++];
        e->pieceLeft = ReadLength(e, data);  // the value or the file name
        e->state = e->fieldType == FENC_FIELD_VALUE ? 18 : 14;
        break;
      case 14:
        FENC_PUT(PutFixedCStr(e, "; filename=\""));
        e->state = 15;
        break;
      case 15:
        FENC_PUT(CopyPiece(e, data));
        e->state = 16;
        break;
      case 16:
        FENC_PUT(PutFixed(e, "\"\r\n", 3));
        e->pieceLeft = ReadLength(e, data);
        e->step = 0;
        e->state = 17;
        break;
      case 17:
        // An empty content type gets the default. A resumed call cannot land here after half a
        // type has been sent, because CopyPiece returns -2 only while pieceLeft is above 0. Step 1
        // marks the header's name as already sent.
        if (e->pieceLeft <= 0) {
          FENC_PUT(PutFixedCStr(e, "Content-Type: application/octet-stream"));
        } else {
          if (e->step == 0) {
            FENC_PUT(PutFixedCStr(e, "Content-Type: "));
            e->step = 1;
          }
          FENC_PUT(CopyPiece(e, data));
        }
        e->step = 0;
        if (e->fieldType == FENC_FIELD_FILE) {
          e->pathLength = ReadLength(e, data);
          e->pathOffset = e->readPosition;
          e->readPosition += e->pathLength;
        } else {
          // The pointer lies at an arbitrary offset among the packed bytes, so it is copied out
          // and not read in place, where it could be misaligned.
          std::memcpy(&e->item, data + e->readPosition, sizeof(e->item));
          e->readPosition += static_cast<int32_t>(sizeof(e->item));
        }
        e->state = 18;
        break;
      case 18:
        FENC_PUT(PutFixed(e, "\r\n\r\n", 4));
        e->state = e->fieldType == FENC_FIELD_VALUE ? 19 : e->fieldType == FENC_FIELD_FILE ? 21 : 22;
        break;
      case 19:
        FENC_PUT(CopyPiece(e, data));
        e->state = 20;
        break;
      case 21:
        FENC_PUT(FileContents(e, data));
        e->step = 0;
        e->state = 20;
        break;
      case 22:
        // The releasing walk calls itemRelease at the point where the contents would be sent,
        // without reading the item.
        if (!e->releasing) FENC_PUT(ItemContents(e));
        else if (e->body->itemRelease != nullptr) e->body->itemRelease(e->item, e->body);
        e->state = 20;
        break;
      case 20:
        FENC_PUT(PutFixed(e, "\r\n", 2));
        e->state = e->readPosition >= length ? 23 : 10;
        break;
      case 23:
        FENC_PUT(PutBoundaryLine(e, boundary, boundaryLength, 1));
        e->state = FENC_STATE_DONE;
        break;
      case FENC_STATE_DONE:
        return 0;
      default:
        return -1;
    }
  }
}

// Sends the contents of the first field alone, without its name; later fields are not looked at. A
// callback item gives -8, which Fenc_MeasureLength turns into -1.
int32_t EncodeSingle(FormEncoder* e, const uint8_t* data) {
  for (;;) {
    switch (e->state) {
      case 0: {
        if (e->readPosition >= e->body->length) {
          e->state = FENC_STATE_DONE;
          break;
        }
        e->readPosition += ReadLength(e, data);  // the name is not sent
        e->fieldType = data[e->readPosition++];
        if (e->fieldType == FENC_FIELD_VALUE) {
          e->pieceLeft = ReadLength(e, data);
          e->state = 24;
        } else if (e->fieldType == FENC_FIELD_FILE) {
          e->readPosition += ReadLength(e, data);  // file name
          e->readPosition += ReadLength(e, data);  // content type
          e->pathLength = ReadLength(e, data);
          e->pathOffset = e->readPosition;
          e->step = 0;
          e->state = 25;
        } else {
          return -8;
        }
        break;
      }
      case 24:
        FENC_PUT(CopyPiece(e, data));
        e->state = FENC_STATE_DONE;
        break;
      case 25:
        FENC_PUT(FileContents(e, data));
        e->state = FENC_STATE_DONE;
        break;
      case FENC_STATE_DONE:
        return 0;
      default:
        return -1;
    }
  }
}

#undef FENC_PUT

// Runs the encoding of the body's form from the saved state, with the data and boundary pinned.
int32_t Run(FormEncoder* e) {
  // The encoders return to this point on every outcome, so both blocks are unlocked again. Between
  // calls they may move, which is why the encoder keeps offsets such as readPosition and
  // pathOffset and no pointers into the data.
  PostBody* body = e->body;
  const uint8_t* data = static_cast<const uint8_t*>(Mem_Lock(body->data));
  const char* boundary = e->boundary != nullptr ? static_cast<const char*>(Mem_Lock(e->boundary)) : "";
  int32_t boundaryLength = static_cast<int32_t>(std::strlen(boundary));
  int32_t result;
  if (body->flags & FENC_RAW) {
    result = EncodeRaw(e, data);
  } else {
    switch (body->kind) {
      case FENC_URLENCODED: result = EncodeNameValue(e, data, true); break;
      case FENC_TEXT_PLAIN: result = EncodeNameValue(e, data, false); break;
      case FENC_MULTIPART: result = EncodeMultipart(e, data, boundary, boundaryLength); break;
      case FENC_SINGLE: result = EncodeSingle(e, data); break;
      default: result = -1; break;
    }
  }
  if (e->boundary != nullptr) Mem_Unlock(e->boundary);
  Mem_Unlock(body->data);
  return result;
}

// Back to the first field, with unsent output dropped. It also turns writing on and releasing off,
// so a caller that wants another kind of walk must set those afterwards.
void ResetWalk(FormEncoder* e) {
  CloseFile(e);
  e->state = FENC_STATE_START;
  e->readPosition = 0;
  e->outputStart = 0;
  e->outputLength = 0;
  e->pieceLeft = 0;
  e->step = 0;
  e->writing = 1;
  e->releasing = 0;
  e->measured = 0;
}

}  // namespace

int32_t Fenc_UrlencodedLength(const uint8_t* bytes, int32_t length) {
  char escaped[6];
  int32_t total = 0;
  for (int32_t i = 0; i < length;) {
    int32_t consumed = 0;
    total += EscapeOne(bytes + i, length - i, escaped, &consumed);
    i += consumed;
  }
  return total;
}

// The destination needs Fenc_UrlencodedLength bytes and gets no terminating zero. Both functions
// use EscapeOne, so the lengths agree: "a b" and CR LF give "a+b%0D%0A", 9 characters.
int32_t Fenc_EscapeUrlencoded(char* destination, const uint8_t* bytes, int32_t length) {
  int32_t total = 0;
  for (int32_t i = 0; i < length;) {
    int32_t consumed = 0;
    total += EscapeOne(bytes + i, length - i, destination + total, &consumed);
    i += consumed;
  }
  return total;
}

FormEncoder* Fenc_NewEncoder(PostBody* body, int32_t bufferSize) {
  if (body == nullptr || bufferSize < 1) return nullptr;
  MemHandle boundary = nullptr;
  if (body->kind == FENC_MULTIPART) {
    if (body->flags & FENC_RAW) {
      // The boundary is the text after "--" on the first line of the finished bytes.
      const char* bytes = static_cast<const char*>(Mem_Lock(body->data));
      int32_t end = 0;
      while (end < body->length && bytes[end] != '\r' && bytes[end] != '\n') ++end;
      bool usable = end < body->length && end >= 2 && bytes[0] == '-' && bytes[1] == '-';
      char line[128];
      // For a first line "--abc", end is 5 and n is 3. The text is copied to the stack so that the
      // data can be unlocked before the handle is made.
      int32_t n = end - 2;
      if (usable && n < static_cast<int32_t>(sizeof(line))) std::memcpy(line, bytes + 2, static_cast<size_t>(n));
      Mem_Unlock(body->data);
      if (!usable || n >= static_cast<int32_t>(sizeof(line))) return nullptr;
      boundary = Str_NewHandle(line, n, 0);
    } else {
      boundary = Mime_NewRandomBoundary();
    }
    if (boundary == nullptr) return nullptr;
  }
  FormEncoder* e = static_cast<FormEncoder*>(Mem_AllocZeroed(sizeof(FormEncoder)));
  uint8_t* output = e != nullptr ? static_cast<uint8_t*>(Mem_Alloc(bufferSize)) : nullptr;
  if (output == nullptr) {
    Mem_Free(e);
    if (boundary != nullptr) Mem_FreeHandle(boundary);
    return nullptr;
  }
  e->body = body;
  // Retained only after the allocations have succeeded, so the failure paths above have no
  // reference to give back.
  Fenc_RetainPostBody(body);
  e->output = output;
  e->outputSize = bufferSize;
  e->boundary = boundary;
  // Must come before ResetWalk: the zeroed field would look like open file 0, and CloseFile would
  // close it.
  e->file = -1;
  ResetWalk(e);
  return e;
}

// Fills the buffer as far as it goes. After -2 the caller sends the bytes, reports them through
// Fenc_ConsumeOutput and calls again; after 0 the last bytes may still be waiting in the buffer.
int32_t Fenc_EncodeNext(FormEncoder* encoder) {
  if (encoder == nullptr) return -1;
  if (encoder->outputLength == 0) encoder->outputStart = 0;
  encoder->writing = 1;
  return Run(encoder);
}

void Fenc_ConsumeOutput(FormEncoder* encoder, int32_t n) {
  if (encoder == nullptr || n < 0) return;
  if (n > encoder->outputLength) n = encoder->outputLength;
  encoder->outputStart += n;
  encoder->outputLength -= n;
  // The rest moves to the front only when it is no longer than what was just consumed, so no call
  // moves more than it consumed. Of 100 bytes, consuming 60 moves the other 40; consuming 30
  // leaves 70 in place with outputStart at 30.
  if (encoder->outputLength <= n) {
    std::memmove(encoder->output, encoder->output + encoder->outputStart, static_cast<size_t>(encoder->outputLength));
    encoder->outputStart = 0;
  }
}

// Runs the whole encoding without output and adds up the lengths. It rewinds before and after, so
// it belongs before sending: called in the middle, it would make the body start over. The total
// must be read before the second ResetWalk clears it.
int32_t Fenc_MeasureLength(FormEncoder* encoder) {
  if (encoder == nullptr) return -1;
  ResetWalk(encoder);
  encoder->writing = 0;
  int32_t result = Run(encoder);
  int64_t total = encoder->measured;
  ResetWalk(encoder);
  if (result != 0 || total > INT32_MAX) return -1;
  return static_cast<int32_t>(total);
}

// The releasing walk has to come first, since it still reads the body and the boundary that are
// given up below. With writing off it does not stop for lack of room, so one Run is enough.
void Fenc_FreeEncoder(FormEncoder* encoder) {
  if (encoder == nullptr) return;
  PostBody* body = encoder->body;
  if ((body->flags & FENC_HAS_ITEMS) && !(body->flags & FENC_RAW) && body->kind == FENC_MULTIPART) {
    // One walk that sends nothing and hands every callback item back to its owner.
    ResetWalk(encoder);
    encoder->writing = 0;
    encoder->releasing = 1;
    Run(encoder);
  }
  CloseFile(encoder);
  Fenc_ReleasePostBody(body);
  if (encoder->boundary != nullptr) Mem_FreeHandle(encoder->boundary);
  Mem_Free(encoder->output);
  Mem_Free(encoder);
}

// On success the caller owns the text, which ends with a 0 byte not counted in the length. On
// failure both outputs stay empty; -6 also stands for an encoder that could not be made.
int32_t Fenc_EncodeAll(PostBody* body, MemHandle* outText, int32_t* outLength) {
  if (outText != nullptr) *outText = nullptr;
  if (outLength != nullptr) *outLength = 0;
  if (body == nullptr || outText == nullptr || outLength == nullptr) return -1;
  FormEncoder* encoder = Fenc_NewEncoder(body, FENC_BUFFER_SIZE);
  if (encoder == nullptr) return -6;
  // The one byte is for the terminating 0: an empty form never reaches the resize below.
  MemHandle text = Mem_NewHandle(1);
  if (text == nullptr) {
    Fenc_FreeEncoder(encoder);
    return -6;
  }
  int32_t length = 0;
  int32_t result;
  for (;;) {
    result = Fenc_EncodeNext(encoder);
    if (result != 0 && result != -2) break;
    // The output is taken over for result 0 as well, because the final call can leave bytes too;
    // only then does the loop end.
    int32_t n = encoder->outputLength;
    if (n > 0) {
      if (static_cast<int64_t>(length) + n + 1 > INT32_MAX || !Mem_ResizeHandle(text, length + n + 1)) {
        result = -6;
        break;
      }
      std::memcpy(static_cast<uint8_t*>(text->block) + length, Fenc_OutputBytes(encoder), static_cast<size_t>(n));
      length += n;
      Fenc_ConsumeOutput(encoder, n);
    }
    if (result == 0) break;
  }
  Fenc_FreeEncoder(encoder);
  if (result != 0) {
    Mem_FreeHandle(text);
    return result;
  }
  static_cast<char*>(text->block)[length] = 0;
  *outText = text;
  *outLength = length;
  return 0;
}
