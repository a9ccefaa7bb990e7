// The multipart splitter and its boundary stack.
#include "net/multipart_splitter.h"

#include <cstring>

#include "foundation/heap/mem.h"
#include "net/header_lexer.h"
#include "urlmime/proto_text.h"

namespace {

MpartSplitter* AsSplitter(ParserObject* object) { return reinterpret_cast<MpartSplitter*>(object); }

// Only ASCII letters of a are folded, so lower must already be in lower case. Its length is
// compared first because a is not a terminated string.
bool EqualsNoCase(const char* a, int32_t length, const char* lower) {
  if (static_cast<int32_t>(std::strlen(lower)) != length) return false;
  for (int32_t i = 0; i < length; i++) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    if (c != lower[i]) return false;
  }
  return true;
}

// Callers tell four answers apart: a positive length for a break at bytes, 0 for none, -2 when
// more input is needed to decide, and -9, which they take as the end of the input.
int32_t LineBreak(const char* bytes, int32_t length, int32_t final, uint32_t options) {
  StrScanQuoted scan{};
  Str_ScanInit(&scan.scan, bytes, length);
  return Hdr_LineBreakAt(&scan, final, options);
}

// HeaderBlockEndsAt within the bytes given.
int32_t HeaderBlockEndsWithin(const char* bytes, int32_t length, int32_t final, uint32_t options) {
  // Each turn steps over one malformed line. A blank line or the input's end gives 1, a
  // well-formed field gives 0, and anything cut short gives -1.
  for (;;) {
    const int32_t lb = LineBreak(bytes, length, final, options);
    if (lb == -2) return -1;
    if (lb != 0) return 1;
    StrScanQuoted scan{};
    Str_ScanInit(&scan.scan, bytes, length);
    const int32_t r = Hdr_ScanHeaderField(&scan, final, options);
    if (r == HDR_MORE) return -1;
    if (r == HDR_DONE) return 0;
    const int32_t used = static_cast<int32_t>(scan.scan.cursor - bytes);
    bytes += used;
    length -= used;
  }
}

// How far past a header line malformed lines are looked over for the end of its block, so that a
// flood of them costs each feed a bounded walk.
constexpr int32_t kLookPastMalformed = 4096;

// What follows a header line at bytes: 1 when its block ends there (a blank line or the end of final
// input, past any malformed lines, which the block's end skips), 0 when another header line follows
// (or malformed lines run on past kLookPastMalformed), -1 when undecided for lack of input.
int32_t HeaderBlockEndsAt(const char* bytes, int32_t length, int32_t final, uint32_t options) {
  const bool cut = length > kLookPastMalformed;
  if (cut) {
    length = kLookPastMalformed;
    // The cut is not the real end of the input. With final left set, a block running past the
    // limit would seem to end at it.
    final = 0;
  }
  const int32_t ends = HeaderBlockEndsWithin(bytes, length, final, options);
  // More input cannot change the first 4096 bytes, so an undecided answer on a cut stretch would
  // stay undecided for good. It becomes 0, and the line counts as an ordinary header. If the block
  // does end later, Mpart_Feed finds the blank line itself.
  return ends < 0 && cut ? 0 : ends;
}

// The record points into the caller's input and copies nothing. Name, value and tag keep what they
// held, so Mpart_Feed clears the record first.
void SetRecord(MpartSplitter* splitter, int32_t kind, const char* start, int32_t length) {
  splitter->record.token.kind = kind;
  splitter->record.token.start = reinterpret_cast<const uint8_t*>(start);
  splitter->record.token.length = length;
}

// After a record of the body states: the state that follows it.
void AfterBodyRecord(MpartSplitter* splitter, int32_t kind) {
  // Bit 8 marks the text after a nested multipart's close line, where the enclosing boundary is
  // looked for. Finding that line ends the inner multipart: with outer and inner stacked, inner is
  // popped and outer becomes current. This must come before the count test below, so that closing
  // outer then sees a count of 1 and goes to the final epilogue.
  if ((splitter->state & 8) && kind != MPART_EPILOGUE) {
    Mpart_StackPop(&splitter->stack);
    splitter->current = Mpart_StackGet(&splitter->stack, 0);
  }
  if (kind == MPART_BOUNDARY) splitter->state = MPART_STATE_AFTER_BOUNDARY;
  else if (kind == MPART_CLOSE)
    splitter->state = splitter->stack.count > 1 ? MPART_STATE_NESTED_EPILOGUE_START : MPART_STATE_EPILOGUE;
  else splitter->state &= ~0x100;
}

}  // namespace

