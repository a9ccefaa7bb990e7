/*
 * Packs and unpacks the ".mad" bytes of a widget record, parses and compares version texts, ties a
 * record to its index entry, and passes the other calls on to the record's operation table.
 * Reading and the index tie work in two phases: whatever can fail runs on local variables first,
 * and the record is assigned only afterwards, so a refused call leaves it as it was. Several of
 * the forwarding setters are set-once: they test the field and answer -36 when it is filled,
 * otherwise the slot does the storing. Saving and loading user data needs all three callbacks
 * registered first.
 */
#include "widgets/widget_record.h"

#include "foundation/text/str_handle.h"
#include "widgets/store_file.h"

namespace {
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
}  // namespace

int32_t Wst_ParseVersion(int32_t* major, int32_t* minor, int32_t* micro, const char* text, int32_t length) {
  if (!text || length <= 0) return -8;
  int32_t start = 0, end = length;
  while (start < end && IsSpace(text[start])) start++;
  while (end > start && IsSpace(text[end - 1])) end--;
  int32_t fields[3] = {0, 0, 0};
  int32_t count = 0;
  int32_t i = start;
  for (;;) {
    // Refuses a fourth field before it could be stored past the three entries; "1.2.3." ends here
    // too.
    if (count == 3) return -8;
    int32_t digits = 0, value = 0;
    while (i < end && text[i] >= '0' && text[i] <= '9') {
      value = value * 10 + (text[i] - '0');
      // Testing after each digit keeps value at 999 or less, so a long run of digits cannot
      // overflow. Leading zeros pass: "007" is 7.
      if (value > 99) return -8;
      i++;
      digits++;
    }
    // Catches a text of white space alone, a leading dot, two dots in a row and a dot at the end
    // of a one or two field text.
    if (digits == 0) return -8;
    fields[count++] = value;
    if (i == end) break;
    if (text[i] != '.') return -8;
    i++;
  }
  if (count < 2) return -8;
  *major = fields[0];
  *minor = fields[1];
  *micro = fields[2];
  return 0;
}

namespace {

constexpr int32_t WR_NOT_FOUND = -5;
constexpr int32_t WR_NO_MEMORY = -6;
constexpr int32_t WR_BAD_ARGUMENT = -8;
// Also the answer for a field that is already set and for user data calls without callbacks.
constexpr int32_t WR_NOT_SUPPORTED = -36;

// A missing handle counts as an empty text, so Wst_SetRecordIdentity refuses both with one test.
int32_t HandleLength(MemHandle text) { return text ? Str_HandleLength(text) : 0; }

// Counts the text's bytes alone; its length word is part of WST_MAD_FIXED_SIZE. Absent and empty
// texts therefore both add 0.
int32_t TextSize(Atom text) { return text ? Atom_Length(text) : 0; }

// Keeps absent and empty apart: a null atom writes the marker alone, an empty one writes the
// length 0.
void PutText(uint8_t* buffer, int32_t* offset, Atom text) {
  if (!text) {
    Wst_PutBe32(buffer, offset, WST_MAD_NO_TEXT);
    return;
  }
  const int32_t n = Atom_Length(text);
  Wst_PutBe32(buffer, offset, static_cast<uint32_t>(n));
  Wst_PutBytes(buffer, offset, Atom_Text(text), n);
}

// A text field of ".mad" at *at: where its bytes start and how many (-1 absent); false when it runs
// past the end.
bool TakeText(const uint8_t* bytes, int32_t size, int32_t* at, int32_t* start, int32_t* length) {
  // *at never passes size in these two readers, so the difference cannot be negative.
  if (size - *at < 4) return false;
  const uint32_t n = Wst_GetBe32(bytes + *at);
  *at += 4;
  if (n == WST_MAD_NO_TEXT) {
    *start = *at;
    *length = -1;
    return true;
  }
  // Compared unsigned, so a length of 0x80000000 or more is refused here instead of turning
  // negative in the cast below.
  if (n > static_cast<uint32_t>(size - *at)) return false;
  *start = *at;
  *length = static_cast<int32_t>(n);
  *at += *length;
  return true;
}

bool TakeWord(const uint8_t* bytes, int32_t size, int32_t* at, int32_t* value) {
  if (size - *at < 4) return false;
  *value = static_cast<int32_t>(Wst_GetBe32(bytes + *at));
  *at += 4;
  return true;
}

}  // namespace

// The 28 fixed bytes are seven words: four numbers and three text lengths. With texts of 20 and 10
// bytes and the third absent the size is 58.
int32_t Wst_MadSize(const WidgetRecord* record) {
  return WST_MAD_FIXED_SIZE + TextSize(record->descriptorUrl) + TextSize(record->packageUrl) +
         TextSize(record->extraText);
}

