// Form submission: the data set of a form's successful controls, their charset conversion and
// input-format checks, and the request built from it (form_model.h).
//
// A failure anywhere while collecting (memory, a host query that does not answer, an invalid
// field) releases the set and sends nothing; values already stored in the records are kept.
#include <cstdio>
#include <cstring>

#include "foundation/charsets/cs_scan.h"
#include "foundation/charsets/cs_table.h"
#include "foundation/text/str_handle.h"
#include "markup/items/attr_value.h"
#include "net/form_encoder.h"
#include "net/load_records.h"
#include "net/post_body.h"
#include "paint/forms/form_model.h"

namespace {

// These three index store->textOptions, which holds one options word for each sort of text passed
// to Fmod_ConvertForSubmit: control names, value attributes (select options included), and the
// live text of text kinds.
constexpr int32_t OPTIONS_NAMES = 0;
constexpr int32_t OPTIONS_VALUES = 1;
constexpr int32_t OPTIONS_TEXTS = 2;

void FreeHandle(MemHandle handle) {
  if (handle != nullptr) Mem_FreeHandle(handle);
}

bool IsStateful(int32_t charset) { return (Cs_Row(charset)->value.flags & CS_FLAG_STATEFUL) != 0; }

// The charset values go out in: a Unicode-group charset becomes UTF-8 (never UTF-16 or UCS forms).
int32_t SendCharset(int32_t charset) { return Cs_GroupOf(charset) == CS_GROUP_UNICODE ? CHARSET_UTF_8 : charset; }

// Appends the bytes converted from source into target; false when memory runs out.
bool AppendConverted(MemHandle out, BufCursor* cursor, const char* bytes, int32_t n, int32_t target, int32_t source) {
  // Empty runs are normal: two special bytes side by side leave nothing between them to convert,
  // and that must not count as a failure.
  if (n <= 0) return true;
  int32_t appended = 0;
  return Buf_AppendConverted(out, cursor, bytes, n, target, source, &appended) != 0;
}

// Adds one field; the name and value are string handles (0: empty).
bool AddField(PostBody* body, MemHandle name, MemHandle value) {
  // Both handles stay locked until the encoder has returned, because n and v point into them.
  // Lengths come from strlen, so the texts must end in a NUL.
  const char* n = name != nullptr ? static_cast<const char*>(Mem_Lock(name)) : "";
  const char* v = value != nullptr ? static_cast<const char*>(Mem_Lock(value)) : "";
  // The encoder reports success as 0, while the helpers here return true or 1 for success; the
  // comparison at the end turns one into the other.
  const int32_t result = Fenc_AddField(body, n, static_cast<int32_t>(std::strlen(n)), v,
                                       static_cast<int32_t>(std::strlen(v)));
  if (name != nullptr) Mem_Unlock(name);
  if (value != nullptr) Mem_Unlock(value);
  return result == 0;
}

// A file part whose contents come from a contents handle the host gave (owned by the item).
struct ContentsItem {
  MemHandle contents;  // 0: empty
  int32_t size;        // its bytes
  // Bytes already handed out by ReadContents. It starts at 0 from the zeroed allocation and grows
  // up to size.
  int32_t offset;
};

// Serves two calls. With writing 0 it reports the full size and leaves the offset alone; otherwise
// it copies the next piece and moves the offset on. With size 10 and room 4 the writing calls give
// 4, 4, 2 and then 0 bytes.
int32_t ReadContents(void* item, uint8_t* output, int32_t room, int32_t* count, int32_t writing) {
  auto* c = static_cast<ContentsItem*>(item);
  // A null contents handle counts as zero bytes whatever size says, so the copying branch below
  // does not lock a null handle.
  const int32_t size = c->contents != nullptr ? c->size : 0;
  if (!writing) {
    *count = size;
    return 0;
  }
  const int32_t left = size - c->offset;
  const int32_t n = left < room ? left : room;
  if (n > 0) {
    std::memcpy(output, static_cast<const uint8_t*>(Mem_Lock(c->contents)) + c->offset, static_cast<size_t>(n));
    Mem_Unlock(c->contents);
    c->offset += n;
  }
  *count = n;
  return 0;
}

// Frees the contents together with the item. The encoder gets it as the item's release callback,
// and AddFilePart calls it directly when the body did not take the item; only one of the two may
// happen for an item.
void ReleaseContents(void* item, PostBody* /*body*/) {
  auto* c = static_cast<ContentsItem*>(item);
  FreeHandle(c->contents);
  Mem_Free(c);
}

// Takes over contents whatever the outcome: it is freed when the item cannot be allocated,
// released with the item when the encoder refuses it, and otherwise belongs to the body. The
// caller must not free it after this call. The name and file name are only borrowed.
bool AddFilePart(PostBody* body, MemHandle name, MemHandle fileName, MemHandle contents, int32_t size) {
  auto* item = static_cast<ContentsItem*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(ContentsItem))));
  if (item == nullptr) {
    FreeHandle(contents);
    return false;
  }
  item->contents = contents;
  // A negative size, or a size without contents, becomes 0, which keeps the arithmetic in
  // ReadContents from going below zero.
  item->size = contents != nullptr && size > 0 ? size : 0;
  const char* n = name != nullptr ? static_cast<const char*>(Mem_Lock(name)) : "";
  const char* f = fileName != nullptr ? static_cast<const char*>(Mem_Lock(fileName)) : "";
  static const char kType[] = "application/octet-stream";
  const int32_t result =
      Fenc_AddItem(body, n, static_cast<int32_t>(std::strlen(n)), f, static_cast<int32_t>(std::strlen(f)), kType,
                   static_cast<int32_t>(sizeof(kType) - 1), item, ReadContents, ReleaseContents);
  if (name != nullptr) Mem_Unlock(name);
  if (fileName != nullptr) Mem_Unlock(fileName);
  if (result != 0) {
    ReleaseContents(item, body);
    return false;
  }
  return true;
}