void Mpart_StackInit(MpartBoundaryStack* stack) { *stack = MpartBoundaryStack{}; }

// Returns 0 without memory, and the count then stays as it was, so the entries already stacked
// remain valid. The stack owns one atom reference for each entry, which Mpart_StackPop gives back.
int32_t Mpart_StackPush(MpartBoundaryStack* stack, const char* text, int32_t length) {
  const int32_t depth = stack->count;
  // The first entries live in the object and later ones in the heap array, indexed from 0. The
  // first entry past the in-place ones compares 0 >= 0 and so allocates the array.
  if (depth >= MPART_STACK_IN_PLACE && depth - MPART_STACK_IN_PLACE >= stack->moreCapacity) {
    const int32_t capacity = stack->moreCapacity + MPART_STACK_GROWTH;
    Atom* grown = static_cast<Atom*>(Mem_Realloc(stack->more, capacity * static_cast<int32_t>(sizeof(Atom))));
    if (grown == nullptr) return 0;
    stack->more = grown;
    stack->moreCapacity = capacity;
  }
  Atom atom = Atom_Intern(text, length, 0);
  if (atom == nullptr) return 0;
  if (depth < MPART_STACK_IN_PLACE) stack->inPlace[depth] = atom;
  else stack->more[depth - MPART_STACK_IN_PLACE] = atom;
  stack->count = depth + 1;
  return 1;
}

// Counts n from the top: with 3 entries, n = 1 gives index 1. Out of range gives null, which
// equals a null current boundary on an empty stack, and callers rely on that when they compare the
// two.
Atom Mpart_StackGet(const MpartBoundaryStack* stack, int32_t n) {
  const int32_t index = stack->count - 1 - n;
  if (n < 0 || index < 0) return nullptr;
  return index < MPART_STACK_IN_PLACE ? stack->inPlace[index] : stack->more[index - MPART_STACK_IN_PLACE];
}

void Mpart_StackPop(MpartBoundaryStack* stack) {
  if (stack->count == 0) return;
  // The top is fetched before the count drops, since the lookup goes by the count. After the
  // release a caller whose current boundary was this entry must replace it.
  Atom top = Mpart_StackGet(stack, 0);
  stack->count--;
  Atom_Release(top);
}

void Mpart_StackFree(MpartBoundaryStack* stack) {
  while (stack->count > 0) Mpart_StackPop(stack);
  if (stack->more != nullptr) Mem_Free(stack->more);
  stack->more = nullptr;
  stack->moreCapacity = 0;
}

void Mpart_InitSplitterOps(MpartSplitterOps* ops) {
  *ops = MpartSplitterOps{};
  // The ops were zeroed above, so there is no header hook unless the owner sets one, and header
  // lines then go through Mpart_FindBoundaryParam.
  Strm_FillOps(&ops->object, static_cast<int32_t>(sizeof(MpartSplitter)), Mpart_GetRecord, Mpart_Feed,
               Mpart_ClearRecord, Mpart_InitSplitter, Mpart_FinishSplitter);
}

int32_t Mpart_InitSplitter(ParserObject* object, const ParserObjectOps* ops) {
  MpartSplitter* splitter = AsSplitter(object);
  splitter->object.ops = ops;
  // The options are copied here, but the header hook is read through ops at each header line, so
  // the ops table must outlive the splitter.
  splitter->options = reinterpret_cast<const MpartSplitterOps*>(ops)->options;
  splitter->current = nullptr;
  Mpart_StackInit(&splitter->stack);
  Mpart_ClearRecord(object, -1, 0);
  splitter->state = MPART_STATE_MESSAGE_HEADERS;
  return 1;
}

void Mpart_FinishSplitter(ParserObject* object) {
  MpartSplitter* splitter = AsSplitter(object);
  // The current boundary is always one of the stacked ones, which hold its reference.
  splitter->current = nullptr;
  Mpart_StackFree(&splitter->stack);
}

