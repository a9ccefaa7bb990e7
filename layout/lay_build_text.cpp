// Text holders and runs: plain holders over the document text, case-converted copies in the
// context's text pool, capitalized holders of mixed runs, and the holder update after a text edit.
#include <climits>

#include "foundation/charsets/cs_compare.h"
#include "foundation/charsets/cs_scan.h"
#include "foundation/heap/mem.h"
#include "layout/box_links.h"
#include "layout/lay_build.h"
#include "layout/layout_context.h"
#include "layout/layout_services.h"
#include "markup/html/doc_record.h"
#include "markup/tree/doc_tree.h"

namespace {

// Gives null when the context has no document; callers test for that before they touch the text.
DocTree* DocText(LayoutContext* c) { return c->document ? &c->document->tree : nullptr; }

// Falls back to UTF-8 without a document, so callers get a usable charset in either case.
int32_t DocCharset(LayoutContext* c) {
  DocTree* tree = DocText(c);
  return tree ? Doc_StoredCharset(tree) : CHARSET_UTF_8;
}

// Marks the parent before the box is linked. With parent 0 the box is returned detached.
ArenaHandle Link(LayoutContext* c, ArenaHandle parent, ArenaHandle before, ArenaHandle box) {
  if (c->flags & LAYOUT_MARK_ON_INSERT) Box_MarkInsertDirty(c, parent);
  if (parent) Tree_InsertBefore(Box_TreeOf(c), parent, before, box);
  return box;
}

// A before handle of 0 places the child last, which keeps runs in text order as they are appended
// one by one.
void AppendChild(LayoutContext* c, ArenaHandle parent, ArenaHandle child) {
  Tree_InsertBefore(Box_TreeOf(c), parent, 0, child);
}

// An unknown variant gives the ordinary holder.
ArenaHandle NewHolderOfVariant(LayoutContext* c, uint32_t variant, ArenaHandle flow) {
  if (variant == LAY_HOLDER_ALT1) return Box_NewTextHolderAlt1(c, flow);
  if (variant == LAY_HOLDER_ALT2) return Box_NewTextHolderAlt2(c, flow);
  return Box_NewTextHolder(c, flow);
}

// A detached plain holder with one run over the range; 0 with nothing left behind.
ArenaHandle PlainHolder(LayoutContext* c, uint32_t variant, ArenaHandle flow, int32_t start, int32_t length) {
  // The run is created first, so a failure to get the holder leaves one loose box to free.
  const ArenaHandle run = Box_NewTextRun(c, start, length);
  if (!run) return 0;
  const ArenaHandle holder = NewHolderOfVariant(c, variant, flow);
  if (!holder) {
    Tree_FreeSubtree(Box_TreeOf(c), run);
    return 0;
  }
  AppendChild(c, holder, run);
  return holder;
}

ArenaHandle InsertPlain(LayoutContext* c, uint32_t variant, ArenaHandle parent, ArenaHandle before, ArenaHandle flow,
                        int32_t start, int32_t length) {
  const ArenaHandle holder = PlainHolder(c, variant, flow, start, length);
  return holder ? Link(c, parent, before, holder) : 0;
}

// One converted piece of the document text as a run {pool range; source range}; 0 on failure.
ArenaHandle ConvertedRun(LayoutContext* c, int32_t start, int32_t length, int32_t upper) {
  int32_t poolStart = 0, poolLength = 0;
  if (!Box_ConvertTextCase(c, start, length, upper, &poolStart, &poolLength)) return 0;
  const ArenaHandle run = Box_NewTransformedRun(c, poolStart, poolLength, start, length);
  // Until the run exists nothing else records the pool range, so it has to be given back here.
  // Afterwards the run holds it, and Box_ReleaseHolderText returns it to the pool.
  if (!run) Box_ReleasePoolText(c, poolStart, poolLength);
  return run;
}

// A character's byte length in the charset, 0 when the charset cannot tell.
int32_t CharLength(const uint8_t* bytes, int32_t available, int32_t charset) {
  if (available <= 0) return 0;
  const int32_t n = Cs_CharLength(bytes, available, charset);
  // A character cut off at the end of the range is limited to the bytes that remain: a three-byte
  // character with two bytes left counts as 2, so callers do not step past their end.
  return n > available ? available : n;
}

// The start of the last character of bytes[0, length) by the charset's character bounds.
int32_t LastCharStart(const uint8_t* bytes, int32_t length, int32_t charset) {
  int32_t last = 0;
  for (int32_t at = 0; at < length;) {
    const int32_t n = CharLength(bytes + at, length - at, charset);
    if (n <= 0) return at;
    last = at;
    at += n;
  }
  return last;
}

}  // namespace

