// Plain-text documents: the handler, the document skeleton, the run dispatcher and the run handlers.
#include "browser/text_document.h"

#include <cstring>

#include "browser/browser.h"
#include "foundation/charsets/cs_width.h"
#include "foundation/text/str_prim.h"
#include "markup/html/vocab_registry.h"
#include "markup/tree/doc_attr.h"
#include "markup/tree/doc_tree.h"
#include "markup/tree/doc_vocab.h"

namespace {

TextDocContext* Ctx(DocParseSession* session) { return reinterpret_cast<TextDocContext*>(session->privateState); }

// The index constant is numbered from DOC_HANDLER_KIND_WORDS, hence the subtraction.
// Ldr_InitTextDocHandler fills the slot and Ldr_FreeTextDocHandler zeroes it, so the result can be
// null.
TextDocTables* TablesOf(const DocKindHandler* handler) {
  return reinterpret_cast<TextDocTables*>(handler->kindWords[TEXTDOC_WORD_TABLES - int32_t{DOC_HANDLER_KIND_WORDS}]);
}

// The record the link scanner delivers into (the scanner table's first slot).
TokenRecord* DeliveredRun(ParserObject* object) { return &reinterpret_cast<TextDocLinkScanner*>(object)->delivered; }

// The scanner's stages: the merger, then one stage per address kind. Web addresses win over the
// mail addresses and numbers inside them, mail addresses over the numbers inside them.
int32_t LinkScannerInit(ParserObject* object, const ParserObjectOps* ops) {
  *DeliveredRun(object) = TokenRecord{-1, -1, nullptr, 0};
  if (!Mmrg_Init(object, ops)) return 0;
  MatchMerger* merger = reinterpret_cast<MatchMerger*>(object);
  // The last argument is the rank that settles overlaps: web 3, mail 2, numbers 1. A merger that
  // lacks one of its stages is finished again, because init then reports failure.
  if (!Mmrg_AddStage(merger, TEXTDOC_RUN_WEB, &kTextDocWebScanner, 3) ||
      !Mmrg_AddStage(merger, TEXTDOC_RUN_MAIL, &kTextDocMailScanner, 2) ||
      !Mmrg_AddStage(merger, TEXTDOC_RUN_TEL, &kTextDocTelScanner, 1)) {
    Mmrg_Finish(object);
    return 0;
  }
  return 1;
}


// The sink: a run handler's failure ends the scan as a scanner failure.
int32_t DeliverRun(ParserSink*, TokenRecord* token, void* context) {
  TextDocContext* ctx = static_cast<TextDocContext*>(context);
  TextDocTables* tables = TablesOf(ctx->session->handler);
  // Ldr_DispatchRun gives 1 when no handler is listed for the kind; such a run is passed over and
  // the scan goes on. Any other non-zero result, such as the 3 of a handler that could not add its
  // text, becomes 4 and ends the scan.
  const int32_t result = Ldr_DispatchRun(&tables->runHandlers, token, ctx);
  return result == 0 || result == 1 ? 0 : 4;
}
const ParserSinkOps kRunSink = {DeliverRun};

// The document position of a run: chunk positions through the session, earlier ones from the same
// base.
int32_t RunSourceOffset(TextDocContext* ctx, const TextDocRun* run) {
  const uint8_t* text = ctx->input.window.data;
  if (text == nullptr || run->start == nullptr) return -1;
  // Positions count from the first byte of the kept text. A run that starts in an earlier chunk
  // gives a negative distance: with chunkStart 100, a run at 90 and sourceBase 500, the result is
  // 490.
  const intptr_t offset = run->start - text;
  if (offset >= ctx->chunkStart)
    return Html_SessionSourceOffset(ctx->session, ctx->session->chunkBase + static_cast<uintptr_t>(offset - ctx->chunkStart));
  const int32_t base = ctx->tree != nullptr ? ctx->tree->sourceBase : 0;
  return base + static_cast<int32_t>(offset - ctx->chunkStart);
}

bool StartsWithNoCase(const char* text, int32_t length, const char* word) {
  return Str_HasPrefixNoCase(text, length, word, static_cast<int32_t>(std::strlen(word))) != 0;
}

// A link whose href is the prefix and the text (the prefix left out when empty).
int32_t LinkWithPrefix(TextDocContext* ctx, const char* prefix, const char* href, int32_t hrefLength,
                       const TextDocRun* run) {
  const int32_t prefixLength = static_cast<int32_t>(std::strlen(prefix));
  const int32_t total = prefixLength + hrefLength;
  char* copy = static_cast<char*>(Mem_Alloc(total > 0 ? total : 1));
  if (copy == nullptr) return 3;
  std::memcpy(copy, prefix, static_cast<size_t>(prefixLength));
  if (hrefLength > 0) std::memcpy(copy + prefixLength, href, static_cast<size_t>(hrefLength));
  // The element shows the run as written, while its href is the prefixed copy. The copy is freed
  // right after the call, so nothing may hold on to it.
  const int32_t made = Ldr_AddLink(ctx, copy, total, reinterpret_cast<const char*>(run->start), run->length,
                                   RunSourceOffset(ctx, run));
  Mem_Free(copy);
  return made ? 0 : 3;
}

// The Japanese text mode of the document: the half-width folding mode of its charset, 0 none.
int32_t JapaneseMode(const DocTree* tree) {
  if (tree == nullptr) return 0;
  if (Doc_TreeCharset(tree) == CHARSET_SHIFT_JIS) return CS_HALF_WIDTH_SJIS;
  if (Doc_TreeCharset(tree) == CHARSET_EUC_JP) return CS_HALF_WIDTH_EUC_JP;
  return 0;
}

// Folds the full-width forms of ASCII (U+FF01 to U+FF5E) in UTF-8 text to ASCII: the bytes
// written (never more than given).
int32_t FoldFullWidthUtf8(uint8_t* out, const uint8_t* text, int32_t length) {
  int32_t n = 0;
  for (int32_t i = 0; i < length;) {
    // The bound i + 2 < length means that a sequence cut off at the end is copied byte by byte.
    if (i + 2 < length && text[i] == 0xef && (text[i + 1] == 0xbc || text[i + 1] == 0xbd)) {
      // For EF BC 90 the sum is 0xF000 + 0xF00 + 0x10 = 0xFF10, the full-width zero, which the
      // range test below accepts and turns into 0x30. Three bytes become one, so out never runs
      // ahead of text.
      const uint32_t code = 0xf000u + ((text[i + 1] & 0x3fu) << 6) + (text[i + 2] & 0x3fu);
      if (code >= 0xff01 && code <= 0xff5e) {
        out[n++] = static_cast<uint8_t>(code - 0xff01 + 0x21);
        i += 3;
        continue;
      }
    }
    out[n++] = text[i++];
  }
  return n;
}

// Can be repeated, since what is freed is also cleared. pump.object and the input window borrow
// from the scanner and the text, so they must not outlive them.
void DestroyScanner(TextDocContext* ctx) {
  if (ctx->scanner != nullptr) Strm_ObjectDestroy(ctx->scanner);
  ctx->scanner = nullptr;
  ctx->pump.object = nullptr;
  if (ctx->text != nullptr) Mem_FreeHandle(ctx->text);
  ctx->text = nullptr;
  ctx->textLength = 0;
  ctx->input.window.data = nullptr;
}

// Ends the document: every element closed, the tree's text finished, and the scanner with the kept
// text given back (nothing more is written to a finished document).
void EndDocument(TextDocContext* ctx) {
  // Elements are closed before the text is finished. The flag test lets this run twice:
  // Ldr_TextDocReceive may end a document that Ldr_TextDocFinish or Ldr_TextDocStop ends again.
  Ldr_CloseOpenElements(ctx);
  if (ctx->tree != nullptr && !(ctx->tree->flags & DOC_TREE_TEXT_FINISHED)) Doc_FinishText(ctx->tree);
  DestroyScanner(ctx);
}

// Adds the bytes to the kept text: 1, or 0 when it cannot grow.
int32_t KeepText(TextDocContext* ctx, const uint8_t* data, int32_t length) {
  if (length <= 0) return 1;
  // Keeps needed at or below INT32_MAX / 2, so that the room computed below, one and a half times
  // needed plus 256, still fits in an int32_t.
  if (length > INT32_MAX / 2 - ctx->textLength) return 0;
  const int32_t needed = ctx->textLength + length;
  if (ctx->text == nullptr) {
    ctx->text = Mem_NewHandle(needed);
    if (ctx->text == nullptr) return 0;
  } else if (Mem_GetHandleSize(ctx->text) < needed) {
    const int32_t room = needed + needed / 2 + 256;
    if (!Mem_ResizeHandle(ctx->text, room > needed ? room : needed)) return 0;
  }
  std::memcpy(static_cast<uint8_t*>(Mem_Lock(ctx->text)) + ctx->textLength, data, static_cast<size_t>(length));
  Mem_Unlock(ctx->text);
  ctx->textLength = needed;
  return 1;
}

}  // namespace

