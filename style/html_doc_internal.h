// What the document handler's files share: payload access by slot, the installed tables and the
// element ids the handler dispatches on.
#pragma once

#include <cstdint>

#include "markup/tree/doc_tree.h"
#include "markup/tree/doc_vocab.h"
#include "style/html_doc_handler.h"

struct AttrEntry;

// Element ids by name, resolved once from the HTML element table.
struct HdocIds {
  int32_t a, applet, area, base, basefont, body, br, button, canvas, caption, col, colgroup, dd, dir, embed, endForm,
      form, frame, frameset, head, hr, html, iframe, img, input, label, li, link, map, marquee, menu, meta, object, ol,
      optgroup, option, p, param, plaintext, pre, script, select, style, table, tbody, td, textarea, tfoot, th, thead,
      title, tr, ul, wbr, xmp, xCaption, xTd, xTr;
};
const HdocIds& Hdoc_Ids();

// The payload of an element node and its slot count; null for other nodes.
HdocElementPayload* Hdoc_Payload(DocTree* tree, ArenaHandle node);
int32_t Hdoc_Slots(DocTree* tree, ArenaHandle node);
// The slots by index (0 matched style, 1 record, 2 record2, 3 record3); 0 when the element has none.
ArenaHandle Hdoc_GetSlot(DocTree* tree, ArenaHandle node, int32_t slot);
void Hdoc_SetSlot(DocTree* tree, ArenaHandle node, int32_t slot, ArenaHandle value);
ArenaHandle Hdoc_LayoutNode(DocTree* tree, ArenaHandle node);
void Hdoc_SetLayoutNode(DocTree* tree, ArenaHandle node, ArenaHandle layoutNode);

const HdocFrameOps* Hdoc_FrameOps();
uint32_t* Hdoc_LayoutFlags(DocObserver* observer);
// The observer's insertion hint.
inline HdocInsertHint Hdoc_Hint(const DocObserver* observer) {
  return HdocInsertHint{observer->hintNode, observer->hintParent, observer->hintBefore};
}
// An attribute's value copied into buffer (truncated to capacity - 1 bytes, NUL-terminated): 1 with
// *length (-1 for an attribute without a value), 0 when the element has no such attribute.
int32_t Hdoc_AttrCopy(DocTree* tree, ArenaHandle node, const char* name, char* buffer, int32_t capacity,
                      int32_t* length);
// The element's parent element id (-1 when none).
int32_t Hdoc_ParentId(DocTree* tree, ArenaHandle node);

// What the element files share: the plain element node under the parent's layout node and its end
// (1 without layout); an attribute entry's name test; a counted text against a lower-case word,
// ASCII case ignored.
int32_t Hdoc_BuildPlainNode(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle node,
                            ArenaHandle style);
int32_t Hdoc_EndPlainNode(DocObserver* observer, const HdocInsertHint* hint, ArenaHandle node);
bool Hdoc_AttrNameIs(const AttrEntry* entry, const char* name);
bool Hdoc_EqualsNoCase(const char* text, int32_t length, const char* word);

// Runs the phases of the active walk once, as a step does: 0 more work remains, 1 the document is
// completely processed, 3 failed. A rebuild walk that reaches the end of its run is finished here.
int32_t Hdoc_RunActiveWalk(DocObserver* observer, int32_t budget);

// An attribute value by attribute id, copied out of the tree's pool (which moves): present 1 with
// the copy (text null for an attribute without a value; the caller frees it with Mem_Free),
// absent 0, -6 when the copy could not be made.
struct HdocAttrText {
  char* text;
  int32_t length;
};
int32_t Hdoc_CopyAttrById(DocTree* tree, ArenaHandle node, int32_t attrId, HdocAttrText* out);
// The id of an attribute name of the HTML vocabulary (-1 for names it does not know).
int32_t Hdoc_AttrIdOf(const char* name);

// Frees the observer's generated-content text ranges (the pool goes with the tree) and counters.
void Hdoc_FreeGeneratedTexts(DocObserver* observer);
// The counter-reset and counter-increment of a style record applied to the document's counters,
// new instances closing when scope ends: 1, or 0 when memory ran out.
int32_t Hdoc_ApplyCounterProperties(DocObserver* observer, ArenaHandle* style, ArenaHandle scope);
// Closes the counter instances whose scope is the node (at its end).
void Hdoc_CloseCounterScopes(DocObserver* observer, ArenaHandle node);
// Forgets the generated content an element (a document node being freed) was built with.
void Hdoc_ForgetGeneratedContent(DocObserver* observer, ArenaHandle element);

// The link state of an "a" or "area" element: 0 without an address, 2 a link, 4 a link to a
// visited address (the frame's visited store); -6 when memory ran out.
int32_t Hdoc_LinkStateOfElement(DocObserver* observer, ArenaHandle link);

// The element's document item takes the item flags and, with a mask, a state record following
// those pseudo-class events (merged with a record already there). 1, also for an element whose
// item cannot be made or a document without items; 0 when the state record ran out of memory.
int32_t Hdoc_MarkItem(DocObserver* observer, ArenaHandle node, uint32_t flags, int32_t mask);