// ---- Pool text ----

int32_t Box_ConvertTextCase(LayoutContext* context, int32_t start, int32_t length, int32_t upper, int32_t* poolStart,
                            int32_t* poolLength) {
  *poolStart = *poolLength = 0;
  DocTree* tree = DocText(context);
  if (!tree || start < 0 || length < 0) return 0;
  // A converted character may take up to three times its bytes.
  const int64_t room = int64_t{length} * 3 + 1;
  // The size is computed in 64 bits so that a long text cannot overflow before this check. The
  // largest length let through is 357913940. The extra byte in room keeps the allocation above
  // zero for empty text.
  if (room > INT32_MAX / 2) return 0;
  uint8_t* buffer = static_cast<uint8_t*>(Mem_AllocZeroed(static_cast<int32_t>(room)));
  if (!buffer) return 0;
  // The text block is locked after the buffer has been allocated and unlocked before the pool
  // grows, so no allocation in this function happens while the text is pinned.
  const uint8_t* text = static_cast<const uint8_t*>(Mem_Lock(tree->text.block));
  const int32_t written = text ? Cs_ChangeCase(text + start, length, buffer, Doc_StoredCharset(tree), upper) : -1;
  Mem_Unlock(tree->text.block);
  int32_t ok = 0;
  if (written >= 0) {
    // The pool gets the written count, not length, since a change of case may change the number of
    // bytes.
    ok = Buf_TextPoolAdd(&context->textPool, reinterpret_cast<const char*>(buffer), written, TEXT_POOL_PRE, poolStart,
                         poolLength);
  }
  Mem_Free(buffer);
  return ok ? 1 : 0;
}

void Box_ReleasePoolText(LayoutContext* context, int32_t start, int32_t length) {
  // The pool's free list is switched on at the first release, so a context that gives nothing back
  // does without one.
  if (!(context->textPool.flags & TEXT_POOL_FREE_LIST)) Buf_TextPoolEnableReuse(&context->textPool);
  if (length > 0) Buf_TextPoolRelease(&context->textPool, start, length);
}

// Gives back the pool text while leaving the boxes in place. Runs over the document text own no
// pool range and are passed over, so a capitalized holder with mixed runs releases just its
// converted pieces.
void Box_ReleaseHolderText(LayoutContext* context, ArenaHandle holder) {
  if (!holder) return;
  Tree* tree = Box_TreeOf(context);
  for (ArenaHandle run = Tree_GetNode(tree, holder)->firstChild; run; run = Tree_GetNode(tree, run)->nextSibling) {
    if (Box_IsKind(context, run, BOX_TEXT_RUN_TRANSFORMED)) {
      const TextRunBox* r = Box_As<TextRunBox>(context, run);
      Box_ReleasePoolText(context, r->start, r->length);
    }
  }
  if (Box_IsKind(context, holder, BOX_TEXT_HOLDER_TRANSFORMED)) {
    const TextHolderBox* h = Box_As<TextHolderBox>(context, holder);
    // The holder's range is its run's range; release it once.
    if (!Tree_GetNode(tree, holder)->firstChild) Box_ReleasePoolText(context, h->word2, h->word3);
  }
}

