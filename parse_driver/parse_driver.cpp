// The parse driver's states, its type and charset decisions and the charset read-out.
#include "parse_driver/parse_driver.h"

#include <cstddef>
#include <cstring>

#include "foundation/charsets/cs_convert.h"
#include "foundation/heap/mem.h"
#include "foundation/port/port_ticks.h"

namespace {

// Works out the content type of a load and then its charset while the bytes arrive.
// Ldr_ParseDriverRun steps through STATES: 0 to 6 settle the type, 7 to 16 the charset. Each
// handler leaves its finding in the ParseDriver and sets the next state, and later handlers weigh
// those findings; -1 means nothing known. A handler that returns -2 needs more bytes, and the next
// run enters the same state again. Ldr_ParseDriverStart must supply settings and load before a
// run, and Ldr_ParseDriverReset releases the body and clears the record.
constexpr int32_t BUDGET_DEFAULTS[7] = {4096, 4096, 4096, 512, 512, 512, 512};
// Indexed by script group, 0 to 16; the value is the charset to fall back on when nothing better
// is known.
constexpr int32_t GROUP_DEFAULTS[17] = {4, 1, 7, 9, 12, 15, 17, 19, 22, 23, 24, 25, 27, 29, 32, 34, 35};
constexpr int32_t UNICODE_GROUP = 16;

constexpr int32_t MIME_TEXT_PLAIN = 12;
constexpr int32_t MIME_XHTML = 11;
constexpr int32_t MIME_RFC822 = 25;
constexpr int32_t MIME_WBMP = 41;
constexpr int32_t MIME_WAP_XHTML = 43;
constexpr int32_t MIME_WMLC = 45;
constexpr int32_t MIME_SVG = 48;
constexpr int32_t MIME_PDF = 49;
constexpr int32_t MIME_OCTET_STREAM = 67;
constexpr int32_t MIME_GZIP = 68;
constexpr int32_t MIME_ASF = 78;

// A negative code belongs to no class, so callers may pass an unknown type unchecked.
bool HasClass(const ParseDriver* d, int32_t code, uint32_t mask) {
  return code >= 0 && Mime_GetFlags(d->settings->mime, code, mask) != 0;
}
bool IsUnicodeForm(int32_t charset) { return charset >= 0 && Cs_GroupOf(charset) == UNICODE_GROUP; }
// The word is read through the pointer at each call, so a later change of the default takes
// effect.
int32_t DefaultScriptGroup(const ParseDriver* d) {
  return d->settings->defaultGroupWord != nullptr ? *d->settings->defaultGroupWord : -1;
}
int32_t ResponseType(const ParseDriver* d, int32_t* charset) { return Ldr_ParseDriverResponseType(d, charset); }
int32_t ResponseCharset(const ParseDriver* d) {
  int32_t charset = -1;
  Ldr_ParseDriverResponseType(d, &charset);
  return charset;
}
bool LoadComplete(const ParseDriver* d) { return Req_IsComplete(d->load) != 0; }
// Gives the pinned body back (the block may move again).
void UnpinBody(ParseDriver* d) {
  // Does nothing without a pin, so load may still be null here.
  if (!d->bodyPinned) return;
  d->bodyPinned = 0;
  Req_UnlockBody(d->load);
}

// A probe's answer in a reading state: -2 waits while the state may not decide, else counts as
// nothing found.
int32_t Settle(int32_t result, int32_t mayDecide, bool* wait) {
  *wait = false;
  // Only -2 is special: with mayDecide set it becomes -1, otherwise the caller is told to wait.
  if (result != -2) return result;
  if (!mayDecide) *wait = true;
  return -1;
}

// A hook in the settings replaces the built-in decision entirely. Either may answer -2 to be asked
// again in a later state.
int32_t DecideType(ParseDriver* d, int32_t first, int32_t last) {
  ParseDecideHook hook = d->settings->typeHook;
  return hook != nullptr ? hook(d, first, last) : Ldr_ParseDriverDecideType(d, first, last);
}

// A decided type is the final type and goes onto the load.
void TakeType(ParseDriver* d, int32_t code) {
  d->finalType = code;
  // The load must get the code first: Ldr_ParseDriverSetType reads the type back from it and
  // overwrites finalType.
  Req_SetContentType(d->load, code, 0);
  Ldr_ParseDriverSetType(d);
}

// Serves states 0, 4 and 6. Undecided, 0 goes on to 1 and 4 to 5; state 6 has no later chance, so
// -2 becomes -1 there.
int32_t StateTypeAsk(ParseDriver* d) {
  int32_t first = d->state == 0, last = d->state == 6;
  int32_t code = DecideType(d, first, last);
  if (code == -2 && !last) {
    d->state = d->state == 0 ? 1 : 5;
    return 0;
  }
  TakeType(d, code == -2 ? -1 : code);
  return 0;
}

int32_t StateDeclared(ParseDriver* d) {
  d->guessedType = d->load->entry != nullptr ? Req_GuessMime(d->load->entry) : -1;
  int32_t charset = -1;
  int32_t declared = ResponseType(d, &charset);
  // The declared type may be overruled when it is missing, or is plain text with no charset or
  // charset 4. This is tested before the guess fills in, so a guessed type stays open to the
  // binary check.
  if (declared < 0 || (declared == MIME_TEXT_PLAIN && (charset < 0 || charset == 4))) d->flags |= PARSE_MAY_OVERRIDE;
  if (declared < 0) declared = d->guessedType;
  d->declaredType = declared;
  if (declared >= 0) {
    // Text types try the markup sniff first, others the magic sniff. StateSniff turns to the other
    // one if the first finds nothing.
    d->state = HasClass(d, declared, MIME_CLASS_TEXT) ? 2 : 3;
    return 0;
  }
  int32_t request = d->load->requestFlags;
  // Both bits of 0x60 matter: 0x1040 leads to state 2, but 0x1060 leads to state 3.
  if ((request & 0x1000) != 0) d->state = (request & 0x60) == 0x40 ? 2 : 3;
  else if ((request & 0x80000) != 0) d->state = 3;
  else d->state = 2;
  return 0;
}

// The UTF-16 start check of markup sniffing: the charset (36, 37 or -1) and the bytes of a mark.
int32_t Utf16Start(const uint8_t* b, int32_t n, int32_t* skip) {
  *skip = 0;
  if (n < 2) return -1;
  if (b[0] == 0xFE && b[1] == 0xFF) return *skip = 2, CHARSET_UTF_16BE;
  if (b[0] == 0xFF && b[1] == 0xFE) return *skip = 2, CHARSET_UTF_16LE;
  // Accepts printable ASCII and the control codes 9 to 13 as one 16-bit unit. Without a mark, the
  // bytes 3C 00 make 0x3C00 big-endian, which fails, and 0x003C little-endian, which passes. Plain
  // ASCII such as 3C 68 fails both ways.
  auto plain = [](uint32_t unit) { return (unit >= 32 && unit <= 126) || (unit >= 9 && unit <= 13); };
  if (plain((static_cast<uint32_t>(b[0]) << 8) | b[1])) return CHARSET_UTF_16BE;
  if (plain((static_cast<uint32_t>(b[1]) << 8) | b[0])) return CHARSET_UTF_16LE;
  return -1;
}

// Serves state 2 (markup) and state 3 (magic).
int32_t StateSniff(ParseDriver* d) {
  const bool markup = d->state == 2;
  const uint8_t* bytes = nullptr;
  int32_t mayDecide = 0;
  int32_t length = Ldr_ParseDriverAvailable(d, d->state, &bytes, &mayDecide);
  if (length == 0 && !LoadComplete(d)) return -2;
  int32_t result = -2;
  if (markup) {
    // With fewer than two bytes result stays -2, and Settle below either waits or counts it as
    // nothing found.
    if (length >= 2) {
      int32_t skip = 0;
      int32_t unicode = Utf16Start(bytes, length, &skip);
      if (unicode >= 0) {
        d->unicodeCharset = unicode;
        d->unicodeConfidence = 100;
        CsBytes source = {bytes + skip, length - skip};
        // With no output buffer this call only yields the size to allocate for the UTF-8 text.
        int32_t bound = Cs_Convert(nullptr, &source, CHARSET_UTF_8, unicode);
        uint8_t* utf8 = bound >= 0 ? static_cast<uint8_t*>(Mem_Alloc(bound + 1)) : nullptr;
        if (utf8 == nullptr) return -2;
        // The source is set up again because the measuring call received it by pointer and could
        // have moved it.
        source = {bytes + skip, length - skip};
        int32_t written = Cs_Convert(utf8, &source, CHARSET_UTF_8, unicode);
        if (written < 0) written = 0;
        result = d->settings->markupHook != nullptr ? d->settings->markupHook(d, utf8, written, mayDecide)
                                                    : Mime_SniffMarkup(utf8, written);
        // The sniffer or hook sees this buffer only during its call, so a hook must not keep the
        // pointer.
        Mem_Free(utf8);
      } else {
        result = d->settings->markupHook != nullptr ? d->settings->markupHook(d, bytes, length, mayDecide)
                                                    : Mime_SniffMarkup(bytes, length);
      }
    }
  } else {
    result = d->settings->magicHook != nullptr ? d->settings->magicHook(d, bytes, length, mayDecide)
                                               : Mime_SniffMagic(bytes, length);
  }
  bool wait = false;
  result = Settle(result, mayDecide, &wait);
  if (wait) return -2;
  if (result >= 0) {
    d->sniffedType = result;
    d->state = 4;
    return 0;
  }
  // The tried flags let each sniff fail only once: a start in state 2 goes to 3 and then to 4, and
  // a start in 3 goes to 2 and then to 4. Without them the two states would alternate forever.
  d->flags |= markup ? PARSE_MARKUP_TRIED : PARSE_MAGIC_TRIED;
  const uint32_t other = markup ? PARSE_MAGIC_TRIED : PARSE_MARKUP_TRIED;
  d->state = (d->flags & other) == 0 ? (markup ? 3 : 2) : 4;
  return 0;
}

int32_t StateBinary(ParseDriver* d) {
  // Skipped when UTF-16 was recognised, since its zero bytes would count as binary.
  if (d->sniffedType < 0 && (d->flags & PARSE_MAY_OVERRIDE) != 0 && d->unicodeCharset < 0) {
    const uint8_t* bytes = nullptr;
    int32_t mayDecide = 0;
    int32_t length = Ldr_ParseDriverAvailable(d, 5, &bytes, &mayDecide);
    if (!mayDecide) return -2;
    for (int32_t i = 0; i < length; ++i) {
      uint8_t b = bytes[i];
      // Bytes 9 to 13 are tab and line controls, and 27 is the escape that ISO-2022 text uses, so
      // none of them marks binary data. A single 0 byte does.
      if (b < 9 || (b >= 14 && b <= 30 && b != 27)) {
        d->binaryMark = MIME_OCTET_STREAM;
        break;
      }
    }
  }
  d->state = 6;
  return 0;
}

// Serves the asking states 7, 9, 11, 13 and 16. A forced charset wins, the driver's before the
// settings'.
int32_t DecideCharset(ParseDriver* d) {
  const int32_t first = d->state == 7, last = d->state == 16;
  int32_t charset = d->forcedCharset >= 0 ? d->forcedCharset : d->settings->forcedCharset;
  if (charset < 0) {
    // A group given by the caller bypasses the hook and the built-in decision, so declared
    // charsets, marks and hints are not consulted. Only a detected charset counts, or in state 16
    // the group's default.
    if (d->callerGroup >= 0) {
      if (d->detectedCharset >= 0) charset = d->detectedCharset;
      else if (last) charset = Ldr_GroupDefaultCharset(d->callerGroup);
    } else {
      ParseDecideHook hook = d->settings->charsetHook;
      charset = hook != nullptr ? hook(d, first, last) : Ldr_ParseDriverDecideCharset(d, first, last);
    }
  }
  if (charset < 0 && last) charset = Ldr_GroupDefaultCharset(DefaultScriptGroup(d));
  if (charset < 0) {
    // Relies on the numbering: the state after each ask gathers the next evidence, as with 7 to 8
    // or 9 to 10. If even state 16 finds none, finalCharset stays -1.
    d->state += 1;
    return 0;
  }
  d->finalCharset = charset;
  d->flags |= PARSE_CHARSET_DECIDED;
  d->state = PARSE_STATE_DONE;
  return 0;
}

int32_t StateCharsetFirst(ParseDriver* d) {
  // Ldr_ParseDriverEndCharset may have set the flag while the type was still open.
  if ((d->flags & PARSE_CHARSET_DECIDED) != 0) {
    d->state = PARSE_STATE_DONE;
    return 0;
  }
  return DecideCharset(d);
}

int32_t StateMark(ParseDriver* d) {
  const uint8_t* b = nullptr;
  int32_t mayDecide = 0;
  int32_t n = Ldr_ParseDriverAvailable(d, 8, &b, &mayDecide);
  if (n == 0 && !LoadComplete(d)) return -2;
  int32_t found = -1;
  // Marks are tested before the zero-byte patterns. Those need three bytes: 00 3C 00 counts as
  // big-endian and 3C 00 68 as little-endian. With fewer bytes and no mark the state waits, unless
  // the load is complete.
  if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) found = CHARSET_UTF_16BE;
  else if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) found = CHARSET_UTF_16LE;
  else if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) found = CHARSET_UTF_8;
  else if (n >= 3 && b[0] == 0 && b[1] != 0) found = CHARSET_UTF_16BE;
  else if (n >= 3 && b[0] != 0 && b[1] == 0) found = CHARSET_UTF_16LE;
  else if (n < 3 && !LoadComplete(d)) return -2;
  d->bomCharset = found;
  d->state = 9;
  return 0;
}

