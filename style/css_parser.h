// The CSS parser, its settings and the rule store.
//
// Every document store embeds one CssParser, which owns the document's rule store: the built-in
// link rules, the two settings sheets, the document's sheets and the presentational rules that
// other code adds. Records of the store live in its ArenaHeap and are named by ArenaHandles.
#pragma once

#include <cstdint>

#include "foundation/heap/arena_heap.h"
#include "foundation/text/atom.h"
#include "foundation/charsets/cs_compare.h"
#include "foundation/containers/hash_table.h"
#include "foundation/heap/mem.h"
#include "markup/tree/doc_types.h"
#include "style/style_host.h"
#include "style/style_record.h"
#include "style/style_vocab.h"

struct CssParser;
struct CssDeclaration;
struct CssValue;

// ---- Settings -------------------------------------------------------------------------------

// The four 16-bit words copied into every parser: 96, then the thick, medium and thin widths.
enum : int32_t { CSS_WORD_FIRST = 0, CSS_WORD_THICK = 1, CSS_WORD_MEDIUM = 2, CSS_WORD_THIN = 3 };
constexpr int32_t CSS_DEFAULT_MEDIUM_WIDTH = 4;

// Option bits.
enum : uint32_t {
  CSS_OPT_UNSHARED_VALUES = 1u << 0,
  CSS_OPT_STANDARDS_START = 1u << 1,
  CSS_OPT_NO_SYSTEM_COLORS = 1u << 2,
  CSS_OPT_NO_QUIRKS_FONT_STEPS = 1u << 3,
};

// Mode flags of a parser.
enum : uint32_t {
  CSS_MODE_UNITLESS = 1, CSS_MODE_SPACE_BEFORE_UNIT = 2, CSS_MODE_DIGIT_NAMES = 4, CSS_MODE_FOLD_NAMES = 8,
  CSS_MODE_STRING_IDENT = 16, CSS_MODE_BARE_HEX = 32, CSS_MODE_LEFTOVER_WORDS = 64, CSS_MODE_COMMA_SIDES = 128,
  CSS_MODE_OPEN_END = 256,
};
constexpr uint32_t CSS_QUIRKS_MODE_FLAGS = 0x2D;

// Parser flags.
enum : uint32_t { CSS_PARSER_ERROR = 1u << 0, CSS_PARSER_QUIRKS = 1u << 2 };

constexpr int32_t CSS_UNIT_COUNT = 15;
constexpr int32_t CSS_SYSTEM_COLOR_COUNT = 28;

typedef const CssPropertyRecord* (*CssPropertyHook)(CssParser* parser);
// A value parser: (parser, record number, declaration list head, list tail) -> 1 when taken.
typedef int32_t (*CssValueParser)(CssParser* parser, int32_t record, ArenaHandle* head, ArenaHandle* tail);
typedef int32_t (*CssDeclarationHook)(CssParser* parser, CssDeclaration* declaration, CssValue* value);
typedef int32_t (*CssDeclarationFilter)(CssParser* store, const CssDeclaration* declaration, uint32_t pseudoMask,
                                        void* tree, void* element);
typedef const ElementTypeRecord* (*CssElementHook)(CssParser* parser, const char* name, int32_t length,
                                                   int32_t* refuse);
typedef int32_t (*CssSelectorHook)(CssParser* parser, ArenaHandle chain);

struct CssSettings {
  MemHandle firstSheet;   // origin 0 text, or 0
  int32_t firstLength;
  MemHandle secondSheet;  // origin 1 text, or 0
  int32_t secondLength;
  int16_t words[4];
  CssPropertyHook propertyHook;
  const CssValueParser* valueParsers;  // CSS_RECORD_COUNT entries
  uint32_t options;
  uint32_t standardsFlags;
  uint32_t quirksFlags;
  int32_t tuning[4];
  uint16_t unitWords[CSS_UNIT_COUNT];
  CssDeclarationHook declarationHook;
  CssDeclarationFilter declarationFilter;
  CssElementHook elementHook;
  CssSelectorHook selectorHook;
  const uint32_t* palette;  // CSS_SYSTEM_COLOR_COUNT colours, or null
};

// ---- Stored records -------------------------------------------------------------------------

// A value: entries equal in their bytes are stored once.
struct CssValue {
  HashHandle link;
  uint32_t hash;
  StyleEntry entry;
};

enum : uint16_t { CSS_DECL_IMPORTANT = 1, CSS_DECL_NO_VALUE = 2 };
constexpr int32_t CSS_ORDER_LIMIT = 32767;