// The answer is the splitter's own record, which the next feed overwrites. Its pointers lead into
// the input that was fed.
TokenRecord* Mpart_GetRecord(ParserObject* object) { return &AsSplitter(object)->record.token; }

void Mpart_ClearRecord(ParserObject* object, intptr_t, int32_t) {
  MpartRecord* record = &AsSplitter(object)->record;
  *record = MpartRecord{};
  // Kind "nothing", not 0: a cleared record must not read as a header line.
  record->token.kind = MPART_NONE;
  record->token.tag = -1;
}

const StdHeaderRow* Mpart_FindStdHeader(const char* name, int32_t length) { return Mime_FindStdHeader(name, length); }

// Gives 1 with text and length set to the first boundary parameter, or 0 when the line is not a
// content-type or has none. The text lies inside the record's value, so it must be used before
// that input goes away.
int32_t Mpart_FindBoundaryParam(MpartSplitter* splitter, const MpartRecord* record, const char** text,
                                int32_t* length) {
  if (!EqualsNoCase(record->name, record->nameLength, "content-type")) return 0;
  StrScanQuoted scan{};
  Str_ScanInit(&scan.scan, record->value, record->valueLength);
  for (;;) {
    const char* before = scan.scan.cursor;
    // The value is a whole logical line the header scanner has already taken, line breaks and all.
    const int32_t r = Hdr_ScanParameter(&scan, 1, splitter->options & ~HDR_OPT_STRICT_BREAKS);
    // No further ";" leaves the scan where it was.
    if (scan.scan.cursor == before || r == HDR_MORE) break;
    if (r == HDR_DONE && EqualsNoCase(scan.wholeStart, scan.wholeLength, "boundary")) {
      const char* value = scan.scan.tokenStart;
      int32_t n = scan.scan.tokenLength;
      // Only a surrounding pair of quotes is taken off: "abc" in quotes goes from 5 bytes to 3.
      // Escapes inside are left as they are.
      if (n >= 2 && value[0] == '"' && value[n - 1] == '"') {
        value++;
        n -= 2;
      }
      *text = value;
      *length = n;
      return 1;
    }
  }
  return 0;
}

// Answers 0 only when the push fails. An empty boundary is ignored and counts as success.
int32_t Mpart_PushBoundaryText(MpartSplitter* splitter, const char* text, int32_t length) {
  if (length <= 0) return 1;
  // A top that differs from current was pushed by this header block and awaits
  // Mpart_SelectBoundary. A second boundary in the same block is therefore dropped, and at most
  // one entry is ever waiting.
  if (splitter->current != Mpart_StackGet(&splitter->stack, 0)) return 1;
  // A part that declares the boundary of the multipart it is in cannot be told from its siblings: it
  // is read as a plain part rather than pushed, which would leave an entry that no line ever pops.
  if (splitter->current != nullptr && Atom_Length(splitter->current) == length &&
      std::memcmp(Atom_Text(splitter->current), text, static_cast<size_t>(length)) == 0)
    return 1;
  return Mpart_StackPush(&splitter->stack, text, length);
}

int32_t Mpart_CurrentDepth(const MpartSplitter* splitter) {
  if (splitter->current == nullptr) return 0;
  // During part headers a newly declared boundary may already be stacked above current. The second
  // test leaves it out: with 2 entries and current below the top, the depth is 1.
  if (splitter->current == Mpart_StackGet(&splitter->stack, 0)) return splitter->stack.count;
  if (splitter->current == Mpart_StackGet(&splitter->stack, 1)) return splitter->stack.count - 1;
  return -1;
}

void Mpart_SelectBoundary(MpartSplitter* splitter) {
  // This test has to come first. On an empty stack both current and the top are null, so the next
  // branch would pick a body that waits for a boundary that does not exist.
  if (splitter->state == MPART_STATE_MESSAGE_HEADERS_END && splitter->stack.count == 0) {
    splitter->state = MPART_STATE_WHOLE_BODY;
  } else if (splitter->current == Mpart_StackGet(&splitter->stack, 0)) {
    // The headers declared no new boundary, so this is a plain part that runs to the next line of
    // the current one.
    splitter->state = MPART_STATE_BODY_START;
  } else {
    // A boundary pushed by the headers takes over here, and its multipart begins with a preamble.
    splitter->current = Mpart_StackGet(&splitter->stack, 0);
    splitter->state = MPART_STATE_PREAMBLE_START;
  }
}