int32_t StateDocumentCharset(ParseDriver* d) {
  const uint8_t* bytes = nullptr;
  int32_t mayDecide = 0;
  int32_t length = Ldr_ParseDriverAvailable(d, 10, &bytes, &mayDecide);
  if (length == 0) {
    if (!LoadComplete(d)) return -2;
    // An empty document offers nothing to read or detect, so the last ask follows at once.
    d->state = 16;
    return 0;
  }
  ParseSniffHook hook = d->settings->documentCharsetHook;
  // documentCharset comes only from the hook; without one it stays -1.
  if ((d->flags & PARSE_SKIP_DOC_CHARSET) == 0 && hook != nullptr) {
    bool wait = false;
    int32_t charset = Settle(hook(d, bytes, length, mayDecide), mayDecide, &wait);
    if (wait) return -2;
    if (charset >= 0) d->documentCharset = charset;
  }
  d->state = 11;
  return 0;
}

// Serves state 12, which tests for Unicode, and state 15, which tests the group that StateGroup
// chose in state 14.
int32_t StateDetect(ParseDriver* d) {
  const bool unicode = d->state == 12;
  if ((d->flags & PARSE_SKIP_DETECTION) == 0) {
    const uint8_t* bytes = nullptr;
    int32_t mayDecide = 0;
    int32_t length = Ldr_ParseDriverAvailable(d, d->state, &bytes, &mayDecide);
    if (length == 0 && !LoadComplete(d)) return -2;
    // Detection waits for its whole budget or the end of the load, so that it does not judge a
    // short sample.
    if (!mayDecide) return -2;
    int32_t confidence = 0;
    int32_t charset = -1;
    // The hook stands in only for the script group's detection, not for the Unicode pass.
    if (!unicode && d->settings->detectHook != nullptr)
      charset = d->settings->detectHook(d, bytes, length, 1, &confidence);
    else
      charset = Cs_DetectInGroup(unicode ? UNICODE_GROUP : d->detectionGroup, bytes, length, 1, &confidence);
    // A miss leaves the earlier value, so UTF-16 found by StateSniff survives the Unicode pass.
    if (charset >= 0) {
      if (unicode) {
        d->unicodeCharset = charset;
        d->unicodeConfidence = confidence;
      } else {
        d->detectedCharset = charset;
        d->detectedConfidence = confidence;
      }
    }
  }
  d->state = unicode ? 13 : 16;
  return 0;
}