// Without a host control or a query callback the answer is 0, the same as a host that refuses.
// Callers that pass this 0 on end the whole submission, so those for which a control without a
// host is normal test for it first.
int32_t HostQuery(FormStore* store, intptr_t control, FormValue* value) {
  if (control == 0 || store->ops == nullptr || store->ops->query == nullptr) return 0;
  return store->ops->query(store->context, control, value);
}

// Two null handles do not match here, unlike in TextsEqual of form_values.cpp: an absent name is
// no evidence of a choice.
bool SameText(MemHandle a, MemHandle b) {
  if (a == nullptr || b == nullptr) return false;
  return Str_HandleEquals(a, b) != 0;
}

// A text kind's field: the live text from the host, checked, converted and added.
int32_t AddTextControl(FormStore* store, ArenaHandle control, MemHandle name, int32_t charset, int32_t encoding,
                       PostBody* body) {
  // Only the kind and the host control are needed from the record, and they are copied out here,
  // so this pointer is not used after the host has been called.
  const FormControlRecord* r = Fmod_Control(store, control);
  const uint32_t kind = r->kind;
  const intptr_t host = r->hostControl;
  if (host == 0) return 1;  // never shown: no live value to send
  FormValue live{FVAL_TEXT, 0, r->charset, kind == FORM_KIND_TEXTAREA ? 1 : 0};
  // The host's answer carries a text handle that now belongs to this function; each path below
  // gives it back through Fmod_ClearValue.
  if (!HostQuery(store, host, &live)) return 0;
  MemHandle text = reinterpret_cast<MemHandle>(live.value);
  // The check comes before the test of the name, so a nameless field that is required or has a
  // format can still stop the submission. A valid nameless field returns 1 and adds nothing.
  const int32_t valid = Fmod_CheckInputFormat(store, control, &live);
  if (!valid || name == nullptr) {
    Fmod_ClearValue(&live, 0);
    return valid;
  }
  MemHandle converted = Fmod_ConvertForSubmit(store, text, charset, store->textOptions[OPTIONS_TEXTS]);
  if (converted == nullptr) {
    Fmod_ClearValue(&live, 0);
    return 0;
  }
  int32_t result = 1;
  // The record is given the live text as the host returned it, while the field carries the
  // converted copy. Storing the converted one would leave the record in the wrong charset for
  // later comparisons and conversions.
  if (kind != FORM_KIND_FILE) {
    // The record keeps the live text it sent.
    if (!Fmod_SetControlValue(store, control, &live, FMOD_VALUE_CURRENT)) result = 0;
    if (result) result = AddField(body, name, converted) ? 1 : 0;
    Fmod_ClearValue(&live, 0);
    FreeHandle(converted);
    return result;
  }
  // A file chooser is asked twice: the text answer, already converted, becomes the name that is
  // sent, and the file name answer is the unconverted one used for the record and the host's file
  // callbacks.
  Fmod_ClearValue(&live, 0);
  FormValue file{FVAL_FILE_NAME, 0, 0, 0};
  if (!HostQuery(store, host, &file)) {
    FreeHandle(converted);
    return 0;
  }
  // FMOD_VALUE_FILE is needed here: without it Fmod_SetControlValue returns 1 for a file control
  // and stores nothing.
  if (!Fmod_SetControlValue(store, control, &file, FMOD_VALUE_CURRENT | FMOD_VALUE_FILE)) result = 0;
  MemHandle fileName = reinterpret_cast<MemHandle>(file.value);
  // Ownership moves from the value to fileName, which is freed once at the end. The value's aux
  // word is still read further down, so only the handle is cleared.
  file.value = 0;
  if (result && encoding == FORM_ENCODING_MULTIPART) {
    const FormHostOps* ops = store->ops;
    const FormControlRecord* f = Fmod_Control(store, control);
    // Only a name the user chose through the host (never one a page wrote) has its contents read:
    // the host marks such a name in its answer, and the model keeps the one its editor committed.
    const bool chosen = file.aux != 0 || (f->fileChosen != nullptr && SameText(f->fileChosen, fileName));
    const bool named = fileName != nullptr && Str_HandleLength(fileName) > 0;
    bool accepted = false;
    if (named && ops != nullptr && ops->fileCheck != nullptr) {
      const char* bytes = static_cast<const char*>(Mem_Lock(fileName));
      accepted = ops->fileCheck(store->context, bytes, Str_HandleLength(fileName)) != 0;
      Mem_Unlock(fileName);
    }
    if (named && accepted && ops->uploadFile != nullptr) {
      const char* n = static_cast<const char*>(Mem_Lock(name));
      result = ops->uploadFile(store->context, body, n, Str_HandleLength(name), fileName);
      Mem_Unlock(name);
    } else {
      // Contents may stay null. AddFilePart then still adds a part with the converted name and
      // zero bytes, so the field does not vanish from the data set.
      MemHandle contents = nullptr;
      int32_t size = 0;
      if (named && chosen) {
        FormValue data{FVAL_FILE_CONTENTS, 0, 0, 0};
        if (!HostQuery(store, host, &data)) result = 0;
        contents = reinterpret_cast<MemHandle>(data.value);
        size = static_cast<int32_t>(data.aux);
      }
      // AddFilePart owns contents from here on, even when it fails; only the branch that does not
      // call it has to free the handle.
      if (result) result = AddFilePart(body, name, converted, contents, size) ? 1 : 0;
      else FreeHandle(contents);
    }
  } else if (result) {
    // In the other encodings a file control is an ordinary field whose value is the converted
    // name; no contents are asked for.
    result = AddField(body, name, converted) ? 1 : 0;
  }
  FreeHandle(fileName);
  FreeHandle(converted);
  return result;
}