// The pool ranges are read from the holder and its runs, so they must be released before the
// subtree is freed.
void Box_FreeTextHolder(LayoutContext* context, ArenaHandle holder) {
  if (!holder) return;
  Box_ReleaseHolderText(context, holder);
  Tree* tree = Box_TreeOf(context);
  Tree_Unlink(tree, holder);
  Tree_FreeSubtree(tree, holder);
}

// ---- Holders ----

ArenaHandle Box_InsertPlainText(LayoutContext* context, ArenaHandle parent, ArenaHandle before, ArenaHandle flow,
                                int32_t start, int32_t length) {
  return InsertPlain(context, 0, parent, before, flow, start, length);
}

ArenaHandle Box_InsertTextAlt1(LayoutContext* context, ArenaHandle parent, ArenaHandle before, ArenaHandle flow,
                               int32_t start, int32_t length) {
  return InsertPlain(context, LAY_HOLDER_ALT1, parent, before, flow, start, length);
}

ArenaHandle Box_InsertTextAlt2(LayoutContext* context, ArenaHandle parent, ArenaHandle before, ArenaHandle flow,
                               int32_t start, int32_t length) {
  return InsertPlain(context, LAY_HOLDER_ALT2, parent, before, flow, start, length);
}

// The holder is built complete and detached, then linked, so the parent does not see a half-built
// one.
ArenaHandle Box_InsertTransformedText(LayoutContext* context, ArenaHandle parent, ArenaHandle before,
                                      ArenaHandle textNode, ArenaHandle flow, int32_t start, int32_t length,
                                      int32_t transform) {
  const ArenaHandle holder = Box_BuildTextForTransform(context, flow, start, length, transform, textNode);
  if (context->flags & LAYOUT_MARK_ON_INSERT) Box_MarkInsertDirty(context, parent);
  if (!holder) return 0;
  if (parent) Tree_InsertBefore(Box_TreeOf(context), parent, before, holder);
  return holder;
}

ArenaHandle Box_BuildTextForTransform(LayoutContext* context, ArenaHandle flow, int32_t start, int32_t length,
                                      int32_t transform, ArenaHandle textNode) {
  // LAY_TRANSFORM_NONE and capitalizing produce a holder whose word2 can name the text node. The
  // two whole-text conversions put the pool start there instead, so textNode is not used for them.
  switch (transform) {
    case LAY_TRANSFORM_CAPITALIZE:
      return Box_BuildCapitalizedText(context, flow, start, length, textNode);
    case LAY_TRANSFORM_LOWERCASE:
    case LAY_TRANSFORM_UPPERCASE: {
      const ArenaHandle run = ConvertedRun(context, start, length, transform == LAY_TRANSFORM_UPPERCASE ? 1 : 0);
      if (!run) return 0;
      const TextRunBox* r = Box_As<TextRunBox>(context, run);
      // The range is copied out of the run before the next box is created, so the code below does
      // not rely on r across that allocation.
      const int32_t poolStart = r->start, poolLength = r->length;
      const ArenaHandle holder = Box_NewTransformedHolder(context, flow, poolStart, poolLength);
      if (!holder) {
        // Run and holder describe the same pool range, so on failure it is released once here and
        // the detached run is freed afterwards.
        Box_ReleasePoolText(context, poolStart, poolLength);
        Tree_FreeSubtree(Box_TreeOf(context), run);
        return 0;
      }
      AppendChild(context, holder, run);
      return holder;
    }
    case LAY_TRANSFORM_NONE: {
      const ArenaHandle holder = PlainHolder(context, 0, flow, start, length);
      if (holder && textNode) Box_As<TextHolderBox>(context, holder)->word2 = static_cast<int32_t>(textNode);
      return holder;
    }
    default:
      return 0;
  }
}