// Picks the group to detect in, from the strongest source to the weakest. A Unicode charset named
// by the document counts only if the Unicode pass found the same one with confidence of at least
// 91; otherwise the declared charset and the defaults are tried.
int32_t StateGroup(ParseDriver* d) {
  int32_t group = -1;
  const int32_t document = d->documentCharset;
  if (d->callerGroup >= 0) {
    group = d->callerGroup;
  } else if (document >= 0 && !IsUnicodeForm(document)) {
    group = Cs_GroupOf(document);
  } else if (document >= 0 && document == d->unicodeCharset && d->unicodeConfidence >= 91) {
    group = UNICODE_GROUP;
  } else {
    int32_t declared = ResponseCharset(d);
    group = declared >= 0 && declared <= 41 ? Cs_GroupOf(declared) : -1;
    if (group < 0) group = d->settings->detectionGroup;
    if (group < 0) group = DefaultScriptGroup(d);
    // Group 0 as the last resort guarantees StateDetect a group that is not negative.
    if (group < 0) group = 0;
  }
  d->detectionGroup = group;
  d->state = 15;
  return 0;
}

int32_t StateDone(ParseDriver* /*d*/) { return 0; }

typedef int32_t (*StateFn)(ParseDriver* d);
// The position in the table is the state number. The handlers hold these numbers as literals, so
// inserting a state means renumbering them too.
constexpr StateFn STATES[18] = {
    StateTypeAsk, StateDeclared,     StateSniff,           StateSniff,   StateTypeAsk,  StateBinary,
    StateTypeAsk, StateCharsetFirst, StateMark,            DecideCharset, StateDocumentCharset, DecideCharset,
    StateDetect,  DecideCharset,     StateGroup,           StateDetect,  DecideCharset, StateDone,
};