// ---- The handler ----

int32_t Ldr_InitTextDocHandler(DocKindHandler* handler, intptr_t word0, intptr_t word1, intptr_t word2,
                               intptr_t word3) {
  BrowserInstance* browser = reinterpret_cast<BrowserInstance*>(word3);
  (void)word2;
  Html_InitHandlerBase(handler, &browser->schemes, reinterpret_cast<const CdataTemplate*>(word0),
                       &browser->parseSettings, reinterpret_cast<VocabRegistry*>(word1), &browser->contentParserBudget,
                       &browser->mime, &browser->docConfig.defaultScriptGroup);
  handler->start = Ldr_TextDocStart;
  handler->write = Ldr_TextDocWrite;
  handler->abort = Ldr_TextDocStop;
  handler->step = Ldr_TextDocStep;
  handler->finish = Ldr_TextDocFinish;
  handler->reset = Ldr_TextDocStop;
  auto* tables = static_cast<TextDocTables*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(TextDocTables))));
  if (tables == nullptr) return 0;
  Ldr_InitLinkScanner(&tables->scanner);
  tables->linkLimit = TEXTDOC_LINK_LIMIT;
  tables->browser = browser;
  // The list has to be initialised before the handlers go in, and the first failure skips the
  // rest. The tables are published in kindWords only after all of it has succeeded, so the failure
  // path can free them without leaving a pointer behind.
  if (!Rec_ArrayInit(&tables->runHandlers, static_cast<int32_t>(sizeof(TextDocRunRecord))) ||
      !Ldr_SetRunHandler(&tables->runHandlers, TEXTDOC_RUN_TEXT, Ldr_RunText) ||
      !Ldr_SetRunHandler(&tables->runHandlers, TEXTDOC_RUN_WEB, Ldr_RunWebLink) ||
      !Ldr_SetRunHandler(&tables->runHandlers, TEXTDOC_RUN_TEL, Ldr_RunTelLink) ||
      !Ldr_SetRunHandler(&tables->runHandlers, TEXTDOC_RUN_MAIL, Ldr_RunMailLink)) {
    Arena_Destroy(&tables->runHandlers.arena);
    Mem_Free(tables);
    return 0;
  }
  handler->kindWords[TEXTDOC_WORD_TABLES - int32_t{DOC_HANDLER_KIND_WORDS}] = reinterpret_cast<intptr_t>(tables);
  return 1;
}