// A select's selected options, in document order.
int32_t AddSelectedOptions(FormStore* store, ArenaHandle select, MemHandle name, int32_t charset, PostBody* body) {
  // Each option's state is asked of the host, so the live selection is sent and not the record's.
  // One option whose state cannot be read fails the whole set.
  int32_t index = 0;
  for (ArenaHandle o = Fmod_NthOption(store, select, 0, 0); o != 0; o = Fmod_NthOption(store, 0, o, 1)) {
    // While walkIndex is 0 or more, the option index needed by Fmod_GetControlValue comes from it
    // and the list is not counted again for each option. It has to match the option being visited.
    Fmod_Control(store, select)->walkIndex = index++;
    FormValue state{FVAL_OPTION_SELECTED, 0, 0, 0};
    const int32_t read = Fmod_GetControlValue(store, o, &state, 0);
    // Cleared before the result is looked at, so that the early return below cannot leave an old
    // index behind for the next query.
    Fmod_Control(store, select)->walkIndex = -1;
    if (!read) return 0;
    if (!state.value) continue;
    const FormControlRecord* r = Fmod_Control(store, o);
    // The document handler gives an option without a value attribute an empty value: its text goes.
    MemHandle text = r->value != nullptr && Str_HandleLength(r->value) > 0 ? r->value : r->text;
    // An option with neither a value nor a text adds no field, and the walk goes on.
    if (text == nullptr) continue;
    MemHandle converted = Fmod_ConvertForSubmit(store, text, charset, store->textOptions[OPTIONS_VALUES]);
    if (converted == nullptr) return 0;
    const bool added = AddField(body, name, converted);
    FreeHandle(converted);
    if (!added) return 0;
  }
  return 1;
}

}  // namespace

