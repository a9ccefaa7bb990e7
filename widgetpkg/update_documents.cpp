/*
 * Builds the XML document that a job posts to its update URL and reads the XML that comes back. On
 * the way out, Upd_BuildRequest resolves the URL and attaches the text from Upd_BuildDocument. On
 * the way in, Upd_FeedAnswer drives a SAX parser whose start and end callbacks move a small state
 * machine and store attributes in the job's UpdateAnswer, and Upd_ApplyAnswer copies them to the
 * matching entries. Upd_InitAnswerParser must run on the client before Upd_OpenAnswer, and
 * Upd_CloseAnswer releases what parsing stored.
 */
#include "widgetpkg/update_documents.h"

#include <cstring>

#include "foundation/charsets/cs_types.h"
#include "foundation/text/keyword.h"
#include "foundation/text/str_handle.h"
#include "foundation/text/str_prim.h"
#include "net/load_manager.h"
#include "net/load_records.h"
#include "urlmime/url.h"
#include "widgetpkg/keyword_tables_widgetpkg.h"
#include "widgetpkg/update_steps.h"

// Usage statistics go only to update URLs that share an origin with one of these; null slots are
// skipped. Other servers still get the title, id, version and hash.
const char* UPDATE_STATS_ORIGINS[UPDATE_STATS_ORIGIN_COUNT] = {"https://tobrel.org/", "https://update.tobrel.org/"};

namespace {

// The POST's request flags: the ones every update request carries.
constexpr uint32_t UPD_REQUEST_FLAGS = 0x2000;
constexpr int32_t UPD_POST_ENCODING = 2;
constexpr char UPD_CONTENT_TYPE_LINE[] = "Content-Type: application/xml; charset=utf-8\r\n";

// Handler codes.
constexpr int32_t UPD_REFUSE = SAX_FATAL;
constexpr int32_t UPD_NO_MEMORY = SAX_NO_MEMORY;
constexpr int32_t UPD_UNREADABLE = 4;

int32_t Length(const char* text) { return static_cast<int32_t>(std::strlen(text)); }

const char* TextOf(MemHandle handle) { return handle != nullptr ? static_cast<const char*>(handle->block) : ""; }

// Appends the text with &, <, > and " as entity references.
int32_t AppendEscaped(MemHandle text, BufCursor* cursor, MemHandle value) {
  // A null value counts as empty text and succeeds, so AppendAttribute then writes the name with
  // an empty pair of quotes.
  if (value == nullptr) return 1;
  const int32_t length = Str_HandleLength(value);
  Mem_Lock(value);
  const char* bytes = static_cast<const char*>(value->block);
  int32_t ok = 1;
  // Marks the start of the bytes not yet copied, so plain stretches go out in one piece. For a&b,
  // the step at i = 1 writes "a" and the entity and sets run to 2, and the append after the loop
  // writes "b".
  int32_t run = 0;
  for (int32_t i = 0; i < length && ok; i++) {
    const char* entity = nullptr;
    switch (bytes[i]) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '"': entity = "&quot;"; break;
      default: continue;
    }
    ok = Buf_AppendBytes(text, cursor, bytes + run, i - run) && Buf_AppendCStr(text, cursor, entity);
    run = i + 1;
  }
  if (ok) ok = Buf_AppendBytes(text, cursor, bytes + run, length - run);
  Mem_Unlock(value);
  return ok;
}

// The name is written as it stands, so it must not need escaping. Values may hold an apostrophe
// unescaped because the quotes around them are double.
int32_t AppendAttribute(MemHandle text, BufCursor* cursor, const char* name, MemHandle value) {
  return Buf_AppendChar(text, cursor, ' ') && Buf_AppendCStr(text, cursor, name) &&
         Buf_AppendCStr(text, cursor, "=\"") && AppendEscaped(text, cursor, value) &&
         Buf_AppendChar(text, cursor, '"');
}

int32_t StatisticsAllowed(Atom updateUrl) {
  for (const char* origin : UPDATE_STATS_ORIGINS)
    if (origin != nullptr && Url_IsSameOrigin(updateUrl, origin, Length(origin), 13)) return 1;
  return 0;
}

UpdateAnswer* AnswerOf(SaxBinding* binding) { return static_cast<UpdateAnswer*>(binding->user); }

void FreeText(MemHandle* text) {
  if (*text != nullptr) Mem_FreeHandle(*text);
  *text = nullptr;
}