void Ldr_FreeTextDocHandler(DocKindHandler* handler) {
  TextDocTables* tables = TablesOf(handler);
  if (tables == nullptr) return;
  Arena_Destroy(&tables->runHandlers.arena);
  Mem_Free(tables);
  handler->kindWords[TEXTDOC_WORD_TABLES - int32_t{DOC_HANDLER_KIND_WORDS}] = 0;
}

TextDocTables* Ldr_TextDocTables(DocKindHandler* handler) { return TablesOf(handler); }

void Ldr_InitLinkScanner(MatchMergerOps* ops) {
  // Sets up the whole table first; the lines below then replace some entries. The size has to
  // cover TextDocLinkScanner, or the delivered record would lie outside the object.
  Mmrg_InitOps(ops, TEXTDOC_RUN_TEXT);
  ops->object.size = static_cast<int32_t>(sizeof(TextDocLinkScanner));
  ops->object.init = LinkScannerInit;
  // No reset between passes: the pump measures what a pass consumed from the delivered record, which
  // keeps the last run (its end is the read position) through a pass that delivers none.
  ops->object.resetToken = nullptr;
  ops->object.tokenRecord = DeliveredRun;
  ops->object.destroy = Mmrg_Finish;
}

// Keeps one record per kind: an existing one is replaced, otherwise a new one is added.
// Ldr_DispatchRun stops at the first match and relies on this.
int32_t Ldr_SetRunHandler(RecArray* list, int32_t kind, TextDocRunHandler handler) {
  for (int32_t i = 0; i < list->count; i++) {
    TextDocRunRecord record;
    Rec_ArrayGet(list, i, &record);
    if (record.kind != kind) continue;
    record.handler = handler;
    Rec_ArraySet(list, i, &record);
    return 1;
  }
  const TextDocRunRecord record{kind, handler};
  return Rec_ArrayPush(list, &record) >= 0 ? 1 : 0;
}