// ---- Conversion ----

MemHandle Fmod_ConvertSpecialChars(FormStore* /*store*/, MemHandle text, int32_t source, int32_t target,
                                   int32_t options) {
  // Copies the text in stretches: ordinary characters pile up into a run that is converted as a
  // whole, and each special byte ends the run and is written on its own. For the bytes "AB", 0xA0,
  // "CD" it converts "AB", writes the no-break space, then converts "CD". The caller owns the
  // result; null means a failed allocation or conversion.
  target = SendCharset(target);
  MemHandle out = Str_NewHandle("", 0, 0);
  if (out == nullptr) return nullptr;
  BufCursor cursor;
  if (!Buf_Begin(out, &cursor, 0)) {
    Mem_FreeHandle(out);
    return nullptr;
  }
  const bool stateful = IsStateful(target);
  const int32_t targetGroup = Cs_GroupOf(target);
  const int32_t length = Str_HandleLength(text);
  const char* bytes = static_cast<const char*>(Mem_Lock(text));
  bool ok = true;
  int32_t run = 0, at = 0;
  while (ok && at < length) {
    int32_t n = Cs_CharLength(reinterpret_cast<const uint8_t*>(bytes) + at, length - at, source);
    // The length's magnitude is used, and 0 is raised to 1, so the scan moves forward on every
    // round even over bytes that form no character.
    if (n < 0) n = -n;
    if (n == 0) n = 1;
    const uint8_t b = static_cast<uint8_t>(bytes[at]);
    // Only single-byte characters qualify. In Shift_JIS, for one, 0xA0 can be the second byte of a
    // two-byte character, and splitting there would break that character.
    const bool special = n == 1 && (b == 0xA0 || (stateful && (b == 0x0E || b == 0x0F || b == 0x1B)));
    if (!special) {
      at += n;
      continue;
    }
    // The pending run goes out first to keep the order of the text; the special byte itself at
    // position at is not part of it.
    ok = AppendConverted(out, &cursor, bytes + run, at - run, target, source);
    if (ok && b == 0xA0) {
      // Targets of these groups have a no-break space of their own, so the byte is converted as
      // ISO 8859-1 whatever the source is; UTF-8 gets C2 A0. Other targets get a plain space, or
      // the raw byte when the options ask to keep it.
      if (targetGroup == CS_GROUP_WESTERN || targetGroup == CS_GROUP_UNICODE) {
        ok = AppendConverted(out, &cursor, "\xA0", 1, target, CHARSET_ISO_8859_1);
      } else {
        ok = Buf_AppendChar(out, &cursor, (options & FMOD_TEXT_KEEP_NBSP) != 0 ? 0xA0 : ' ') != 0;
      }
    } else if (ok) {
      // The shift and escape bytes of a stateful target are copied as they are, without passing
      // through the converter.
      ok = Buf_AppendChar(out, &cursor, b) != 0;
    }
    at += 1;
    run = at;
  }
  // The tail is measured from length and not from at, so a last character whose reported length
  // runs past the end does not lengthen it. A text that ends in a special byte leaves a tail of 0.
  if (ok) ok = AppendConverted(out, &cursor, bytes + run, length - run, target, source);
  Mem_Unlock(text);
  // The buffer is closed on failure as well, before its handle is freed.
  Buf_End(out, &cursor);
  if (!ok) {
    Mem_FreeHandle(out);
    return nullptr;
  }
  return out;
}