// Fields where 0 would be a real code, charset or group are set to -1 after the zero fill. The pin
// flag is wiped without unlocking, so a pinned body has to be released beforehand.
void Clear(ParseDriver* d) {
  std::memset(static_cast<void*>(d), 0, sizeof(*d));
  d->forcedCharset = -1;
  d->callerGroup = -1;
  d->timeBudget = PARSE_NO_TIME_LIMIT;
  d->guessedType = -1;
  d->declaredType = -1;
  d->sniffedType = -1;
  d->binaryMark = -1;
  d->finalType = -1;
  d->detectionGroup = -1;
  d->documentCharset = -1;
  d->detectedCharset = -1;
  d->unicodeCharset = -1;
  d->finalCharset = -1;
  d->bomCharset = -1;
  d->hints[0] = d->hints[1] = -1;
}

}  // namespace

// Any group outside 0 to 16 gives -1, so an unknown group can be passed in.
int32_t Ldr_GroupDefaultCharset(int32_t group) { return group >= 0 && group <= 16 ? GROUP_DEFAULTS[group] : -1; }

// The hooks stay null after the zero fill, which selects the built-in decisions. The registry and
// the default group word are kept as pointers and must outlive the settings.
void Ldr_ParseSettingsInit(ParseDriverSettings* settings, const int32_t* defaultGroupWord, MimeRegistry* mime) {
  std::memset(static_cast<void*>(settings), 0, sizeof(*settings));
  settings->mime = mime;
  settings->defaultGroupWord = defaultGroupWord;
  std::memcpy(settings->budgets, BUDGET_DEFAULTS, sizeof(settings->budgets));
}