// Starts at the body without reading message headers. A boundary pushed beforehand leads to the
// preamble, and an empty stack to the whole body. Once feeding has left the first state this does
// nothing.
void Mpart_StartIfInitial(MpartSplitter* splitter) {
  if (splitter->state != MPART_STATE_MESSAGE_HEADERS) return;
  // Mpart_SelectBoundary recognises a message without a multipart by this state, so it is set
  // before the call.
  splitter->state = MPART_STATE_MESSAGE_HEADERS_END;
  Mpart_SelectBoundary(splitter);
}

int32_t Mpart_ScanHeaderLine(MpartSplitter* splitter, const char* bytes, int32_t length, int32_t final) {
  StrScanQuoted scan{};
  Str_ScanInit(&scan.scan, bytes, length);
  int32_t r = Hdr_ScanHeaderField(&scan, final, splitter->options);
  const int32_t used = static_cast<int32_t>(scan.scan.cursor - bytes);
  if (r == HDR_MORE) return MPART_FEED_MORE;
  if (r != HDR_DONE) {
    // A malformed line is reported as a skip of its own length, so the caller can pass over it
    // while the state stays the same.
    SetRecord(splitter, MPART_NONE, bytes, used);
    return MPART_FEED_SKIP;
  }
  // Whether the block ends after this line decides its kind.
  const int32_t ends = HeaderBlockEndsAt(bytes + used, length - used, final, splitter->options);
  // Leaving before the boundary is pushed lets the same line be scanned again with more input
  // without side effects.
  if (ends < 0) return MPART_FEED_MORE;
  const int32_t kind = ends ? MPART_LAST_HEADER : MPART_HEADER;
  SetRecord(splitter, kind, bytes, used);
  MpartRecord* record = &splitter->record;
  record->name = scan.wholeStart;
  record->nameLength = scan.wholeLength;
  record->value = scan.scan.tokenStart;
  record->valueLength = scan.scan.tokenLength;
  const MpartSplitterOps* ops = reinterpret_cast<const MpartSplitterOps*>(splitter->object.ops);
  const char* boundary = nullptr;
  int32_t boundaryLength = 0;
  // A hook replaces the built-in search entirely. It gets the filled record and reports a boundary
  // through the same two outputs.
  int32_t found = ops->headerHook ? ops->headerHook(splitter, record, &boundary, &boundaryLength)
                                  : Mpart_FindBoundaryParam(splitter, record, &boundary, &boundaryLength);
  if (found && !Mpart_PushBoundaryText(splitter, boundary, boundaryLength)) return MPART_FEED_NO_MEMORY;
  if (kind == MPART_LAST_HEADER)
    splitter->state = splitter->state == MPART_STATE_MESSAGE_HEADERS ? MPART_STATE_MESSAGE_HEADERS_END
                                                                     : MPART_STATE_PART_HEADERS_END;
  return MPART_FEED_RECORD;
}

// Returns the length of the boundary line with its trailing blanks and line break, 0 for no match,
// or -1 when more input could still make one. For boundary abc, "--abc--" with CR LF gives 9 and
// sets closing. Closing may also be set when the answer is 0 or -1, so it counts only with a
// positive one.
int32_t Mpart_MatchBoundaryLine(const char* bytes, int32_t length, int32_t final, Atom boundary, uint32_t options,
                                int32_t* closing) {
  *closing = 0;
  if (boundary == nullptr) return 0;
  const char* text = Atom_Text(boundary);
  const int32_t n = Atom_Length(boundary);
  // "--" and the boundary, compared as far as the input goes.
  for (int32_t i = 0; i < n + 2; i++) {
    // Everything so far matched but the input stopped. Only final input makes that a mismatch;
    // otherwise the rest may still arrive.
    if (i >= length) return final ? 0 : -1;
    const char want = i < 2 ? '-' : text[i - 2];
    if (bytes[i] != want) return 0;
  }
  int32_t at = n + 2;
  if (at < length && bytes[at] == '-') {
    if (at + 1 >= length) return final ? 0 : -1;
    if (bytes[at + 1] == '-') {
      *closing = 1;
      at += 2;
    }
  }
  while (at < length && (bytes[at] == ' ' || bytes[at] == '\t')) at++;
  int32_t lb = LineBreak(bytes + at, length - at, final, options);
  if (lb == -9) return at;
  if (lb == -2) return -1;
  // Other text after the boundary means a different line: with boundary abc, "--abcd" stops here
  // at the d.
  if (lb <= 0) return 0;
  return at + lb;
}