// Picks the cheapest of three ways: a plain copy, the special character walk, or one conversion of
// the whole text. The result is a new handle that the caller frees, even when nothing had to
// change; a null text gives an empty string, so null can be read as failure.
MemHandle Fmod_ConvertForSubmit(FormStore* store, MemHandle text, int32_t target, int32_t options) {
  const int32_t source = store->charset;
  const int32_t group = Cs_GroupOf(source);
  target = SendCharset(target);
  if (text == nullptr) return Str_NewHandle("", 0, 0);
  bool care = false;
  // Western and Unicode sources are not scanned. There 0xA0 is either the no-break space, which
  // converts like any character, or in UTF-8 one byte of a longer sequence.
  if (group != CS_GROUP_WESTERN && group != CS_GROUP_UNICODE) {
    const bool stateful = IsStateful(target);
    const int32_t length = Str_HandleLength(text);
    const uint8_t* bytes = static_cast<const uint8_t*>(Mem_Lock(text));
    for (int32_t i = 0; i < length && !care; ++i) {
      // This looks at bytes and not characters, so a trail byte of 0xA0 sets care too. That only
      // costs the slower path, since Fmod_ConvertSpecialChars checks character borders itself.
      care = bytes[i] == 0xA0 || (stateful && (bytes[i] == 0x1B || bytes[i] == 0x0E));
    }
    Mem_Unlock(text);
  }
  // A source charset without a group is sent unconverted. Equal charsets alone are not enough for
  // a copy: with care set, a no-break space may still have to become a space.
  if (group < 0 || (target == source && !care)) return Str_DupHandle(text);
  if (care) return Fmod_ConvertSpecialChars(store, text, source, target, options);
  MemHandle out = Str_NewHandle("", 0, 0);
  if (out == nullptr) return nullptr;
  BufCursor cursor;
  if (!Buf_Begin(out, &cursor, 0)) {
    Mem_FreeHandle(out);
    return nullptr;
  }
  const char* bytes = static_cast<const char*>(Mem_Lock(text));
  const bool ok = AppendConverted(out, &cursor, bytes, Str_HandleLength(text), target, source);
  Mem_Unlock(text);
  Buf_End(out, &cursor);
  if (!ok) {
    Mem_FreeHandle(out);
    return nullptr;
  }
  return out;
}

// ---- Checks ----

int32_t Fmod_CheckInputFormat(FormStore* store, ArenaHandle control, const FormValue* text) {
  // Returns 1 when the submission may go on and 0 when the field stops it, after telling the host
  // why if it has the callback. The text stays the caller's.
  const FormControlRecord* r = Fmod_Control(store, control);
  if (r == nullptr) return 1;
  const uint32_t kind = r->kind;
  // Other kinds pass untested, so a required flag on a check box or a select has no effect here.
  if (kind != FORM_KIND_TEXT && kind != FORM_KIND_PASSWORD && kind != FORM_KIND_FILE && kind != FORM_KIND_TEXTAREA) {
    return 1;
  }
  MemHandle value = reinterpret_cast<MemHandle>(text->value);
  const bool empty = value == nullptr || Str_HandleLength(value) == 0;
  const bool required = (r->flags & FCTL_REQUIRED) != 0;
  // The required test comes before the format, so an empty required field gives the required
  // notice and not a format error.
  if (required && empty) {
    if (store->ops != nullptr && store->ops->postNotify != nullptr) {
      store->ops->postNotify(store->context, FMOD_NOTICE_REQUIRED);
    }
    return 0;
  }
  MemHandle mask = r->inputFormat;
  if (mask == nullptr || Str_HandleLength(mask) == 0) return 1;
  // An empty field that is not required passes whatever its format is; the format applies only to
  // text that was entered.
  if (empty) return 1;
  const int32_t maskLength = Str_HandleLength(mask);
  const char* maskText = static_cast<const char*>(Mem_Lock(mask));
  // The match uses the record's charset, because the text is still as the host returned it and not
  // yet converted for sending.
  const int32_t fits = Attr_MatchFormat(value, maskText, maskLength, r->charset);
  Mem_Unlock(mask);
  if (fits) return 1;
  if (store->ops != nullptr && store->ops->inputFormatError != nullptr) {
    store->ops->inputFormatError(store->context, Fmod_Control(store, control)->inputFormat, value);
  }
  return 0;
}

