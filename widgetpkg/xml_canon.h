// The XML canonicaliser: inclusive Canonical XML 1.0 without comments, written from the SAX
// parser's events, of one element and its content (the apex, as found in its document) or of a whole
// document. The apex's start tag carries every namespace declaration in scope (the empty default
// excepted) and the xml: attributes its ancestors pass down; inside it, a declaration is written
// where its value differs from the parent's. Namespace declarations are written sorted by prefix
// (the default first), attributes by namespace name and then local name; empty elements become a
// start and an end tag; text escapes '&', '<', '>' and CR, attribute values '&', '<', '"', TAB, LF and
// CR; comments are left out, processing instructions kept.
//
// The events carry the document's text as the parser gives it, so line ends must be normalised
// before parsing (Xc_NormalizeLineEnds): the parser keeps CR LF in character data. Character
// references and the predefined entities arrive expanded. UI thread only.
#pragma once

#include <cstdint>

#include "markup/xml/sax_parser.h"

// Results.
enum : int32_t { XC_OK = 0, XC_FAILED = -1, XC_NO_MEMORY = -6, XC_INVALID = -8 };

// A stack of {name, value} records over a text pool, popped by element depth.
struct CanonRecord {
  int32_t nameOffset;  // into the pool
  int32_t nameLength;
  int32_t valueOffset;
  int32_t valueLength;
  int32_t depth;       // of the element that declared it
};

struct CanonStack {
  CanonRecord* records;  // fixed block
  int32_t count;
  int32_t capacity;
  uint8_t* pool;         // fixed block
  int32_t poolLength;
  int32_t poolCapacity;
};

struct XmlCanon {
  CanonStack namespaces;  // prefix to namespace name, the default namespace with the empty prefix
  CanonStack xmlAttrs;    // the xml: attributes of open elements, qualified name to value
  int32_t depth;          // open elements of the document
  int32_t apexDepth;      // depth of the element being written, 0 while none
  int32_t wholeDocument;  // 1: the document element is the apex, with the processing instructions around it
  int32_t finished;       // 1 once the apex has ended
  int32_t failed;         // XC_NO_MEMORY once memory ran out; nothing more is written
  uint8_t* output;        // fixed block: the canonical form
  int32_t outputLength;
  int32_t outputCapacity;
};

void Xc_Init(XmlCanon* canon, int32_t wholeDocument);
void Xc_Free(XmlCanon* canon);

// The events. Each answers 0 or XC_NO_MEMORY.
int32_t Xc_PrefixMapping(XmlCanon* canon, SaxText prefix, SaxText uri);
// apex: this element and its content are written (ignored while one is being written or after it).
int32_t Xc_StartElement(XmlCanon* canon, SaxText qualifiedName, SaxAttrList* attributes, int32_t apex);
int32_t Xc_EndElement(XmlCanon* canon, SaxText qualifiedName);
int32_t Xc_Text(XmlCanon* canon, const uint8_t* text, int32_t length);
int32_t Xc_ProcessingInstruction(XmlCanon* canon, SaxText target, SaxText data);

// Copies bytes into a new fixed block with CR LF and lone CR made LF: the block (*outLength its
// length), or null when out of memory.
uint8_t* Xc_NormalizeLineEnds(const uint8_t* bytes, int32_t length, int32_t* outLength);
// The canonical form of a whole document (UTF-8, no DTD): 0, -8 (not well-formed or with a DTD), -6
// or -1; *out a fixed block of *outLength bytes for the caller to free.
int32_t Xc_CanonicalizeDocument(const uint8_t* bytes, int32_t length, uint8_t** out, int32_t* outLength);