struct CssDeclaration {
  const CssPropertyRecord* property;
  uint32_t priority;
  uint16_t flags;
  int16_t order;     // saturating at 32,767; built-in rules lowered by 32,767
  ArenaHandle next;
  ArenaHandle value; // absent when CSS_DECL_NO_VALUE is set
};

struct CssRule {
  ArenaHandle firstDeclaration;
  ArenaHandle lastDeclaration;
  ArenaHandle nextOfSelector;
  ArenaHandle nextOfRuleSet;
};

// Kinds of the simple selectors in a compound.
enum : uint32_t {
  CSS_PART_ID = 1, CSS_PART_CLASS = 2, CSS_PART_ATTR = 3, CSS_PART_ATTR_EQUALS = 4, CSS_PART_ATTR_WORD = 5,
  CSS_PART_ATTR_HYPHEN = 6, CSS_PART_PSEUDO = 7, CSS_PART_LANG = 8, CSS_PART_ATTR_PREFIX = 9,
  CSS_PART_ATTR_SUFFIX = 10, CSS_PART_ATTR_SUBSTRING = 11,
};

struct CssSelectorPart {
  uint32_t kind;
  ArenaHandle next;
  int32_t nameOffset;   // text of an id, class, attribute name or language in the text block
  int32_t nameLength;
  int32_t valueOffset;  // attribute value
  int32_t valueLength;
  uint32_t pseudoRow;
  uint32_t extraBits;
  Atom atom;            // ids and classes
};

enum : uint8_t { CSS_COMBINATOR_DESCENDANT = 0, CSS_COMBINATOR_ADJACENT = 1, CSS_COMBINATOR_CHILD = 2 };
enum : uint16_t { CSS_COMPOUND_IDS = 1, CSS_COMPOUND_CLASSES = 2 };

// Kinds of compound: the type selector names an element of the HTML vocabulary (its record, or
// none for any element), or an element of another name (its interned name).
enum : uint8_t { CSS_COMPOUND_HTML = 1, CSS_COMPOUND_NAMED = 2 };

struct CssCompound {
  const ElementTypeRecord* element;  // kind 1: null for any element; kind 2: null
  uint8_t kind;                      // CSS_COMPOUND_*
  uint8_t combinator;                // towards the compound written after this one
  uint16_t flags;
  ArenaHandle parts;
  ArenaHandle next;                  // the compound written before this one
  // Kind 2: the element name interned as the document tree interns the names it does not know
  // (exact bytes, no folding); the store's atom list holds the reference.
  Atom name;
};

enum : uint32_t {
  CSS_SEL_SUBJECT_IDS = 1, CSS_SEL_SUBJECT_CLASSES = 2, CSS_SEL_OTHER_IDS = 4, CSS_SEL_OTHER_CLASSES = 8,
};

struct CssSelector {
  HashHandle link;  // the selector table's chain
  uint32_t priority;
  uint32_t pseudoMask;
  uint32_t elementMask;
  uint32_t flags;
  uint32_t filter;
  uint32_t hash;
  ArenaHandle chain;  // the subject compound
  ArenaHandle rules;
  ArenaHandle next;
};

struct CssElementBucket {
  HashHandle link;
  const ElementTypeRecord* element;
  uint32_t kind;
  ArenaHandle firstSelector;
  Atom name;  // kind 2: the element name the bucket's subjects name
};

// One reference held by the store for a text or URL atom; its handle is the 32-bit reference that
// text and URL entries carry.
struct CssAtomRecord {
  HashHandle link;   // the atom index's chain
  ArenaHandle next;  // the atom list
  uint32_t kind;     // 0 text, 1 URL
  Atom atom;
};

// Store flags.
enum : uint32_t { CSS_STORE_ELEMENT_MASKS = 2, CSS_STORE_UNFILTERED = 4, CSS_STORE_IDS_OR_CLASSES = 8 };

constexpr int32_t CSS_ELEMENT_BUCKETS = 89;
constexpr int32_t CSS_SELECTOR_BUCKETS = 59;
constexpr int32_t CSS_VALUE_BUCKETS = 23;
constexpr int32_t CSS_MATCHED_BUCKETS = 23;
constexpr int32_t CSS_ATOM_BUCKETS = 61;
constexpr int32_t CSS_WORK_CAPACITY = 340;
constexpr int32_t CSS_TEXT_STEP = 4096;