// ---- The data set ----

int32_t Fmod_AddImageCoordinates(PostBody* body, MemHandle name, int32_t x, int32_t y) {
  const int32_t length = name != nullptr ? Str_HandleLength(name) : 0;
  // Room for the name, a dot, the letter and one spare byte. For the name "map" that is 6 bytes,
  // of which "map.x" takes 5; without a name the fields are just "x" and "y".
  const int32_t room = length + 3;
  char* field = static_cast<char*>(Mem_Alloc(room));
  if (field == nullptr) return 0;
  int32_t at = 0;
  if (length > 0) {
    std::memcpy(field, Mem_Lock(name), static_cast<size_t>(length));
    Mem_Unlock(name);
    field[length] = '.';
    at = length + 1;
  }
  // The longest int32_t, -2147483648, takes 11 characters and a NUL, so 16 bytes are enough.
  char number[16];
  int32_t ok = 1;
  const int32_t values[2] = {x, y};
  for (int32_t i = 0; i < 2 && ok; ++i) {
    // Only the last letter differs between the two rounds; the prefix is built once. The length is
    // passed along, so the field needs no NUL.
    field[at] = i == 0 ? 'x' : 'y';
    const int32_t digits = std::snprintf(number, sizeof number, "%d", values[i]);
    ok = Fenc_AddField(body, field, at + 1, number, digits) == 0;
  }
  Mem_Free(field);
  return ok;
}

// Returns 1 to go on, also when the control adds nothing, and 0 to give up the whole set. The name
// is converted first and shared by all kinds; a null name then means a nameless control and not a
// failure.
int32_t Fmod_AddControlToDataSet(FormStore* store, ArenaHandle control, int32_t charset, int32_t encoding,
                                 PostBody* body) {
  const FormControlRecord* r = Fmod_Control(store, control);
  if (r == nullptr) return 1;
  const uint32_t kind = r->kind;
  MemHandle name = nullptr;
  if (r->name != nullptr && Str_HandleLength(r->name) > 0) {
    name = Fmod_ConvertForSubmit(store, r->name, charset, store->textOptions[OPTIONS_NAMES]);
    if (name == nullptr) return 0;
    // The record is looked up again after the conversion, as elsewhere after allocations and host
    // calls, so that no earlier pointer is relied on.
    r = Fmod_Control(store, control);
  }
  int32_t result = 1;
  switch (kind) {
    case FORM_KIND_TEXT:
    case FORM_KIND_PASSWORD:
    case FORM_KIND_FILE:
    case FORM_KIND_TEXTAREA:
      // Called even without a name, since the required and format checks have to run for nameless
      // fields too.
      result = AddTextControl(store, control, name, charset, encoding, body);
      break;
    case FORM_KIND_CHECKBOX:
    case FORM_KIND_RADIO: {
      if (name == nullptr || r->hostControl == 0) break;
      FormValue state{FVAL_CHECKED, 0, 0, 0};
      const int32_t answer = HostQuery(store, r->hostControl, &state);
      // An answer of 0 becomes the result and ends the collection; any other answer but 1 leaves
      // this control out and lets the others go on.
      if (answer != 1) {
        result = answer;
        break;
      }
      // The record takes the live state before the decision to send, so an unchecked control is
      // brought up to date as well.
      FormControlRecord* w = Fmod_Control(store, control);
      if (state.value) w->flags |= FCTL_CHECKED;
      else w->flags &= ~FCTL_CHECKED;
      if (!state.value || w->value == nullptr) break;
      MemHandle value = Fmod_ConvertForSubmit(store, w->value, charset, store->textOptions[OPTIONS_VALUES]);
      result = value != nullptr && AddField(body, name, value) ? 1 : 0;
      FreeHandle(value);
      break;
    }
    case FORM_KIND_SUBMIT:
    case FORM_KIND_HIDDEN: {
      // These values come from the record alone; the host is not asked.
      if (name == nullptr || r->value == nullptr) break;
      MemHandle value = Fmod_ConvertForSubmit(store, r->value, charset, store->textOptions[OPTIONS_VALUES]);
      result = value != nullptr && AddField(body, name, value) ? 1 : 0;
      FreeHandle(value);
      break;
    }
    case FORM_KIND_SELECT:
      if (name == nullptr || r->hostControl == 0) break;
      result = AddSelectedOptions(store, control, name, charset, body);
      break;
    // Reset, plain and image buttons fall here and add nothing. An image's click position is added
    // by Fmod_BuildDataSet.
    default:
      break;
  }
  FreeHandle(name);
  return result;
}