void Ldr_ParseDriverReset(ParseDriver* driver) {
  // Must come before Clear, which wipes both the pin flag and the load needed to unlock.
  UnpinBody(driver);
  Clear(driver);
}

// The two answers rank their sources differently: for the type the load's own value wins over the
// entry's, while for the charset the entry's response wins and the load's forced charset only
// fills a gap.
int32_t Ldr_ParseDriverResponseType(const ParseDriver* driver, int32_t* charset) {
  LoadHandle* load = driver->load;
  LoadEntry* entry = load->entry;
  int32_t code = Req_GetContentType(load);
  if (code < 0 && entry != nullptr) code = Req_GetResponseMime(entry);
  if (charset != nullptr) {
    *charset = entry != nullptr ? Req_GetResponseCharset(entry) : -1;
    if (*charset < 0 && load->forcedCharset >= 0) *charset = load->forcedCharset;
  }
  return code < 0 ? -1 : code;
}

int32_t Ldr_ParseDriverBegin(ParseDriver* driver, const ParseDriverSettings* settings, LoadHandle* load) {
  return Ldr_ParseDriverStart(driver, settings, load, nullptr);
}

int32_t Ldr_ParseDriverStart(ParseDriver* driver, const ParseDriverSettings* settings, LoadHandle* load,
                             const ParseCharsetPair* pair) {
  // Does not release a pin, so a driver already in use goes through Ldr_ParseDriverReset first, as
  // in Ldr_ParseDriverRestart.
  Clear(driver);
  driver->settings = settings;
  driver->load = load;
  if (pair != nullptr) {
    driver->forcedCharset = pair->charset;
    driver->callerGroup = pair->group;
  }
  // The budgets are copied, so Ldr_ParseDriverSetBudget changes this driver alone. A restart
  // brings back the settings' values.
  std::memcpy(driver->budgets, settings->budgets, sizeof(driver->budgets));
  return 1;
}

