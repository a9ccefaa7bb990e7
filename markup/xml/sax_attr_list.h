// The attribute list of one start tag as the SAX parser hands it to startElement: a vector of
// attribute records over one text buffer that holds, per attribute, the qualified name followed
// directly by the value. It lives on the stack of the parse step.
#pragma once

#include <cstdint>

#include "foundation/text/atom.h"
#include "foundation/containers/rec_array.h"

struct SaxAttrPart {
  int32_t offset;  // into the buffer
  int32_t length;
};

struct SaxAttrRecord {
  Atom namespaceName;       // 0: none
  SaxAttrPart localName;    // selector 1: the tail of the qualified name
  SaxAttrPart qualifiedName;  // selector 0
  SaxAttrPart value;        // selector 2
};

struct SaxAttrList {
  RecVector records;  // of SaxAttrRecord
  MemHandle buffer;   // string handle, 0 when none
  int32_t used;       // bytes of the buffer in use
  char* pinned;       // the buffer's address while locked, else null
};

// The number of attributes in the list.
int32_t Xml_AttrCount(const SaxAttrList* list);