int32_t Wst_ReadMad(WidgetRecord* record, const uint8_t* bytes, int32_t size) {
  // The atoms are assigned below without releasing old ones, so the record must not hold any yet.
  // signerDomain is not part of the test and is overwritten.
  if (record->stateWord != 0 || record->descriptorValues || record->package || record->descriptorUrl ||
      record->packageUrl || record->packageCharset != -1 || record->signedFlag != -1 || record->extraText)
    return WR_NOT_SUPPORTED;
  if (!bytes || size < WST_MAD_FIXED_SIZE) return WR_BAD_ARGUMENT;
  int32_t at = 0, domain = 0, state = 0, signedFlag = 0, charset = 0;
  int32_t start[3] = {}, length[3] = {};
  // The || chain runs left to right, which makes it the file's field order; it must match
  // Wst_WriteMad. The final test refuses bytes left over after the last field.
  if (!TakeWord(bytes, size, &at, &domain) || !TakeWord(bytes, size, &at, &state) ||
      !TakeText(bytes, size, &at, &start[0], &length[0]) || !TakeText(bytes, size, &at, &start[1], &length[1]) ||
      !TakeWord(bytes, size, &at, &signedFlag) || !TakeText(bytes, size, &at, &start[2], &length[2]) ||
      !TakeWord(bytes, size, &at, &charset) || at != size)
    return WR_BAD_ARGUMENT;
  Atom texts[3] = {};
  for (int32_t i = 0; i < 3; i++) {
    // An absent text stays a null atom; a text of length 0 is still interned.
    if (length[i] < 0) continue;
    texts[i] = Atom_Intern(reinterpret_cast<const char*>(bytes + start[i]), length[i], 0);
    if (!texts[i]) {
      // Gives back the atoms made before the failing one, since the record has not taken them over
      // yet.
      for (int32_t j = 0; j < i; j++) Atom_Release(texts[j]);
      return WR_NO_MEMORY;
    }
  }
  record->signerDomain = domain;
  record->stateWord = state;
  record->descriptorUrl = texts[0];
  record->packageUrl = texts[1];
  record->signedFlag = signedFlag;
  record->extraText = texts[2];
  record->packageCharset = charset;
  return 0;
}

int32_t Wst_WriteMad(const WidgetRecord* record, uint8_t* buffer, int32_t capacity, int32_t* offset) {
  // The whole size is checked up front because the writes below do not check; on refusal neither
  // the buffer nor *offset has changed.
  if (!buffer || *offset < 0 || capacity - *offset < Wst_MadSize(record)) return WR_BAD_ARGUMENT;
  Wst_PutBe32(buffer, offset, static_cast<uint32_t>(record->signerDomain));
  Wst_PutBe32(buffer, offset, static_cast<uint32_t>(record->stateWord));
  PutText(buffer, offset, record->descriptorUrl);
  PutText(buffer, offset, record->packageUrl);
  Wst_PutBe32(buffer, offset, static_cast<uint32_t>(record->signedFlag));
  PutText(buffer, offset, record->extraText);
  Wst_PutBe32(buffer, offset, static_cast<uint32_t>(record->packageCharset));
  return 0;
}

int32_t Wst_SetRecordIdentity(WidgetRecord* record, int32_t serial, MemHandle name, MemHandle idText,
                              MemHandle versionText) {
  if (serial < 1 || HandleLength(name) <= 0 || HandleLength(idText) <= 0 || HandleLength(versionText) <= 0)
    return WR_BAD_ARGUMENT;
  if (record->name || record->versionText || record->serial) return WR_NOT_SUPPORTED;
  int32_t major = 0, minor = 0, micro = 0;
  Mem_Lock(versionText);
  // The text's block is used only between lock and unlock, and the result is kept in r so that a
  // bad version text is unlocked too.
  const int32_t r = Wst_ParseVersion(&major, &minor, &micro, static_cast<const char*>(versionText->block),
                                     Str_HandleLength(versionText));
  Mem_Unlock(versionText);
  if (r != 0) return r;
  record->serial = serial;
  record->name = name;
  record->idText = idText;
  record->versionText = versionText;
  record->versionMajor = major;
  record->versionMinor = minor;
  record->versionMicro = micro;
  return 0;
}

// The first differing field decides, compared as numbers: against a record of 1.9.0, "1.10" gives
// 2, "1.9" gives 1 and "1.8.5" gives 0. Test for a negative result first, as 0 means older and not
// success.
int32_t Wst_CompareVersion(const WidgetRecord* record, const char* text, int32_t length) {
  int32_t v[3] = {};
  const int32_t r = Wst_ParseVersion(&v[0], &v[1], &v[2], text, length);
  if (r != 0) return r;
  const int32_t mine[3] = {record->versionMajor, record->versionMinor, record->versionMicro};
  for (int32_t i = 0; i < 3; i++)
    if (v[i] != mine[i]) return v[i] > mine[i] ? 2 : 0;
  return 1;
}