int32_t Mpart_ScanBody(MpartSplitter* splitter, const char* bytes, int32_t length, int32_t final) {
  const int32_t state = splitter->state;
  const bool preamble = (state & 4) != 0;
  const int32_t dataKind = preamble ? MPART_PREAMBLE : (state & 8) ? MPART_EPILOGUE : MPART_BODY;
  // After a nested close the finished inner boundary is still on top of the stack, so the
  // enclosing one is the entry below it.
  Atom boundary = (state & 8) ? Mpart_StackGet(&splitter->stack, 1) : splitter->current;
  int32_t closing = 0;
  // Bit 0x100 says that bytes starts a line. Without it a boundary is accepted only after a line
  // break found below, so data cut in mid-line cannot be mistaken for one.
  if (state & 0x100) {
    int32_t m = Mpart_MatchBoundaryLine(bytes, length, final, boundary, splitter->options, &closing);
    if (m < 0) return MPART_FEED_MORE;
    if (m > 0) {
      const int32_t kind = closing ? MPART_CLOSE : MPART_BOUNDARY;
      SetRecord(splitter, kind, bytes, m);
      AfterBodyRecord(splitter, kind);
      return MPART_FEED_RECORD;
    }
  }
  int32_t i = 0;
  // Preamble data ends after its line break, so the next feed starts where a boundary line may.
  bool atLineStart = false;
  for (;;) {
    while (i < length && bytes[i] != '\r' && bytes[i] != '\n') i++;
    if (i >= length) break;
    int32_t lb = LineBreak(bytes + i, length - i, final, splitter->options);
    // The break itself is cut off, such as a CR whose LF may follow. The data before it goes out
    // and the break is kept for the next feed.
    if (lb == -2) {
      if (i == 0) return MPART_FEED_MORE;
      length = i;
      break;
    }
    // A CR or LF that is no break under the options is stepped over as one byte of data.
    if (lb <= 0) lb = 1;
    const int32_t lineStart = i + lb;
    int32_t m = Mpart_MatchBoundaryLine(bytes + lineStart, length - lineStart, final, boundary, splitter->options,
                                        &closing);
    // Outside a preamble the break before a boundary line belongs to that line, not to the data.
    // For "hi", CR LF, "--abc", CR LF, the data record is 2 bytes, and the next feed yields a
    // boundary record of 9 bytes that begins with the break.
    const int32_t dataEnd = preamble ? lineStart : i;
    if (m < 0) {
      // The next line may be a boundary that is still incomplete. Data before it is delivered now,
      // and with none to deliver the splitter waits.
      if (dataEnd == 0) return MPART_FEED_MORE;
      length = dataEnd;
      atLineStart = preamble;
      break;
    }
    if (m > 0) {
      if (dataEnd > 0) {
        length = dataEnd;
        atLineStart = preamble;
        break;
      }
      const int32_t kind = closing ? MPART_CLOSE : MPART_BOUNDARY;
      SetRecord(splitter, kind, bytes, lineStart + m);
      AfterBodyRecord(splitter, kind);
      return MPART_FEED_RECORD;
    }
    i = lineStart;
  }
  if (length == 0) return MPART_FEED_MORE;
  SetRecord(splitter, dataKind, bytes, length);
  AfterBodyRecord(splitter, dataKind);
  // AfterBodyRecord has just cleared the bit, so it can be set only after that call. The preamble
  // took its line break with it, and the boundary line that follows would otherwise go unnoticed.
  if (atLineStart) splitter->state |= 0x100;
  return MPART_FEED_RECORD;
}