int32_t Ldr_DispatchRun(RecArray* list, const TextDocRun* run, TextDocContext* context) {
  for (int32_t i = 0; i < list->count; i++) {
    TextDocRunRecord record;
    Rec_ArrayGet(list, i, &record);
    if (record.kind != run->kind) continue;
    // A listed kind with a null handler is an error, unlike a kind that is not listed, which gives
    // 1. Through DeliverRun the first ends the scan and the second does not.
    if (record.handler == nullptr) return 4;
    return record.handler(context, run);
  }
  return 1;
}

// ---- The slots ----

// The per-document context: flags and link count cleared, the handler's link limit, a scanner
// object with its sink, pump and an empty input. 0 when the scanner cannot be made.
static int32_t Ldr_InitTextDocContext(TextDocContext* ctx, DocParseSession* session, const TextDocTables* tables,
                                      DocTree* tree) {
  // Overwrites the old contents without freeing them, so a scanner or text from an earlier
  // document must be gone by now.
  std::memset(static_cast<void*>(ctx), 0, sizeof *ctx);
  ctx->session = session;
  ctx->tree = tree != nullptr ? tree : session->tree;
  ctx->reader = &session->reader;
  ctx->linkLimit = tables->linkLimit;
  ctx->scanner = Strm_ObjectCreate(&tables->scanner.object);
  if (ctx->scanner == nullptr) return 0;
  ctx->sink.ops = &kRunSink;
  ctx->sinkWord = &ctx->sink;
  // The pump and sinkWord hold addresses inside ctx, so the context must not be moved or copied
  // after this.
  Strm_InitPump(&ctx->pump, ctx->scanner, ctx->sinkWord, ctx);
  Strm_InitInput(&ctx->input, nullptr, 0, -1, 0);
  return 1;
}

int32_t Ldr_TextDocStart(DocParseSession* session, DocKindHandler* handler, LoadHandle*, DocumentRecord*,
                         DocTree* tree, int32_t) {
  TextDocContext* ctx = Ctx(session);
  TextDocTables* tables = TablesOf(handler);
  if (tables == nullptr) {
    // A cleared context has a null scanner, which makes a later Ldr_TextDocWrite answer -1 at
    // once.
    std::memset(static_cast<void*>(ctx), 0, sizeof *ctx);
    return 0;
  }
  if (!Ldr_InitTextDocContext(ctx, session, tables, tree)) return 0;
  Req_SetReaderTarget(&session->reader, Ldr_TextDocReceive, session);
  if (!Ldr_BuildTextSkeleton(ctx)) {
    DestroyScanner(ctx);
    return 0;
  }
  return 1;
}