// The attribute's value bytes: 1 found (the list locked by the caller), 0 missing.
int32_t FindValue(UpdateAnswer* answer, SaxAttrList* list, const char* name, const uint8_t** value,
                  int32_t* length, int32_t* failure) {
  *failure = 0;
  // An attribute without a prefix has no namespace: the parser names none, or the empty one.
  const auto* bytes = reinterpret_cast<const uint8_t*>(name);
  int32_t index = Xml_FindAttr(list, nullptr, bytes, Length(name), 0);
  if (index < 0) index = Xml_FindAttr(list, answer->emptyNamespace, bytes, Length(name), 0);
  if (index < 0) return 0;
  // Missing and unreadable attributes both return 0, and failure tells them apart. The value is to
  // be used under the caller's lock, which is why ReadText copies it before unlocking.
  if (!Xml_GetAttrPart(list, index, value, length, 2)) {
    *failure = UPD_UNREADABLE;
    return 0;
  }
  return 1;
}

bool HasAttributes(SaxAttrList* list) { return list != nullptr && list->buffer && Xml_AttrCount(list) > 0; }

// A text attribute into a new string handle: 0, or a refusal, 3 or 4.
int32_t ReadText(UpdateAnswer* answer, SaxAttrList* list, const char* name, int32_t required, MemHandle* out) {
  // A list without attributes is settled before the lock, with the same code as a missing
  // attribute. In both cases out is left untouched.
  if (!HasAttributes(list)) return required ? UPD_REFUSE : 0;
  if (!Xml_LockAttrs(list)) return UPD_NO_MEMORY;
  const uint8_t* value = nullptr;
  int32_t length = 0, failure = 0, code = 0;
  if (FindValue(answer, list, name, &value, &length, &failure)) {
    MemHandle text = Str_NewHandle(reinterpret_cast<const char*>(value), length, 0);
    if (text == nullptr) code = UPD_NO_MEMORY;
    else *out = text;
  } else {
    code = failure != 0 ? failure : (required ? UPD_REFUSE : 0);
  }
  Xml_UnlockAttrs(list);
  return code;
}

// A decimal attribute: 0, or a refusal, 3 or 4. flag: for `falsify`, 1 when the value is "true".
int32_t ReadNumber(UpdateAnswer* answer, SaxAttrList* list, const char* name, int32_t required, int32_t* out,
                   bool flag) {
  if (!HasAttributes(list)) return required ? UPD_REFUSE : 0;
  if (!Xml_LockAttrs(list)) return UPD_NO_MEMORY;
  const uint8_t* value = nullptr;
  int32_t length = 0, failure = 0, code = 0;
  if (FindValue(answer, list, name, &value, &length, &failure)) {
    const char* text = reinterpret_cast<const char*>(value);
    // Exactly the four bytes "true" count, so "TRUE" and "1" give 0. When an optional attribute is
    // absent, out keeps its value, which is 0 in an item that ReadItem has just cleared.
    if (flag) *out = length == 4 && std::memcmp(text, "true", 4) == 0 ? 1 : 0;
    else *out = Str_ParseInt(text, length, nullptr, nullptr, 10, nullptr);
  } else {
    code = failure != 0 ? failure : (required ? UPD_REFUSE : 0);
  }
  Xml_UnlockAttrs(list);
  return code;
}

int32_t ReadItem(UpdateAnswer* answer, SaxAttrList* list) {
  // The array grows by one item per widget element. The size is checked as a size_t before it is
  // narrowed, because the allocator takes an int32_t.
  const size_t size = sizeof(UpdateAnswerItem) * static_cast<size_t>(answer->itemCount + 1);
  if (size > 0x7fffffff) return UPD_NO_MEMORY;
  void* grown = answer->items == nullptr ? Mem_Alloc(static_cast<int32_t>(size))
                                         : Mem_Realloc(answer->items, static_cast<int32_t>(size));
  if (grown == nullptr) return UPD_NO_MEMORY;
  answer->items = static_cast<UpdateAnswerItem*>(grown);
  // The item is counted and zeroed before its attributes are read, so if one is refused midway,
  // FreeItems finds the texts stored so far and nulls for the rest. The pointer holds until the
  // next growth, which may move the array.
  UpdateAnswerItem* item = &answer->items[answer->itemCount++];
  std::memset(item, 0, sizeof *item);
  int32_t code = ReadText(answer, list, "title", 1, &item->title);
  if (code == 0) code = ReadText(answer, list, "id", 1, &item->id);
  if (code == 0) code = ReadText(answer, list, "version", 1, &item->version);
  if (code == 0) code = ReadNumber(answer, list, "status", 1, &item->status, false);
  if (code == 0) code = ReadText(answer, list, "updateurl", 0, &item->updateUrl);
  if (code == 0) code = ReadNumber(answer, list, "falsify", 0, &item->falsify, true);
  return code;
}

