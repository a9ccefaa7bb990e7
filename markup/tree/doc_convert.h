// The document text converter: turns markup text and attribute values with character references
// and raw white space into bytes of a target charset. References resolve through the markup
// scanner's names, an optional name hook and the document's entity table; numeric references are
// encoded in the target charset; white-space rules come from an option word; plain runs are
// converted between charsets. A template holds the option words of the eleven conversion modes and
// every parse session or parser works with its own copy.
#pragma once

#include <cstdint>

struct CdataFormatter;
struct DomNameTable;

// Encodes a code point before the standard rules: the bytes written (out null: measured), or 0 or
// less to leave the code to the standard rules.
typedef int32_t (*ConvEncodeHook)(CdataFormatter* converter, uint8_t* out, uint32_t code, int32_t toCharset,
                                  uint32_t options);
// Resolves a name the scanner does not know: 1 and the code, or 0.
typedef int32_t (*ConvNameHook)(CdataFormatter* converter, const uint8_t* name, int32_t length, int32_t semicolon,
                                uint32_t* code);
// Expands a reference instead of every other rule: the bytes written (out null: measured), or -1.
typedef int32_t (*ConvExpansionHook)(CdataFormatter* converter, uint8_t* out, const uint8_t* name, int32_t length,
                                     int32_t semicolon, int32_t toCharset, uint32_t options);

// The template a handler keeps: option word k + 1 serves mode k.
struct CdataTemplate {
  void* owner;
  uint32_t options[11];
  ConvEncodeHook encodeHook;
};

struct CdataFormatter {
  const CdataTemplate* templateRecord;  // the template this copy was made from, or null
  uint32_t options[11];
  ConvNameHook nameHook;
  ConvExpansionHook expansionHook;
  int32_t whiteState;  // the last output was white space
  void* owner;
  DomNameTable* entities;  // the declared entities (a fixed block), made by the first declaration
                           // once option bit 0x1000 allows a table
  int32_t entityCount;     // declarations kept, and their bytes, against the table's bounds
  int32_t entityBytes;
};

enum : uint32_t {
  CONV_OPT_WIN1252 = 0x1,          // numeric references 128-159 read as windows-1252 bytes
  CONV_OPT_ZERO_OK = 0x2,          // a reference to code 0 counts as resolved
  CONV_OPT_NEED_SEMICOLON = 0x4,   // named references need their ";"
  CONV_OPT_BLANK_BREAKS = 0x8,     // tab, CR and LF become a blank (tab only without 0x80)
  CONV_OPT_BLANK_CONTROLS = 0x10,  // other controls below 32 become a blank
  CONV_OPT_BLANK_NBSP = 0x20,      // code 160 becomes a blank
  CONV_OPT_COLLAPSE = 0x40,        // runs of white space collapse to one
  CONV_OPT_KEEP_TABS = 0x80,
  CONV_OPT_RAW_NBSP = 0x100,       // code 160 as the byte 160 in charsets without it
  CONV_OPT_STRICT = 0x200,         // exact-case names; a malformed reference fails
  CONV_OPT_HTML_REFS = 0x400,      // references are scanned the HTML way (";" optional)
  CONV_OPT_COPY_BAD = 0x800,       // with 0x200: bad references are copied as text
  CONV_OPT_ENTITY_TABLE = 0x1000,  // (option word 1) the converter has an entity table
};

constexpr int32_t CONV_ERR_MALFORMED = -8;
constexpr int32_t CONV_ERR_NO_MEMORY = -6;

// Bounds of a document's entity table: declarations past them are refused (the add answers 0).
constexpr int32_t CONV_MAX_ENTITIES = 1024;
constexpr int32_t CONV_MAX_ENTITY_BYTES = 256 * 1024;

// Options 1-11 become 72, 0, 8, 384, 384, 0 ..., no encode hook, and the owner is stored.
void Doc_InitParseConfig(CdataTemplate* templateRecord, void* owner);
// Copies the template's options, clears hooks, state and table and stores the owner.
void Doc_CopyParseConfig(CdataFormatter* converter, const CdataTemplate* templateRecord, void* owner);
// Stores the first word of a template (its owner).
void Doc_SetConfigContext(CdataTemplate* record, void* value);

// Allows the converter an entity table (option bit 0x1000; the table itself is made by the first
// declaration): 1.
int32_t Conv_EnableNameTable(CdataFormatter* converter);
// Frees the table (every atom released) and clears the option bit.
void Conv_FreeNameTable(CdataFormatter* converter);
// Adds a replacement text; an entity declared twice keeps its first text (1). 0: out of memory,
// no table allowed, or past the table's bounds.
int32_t Conv_AddEntity(CdataFormatter* converter, const uint8_t* name, int32_t nameLength, const uint8_t* text,
                       int32_t textLength);
// The replacement text of a declared entity (out null: measured): its length, or -1 when the name
// is not declared. Names compare exactly when the options read XML (0x200 without 0x800), else
// ignoring ASCII case.
int32_t Conv_FindEntity(CdataFormatter* converter, uint8_t* out, const uint8_t* name, int32_t length,
                        uint32_t options);

// Converts text with references from one charset into another (-1 for either: no conversion;
// numeric references are then written as UTF-8). The bytes written (out null: an upper bound), -8
// when a reference fails under 0x200 without 0x800, -6 out of memory.
int32_t Conv_DecodeText(CdataFormatter* converter, uint8_t* out, const uint8_t* bytes, int32_t length,
                        int32_t fromCharset, int32_t toCharset, uint32_t options);
// One plain run at out + written (out null: measured), with the white-space rules.
int32_t Conv_CopyText(CdataFormatter* converter, uint8_t* out, int32_t written, const uint8_t* run, int32_t length,
                      int32_t fromCharset, int32_t toCharset, uint32_t options);
// One reference (the name after "&", with its ";" when it had one) at out + written.
int32_t Conv_ExpandToken(CdataFormatter* converter, uint8_t* out, int32_t written, const uint8_t* reference,
                         int32_t length, int32_t toCharset, uint32_t options);
// Expands one reference name (without "&" and ";"): the bytes written (out null measures), or -1.
int32_t Conv_ExpandReference(CdataFormatter* converter, uint8_t* out, const uint8_t* name, int32_t length,
                             int32_t semicolon, int32_t toCharset, uint32_t options);
// The same by the standard rules alone, never asking the expansion hook (for hooks that add to them).
int32_t Conv_ExpandReferenceStandard(CdataFormatter* converter, uint8_t* out, const uint8_t* name, int32_t length,
                                     int32_t semicolon, int32_t toCharset, uint32_t options);
// 1 and the code of a name (numeric or named), or 0.
int32_t Conv_ResolveName(CdataFormatter* converter, const uint8_t* name, int32_t length, int32_t semicolon,
                         uint32_t* code, uint32_t options);
// The code written in the target charset (a code above 0xFFFF as its surrogate pair): bytes, or -1.
int32_t Conv_EncodeCharCode(CdataFormatter* converter, uint8_t* out, uint32_t code, int32_t toCharset,
                            uint32_t options);