int32_t Ldr_TextDocReceive(LoadHandle*, const uint8_t* text, int32_t* used, int32_t, int32_t, int32_t final,
                           void* context) {
  DocParseSession* session = static_cast<DocParseSession*>(context);
  TextDocContext* ctx = Ctx(session);
  // The answer is 1 for a finished document, 3 for a failed one and 0 to go on. The flags stay
  // set, so a failure is reported again if more bytes come.
  if (ctx->flags & TEXTDOC_DONE) return 1;
  if (ctx->flags & (TEXTDOC_NO_MEMORY | TEXTDOC_SCAN_FAILED)) return 3;
  // Latched before the text goes in, since Ldr_RunTelLink reads the tree's charsets while runs are
  // being delivered.
  if (ctx->tree != nullptr && !(ctx->tree->flags & DOC_TREE_CHARSET_LATCHED)) Html_LatchHandlerCharset(session);
  int32_t consumed = 0;
  Html_SessionWrite(session, text, *used, reinterpret_cast<uintptr_t>(text), final, 0, &consumed);
  if (consumed < 0) {
    *used = 0;
    return 3;
  }
  *used = consumed;
  if (!(ctx->flags & TEXTDOC_DONE)) return 0;
  // Done only after the write has returned, because this frees the scanner and the text that the
  // pump works on.
  EndDocument(ctx);
  return 1;
}

// The text is kept whole (the scanner's positions count from its first byte), so every chunk is
// taken at once and the count is the chunk's length unless the scan failed.
int32_t Ldr_TextDocWrite(DocParseSession* session, const uint8_t* data, int32_t length, intptr_t final, intptr_t,
                         int32_t* count) {
  TextDocContext* ctx = Ctx(session);
  *count = 0;
  if (ctx->scanner == nullptr) {
    *count = -1;
    return -1;
  }
  // Must be taken before KeepText adds to textLength: it is where the new chunk starts in the kept
  // text, and RunSourceOffset measures from it.
  ctx->chunkStart = ctx->textLength;
  if (!KeepText(ctx, data, length)) {
    ctx->flags |= TEXTDOC_NO_MEMORY;
    *count = -1;
    return -6;
  }
  // Once set it stays set, so a later call that only continues the scan still knows that no more
  // text follows.
  if (final) ctx->finalSeen = 1;
  int32_t budget = session->handler != nullptr && session->handler->stepBudget != nullptr ? *session->handler->stepBudget : -1;
  // The merger gets half of what the pump may spend: a budget of 1000 gives it 500. Without a
  // positive budget its stepBudget is left as it was.
  ctx->halfBudget = budget > 0 ? budget / 2 : 0;
  if (budget > 0) reinterpret_cast<MatchMerger*>(ctx->scanner)->stepBudget = ctx->halfBudget;
  // Stays locked until the pump returns, since the window and the runs point straight into this
  // block.
  const uint8_t* text = ctx->text != nullptr ? static_cast<const uint8_t*>(Mem_Lock(ctx->text)) : nullptr;
  ctx->input.window.data = text;
  ctx->input.window.capacity = ctx->textLength;
  ctx->input.window.fill = ctx->textLength;
  ctx->input.final = ctx->finalSeen;
  // The kept text may have moved: the delivered record starts again at the read position.
  reinterpret_cast<TextDocLinkScanner*>(ctx->scanner)->delivered =
      TokenRecord{-1, -1, text != nullptr ? text + ctx->input.window.read : nullptr, 0};
  const int32_t pumped = Strm_Pump(&ctx->pump, &ctx->input, budget);
  if (ctx->text != nullptr) Mem_Unlock(ctx->text);
  switch (pumped) {
    // The scan has only paused, with its place held in window.read. KeepText accepts a length of
    // 0, so a write without new bytes carries on from there.
    case STRM_PUMP_AGAIN: *count = length; return -2;
    case STRM_PUMP_MORE_INPUT: *count = length; return -3;
    case STRM_PUMP_FINISHED:
      ctx->flags |= TEXTDOC_DONE;
      *count = length;
      return -9;
    case STRM_PUMP_STOPPED:
      ctx->flags |= TEXTDOC_NO_MEMORY;
      *count = -1;
      return -6;
    default:
      ctx->flags |= TEXTDOC_SCAN_FAILED;
      *count = -1;
      return -1;
  }
}

