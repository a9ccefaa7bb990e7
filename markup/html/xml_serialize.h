// The XML serialiser: a subtree of a tree built from XML written back as XML text (what scripts
// read from XMLSerializer and as the text content of XML nodes). Namespace declarations are made
// from the namespace records of the elements and attributes written: a record is declared on the
// first element that needs it and counts as declared inside that element.
//
// Text, attribute values and namespace names are escaped so that the output is well-formed and
// parses back to the same values: "&", "<" and ">" in text; "&", "<", the delimiting quote and the
// white-space characters that attribute-value normalisation would change, in attribute values.
#pragma once

#include <cstdint>

#include "foundation/containers/rec_array.h"
#include "markup/html/html_serialize.h"

// One declared namespace: the element it was declared on and the record.
struct SerNamespaceEntry {
  ArenaHandle element;
  ArenaHandle record;  // SER_NO_NAMESPACE: the default namespace was undeclared (xmlns="")
};
constexpr ArenaHandle SER_NO_NAMESPACE = 0xFFFFFFFFu;

// The subtree from start (flags as Ser_SerializeNode: SER_OUTER, SER_TEXT_ONLY, SER_RAW_TEXT,
// SER_BARE_CDATA) into a new string handle: 0, or -6 when memory runs out. end: the node whose
// leaving ends the walk (start in every use; 0 means start).
int32_t Ser_SerializeXml(DocTree* tree, ArenaHandle start, ArenaHandle end, int32_t flags, MemHandle* text);

// The writers: 1, or 0 when memory runs out. The stack is a RecVector of SerNamespaceEntry.
int32_t Ser_WriteXmlElementTag(DocTree* tree, ArenaHandle node, int32_t entering, MemHandle buffer, BufCursor* cursor,
                               RecVector* stack, int32_t hasChildren);
int32_t Ser_WriteXmlAttrs(DocTree* tree, ArenaHandle element, MemHandle buffer, BufCursor* cursor, RecVector* stack);
int32_t Ser_DeclareNamespace(DocTree* tree, ArenaHandle element, ArenaHandle record, MemHandle buffer,
                             BufCursor* cursor, RecVector* stack);