int32_t ReadPlayer(UpdateAnswer* answer, SaxAttrList* list) {
  int32_t code = ReadText(answer, list, "version", 0, &answer->playerVersion);
  // The status is the one attribute whose absence makes the player element refuse the answer.
  if (code == 0) code = ReadNumber(answer, list, "status", 1, &answer->playerStatus, false);
  if (code == 0) code = ReadText(answer, list, "updateurl", 0, &answer->playerUpdateUrl);
  return code;
}

int32_t ReadRecommend(UpdateAnswer* answer, SaxAttrList* list) {
  int32_t code = ReadNumber(answer, list, "number", 0, &answer->recommendNumber, false);
  if (code == 0) code = ReadText(answer, list, "url", 0, &answer->recommendUrl);
  return code;
}

// Remembers the state to come back to and the mark of the element being opened. Upd_OnEndElement
// ends the skip when it meets the same mark, so whatever is nested inside is passed over without a
// depth counter.
int32_t Skip(UpdateAnswer* answer) {
  answer->skipReturn = answer->state;
  answer->skipMark = Xml_CurrentElementMark(&answer->parser);
  answer->state = UPD_ANSWER_SKIPPING;
  return 0;
}

// The answer carries its data in attributes, so character data is accepted and dropped.
int32_t NoText(SaxBinding* /*binding*/, const uint8_t* /*text*/, int32_t /*start*/, int32_t /*length*/) {
  return SAX_OK;
}

// Pointer and count are reset too, so a repeated call finds nothing to free.
void FreeItems(UpdateAnswer* answer) {
  for (int32_t i = 0; i < answer->itemCount; i++) {
    UpdateAnswerItem* item = &answer->items[i];
    FreeText(&item->id);
    FreeText(&item->title);
    FreeText(&item->version);
    FreeText(&item->updateUrl);
  }
  if (answer->items != nullptr) Mem_Free(answer->items);
  answer->items = nullptr;
  answer->itemCount = 0;
}

}  // namespace

// ---- The request ----

int32_t Upd_WriteWidgets(HandleList* entries, MemHandle text, BufCursor* cursor, int32_t withStatistics) {
  ArenaHandle node = entries->head;
  while (node != 0) {
    // Fetched first, because this node may be deleted below.
    const ArenaHandle next = List_Next(entries, node);
    UpdateEntry* entry = Upd_EntryAt(entries, node);
    if (!entry->hashReady) {
      // No digest, no answer: the entry leaves the job.
      Upd_FreeEntry(entry);
      Mem_Free(entry);
      // Later steps see the shortened list, so Upd_ApplyAnswer and the usage walk after the answer
      // cover just the widgets that were sent.
      List_Delete(entries, node);
      node = next;
      continue;
    }
    const bool statistics = withStatistics && entry->statistics != nullptr && entry->statisticsLength > 0;
    int32_t ok = Buf_AppendCStr(text, cursor, "<widget") && AppendAttribute(text, cursor, "title", entry->title) &&
                 AppendAttribute(text, cursor, "id", entry->id) &&
                 AppendAttribute(text, cursor, "version", entry->version) &&
                 AppendAttribute(text, cursor, "hash", entry->hash);
    // The statistics text goes in unescaped, unlike the attribute values, so it must already be
    // well-formed XML content.
    if (ok && statistics) {
      ok = Buf_AppendCStr(text, cursor, "><statistics>") && Buf_AppendStrHandle(text, cursor, entry->statistics) &&
           Buf_AppendCStr(text, cursor, "</statistics></widget>");
    } else if (ok) {
      ok = Buf_AppendCStr(text, cursor, " />");
    }
    if (!ok) return 0;
    node = next;
  }
  return 1;
}