// An open-addressed index of a store's records by their 32-bit hash, beside one of its fixed tables,
// grown to twice its size at half full, so that finding a record stays about constant in time however
// many the sheets make; outside the engine heap (without its memory the table's chains are walked).
struct CssQuickSlot {
  uint32_t hash;
  ArenaHandle record;  // 0: free
};
struct CssQuickIndex {
  CssQuickSlot* slots;  // null: none
  uint32_t mask;
  int32_t filled;
  int32_t unusable;  // 1 once its memory could not be had: the chains serve until the store empties
};

struct CssRuleStore {
  ArenaHeap heap;
  MemHandle textBlock;
  int32_t textUsed;
  int32_t textCapacity;
  ArenaHandle atoms;
  uint32_t flags;
  HashTableWithBuckets<CSS_ELEMENT_BUCKETS> elements;
  HashTableWithBuckets<CSS_SELECTOR_BUCKETS> selectors;
  HashTableWithBuckets<CSS_VALUE_BUCKETS> values;
  HashTableWithBuckets<CSS_MATCHED_BUCKETS> matched;
  HashTableWithBuckets<CSS_ATOM_BUCKETS> atomIndex;
  CssQuickIndex selectorLookup;  // the selectors' table, by selector hash
  CssQuickIndex atomLookup;      // the atom records' table, by atom
  int32_t capacity;
  void* work[6];          // style computation's work arrays
  int32_t workLocked;     // 1 while a cascade table holds the work arrays
  CsMatcher matcher;
  int32_t matcherLength;
};

// A sheet fed to the parser.
struct CssSheetContext {
  void* sheet;
  Atom baseUrl;
  const uint8_t* text;
  int32_t length;
  CharsetId charset;
  uint32_t sheetFlags;
  int32_t pass;        // 1 in the first pass over a sheet
  uint32_t mediaWord;  // ORed with the media lists of the sheet's @media rules
};

// Origins of texts.
enum : int32_t { CSS_ORIGIN_FIRST = 0, CSS_ORIGIN_SECOND = 1, CSS_ORIGIN_AUTHOR = 2, CSS_ORIGIN_STYLE_ATTR = 3 };
constexpr int32_t CSS_MEDIA_DEPTH_LIMIT = 32;

struct CssParser {
  const CssSettings* settings;
  CssDocContext* owner;
  int16_t words[4];
  CssRuleStore store;
  int32_t longestSubstring;
  uint32_t modeFlags;
  char* scratchText;   // the last unescaped name
  Atom baseUrl;
  const uint8_t* cursor;
  int32_t left;
  CharsetId charset;
  int32_t origin;
  uint32_t flags;
  int32_t orderCounter;
  uint32_t priority;
  uint32_t pseudoMask;
  int32_t mediaDepth;
  CssSheetContext* sheet;
  int32_t importsTaken;  // sheets the importer took since the parser was made or reset (CSS_IMPORT_MAX)
};

// The most sheets one document imports (between resets of its parser): sheets that import the same
// sheet twice, level after level, would otherwise ask for twice as many sheets at each level. Later
// @import rules are passed over.
constexpr int32_t CSS_IMPORT_MAX = 4096;

// A span of text: bytes in place, or in the parser's scratch text.
struct CssSpan {
  const char* text;
  int32_t length;
};

// ---- Settings and parser --------------------------------------------------------------------

void Css_InitSettings(CssSettings* settings, CssPropertyHook propertyHook);
int32_t Css_SetFirstSheetText(CssSettings* settings, const char* text, int32_t length);
int32_t Css_SetSecondSheetText(CssSettings* settings, const char* text, int32_t length);
void Css_FreeStringPair(CssSettings* settings);
void Css_InstallValueParsers(CssSettings* settings);

int32_t Css_InitParser(CssParser* parser, const CssSettings* settings, CssDocContext* owner);
void Css_SetQuirksMode(CssParser* parser, int32_t quirks);
int32_t Css_ParseSheet(CssParser* parser);
void Css_FeedText(CssParser* parser, CssSheetContext* sheet);
int32_t Css_ResetParser(CssParser* parser);
void Css_FreeParser(CssParser* parser);

// Rules and declarations.
ArenaHandle Css_StoreRule(CssParser* parser, ArenaHandle selector, ArenaHandle first, ArenaHandle last,
                          const ElementTypeRecord* element, uint32_t kind, ArenaHandle previous);
int32_t Css_AddDeclaration(CssParser* parser, CssDeclaration* declaration, CssValue* value, ArenaHandle* head,
                           ArenaHandle* tail);
int32_t Css_AddEmptyDeclaration(CssParser* parser, int32_t record, ArenaHandle* head, ArenaHandle* tail);
int32_t Css_AddSimpleRule(CssParser* parser, const ElementTypeRecord* element, const CssSelectorPart* part,
                          const CssPropertyRecord* property, const StyleEntry* value, int64_t priority);