int32_t Ldr_ParseDriverRestart(ParseDriver* driver, const ParseDriverSettings* settings, LoadHandle* load) {
  // Saved first because the reset sets both fields to -1.
  const ParseCharsetPair pair = {driver->forcedCharset, driver->callerGroup};
  Ldr_ParseDriverReset(driver);
  return Ldr_ParseDriverStart(driver, settings, load, &pair);
}

// Finds the slot for a state in a record of seven values laid out in the order of
// PARSE_BUDGET_STATES, or null for a state without one.
int32_t* Html_CharsetHintSlot(int32_t* record, int32_t id) {
  for (int32_t i = 0; i < 7; ++i)
    if (PARSE_BUDGET_STATES[i] == id) return &record[i];
  return nullptr;
}

int32_t Ldr_ParseDriverSetBudget(ParseDriver* driver, int32_t state, int32_t bytes) {
  int32_t* slot = Html_CharsetHintSlot(driver->budgets, state);
  if (!slot) return 0;
  *slot = bytes;
  return 1;
}

int32_t Ldr_ParseDriverAvailable(ParseDriver* driver, int32_t state, const uint8_t** bytes, int32_t* mayDecide) {
  // The block stays pinned until the run or the driver ends, so the bytes stay where they are.
  int32_t received = 0;
  *bytes = Req_LockResponseBody(driver->load, &received);
  if (*bytes == nullptr) {
    received = 0;
  } else if (driver->bodyPinned) {
    // The driver holds a single lock however many states read the body, so the extra lock from
    // this call is given back at once.
    Req_UnlockBody(driver->load);
  } else {
    driver->bodyPinned = 1;
  }
  if (driver->load->entry != nullptr) received -= driver->load->entry->readOffset;
  if (received < 0) received = 0;
  const int32_t* slot = Html_CharsetHintSlot(driver->budgets, state);
  const int32_t budget = slot ? *slot : -1;
  const bool complete = LoadComplete(driver);
  // With a budget of 512, 700 received bytes give 512 and allow a decision; 300 give 300 and allow
  // one only if the load is complete. A state without a budget sees all the bytes and decides only
  // at the end.
  if (budget >= 0) {
    *mayDecide = complete || received >= budget;
    return received < budget ? received : budget;
  }
  *mayDecide = complete;
  return received;
}

namespace {

// Returns 1 when finished, 0 when it should be called again and 3 after a failure. Both end
// results are remembered in the flags and repeated on later calls.
int32_t RunStates(ParseDriver* driver) {
  if ((driver->flags & PARSE_DONE) != 0) return 1;
  if ((driver->flags & PARSE_FAILED) != 0) return 3;
  const LoadEntry* entry = driver->load->entry;
  // An unfinished load is examined only once its entry is flagged as having changed data.
  if (!LoadComplete(driver) && (entry == nullptr || (entry->flags & ENTRY_DATA_CHANGED) == 0)) return 0;
  const bool timed = driver->timeBudget != PARSE_NO_TIME_LIMIT;
  const uint32_t start = timed ? Port_GetTicks() : 0;
  for (;;) {
    if (driver->state >= PARSE_STATE_DONE) {
      driver->state = PARSE_STATE_DONE;
      driver->flags |= PARSE_DONE;
      return 1;
    }
    int32_t result = STATES[driver->state](driver);
    if (result == -2) return 0;
    if (result != 0) {
      driver->flags |= PARSE_FAILED;
      return 3;
    }
    // A state that finishes the work skips the time check, so completion is reported in this run.
    if (driver->state >= PARSE_STATE_DONE) continue;
    // The unsigned difference survives a wrap of the tick counter: from 0xFFFFFFF0 to 0x10 is 32
    // ticks. The check follows a state, so even a budget of 0 makes one step per run.
    if (timed && static_cast<int32_t>(Port_GetTicks() - start) >= driver->timeBudget) return 0;
  }
}

}  // namespace