int32_t Ldr_TextDocStep(DocParseSession* session) {
  TextDocContext* ctx = Ctx(session);
  const int32_t state = Req_PollReader(ctx->reader);
  // A body that ended without a byte never reaches the target: it still gets its skeleton closed.
  if ((state & READER_DONE) && !(state & READER_FAILED) && !(ctx->flags & TEXTDOC_DONE)) Ldr_TextDocFinish(session);
  return state;
}

// Ends the document without pumping, so kept text that was not scanned yet is dropped. The flag
// makes Ldr_TextDocReceive turn later bytes away.
int32_t Ldr_TextDocFinish(DocParseSession* session) {
  TextDocContext* ctx = Ctx(session);
  EndDocument(ctx);
  ctx->flags |= TEXTDOC_DONE;
  return 0;
}

void Ldr_TextDocStop(DocParseSession* session) {
  Ldr_TextDocFinish(session);
  DestroyScanner(Ctx(session));
}

// ---- Building ----

int32_t Ldr_AddElement(TextDocContext* ctx, const ElementTypeRecord* name, ArenaHandle attributes,
                       int32_t sourceOffset) {
  DocTree* tree = ctx->tree;
  NameRef ref{};
  VocabRegistry* vocabularies = ctx->session->handler != nullptr ? ctx->session->handler->vocabularies : nullptr;
  const NameVocabularyOps* vocabulary = vocabularies != nullptr ? Doc_VocabularySlot(vocabularies, 0) : nullptr;
  ArenaHandle node = 0;
  if (name != nullptr && vocabulary != nullptr && Doc_InitNameRef(&ref, vocabulary, name)) {
    node = Doc_AppendNewElement(tree, ctx->insertion, &ref, attributes, sourceOffset);
    Doc_ReleaseNameRef(&ref);
  }
  if (node == 0) {
    // The attribute chunk belongs to this call even when it fails, so a caller must not free it
    // again; Ldr_AddLink relies on that.
    if (attributes != 0) Doc_FreeAttrChunks(tree, attributes);
    return 0;
  }
  ctx->insertion = node;
  tree->flags |= DOC_TREE_BUILD_MARK;
  tree->buildMarkNode = node;
  tree->buildMarkFlag = 0;
  return 1;
}

int32_t Ldr_BuildTextSkeleton(TextDocContext* ctx) {
  DocTree* tree = ctx->tree;
  ctx->insertion = Doc_ResetInsertion(tree);
  tree->flags |= DOC_TREE_BUILD_MARK;
  tree->buildMarkNode = ctx->insertion;
  tree->buildMarkFlag = 0;
  if (!Ldr_AddElement(ctx, Doc_FindElementRecord("html", 4), 0, -1)) return 0;
  // Kept because adding head moves the insertion point into it; going back to html makes body a
  // sibling of head. At the end pre, inside body, is the open element that receives the text.
  const ArenaHandle html = ctx->insertion;
  if (!Ldr_AddElement(ctx, Doc_FindElementRecord("head", 4), 0, -1)) return 0;
  ctx->insertion = html;
  if (!Ldr_AddElement(ctx, Doc_FindElementRecord("body", 4), 0, -1)) return 0;
  return Ldr_AddElement(ctx, Doc_FindElementRecord("pre", 3), 0, -1);
}

void Ldr_CloseOpenElements(TextDocContext* ctx) {
  DocTree* tree = ctx->tree;
  if (tree == nullptr) return;
  // Stops at the root or at a null handle, so a second call has nothing left to climb.
  while (ctx->insertion != 0 && ctx->insertion != tree->root) {
    ctx->insertion = Tree_GetNode(tree, ctx->insertion)->parent;
    tree->buildMarkNode = ctx->insertion;
    tree->buildMarkFlag = 0;
  }
  tree->buildMarkNode = 0;
  tree->buildMarkFlag = 0;
}

