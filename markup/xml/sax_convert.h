// The text converter the SAX parser works with: it expands character and entity references and
// applies the white-space rule of a conversion mode to attribute values. This is the part of the
// document text converter that the parser needs: references (the scanner's predefined names,
// numeric references written as UTF-8, and a per-document entity table of replacement texts) and
// the mode option words. Text is passed through in its own charset.
#pragma once

#include <cstdint>

struct SaxEntityEntry;

struct CdataFormatter {
  const CdataFormatter* templateRecord;  // the template this copy was made from, or null
  uint32_t options[11];                  // option word k + 1 serves mode k
  intptr_t nameHook;                     // reserved for a name resolver; cleared by every copy
  intptr_t expansionHook;                // reserved for an expansion hook; cleared by every copy
  int32_t whiteState;                    // the last output byte was white space
  void* owner;
  SaxEntityEntry* entities;              // the entity table, present with option bit 0x1000
  int32_t entityCount;
  int32_t entityBytes;
};

enum : uint32_t {
  CONV_OPT_WIN1252 = 0x1,
  CONV_OPT_ZERO_OK = 0x2,
  CONV_OPT_NEED_SEMICOLON = 0x4,
  CONV_OPT_BLANK_BREAKS = 0x8,
  CONV_OPT_BLANK_CONTROLS = 0x10,
  CONV_OPT_COLLAPSE = 0x40,
  CONV_OPT_KEEP_TABS = 0x80,
  CONV_OPT_STRICT = 0x200,
  CONV_OPT_COPY_BAD = 0x800,
  CONV_OPT_ENTITY_TABLE = 0x1000,
};

// Bounds of a document's entity table: declarations past them are refused (the add answers 0).
constexpr int32_t CONV_MAX_ENTITIES = 1024;
constexpr int32_t CONV_MAX_ENTITY_BYTES = 256 * 1024;

// Options 1-11 become 72, 0, 8, 384, 384, 0 ... and the owner is stored.
void Doc_InitParseConfig(CdataFormatter* templateRecord, void* owner);
// Copies the template's options, clears hooks, state and table and stores the owner.
void Doc_CopyParseConfig(CdataFormatter* converter, const CdataFormatter* templateRecord, void* owner);

// Creates (or keeps) the entity table: 1, or 0 when it cannot be made.
int32_t Conv_EnableNameTable(CdataFormatter* converter);
void Conv_FreeNameTable(CdataFormatter* converter);
// Adds a replacement text; an entity declared twice keeps its first text (1). 0: out of memory,
// no table, or past the table's bounds.
int32_t Conv_AddEntity(CdataFormatter* converter, const uint8_t* name, int32_t nameLength, const uint8_t* text,
                       int32_t textLength);
// The replacement text of a declared entity, or null.
const uint8_t* Conv_FindEntity(const CdataFormatter* converter, const uint8_t* name, int32_t length,
                               int32_t* textLength);

// Expands one reference name (without "&" and ";"): the bytes written (out null measures), or -1
// when the name resolves to nothing. Character references are written as UTF-8.
int32_t Conv_ExpandReference(CdataFormatter* converter, uint8_t* out, const uint8_t* name, int32_t length,
                             int32_t semicolon, int32_t toCharset, uint32_t options);
// Converts text with references: the bytes written (out null measures), or -8 when a reference
// cannot be resolved under CONV_OPT_STRICT without CONV_OPT_COPY_BAD. Unresolved references are
// otherwise copied as text.
int32_t Conv_DecodeText(CdataFormatter* converter, uint8_t* out, const uint8_t* bytes, int32_t length,
                        int32_t fromCharset, int32_t toCharset, uint32_t options);