// The caller owns the returned body and releases it; null means that a control or an allocation
// failed and that the partial body is already released.
PostBody* Fmod_BuildDataSet(FormStore* store, ArenaHandle form, ArenaHandle submitter, int32_t encoding,
                            int32_t image, int32_t x, int32_t y) {
  PostBody* body = Fenc_NewPostBody(FENC_LIST, encoding);
  if (body == nullptr) return nullptr;
  const FormRecord* f = Fmod_Form(store, form);
  const int32_t charset = f != nullptr ? f->acceptCharset : store->charset;
  for (ArenaHandle c = Fmod_NextControl(store, 0, form); c != 0; c = Fmod_NextControl(store, c, form)) {
    const FormControlRecord* r = Fmod_Control(store, c);
    if (r == nullptr || (r->flags & FCTL_DISABLED) != 0) continue;
    // Of several submit buttons only the one that was pressed is sent; with a submitter of 0 none
    // is.
    if (r->kind == FORM_KIND_SUBMIT && c != submitter) continue;
    if (!Fmod_AddControlToDataSet(store, c, charset, encoding, body)) {
      Fenc_ReleasePostBody(body);
      return nullptr;
    }
  }
  // The coordinates follow all the controls' fields. If the submitter has no record, they go out
  // without a name prefix.
  if (image) {
    const FormControlRecord* s = Fmod_Control(store, submitter);
    if (!Fmod_AddImageCoordinates(body, s != nullptr ? s->name : nullptr, x, y)) {
      Fenc_ReleasePostBody(body);
      return nullptr;
    }
  }
  return body;
}

// ---- Requests ----

int32_t Fmod_ResolveAction(FormStore* store, ArenaHandle form, Atom* out, int32_t* length) {
  *out = nullptr;
  *length = 0;
  // Returns 0 with a new atom that the caller releases, or a nonzero code with nothing to release.
  const FormRecord* f = Fmod_Form(store, form);
  if (f == nullptr) return -1;
  Atom base = store->ops != nullptr && store->ops->baseAddress != nullptr ? store->ops->baseAddress(store->context)
                                                                          : nullptr;
  const Atom action = f->action;
  // The atom's text is pinned while the resolution allocates.
  if (action != nullptr) Mem_Lock(action);
  const char* text = action != nullptr ? Atom_Text(action) : "";
  const int32_t n = action != nullptr ? Atom_Length(action) : 0;
  // An atom's length counts its NUL when it was interned with one.
  const int32_t used = n > 0 && text[n - 1] == 0 ? n - 1 : n;
  int32_t result = -1;
  // Without the browser's schemes there are no rules to resolve by: nothing is submitted.
  if (store->schemes != nullptr && (used > 0 || base != nullptr)) {
    // The action is stored text; its query goes out in the form's charset, as the values do.
    result = Attr_ResolveUrl(out, text, used, store->charset, f->acceptCharset, base, store->schemes, nullptr);
  }
  // Unlocked before the result is tested, so every path past the lock above releases it.
  if (action != nullptr) Mem_Unlock(action);
  if (result != 0 || *out == nullptr) return result != 0 ? result : -1;
  *length = Atom_Length(*out);
  return 0;
}