// Returns 1 when text starting at textNode begins a new word, and 0 when it continues one. If an
// inline element ending in the letter o stands directly before the node, the result is 0 and the
// node's first letter is not capitalized; a space at that element's end gives 1.
int32_t Box_PrecedingTextEndsWord(LayoutContext* context, ArenaHandle textNode) {
  Tree* tree = Box_TreeOf(context);
  // A reverse walk from the node's start: phase 1 meets a node's end first, phase 0 its start.
  TreeWalker walker;
  Tree_WalkBegin(&walker, textNode, 0);
  walker.started = 1;
  DocTree* doc = DocText(context);
  const int32_t charset = DocCharset(context);
  for (;;) {
    ArenaHandle node = 0;
    int32_t phase = 0;
    Tree_WalkPrev(&walker, tree, &node, &phase);
    if (!node) return 1;  // the start of the document
    const uint32_t kind = Box_GetKind(context, node);
    if (kind == BOX_TEXT_NODE) {
      // Walking backwards, a text node's end comes first and is where its text is judged. Its
      // start is reached after an empty node, or for the node the walk began at, and has nothing
      // to add.
      if (phase == 0) continue;
      const TextNodeBox* text = Box_As<TextNodeBox>(context, node);
      const int32_t start = text->textStart, length = text->textLength;
      if (length <= 0 || !doc) continue;  // an empty text node is passed over
      const ArenaHandle holder = text->holder;
      // This holder kind counts as space as a whole, matching Lay_IsRunSpace, so its bytes need
      // not be read.
      if (Box_IsKind(context, holder, BOX_TEXT_HOLDER) &&
          (Box_GetKindVariant(context, holder) & ~BOX_ANONYMOUS) == LAY_HOLDER_ALT1) {
        return 1;
      }
      const uint8_t* bytes = static_cast<const uint8_t*>(Mem_Lock(doc->text.block));
      int32_t answer = 0;
      if (bytes) {
        const int32_t last = LastCharStart(bytes + start, length, charset);
        const uint8_t* ch = bytes + start + last;
        const int32_t n = length - last;
        // The last character ends the word if it is a space by the charset and has no case
        // variants.
        answer = !Cs_CaseDiffers(ch, n, charset) && Cs_IsSpaceChar(ch, n, charset) ? 1 : 0;
      }
      Mem_Unlock(doc->text.block);
      return answer;
    }
    if (kind != BOX_ELEMENT) continue;
    const int32_t format = Box_GetFormatKind(context, node);
    if (phase == 1) {
      // An element's end met backwards: inlines are walked into, box-less elements passed whole.
      if (format == FMT_INLINE) continue;
      if (format == FMT_NONE) {
        Tree_WalkBegin(&walker, node, 0);
        walker.started = 1;
        continue;
      }
      // Every other format met from its end, such as a block or a line break, separates words.
      return 1;
    }
    // An element's start: leaving an inline or box-less parent goes on; a block ends the search.
    if (format == FMT_INLINE || format == FMT_NONE) continue;
    return 1;
  }
}