int32_t Ldr_ParseDriverRun(ParseDriver* driver) {
  const int32_t result = RunStates(driver);
  // Done for every result, so byte pointers from Ldr_ParseDriverAvailable must not be kept beyond
  // the run.
  UnpinBody(driver);
  return result;
}

void Ldr_ParseDriverSetType(ParseDriver* driver) {
  driver->finalType = ResponseType(driver, nullptr);
  driver->state = 7;
  // Types outside the text class need no charset, so the run ends here with finalCharset still -1.
  if (!HasClass(driver, driver->finalType, MIME_CLASS_TEXT)) {
    driver->flags |= PARSE_CHARSET_DECIDED;
    driver->state = PARSE_STATE_DONE;
    return;
  }
  // For XML, detection is skipped and UTF-8 becomes the fallback in Ldr_ParseDriverDecideCharset.
  if (HasClass(driver, driver->finalType, MIME_CLASS_XML)) driver->flags |= PARSE_DEFAULT_UTF8 | PARSE_SKIP_DETECTION;
}

void Ldr_ParseDriverEndCharset(ParseDriver* driver) {
  driver->flags |= PARSE_CHARSET_DECIDED;
  // Before state 7 the type is still open, so only the flag is set and StateCharsetFirst ends the
  // run later.
  if (driver->state >= 7) driver->state = PARSE_STATE_DONE;
}

// Can be asked before the run is over: without a final charset it falls back to the detected one,
// then the response's, then a group default.
void Ldr_ParseDriverGetCharset(const ParseDriver* driver, CsSelect* selection) {
  Cs_SelectInit(driver->settings->defaultGroupWord, selection);
  selection->unused = driver->detectedCharset;
  int32_t charset = driver->finalCharset;
  if (charset < 0) charset = driver->detectedCharset;
  if (charset < 0) charset = ResponseCharset(driver);
  if (charset < 0)
    charset = Ldr_GroupDefaultCharset(driver->callerGroup >= 0 ? driver->callerGroup : DefaultScriptGroup(driver));
  Cs_SelectSet(selection, charset);
}

int32_t Ldr_ParseDriverDecideType(ParseDriver* d, int32_t /*first*/, int32_t last) {
  // The built-in rule decides only in state 6; -2 sends the earlier asks on to gather evidence.
  if (!last) return -2;
  const int32_t guessed = d->guessedType, declared = d->declaredType;
  if (d->binaryMark >= 0) return guessed >= 0 ? guessed : MIME_OCTET_STREAM;
  // Codes from MIME_BUILTIN_COUNT up lie beyond the rules below and are taken as they are, the
  // declared one first.
  if (declared >= MIME_BUILTIN_COUNT) return declared;
  if (d->sniffedType >= MIME_BUILTIN_COUNT) return d->sniffedType;
  int32_t s = d->sniffedType;
  // For these declared types the sniffed result is dropped, so that it cannot replace the
  // declaration.
  if (HasClass(d, declared, MIME_CLASS_MULTIPART) || declared == MIME_RFC822 || declared == MIME_PDF ||
      declared == MIME_WMLC)
    s = -1;
  if (declared != MIME_SVG && guessed != MIME_SVG) {
    if (declared == MIME_WAP_XHTML) s = -1;
    else if (declared == MIME_OCTET_STREAM && guessed == MIME_WBMP) s = MIME_WBMP;
  }
  // An SVG that sniffs as gzip is taken for compressed SVG, so the gzip result is dropped.
  if ((declared == MIME_SVG || guessed == MIME_SVG) && s == MIME_GZIP) s = -1;
  // A sniffed ASF result gives way to a declared or guessed type from the media list, the declared
  // one first.
  if (s == MIME_ASF) {
    auto media = [](int32_t c) { return c == 77 || c == 78 || c == 81 || c == 82; };
    if (media(declared)) s = declared;
    else if (media(guessed)) s = guessed;
  }
  // After this s is either negative or a text type.
  if (s >= 0 && !HasClass(d, s, MIME_CLASS_TEXT)) return s;
  const int32_t response = ResponseType(d, nullptr);
  int32_t t;
  if (response >= 0) t = response;
  else if (s >= 0 && (!HasClass(d, s, MIME_CLASS_TEXT) || !HasClass(d, s, MIME_CLASS_XML))) t = s;
  else if (guessed >= 0) t = guessed;
  else t = s;
  const bool sText = HasClass(d, s, MIME_CLASS_TEXT), sXml = HasClass(d, s, MIME_CLASS_XML);
  if (HasClass(d, t, MIME_CLASS_TEXT)) {
    // Sniffed text refines only an XML type. HTML content turns it into XHTML, other XML replaces
    // it, and text that is neither leaves t unchanged.
    if (!HasClass(d, t, MIME_CLASS_XML) || !sText) return t;
    if (!sXml) return HasClass(d, s, MIME_CLASS_HTML) ? MIME_XHTML : t;
    return s;
  }
  return s < 0 || sText ? t : s;
}