// Returns a handle that the caller frees, or null when memory ran out. A partly written document
// is never returned.
MemHandle Upd_BuildDocument(UpdateJob* job) {
  MemHandle text = Str_NewHandle("", 0, 0);
  if (text == nullptr) return nullptr;
  BufCursor cursor;
  if (!Buf_Begin(text, &cursor, 0)) {
    Mem_FreeHandle(text);
    return nullptr;
  }
  int32_t ok = Buf_AppendCStr(text, &cursor, "<?xml version=\"1.0\" encoding=\"utf-8\"?><") &&
               Buf_AppendCStr(text, &cursor, UPDATE_ROOT_NAME) &&
               Buf_AppendCStr(text, &cursor, " xmlns=\"") && Buf_AppendCStr(text, &cursor, UPDATE_NAMESPACE_URI) &&
               Buf_AppendChar(text, &cursor, '"');
  if (ok && job->userId != nullptr) {
    // AppendAttribute takes a handle, so the raw id bytes, which have no terminator, are wrapped
    // for the call.
    MemHandle id = Str_NewHandle(job->userId, job->userIdLength, 0);
    ok = id != nullptr && AppendAttribute(text, &cursor, "userid", id);
    if (id != nullptr) Mem_FreeHandle(id);
  }
  ok = ok && Buf_AppendChar(text, &cursor, '>') &&
       Upd_WriteWidgets(&job->entries, text, &cursor, StatisticsAllowed(job->updateUrl)) &&
       Buf_AppendCStr(text, &cursor, "</") && Buf_AppendCStr(text, &cursor, UPDATE_ROOT_NAME) &&
       Buf_AppendChar(text, &cursor, '>');
  // The cursor is ended on the failing path as well, before the handle it works on is freed.
  Buf_End(text, &cursor);
  if (!ok) {
    Mem_FreeHandle(text);
    return nullptr;
  }
  return text;
}

int32_t Upd_BuildRequest(UpdateJob* job, LoadRequest* request) {
  LoadManager* manager = job->client->loadManager;
  if (manager == nullptr) return -1;
  Atom url = nullptr;
  const int32_t length = Atom_Length(job->updateUrl);
  MemHandle copy = Str_NewHandle(Atom_Text(job->updateUrl), length, 0);
  if (copy == nullptr) return -6;
  Mem_Lock(copy);
  // The text is passed as UTF-8, and an error from resolving it becomes the job's result through
  // SendRequest.
  int32_t code = Url_ResolveEscaped(nullptr, TextOf(copy), length, CHARSET_UTF_8, CHARSET_UTF_8, manager->schemes,
                                    &url, nullptr);
  Mem_Unlock(copy);
  Mem_FreeHandle(copy);
  if (code != 0) return code;
  code = Req_Init(request, manager, UPD_REQUEST_FLAGS, LOAD_METHOD_POST, nullptr, url, 0, nullptr);
  // Released whatever Req_Init returned, since this function has no further use for its own
  // reference.
  Atom_Release(url);
  if (code != 0) return code;
  MemHandle document = Upd_BuildDocument(job);
  bool ok = document != nullptr;
  if (ok) {
    Mem_Lock(document);
    ok = Req_SetPostData(request, UPD_POST_ENCODING, TextOf(document), Str_HandleLength(document)) == 1;
    Mem_Unlock(document);
    Mem_FreeHandle(document);
  }
  if (ok) {
    MemHandle lines = Str_NewHandle(UPD_CONTENT_TYPE_LINE, Length(UPD_CONTENT_TYPE_LINE), 0);
    ok = lines != nullptr;
    if (ok) {
      // The request owns its header lines, so a handle already there is freed before the new one
      // takes its place.
      if (request->headerLines != nullptr) Mem_FreeHandle(request->headerLines);
      request->headerLines = lines;
    }
  }
  // Req_Init has filled the request by now, so a failure has to dispose of it here; SendRequest
  // does not do so when it gets a non-zero code. A failure in these last steps is reported as -6.
  if (!ok) {
    Req_Dispose(request);
    return -6;
  }
  return 0;
}

// ---- The answer ----

int32_t Upd_FindAnswerElement(const char* name, int32_t length) {
  // An empty or null name gives the same -1 as a name outside the table, so callers need just one
  // test for a negative id.
  if (name == nullptr || length <= 0) return -1;
  const KeywordRow* row = Kw_Find(&kUpdateAnswerNamesDescriptor, kUpdateAnswerNamesPool, kUpdateAnswerNamesRows,
                                  kUpdateAnswerNamesBuckets, name, length);
  return row != nullptr ? row->id : -1;
}