int32_t Wst_LoadWidgetPackage(WidgetRecord* record) {
  return record->package ? 0 : record->ops->loadPackage(record);
}
// While loadingKind is not 0 a stepwise read is under way, so the slot is called again even though
// the descriptor values may already be there.
int32_t Wst_LoadWidgetDescriptor(WidgetRecord* record) {
  // A store record reads its package after the descriptor: loaded means both.
  return record->descriptorValues && record->loadingKind == 0 ? 0 : record->ops->loadDescriptor(record);
}
// The names cross over: this one guards firstName and calls setName, while Wst_SetName calls
// setSecondName and makes no set-once test here.
int32_t Wst_SetFirstName(WidgetRecord* record, const char* text, int32_t length) {
  return record->firstName ? WR_NOT_SUPPORTED : record->ops->setName(record, text, length);
}
int32_t Wst_SetIdText(WidgetRecord* record, const char* text, int32_t length) {
  return record->idText ? WR_NOT_SUPPORTED : record->ops->setId(record, text, length);
}
int32_t Wst_SetVersionText(WidgetRecord* record, const char* text, int32_t length) {
  return record->versionText ? WR_NOT_SUPPORTED : record->ops->setVersion(record, text, length);
}
int32_t Wst_SetDescriptor(WidgetRecord* record, const uint8_t* bytes, int32_t length) {
  return record->descriptorValues ? WR_NOT_SUPPORTED : record->ops->setDescriptor(record, bytes, length);
}
int32_t Wst_SetDescriptorUrl(WidgetRecord* record, Atom url) {
  return record->descriptorUrl ? WR_NOT_SUPPORTED : record->ops->setDescriptorUrl(record, url);
}
int32_t Wst_SetPackage(WidgetRecord* record, MemHandle bytes, int32_t size, int32_t charset) {
  return record->package ? WR_NOT_SUPPORTED : record->ops->setPackage(record, bytes, size, charset);
}
int32_t Wst_SetName(WidgetRecord* record, const char* text, int32_t length) {
  return record->ops->setSecondName(record, text, length);
}
int32_t Wst_SetPackageUrl(WidgetRecord* record, Atom url) {
  return url ? record->ops->setPackageUrl(record, url) : WR_BAD_ARGUMENT;
}
int32_t Wst_GetPackageData(const WidgetRecord* record, MemHandle* block) {
  if (!record->package) return -1;
  // *block is written only when there is a package; on -1 the caller's variable keeps its old
  // value.
  if (block) *block = record->package;
  return record->packageSize;
}
int32_t Wst_SetSigned(WidgetRecord* record, int32_t flag) { return record->ops->setSigned(record, flag); }
int32_t Wst_CheckPackage(WidgetRecord* record) { return record->ops->checkPackage(record); }
int32_t Wst_CheckDescriptor(WidgetRecord* record) { return record->ops->checkDescriptor(record); }
int32_t Wst_GetSignedFlag(const WidgetRecord* record) { return record->signedFlag; }
int32_t Wst_GetSignerDomain(const WidgetRecord* record) { return record->signerDomain; }
// Writes the field directly, without a slot, so it works the same for both record kinds.
int32_t Wst_SetSignerDomain(WidgetRecord* record, int32_t value) {
  record->signerDomain = value;
  return 0;
}
int32_t Wst_GetRecordId(WidgetRecord* record) { return record->ops->slot61(record); }
int32_t Wst_GetRecordSerial(const WidgetRecord* record) { return record->serial; }

int32_t Wst_SetChangeCallbacks(WidgetRecord* record, const WidgetUserCallbacks* callbacks, void* context) {
  if (!callbacks || !callbacks->serialise || !callbacks->parse || !callbacks->free) return WR_BAD_ARGUMENT;
  // One callback already present is enough to refuse, so a registered set is never replaced
  // through this call.
  if (record->userCallbacks.serialise || record->userCallbacks.parse || record->userCallbacks.free)
    return WR_NOT_SUPPORTED;
  record->userCallbacks = *callbacks;
  record->userContext = context;
  return 0;
}

namespace {
bool HasCallbacks(const WidgetRecord* record) {
  return record->userCallbacks.serialise && record->userCallbacks.parse && record->userCallbacks.free;
}
}  // namespace

int32_t Wst_SaveUserData(WidgetRecord* record, intptr_t value) {
  if (!HasCallbacks(record)) return WR_NOT_SUPPORTED;
  // The slot takes a pointer, so the integer value is merely cast to fit; it is not used as an
  // address here.
  return record->ops->setPendingData(record, reinterpret_cast<void*>(value));
}
int32_t Wst_LoadUserData(WidgetRecord* record) {
  // The loading is done by the hasPendingData slot, whose result goes back unchanged.
  return HasCallbacks(record) ? record->ops->hasPendingData(record) : WR_NOT_SUPPORTED;
}
int32_t Wst_GetRecordUserValue(const WidgetRecord* record, intptr_t* value) {
  if (!record->userDataPresent) return WR_BAD_ARGUMENT;
  // A value of 0 counts as not found even when user data is present; *value is left alone in both
  // refusals.
  if (record->userData == 0) return WR_NOT_FOUND;
  *value = record->userData;
  return 0;
}