// On 1 the request in out is filled and the caller disposes of it. On 0 it is either untouched or
// already disposed of, so the caller must leave it alone.
int32_t Fmod_Submit(FormStore* store, LoadRequest* out, ArenaHandle form, ArenaHandle submitter, int32_t image,
                    int32_t x, int32_t y, int32_t script) {
  const FormRecord* f = Fmod_Form(store, form);
  if (f == nullptr) return 0;
  Atom action = nullptr;
  int32_t length = 0;
  // The address is resolved before any control is read, so a form that has none causes no host
  // queries and no required or format messages.
  if (Fmod_ResolveAction(store, form, &action, &length) != 0) return 0;
  f = Fmod_Form(store, form);
  // Every method other than POST is sent as GET.
  const int32_t method = f->method == FORM_METHOD_POST ? LOAD_METHOD_POST : LOAD_METHOD_GET;
  const int32_t encoding = f->encoding;
  PostBody* body = Fmod_BuildDataSet(store, form, submitter, encoding, image, x, y);
  if (body == nullptr) {
    Atom_Release(action);
    return 0;
  }
  uint32_t flags = script ? FMOD_REQUEST_BY_SCRIPT : FMOD_REQUEST_BY_USER;
  if (method == LOAD_METHOD_POST) flags |= FMOD_REQUEST_POST;
  int32_t built = Req_Init(out, store->loader, flags, method, nullptr, action, store->charset, nullptr) == 0;
  // The local reference ends here whether or not the request was set up; nothing below uses the
  // atom.
  Atom_Release(action);
  if (built) {
    if (method == LOAD_METHOD_POST) {
      built = Req_SetPostBodyRef(out, body) != 0;
    } else {
      MemHandle query = nullptr;
      int32_t queryLength = 0;
      // For GET the whole set is encoded into one string that becomes the query. The second call
      // runs only if the first succeeded, and the handle is freed either way.
      built = Fenc_EncodeAll(body, &query, &queryLength) == 0 && Req_SetRequestQuery(out, query, 0) != 0;
      FreeHandle(query);
    }
    if (!built) Req_Dispose(out);
  } else {
    Req_Dispose(out);
  }
  if (built) out->flags |= FMOD_REQUEST_FORM;
  // Released on all paths, also after the request was given the body, so a POST request has to
  // hold a reference of its own.
  Fenc_ReleasePostBody(body);
  return built ? 1 : 0;
}

// Checks that the form may be submitted, builds the request and lends it to the host. The result 1
// says that a request was built; it is also returned when the host has no sendRequest callback.
int32_t Fmod_SubmitForm(FormStore* store, ArenaHandle form, ArenaHandle submitter, int32_t image, int32_t x, int32_t y,
                        int32_t script, int32_t navigation) {
  const FormRecord* f = Fmod_Form(store, form);
  if (f == nullptr || f->element == 0) return 0;
  // A host without the inDocument callback is taken to have the element in the document.
  if (store->ops != nullptr && store->ops->inDocument != nullptr &&
      !store->ops->inDocument(store->context, f->element)) {
    return 0;
  }
  LoadRequest request;
  // No disposal is needed on this return: Fmod_Submit has already cleaned up a request it could
  // not finish.
  if (!Fmod_Submit(store, &request, form, submitter, image, x, y, script)) return 0;
  f = Fmod_Form(store, form);
  if (store->ops != nullptr && store->ops->sendRequest != nullptr) {
    store->ops->sendRequest(store->context, &request, f->target, form, navigation);
  }
  // The request lives on this stack frame and is disposed of right after the send, so the host has
  // to take over what it needs during the call.
  Req_Dispose(&request);
  return 1;
}