void Css_FreeDeclarationList(CssParser* parser, ArenaHandle head);

// Priority words.
inline uint32_t Css_InitPriority(int32_t origin) { return static_cast<uint32_t>(origin) << 24; }
inline uint32_t Css_AddSpecificity(uint32_t word, uint32_t ids, uint32_t classes, uint32_t elements) {
  return word + (((ids << 8) + classes) << 8) + elements;
}
void Css_MarkImportant(CssDeclaration* declaration, int32_t origin);

// Media.
int32_t Css_ParseMediaList(CssParser* parser, int32_t endCharacter, uint32_t* mask);
uint32_t Css_MediaMask(const CssSettings* settings, uint32_t mediaTypes);
int32_t Css_MatchesMedia(const CssParser* parser, uint32_t mediaTypes);
int32_t Css_DeclarationFilter(CssParser* store, const CssDeclaration* declaration, uint32_t pseudoMask, void* tree,
                              void* element);

// Store access.
void* Css_Record(CssParser* parser, ArenaHandle handle);  // unpinned, valid until the next allocation
const char* Css_StoreText(CssParser* parser, int32_t offset);  // unpinned text of the text block
Atom Css_ReferenceAtom(CssParser* parser, uint32_t reference);
uint32_t Css_AtomReference(CssParser* parser, Atom atom, uint32_t kind);  // 0 when out of memory
// The records stepped over so far in finding a stored selector equal to a new one and an atom's
// record (quick index slots, or chain entries without it), for tests of the store's growth.
uint64_t Css_StoreLookupSteps();
ArenaHandle Css_ElementBucket(CssParser* parser, const ElementTypeRecord* element, uint32_t kind);
// The bucket of the selectors whose subject names an element outside the HTML vocabulary by the
// name's atom (as the document tree interns it), or 0.
ArenaHandle Css_NamedElementBucket(CssParser* parser, Atom name);

// ---- Scanner (css_scan.cpp) -----------------------------------------------------------------

enum : int32_t {
  CSS_SKIP_PEEK = 0, CSS_SKIP_MORE = 1, CSS_SKIP_STORE = 2, CSS_SKIP_SPACE_PEEK = 3, CSS_SKIP_SPACE_ACCEPT = 4,
  CSS_SKIP_CLASSES = 5, CSS_SKIP_TO_CLASSES = 6,
};
int32_t Css_Skip(CssParser* parser, int32_t mode, int32_t* out, int32_t character, uint32_t classMask);
void Css_SkipComments(CssParser* parser);
void Css_SkipSpace(CssParser* parser);
int32_t Css_PeekChar(CssParser* parser);
int32_t Css_AcceptChar(CssParser* parser, int32_t c);
int32_t Css_AcceptText(CssParser* parser, const char* text, int32_t length);
int32_t Css_AcceptTextNoCase(CssParser* parser, const char* text, int32_t length);
int32_t Css_ReadIdent(CssParser* parser, CssSpan* span);
int32_t Css_ReadHashName(CssParser* parser, CssSpan* span);
int32_t Css_ReadString(CssParser* parser, CssSpan* span);
int32_t Css_ReadUrl(CssParser* parser, CssSpan* span);
int32_t Css_ReadImportant(CssParser* parser, int32_t peek);
int32_t Css_AcceptAtKeyword(CssParser* parser, int32_t row);
// Table numbers of Css_LookupIdent.
enum : int32_t {
  CSS_TABLE_PROPERTIES = 1, CSS_TABLE_VALUE_KEYWORDS = 2, CSS_TABLE_VALUE_FUNCTIONS = 3, CSS_TABLE_SYSTEM_COLORS = 4,
  CSS_TABLE_PSEUDOS = 5, CSS_TABLE_COLOR_NAMES = 6, CSS_TABLE_UNITS = 7, CSS_TABLE_ELEMENTS = 8, CSS_TABLE_AT_RULES = 9,
  CSS_TABLE_MEDIA = 10, CSS_TABLE_FONT_METRICS = 11, CSS_TABLE_FONT_KEYWORDS = 12, CSS_TABLE_FONT_FUNCTIONS = 13,
};
const KeywordRow* Css_LookupIdent(CssParser* parser, int32_t table);
const KeywordRow* Css_LookupSpan(CssParser* parser, int32_t table, const CssSpan* span);
int32_t Css_NextSignificantChar(CssParser* parser, int32_t skipStrings);
// Skips to (not past) the next ';' or '}' of the cursor's level.
void Css_SkipToDeclarationEnd(CssParser* parser);
const CssPropertyRecord* Css_LookupProperty(CssParser* parser);