// The answers of a client share this scanner, parser class and handler. Parsers are set up with
// their addresses, so the client must stay in place while an answer is open.
void Upd_InitAnswerParser(UpdateClient* client) {
  Xml_InitXmlScanner(&client->scannerOps);
  Xml_InitParser(&client->parserClass, &client->scannerOps.base);
  Xml_ClearHandler(&client->handler);
  client->handler.startElement = Upd_OnStartElement;
  client->handler.endElement = Upd_OnEndElement;
  client->handler.characters = NoText;
}

int32_t Upd_OpenAnswer(UpdateAnswer* answer, UpdateClient* client) {
  // Wipes the record without freeing anything, so an open answer must be closed before it is
  // opened again.
  std::memset(answer, 0, sizeof *answer);
  answer->client = client;
  answer->emptyNamespace = Atom_Intern("", 0, 0);
  if (answer->emptyNamespace == nullptr) return 0;
  if (!Xml_InitParserWithSource(&answer->parser, &client->parserClass, answer)) {
    Atom_Release(answer->emptyNamespace);
    answer->emptyNamespace = nullptr;
    return 0;
  }
  Xml_OpenMemoryInput(&answer->input, nullptr, 0, CHARSET_UTF_8, 0);
  // The binding carries the answer's address to the callbacks, where AnswerOf reads it back. The
  // answer must therefore not move while it is open; inside its separately allocated job it stays
  // put.
  Xml_BindHandler(&answer->binding, &client->handler, answer);
  answer->parser.content = &answer->binding;
  answer->open = 1;
  return 1;
}

int32_t Upd_FeedAnswer(UpdateAnswer* answer, const uint8_t* body, int32_t length, int32_t last) {
  if (!answer->open) return -1;
  Xml_OpenInput(&answer->input, body, length, last);
  const int32_t code = Xml_Parse(&answer->parser, &answer->input, -1);
  switch (code) {
    case 0:
    case SAX_STEP_ENDED: break;
    // Wanting more input is normal before the last piece. On the last one the seen bits decide: a
    // body cut off inside the root has not set UPD_SEEN_ROOT and gives -1.
    case SAX_STEP_MORE:
      // Without a time limit the parser stops only for more input.
      if (!last) return -2;
      break;
    case SAX_STEP_NO_MEMORY: return -6;
    default: return -1;
  }
  if (!last) return 0;
  return (answer->seen & (UPD_SEEN_ROOT | UPD_SEEN_WIDGET)) == (UPD_SEEN_ROOT | UPD_SEEN_WIDGET) ? 0 : -1;
}

// Also handles an answer that failed to open: the open flag guards the parser and input, and null
// checks guard the rest.
void Upd_CloseAnswer(UpdateAnswer* answer) {
  if (answer->open) {
    Xml_DestroyParser(&answer->parser);
    Xml_CloseInput(&answer->input);
    answer->parser.content = nullptr;
  }
  answer->open = 0;
  if (answer->emptyNamespace != nullptr) Atom_Release(answer->emptyNamespace);
  answer->emptyNamespace = nullptr;
  FreeItems(answer);
  FreeText(&answer->rootName);
  FreeText(&answer->playerVersion);
  FreeText(&answer->playerUpdateUrl);
  FreeText(&answer->recommendUrl);
}

int32_t Upd_OnStartElement(SaxBinding* binding, SaxText /*uri*/, SaxText localName, SaxText /*qualifiedName*/,
                           SaxAttrList* attributes) {
  UpdateAnswer* answer = AnswerOf(binding);
  if (answer->state == UPD_ANSWER_SKIPPING) return 0;
  const int32_t id = Upd_FindAnswerElement(reinterpret_cast<const char*>(localName.bytes), localName.length);
  // An unknown element before the root refuses the document. Further in it is skipped with its
  // content, so an answer with extra elements can still be read.
  if (id < 0) return answer->state == UPD_ANSWER_BEFORE_ROOT ? UPD_REFUSE : Skip(answer);
  switch (answer->state) {
    case UPD_ANSWER_BEFORE_ROOT:
      if (id == UPD_ELEMENT_ROOT && !(answer->seen & UPD_SEEN_ROOT)) {
        FreeText(&answer->rootName);
        answer->state = UPD_ANSWER_IN_ROOT;
        return ReadText(answer, attributes, "name", 0, &answer->rootName);
      }
      return Skip(answer);
    case UPD_ANSWER_IN_ROOT:
      if (id == UPD_ELEMENT_WIDGET) {
        answer->state = UPD_ANSWER_IN_WIDGET;
        return ReadItem(answer, attributes);
      }
      // A second player element is skipped, because ReadPlayer would overwrite the text handles of
      // the first without freeing them. Widgets may repeat, as they go into a growing array.
      if (id == UPD_ELEMENT_PLAYER && !(answer->seen & UPD_SEEN_PLAYER)) {
        answer->state = UPD_ANSWER_IN_PLAYER;
        return ReadPlayer(answer, attributes);
      }
      if (id == UPD_ELEMENT_RECOMMEND && !(answer->seen & UPD_SEEN_RECOMMEND)) {
        answer->state = UPD_ANSWER_IN_RECOMMEND;
        return ReadRecommend(answer, attributes);
      }
      return Skip(answer);
    // Children of a widget, player or recommend element are skipped whole.
    default: return Skip(answer);
  }
}