// Splits the text into runs so that just the first characters of words are copied to the pool. For
// "ab cd" from 0 the runs are the converted a, plain 1 to 3, the converted c and plain 4 to 5.
// Empty text gives a holder without runs, which is still a success.
ArenaHandle Box_BuildCapitalizedText(LayoutContext* context, ArenaHandle flow, int32_t start, int32_t length,
                                     ArenaHandle textNode) {
  DocTree* doc = DocText(context);
  if (!doc || start < 0 || length < 0) return 0;
  const ArenaHandle holder = Box_NewTextHolder(context, flow);
  if (!holder) return 0;
  // Without a text node there is nothing to look back from, so the text is taken to start a word.
  enum { WORD_START, IN_WORD, AFTER_SPACE } state = textNode && !Box_PrecedingTextEndsWord(context, textNode)
                                                         ? IN_WORD
                                                         : WORD_START;
  const int32_t charset = DocCharset(context);
  const int32_t end = start + length;
  // Start of the plain text that has not been put into a run yet. It moves on just past each
  // converted character, so the runs cover the range without gaps or overlap.
  int32_t pieceStart = start;
  bool failed = false;
  // The text is pinned while characters are read; it is released around each allocation, which
  // may move the block.
  for (int32_t at = start; at < end && !failed;) {
    const uint8_t* bytes = static_cast<const uint8_t*>(Mem_Lock(doc->text.block));
    if (!bytes) {
      failed = true;
      break;
    }
    const int32_t n = CharLength(bytes + at, end - at, charset);
    // The character after a space starts a word.
    if (state == AFTER_SPACE) state = WORD_START;
    bool capital = false, space = false;
    if (n > 0) {
      space = Lay_IsRunSpace(context, holder, bytes + at, n, charset) != 0;
      capital = !space && state == WORD_START;
    }
    Mem_Unlock(doc->text.block);
    if (n <= 0) break;  // the charset cannot tell: the rest is one plain piece
    if (space) {
      state = AFTER_SPACE;
    } else if (capital) {
      // The plain text before the capital has to be appended first, since the order of the runs is
      // the order of the text. Two one-letter words in a row still have the space between them; at
      // the very start there is nothing to flush.
      if (at > pieceStart) {
        const ArenaHandle plain = Box_NewTextRun(context, pieceStart, at - pieceStart);
        if (!plain) {
          failed = true;
          break;
        }
        AppendChild(context, holder, plain);
      }
      const ArenaHandle converted = ConvertedRun(context, at, n, 1);
      if (!converted) {
        failed = true;
        break;
      }
      AppendChild(context, holder, converted);
      pieceStart = at + n;
      state = IN_WORD;
    } else {
      state = IN_WORD;
    }
    at += n;
  }
  // Covers the tail after the last capital, the whole text when nothing was converted, and the
  // rest after a character whose length is unknown.
  if (!failed && end > pieceStart) {
    const ArenaHandle plain = Box_NewTextRun(context, pieceStart, end - pieceStart);
    if (plain) AppendChild(context, holder, plain);
    else failed = true;
  }
  if (failed) {
    // The converted runs appended so far own pool text, so the holder goes through
    // Box_FreeTextHolder and not a bare subtree free.
    Box_FreeTextHolder(context, holder);
    return 0;
  }
  if (textNode) {
    Box_As<TextHolderBox>(context, holder)->word2 = static_cast<int32_t>(textNode);
    TextNodeBox* text = Box_As<TextNodeBox>(context, textNode);
    text->textStart = start;
    text->textLength = length;
  }
  return holder;
}

// ---- Holder update ----