int32_t Ldr_AddLink(TextDocContext* ctx, const char* href, int32_t hrefLength, const char* text, int32_t textLength,
                    int32_t sourceOffset) {
  DocTree* tree = ctx->tree;
  bool made = false;
  // Past the limit an address still goes in as plain text: with a limit of 2, the third one gets
  // no element of its own, but its text is kept and the call can succeed.
  if (ctx->linkCount < ctx->linkLimit) {
    const ArenaHandle chunk = Doc_NewAttrChunk(tree, 1);
    if (chunk == 0) return 0;
    if (!Doc_AddHtmlAttrEntry(chunk, tree, Doc_FindAttrRecord("href", 4), href, hrefLength)) {
      Doc_FreeAttrChunks(tree, chunk);
      return 0;
    }
    if (!Ldr_AddElement(ctx, Doc_FindElementRecord("a", 1), chunk, sourceOffset)) return 0;
    ctx->linkCount++;
    made = true;
  }
  const bool texted = Doc_AppendText(tree, ctx->insertion, text, textLength, TEXT_POOL_PRE, sourceOffset) != 0;
  // Steps back out even when the text failed, so that later text does not land inside the link.
  if (made) {
    ctx->insertion = Tree_GetNode(tree, ctx->insertion)->parent;
    tree->buildMarkNode = ctx->insertion;
  }
  return texted ? 1 : 0;
}

// ---- Runs ----

int32_t Ldr_RunText(TextDocContext* ctx, const TextDocRun* run) {
  if (run->length <= 0) return 0;
  return Doc_AppendText(ctx->tree, ctx->insertion, reinterpret_cast<const char*>(run->start), run->length,
                        TEXT_POOL_PRE, RunSourceOffset(ctx, run)) != 0
             ? 0
             : 3;
}

int32_t Ldr_RunWebLink(TextDocContext* ctx, const TextDocRun* run) {
  const char* text = reinterpret_cast<const char*>(run->start);
  return Ldr_AddLink(ctx, text, run->length, text, run->length, RunSourceOffset(ctx, run)) ? 0 : 3;
}

int32_t Ldr_RunTelLink(TextDocContext* ctx, const TextDocRun* run) {
  const int32_t mode = JapaneseMode(ctx->tree);
  MemHandle folded = nullptr;
  const char* number = reinterpret_cast<const char*>(run->start);
  int32_t length = run->length;
  // The text is in the tree's output charset: the document's own Japanese charset folds through the
  // charset library, UTF-8 text (a Japanese document read as Unicode) by its code points.
  const int32_t output = ctx->tree->treeOutputCharset;
  if (mode != 0 && (output == Doc_TreeCharset(ctx->tree) || output == CHARSET_UTF_8)) {
    CsBytes measure{run->start, run->length};
    // This call has no output and only measures. For UTF-8 the run's own length is enough, since
    // folding never lengthens it.
    const int32_t room = output == CHARSET_UTF_8 ? run->length : Cs_JapaneseToHalfWidth(nullptr, &measure, mode);
    folded = Mem_NewHandle(room > 0 ? room : 1);
    if (folded == nullptr) return 3;
    CsBytes source{run->start, run->length};
    uint8_t* out = static_cast<uint8_t*>(Mem_Lock(folded));
    length = output == CHARSET_UTF_8 ? FoldFullWidthUtf8(out, run->start, run->length)
                                     : Cs_JapaneseToHalfWidth(out, &source, mode);
    number = reinterpret_cast<const char*>(out);
  }
  // Tested on the folded number, so a full-width prefix counts too and is not doubled. Only the
  // href is folded; the link still shows the text as written.
  const bool prefixed = StartsWithNoCase(number, length, "tel:") || StartsWithNoCase(number, length, "tel-av:");
  const int32_t result = LinkWithPrefix(ctx, prefixed ? "" : "tel:", number, length, run);
  // Unlocked only now, because number points into this block while the link is built.
  if (folded != nullptr) {
    Mem_Unlock(folded);
    Mem_FreeHandle(folded);
  }
  return result;
}

int32_t Ldr_RunMailLink(TextDocContext* ctx, const TextDocRun* run) {
  const char* text = reinterpret_cast<const char*>(run->start);
  // Case is ignored, so a run that already starts with MAILTO: keeps its own prefix and gets no
  // second one.
  const bool prefixed = StartsWithNoCase(text, run->length, "mailto:");
  return LinkWithPrefix(ctx, prefixed ? "" : "mailto:", text, run->length, run);
}