int32_t Upd_OnEndElement(SaxBinding* binding, SaxText /*uri*/, SaxText localName, SaxText /*qualifiedName*/) {
  UpdateAnswer* answer = AnswerOf(binding);
  if (answer->state == UPD_ANSWER_SKIPPING) {
    // If an unknown element holds a widget, the end of that widget has another mark and changes
    // nothing; the end of the unknown element restores the state.
    if (Xml_CurrentElementMark(&answer->parser) == answer->skipMark) answer->state = answer->skipReturn;
    return 0;
  }
  if (Upd_FindAnswerElement(reinterpret_cast<const char*>(localName.bytes), localName.length) < 0) return UPD_REFUSE;
  // Skipped children have restored the state by now, so it identifies the element being closed.
  // The seen bits are set here and not at the start tag, so an element cut off midway does not
  // count.
  switch (answer->state) {
    case UPD_ANSWER_IN_ROOT: answer->state = UPD_ANSWER_BEFORE_ROOT, answer->seen |= UPD_SEEN_ROOT; return 0;
    case UPD_ANSWER_IN_WIDGET: answer->state = UPD_ANSWER_IN_ROOT, answer->seen |= UPD_SEEN_WIDGET; return 0;
    case UPD_ANSWER_IN_PLAYER: answer->state = UPD_ANSWER_IN_ROOT, answer->seen |= UPD_SEEN_PLAYER; return 0;
    case UPD_ANSWER_IN_RECOMMEND: answer->state = UPD_ANSWER_IN_ROOT, answer->seen |= UPD_SEEN_RECOMMEND; return 0;
    default: return UPD_REFUSE;
  }
}

int32_t Upd_ApplyAnswer(UpdateJob* job) {
  UpdateAnswer* answer = &job->answer;
  for (int32_t i = 0; i < answer->itemCount; i++) {
    const UpdateAnswerItem* item = &answer->items[i];
    UpdateEntry* found = nullptr;
    // Matching goes by id alone and passes over entries already matched. With two entries and
    // three items of the same id, the items pair with the entries in list order and the third is
    // ignored.
    for (ArenaHandle node = job->entries.head; node != 0 && found == nullptr; node = List_Next(&job->entries, node)) {
      UpdateEntry* entry = Upd_EntryAt(&job->entries, node);
      if (!entry->matched && entry->id != nullptr && item->id != nullptr && Str_HandleEquals(entry->id, item->id))
        found = entry;
    }
    if (found == nullptr) continue;
    found->matched = 1;
    found->answeredFalsify = item->falsify;
    found->answeredStatus = item->status;
    MemHandle url = nullptr;
    if (item->updateUrl != nullptr && (url = Str_DupHandle(item->updateUrl)) == nullptr) return -6;
    // Both copies are made before the entry's old texts are freed, so running out of memory leaves
    // those texts in place.
    MemHandle version = item->version != nullptr ? Str_DupHandle(item->version) : nullptr;
    if (item->version != nullptr && version == nullptr) {
      if (url != nullptr) Mem_FreeHandle(url);
      return -6;
    }
    FreeText(&found->answeredUpdateUrl);
    FreeText(&found->answeredVersion);
    found->answeredUpdateUrl = url;
    found->answeredVersion = version;
  }
  // Also reached when no item matched. Such entries stay unmatched, and Upd_GetWidgetResult passes
  // over them.
  return 0;
}