int32_t Box_UpdateTextHolder(LayoutContext* context, ArenaHandle holder, int32_t newStart, int32_t newLength,
                             int32_t shift, int32_t* top, ArenaHandle textNode, int32_t keepRuns) {
  // Returns 0 on success and a negative value on failure. The old holder is rebuilt, rewritten in
  // place or kept with its runs moved, depending on the current transform and on what kind it is.
  // A replacement frees the old holder, so callers must not use the handle they passed in after
  // that.
  Tree* tree = Box_TreeOf(context);
  *top = INT32_MAX;
  int32_t oldStart = 0, oldLength = 0;
  // The old length has to be read now, because later steps overwrite the ranges; the growth of the
  // last run is computed from it.
  Box_GetHolderText(context, holder, &oldStart, &oldLength);
  const ArenaHandle flow = Box_As<TextHolderBox>(context, holder)->flow;
  const int32_t transform = Lay_GetTextTransform(context, flow);
  const uint32_t variant = Box_GetKindVariant(context, holder) & ~BOX_ANONYMOUS;
  const bool plainKind = Box_IsKind(context, holder, BOX_TEXT_HOLDER) != 0;
  ArenaHandle replacement = 0;
  int32_t poolShift = 0;
  if (transform == LAY_TRANSFORM_CAPITALIZE) {
    if (variant == 0) {
      const ArenaHandle parent = Tree_GetNode(tree, holder)->parent;
      // The new holder is inserted in front of the old one, which is freed further down. On
      // failure the old holder is therefore still linked and intact.
      replacement =
          Box_InsertTransformedText(context, parent, holder, textNode, flow, newStart, newLength, transform);
      if (!replacement) return -1;
    }
  } else if (transform == LAY_TRANSFORM_LOWERCASE || transform == LAY_TRANSFORM_UPPERCASE) {
    // A holder that already shows converted text is rewritten in place, keeping its box and
    // position. Converting before the old range is released means a failure leaves the old text
    // usable.
    if (variant == 0 && !plainKind) {
      int32_t poolStart = 0, poolLength = 0;
      if (!Box_ConvertTextCase(context, newStart, newLength, transform == LAY_TRANSFORM_UPPERCASE, &poolStart,
                               &poolLength)) {
        return -6;
      }
      TextHolderBox* h = Box_As<TextHolderBox>(context, holder);
      Box_ReleasePoolText(context, h->word2, h->word3);
      h = Box_As<TextHolderBox>(context, holder);
      poolShift = poolStart - h->word2;
      h->word2 = poolStart;
      h->word3 = poolLength;
      for (ArenaHandle run = Tree_GetNode(tree, holder)->firstChild; run; run = Tree_GetNode(tree, run)->nextSibling) {
        TextRunBox* r = Box_As<TextRunBox>(context, run);
        r->start = poolStart;
        r->length = poolLength;
        r->sourceStart = newStart;
        r->sourceLength = newLength;
      }
      keepRuns = 0;  // the one converted run was rewritten whole
    } else {
      // Reached by a plain or flagged holder whose style now asks for a case change; it cannot
      // take pool text in place, so a converted one takes its position.
      const ArenaHandle built = Box_BuildTextForTransform(context, flow, newStart, newLength, transform, textNode);
      if (!built) return -6;
      Tree_InsertBefore(tree, Tree_GetNode(tree, holder)->parent, holder, built);
      replacement = built;
    }
  }
  if (replacement) {
    Box_FreeTextHolder(context, holder);
    holder = replacement;
  } else if (variant != 0 && plainKind) {
    // A flagged holder that no transform rebuilt becomes a plain one.
    Box_As<RenderBox>(context, holder)->descriptor = static_cast<uint32_t>(Box_DescriptorIndex(BOX_TEXT_HOLDER, 0));
  }
  if (textNode) {
    TextNodeBox* text = Box_As<TextNodeBox>(context, textNode);
    text->textStart = newStart;
    text->textLength = newLength;
    if (replacement) text->holder = replacement;
    // Tested on the current holder, which may be the replacement. A converted holder is left alone
    // because its word2 is the pool start.
    if (Box_IsKind(context, holder, BOX_TEXT_HOLDER)) Box_As<TextHolderBox>(context, holder)->word2 = textNode;
  }
  if (keepRuns && !replacement) {
    ArenaHandle last = Tree_LastChild(tree, holder);
    bool first = true;
    // Goes from the last run backwards, so first means the last run, the one that takes up added
    // text. If the text grows from 10 to 13 bytes, a last run of 4 becomes 7 and the other runs
    // just move.
    for (ArenaHandle run = last; run; run = Tree_PrevSibling(tree, run)) {
      TextRunBox* r = Box_As<TextRunBox>(context, run);
      r->start += Box_IsKind(context, run, BOX_TEXT_RUN_TRANSFORMED) ? poolShift : shift;
      if (first && newLength > oldLength) r->length += newLength - oldLength;
      first = false;
      if (run == Tree_GetNode(tree, holder)->firstChild) break;
    }
  } else if (!keepRuns) {
    // The runs no longer match the lines laid out before, so the container is reset. This includes
    // the in-place conversion, which cleared keepRuns above.
    const ArenaHandle parent = Tree_GetNode(tree, holder)->parent;
    if (parent) Line_ResetContainer(context, parent, 0);
  }
  // Finds the smallest y among the placed runs. With runs at 40, unplaced and 24 the result is 24;
  // if no run is placed, top stays at INT32_MAX, which callers must read as no known position.
  for (ArenaHandle run = Tree_GetNode(tree, holder)->firstChild; run; run = Tree_GetNode(tree, run)->nextSibling) {
    const int32_t y = Box_As<TextRunBox>(context, run)->y;
    if (y != BOX_UNPLACED && y < *top) *top = y;
  }
  return 0;
}