// Delivers at most one record per call and does not move the window's read position. The record's
// length tells the caller how far to advance before the next feed, for skips as well as records.
int32_t Mpart_Feed(ParserObject* object, ParserInput* input) {
  MpartSplitter* splitter = AsSplitter(object);
  MemWindow* window = input->external ? input->external : &input->window;
  const char* bytes = reinterpret_cast<const char*>(window->data) + window->read;
  const int32_t length = window->fill - window->read;
  const int32_t final = input->final;
  Mpart_ClearRecord(object, -1, 0);
  // When more input is needed, the record stays empty at the read position.
  SetRecord(splitter, MPART_NONE, bytes, 0);
  for (;;) {
    int32_t result;
    // A continue in a case runs the loop again on the same bytes in the new state, so one call may
    // pass through several states before it yields anything.
    switch (splitter->state) {
      case MPART_STATE_MESSAGE_HEADERS:
      case MPART_STATE_PART_HEADERS: {
        // A block without header lines ends at once.
        int32_t lb = LineBreak(bytes, length, final, splitter->options);
        // The blank line is only noticed here. The end state consumes it, so a block ends the same
        // way with or without a last header record.
        if (lb > 0 || lb == -9) {
          splitter->state = splitter->state == MPART_STATE_MESSAGE_HEADERS ? MPART_STATE_MESSAGE_HEADERS_END
                                                                           : MPART_STATE_PART_HEADERS_END;
          continue;
        }
        if (lb == -2) return MPART_FEED_MORE;
        result = Mpart_ScanHeaderLine(splitter, bytes, length, final);
        break;
      }
      case MPART_STATE_MESSAGE_HEADERS_END:
      case MPART_STATE_PART_HEADERS_END: {
        // The blank line that ends the block belongs to no record, nor do malformed lines before it.
        int32_t lb = LineBreak(bytes, length, final, splitter->options);
        if (lb == -2) return MPART_FEED_MORE;
        if (lb == 0) {
          StrScanQuoted scan{};
          Str_ScanInit(&scan.scan, bytes, length);
          const int32_t r = Hdr_ScanHeaderField(&scan, final, splitter->options);
          if (r == HDR_MORE) return MPART_FEED_MORE;
          if (r == HDR_NO_MATCH) {
            SetRecord(splitter, MPART_NONE, bytes, static_cast<int32_t>(scan.scan.cursor - bytes));
            return MPART_FEED_SKIP;
          }
        }
        // The state moves on before the blank line is reported as a skip, so the next feed starts
        // in the body. At the end of the input there is nothing to skip, and the loop goes on
        // directly.
        Mpart_SelectBoundary(splitter);
        if (lb > 0) {
          SetRecord(splitter, MPART_NONE, bytes, lb);
          return MPART_FEED_SKIP;
        }
        continue;
      }
      case MPART_STATE_WHOLE_BODY:
      case MPART_STATE_EPILOGUE:
        // An empty window answers "more" even for final input, so the caller has to recognise the
        // end itself.
        if (length == 0) return MPART_FEED_MORE;
        SetRecord(splitter, splitter->state == MPART_STATE_EPILOGUE ? MPART_EPILOGUE : MPART_BODY, bytes, length);
        return MPART_FEED_RECORD;
      case MPART_STATE_AFTER_BOUNDARY: {
        int32_t closing = 0;
        // A boundary line directly after another one would otherwise be scanned as a header line.
        // It is matched first, which leaves a part with neither headers nor body.
        int32_t m = Mpart_MatchBoundaryLine(bytes, length, final, splitter->current, splitter->options, &closing);
        if (m < 0) return MPART_FEED_MORE;
        if (m == 0) {
          splitter->state = MPART_STATE_PART_HEADERS;
          continue;
        }
        const int32_t kind = closing ? MPART_CLOSE : MPART_BOUNDARY;
        SetRecord(splitter, kind, bytes, m);
        AfterBodyRecord(splitter, kind);
        return MPART_FEED_RECORD;
      }
      default:
        result = Mpart_ScanBody(splitter, bytes, length, final);
        break;
    }
    // Both scan functions set a real kind before they report a record, so only a header hook can
    // have changed it to "nothing". The line is then skipped, though the state and any pushed
    // boundary stay in effect.
    if (result == MPART_FEED_RECORD && splitter->record.token.kind == MPART_NONE) return MPART_FEED_SKIP;
    return result;
  }
}