// Unescaping: *owned is 1 when *out is a new block (freed with Mem_Free by the caller).
int32_t Css_Unescape(const CssSpan* span, CharsetId charset, CssSpan* out, int32_t* owned);
Atom Css_InternText(CssParser* parser, const CssSpan* span);
// A content value of more than one string (counters, attributes, quotes, addresses) is kept as
// its text as written behind this mark; one string is kept as the string itself.
constexpr char CSS_CONTENT_LIST_MARK[] = "\x01";
// A reference resolved against the parser's base URL in the text's charset (one reference for the
// caller); 0, or the URL library's code (-1 without the document's scheme registry).
int32_t Css_ResolveUrl(CssParser* parser, const char* text, int32_t length, Atom* url);
Atom Css_InternUrl(CssParser* parser, const CssSpan* span);
Atom Css_InternNameText(CssParser* parser, const CssSpan* span, int32_t* offset, int32_t* length);
int32_t Css_StoreTextCopy(CssParser* parser, const char* text, int32_t length, int32_t* offset);

// ---- Statements (css_statements.cpp) --------------------------------------------------------

void Css_ParseStatements(CssParser* parser, CssSheetContext* sheet);
int32_t Css_ParseStyleRule(CssParser* parser, int32_t store);
int32_t Css_ParseDeclarationBlock(CssParser* parser, ArenaHandle* head, ArenaHandle* tail);
int32_t Css_ParseDeclaration(CssParser* parser, ArenaHandle* head, ArenaHandle* tail);
int32_t Css_ParseAtRule(CssParser* parser, int32_t store, CssSheetContext* sheet);
void Css_SkipStatement(CssParser* parser);

// ---- Selectors (css_selector.cpp) -----------------------------------------------------------

int32_t Css_ParseSelectorList(CssParser* parser, ArenaHandle* list);
int32_t Css_ParseSelector(CssParser* parser, uint32_t* elementMask, ArenaHandle* chain, uint32_t* flags);
uint32_t Css_SelectorFilter(CssParser* parser, ArenaHandle selector, uint32_t* hash);
int32_t Css_SelectorsEqual(CssParser* parser, ArenaHandle stored, ArenaHandle fresh, uint32_t hash);
void Css_FreeSelectorChain(CssParser* parser, ArenaHandle chain);
void Css_FreeSelectorList(CssParser* parser, ArenaHandle list);
void Css_FreeParts(CssParser* parser, ArenaHandle parts);
ArenaHandle Css_NewSelector(CssParser* parser, uint32_t priority, uint32_t pseudoMask, uint32_t elementMask,
                            uint32_t flags, ArenaHandle chain);

// ---- Values (css_values.cpp) ----------------------------------------------------------------

struct CssNumber {
  int32_t kind;     // CSS_KIND_*
  int32_t integer;  // the integer part
  int32_t milli;    // thousandths
  int32_t unitRow;  // the unit table row, -1 for none
};
int32_t Css_ReadNumber(CssParser* parser, CssNumber* number);
int32_t Css_ReadDimension(CssParser* parser, CssNumber* number);
void Css_NumberToEntry(const CssNumber* number, StyleEntry* entry);
int32_t Css_ParseValue(CssParser* parser, StyleEntry* entry, int32_t record, int32_t more);
int32_t Css_ParseColorValue(CssParser* parser, const CssSpan* ident, StyleEntry* entry);
int32_t Css_ParseRgbFunction(CssParser* parser, StyleEntry* entry);
int32_t Css_ReadHexColor(CssParser* parser, const CssSpan* ident, StyleEntry* entry);
int32_t Css_ParseSingleValue(CssParser* parser, int32_t record, ArenaHandle* head, ArenaHandle* tail);
int32_t Css_FinishDeclarations(CssParser* parser, int32_t count, CssDeclaration* declarations, CssValue* values,
                               ArenaHandle* head, ArenaHandle* tail);
int32_t Css_AcceptKeywordRow(CssParser* parser, const char* keyword, StyleEntry* entry);
int32_t Css_AtDeclarationEnd(CssParser* parser);
// Starts a declaration of a record with no value and an entry of its default type.
void Css_StartDeclaration(CssParser* parser, int32_t record, CssDeclaration* declaration, CssValue* value);

// ---- Shorthands (css_shorthand.cpp) ---------------------------------------------------------

int32_t Css_ReadRawText(CssParser* parser, CssSpan* span);
