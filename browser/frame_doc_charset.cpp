// The charset of a frame's current document as its tree latched it or its parse session settled it
// (frame_services.h), which the frame's charset query (Frm_GetCharset) answers with. Kept in a file of its own so that
// the browser's unit tests can answer it with a charset of their choosing. Engine thread only.
#include "browser/browser.h"
#include "markup/tree/doc_tree.h"

int32_t Doc_GetParseCharset(FrameRecord* frame, int32_t* charset, const CsSelect** output) {
  DocumentRecord* document = frame != nullptr ? frame->docSet.current : nullptr;
  // A session that has not decided its charset yet (id -1) has none to give.
  if (document == nullptr || document->session.charset.id < 0) return 0;
  *charset = document->session.charset.id;
  *output = &document->session.charset;
  return 1;
}

int32_t Doc_GetCharsetOverride(FrameRecord* frame, int32_t* inUse, int32_t* alternative) {
  DocumentRecord* document = frame != nullptr ? frame->docSet.current : nullptr;
  // Once the tree has latched its charset, the tree's two words are the document's charset in use
  // and its output charset, whatever the session later holds.
  if (document == nullptr || !(document->tree.flags & DOC_TREE_CHARSET_LATCHED)) return 0;
  *inUse = Doc_TreeCharset(&document->tree);
  *alternative = document->tree.treeOutputCharset;
  return 1;
}