int32_t Ldr_ParseDriverDecideCharset(ParseDriver* d, int32_t first, int32_t last) {
  // The declared charset and the first hint count only at the first ask, before any bytes are read
  // for the charset.
  if (first) {
    if ((d->flags & PARSE_IGNORE_DECLARED_CHARSET) == 0) {
      int32_t declared = ResponseCharset(d);
      if (declared >= 0) return declared;
    }
    if (d->hints[0] >= 0) return d->hints[0];
  }
  if (d->bomCharset >= 0) return d->bomCharset;
  // The second hint is held back until StateMark has run, so a byte order mark wins over it.
  if (d->state >= 9 && d->hints[1] >= 0) return d->hints[1];
  if (!last) return -1;
  const int32_t document = d->documentCharset, detected = d->detectedCharset;
  // A charset named inside the document is believed if it is UTF-8 or not a Unicode form; UTF-16
  // needs the evidence weighed below.
  if (document >= 0 && (document == CHARSET_UTF_8 || !IsUnicodeForm(document))) {
    // Detection overrules the document only within the same group and from confidence 97; at 96
    // the document's charset stays.
    const bool overruled = detected >= 0 && Cs_GroupOf(detected) == Cs_GroupOf(document) && detected != document &&
                           d->detectedConfidence >= 97;
    if (!overruled) return document;
  }
  if (d->unicodeCharset >= 0 && d->unicodeConfidence >= 100 && (detected < 0 || d->detectedConfidence < 97))
    return d->unicodeCharset;
  if (detected < 0) return (d->flags & PARSE_DEFAULT_UTF8) != 0 ? CHARSET_UTF_8 : Ldr_GroupDefaultCharset(d->detectionGroup);
  return detected;
}

namespace {

// The cast holds only while hooks is the first member, which Ldr_InitTypingDriver asserts.
LoadTypingDriver* TypingOf(LoadParseDriver* hooks) { return reinterpret_cast<LoadTypingDriver*>(hooks); }
void TypingStart(LoadParseDriver* hooks, LoadHandle* handle) {
  Ldr_ParseDriverBegin(&TypingOf(hooks)->driver, static_cast<const ParseDriverSettings*>(hooks->context), handle);
}
int32_t TypingRun(LoadParseDriver* hooks) { return Ldr_ParseDriverRun(&TypingOf(hooks)->driver); }
void TypingReset(LoadParseDriver* hooks) { Ldr_ParseDriverReset(&TypingOf(hooks)->driver); }

}  // namespace

void Ldr_InitTypingDriver(LoadTypingDriver* typing, const ParseDriverSettings* settings) {
  static_assert(offsetof(LoadTypingDriver, hooks) == 0, "the hooks lead the record");
  // The const is dropped only to fit the context field; TypingStart casts it back before use.
  typing->hooks = {TypingStart, TypingRun, TypingReset, const_cast<ParseDriverSettings*>(settings)};
  // There is no load yet, and a run reads through it, so the start hook must come before the run
  // hook.
  Ldr_ParseDriverBegin(&typing->driver, settings, nullptr);
}
