// The HTML node serialiser: a node's subtree written back as HTML markup into a new string handle
// (what scripts read as innerHTML and outerHTML). Only names of the HTML vocabulary are written;
// the builder's own elements are left out, and a form's end tag is written where its `_end-form`
// marker stands. The escaped-text writer and the processing-instruction writer serve the XML
// serialiser as well.
//
// Also the tree dump of the markup tools and tests: the indented form "| <html>" with attributes
// sorted one per line, every element of the tree included.
#pragma once

#include <cstdint>

#include "foundation/text/str_handle.h"
#include "markup/tree/doc_types.h"

// Flags of Ser_SerializeNode.
enum : int32_t {
  SER_SELF_CLOSE = 1,   // empty elements end in " />"
  SER_OUTER = 2,        // the node itself is written too
  SER_TEXT_ONLY = 4,    // no elements and no comments (processing instructions neither)
  SER_RAW_TEXT = 8,     // text is not escaped
  SER_BARE_CDATA = 16,  // CDATA sections without their delimiters (processing instructions left out)
};

// 0 with *text (a new string handle the caller frees), or -6 when memory runs out. end 0: the
// form's end marker when node is a form with one, else node.
int32_t Ser_SerializeNode(DocTree* tree, ArenaHandle node, ArenaHandle end, int32_t flags, MemHandle* text);

// The writers: 1, or 0 when room could not be made.
int32_t Ser_AppendTag(DocTree* tree, ArenaHandle element, MemHandle buffer, BufCursor* cursor, int32_t entering,
                      int32_t hasEndTag, int32_t selfClose);
int32_t Ser_AppendAttributes(DocTree* tree, ArenaHandle firstChunk, MemHandle buffer, BufCursor* cursor);
int32_t Ser_AppendNodeText(DocTree* tree, ArenaHandle node, MemHandle buffer, BufCursor* cursor, int32_t raw);
// bytes must not lie in an unpinned movable block.
int32_t Ser_AppendEscapedText(DocTree* tree, const char* bytes, int32_t length, MemHandle buffer, BufCursor* cursor,
                              int32_t raw);
// "<?target data?>"; nothing under SER_TEXT_ONLY or SER_BARE_CDATA.
int32_t Ser_WritePi(DocTree* tree, ArenaHandle node, MemHandle buffer, BufCursor* cursor, int32_t flags);
// One phase of a node that is not an element (text, comment, CDATA, processing instruction), as both
// the HTML and the XML serialisers write it; 1 for other kinds and phases, 0 when out of memory.
int32_t Ser_WriteLeafNode(DocTree* tree, ArenaHandle node, int32_t kind, int32_t phase, int32_t flags, MemHandle buffer,
                          BufCursor* cursor);

// The tree under the root in the indented dump form, text converted to UTF-8: 0 with *text (a new
// string handle), or -6.
int32_t Ser_DumpTree(DocTree* tree, MemHandle* text);
