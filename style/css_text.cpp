// CSS text of style entries and declaration lists.
#include "style/css_text.h"

#include <cstring>
#include <initializer_list>

#include "foundation/text/keyword.h"
#include "foundation/text/keyword_tables.h"
#include "markup/tree/doc_tree.h"

namespace {

// Indexed by the unit bits of an entry's flags, so the order must follow that numbering. UnitText
// gives an empty text for larger values.
const char* const kUnitTexts[] = {"px", "em", "ex", "pt", "%"};

const char* UnitText(uint32_t unit) { return unit < 5 ? kUnitTexts[unit] : ""; }

// How a value is written: as the script getter reads it, or for the style attribute, where
// strings and URLs must parse back to what they were.
enum : int32_t { TEXT_FOR_GETTER = 0, TEXT_FOR_ATTRIBUTE = 1 };

// Once an append fails, ok stays 0 and the later calls do nothing. Formatters can therefore write
// on without testing each step and return ok at the end; a caller must then treat the buffer as
// incomplete.
struct Writer {
  CssParser* store;
  MemHandle buffer;
  BufCursor* cursor;
  int32_t ok;

  void Bytes(const char* bytes, int32_t n) {
    if (ok && n > 0) ok = Buf_AppendBytes(buffer, cursor, bytes, n);
  }
  void Text(const char* text) {
    if (ok && *text) ok = Buf_AppendCStr(buffer, cursor, text);
  }
  void Char(char c) {
    if (ok) ok = Buf_AppendChar(buffer, cursor, static_cast<uint8_t>(c));
  }
  void Int(int32_t value) {
    if (ok) ok = Buf_AppendInt(buffer, cursor, value);
  }
};

// A value in thousandths: sign, whole part, and three decimals unless they are all zero.
void WriteMilli(Writer* w, int32_t v) {
  // The magnitude of INT32_MIN does not fit an int32_t; keep it unsigned.
  const uint32_t magnitude = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  if (v < 0) w->Char('-');
  // 1500 gives 1 and 500, written "1.500"; -50 gives "-0.050"; 2000 gives just "2".
  const uint32_t whole = magnitude / 1000, rest = magnitude % 1000;
  // Digits come out lowest first and are written backwards. The largest whole part is 2147483,
  // seven digits, so the array has room; the do loop yields one '0' for zero.
  char digits[12];
  int32_t n = 0;
  uint32_t x = whole;
  do {
    digits[n++] = static_cast<char>('0' + x % 10);
    x /= 10;
  } while (x);
  for (int32_t i = n - 1; i >= 0; --i) w->Char(digits[i]);
  if (rest) {
    w->Char('.');
    w->Char(static_cast<char>('0' + rest / 100));
    w->Char(static_cast<char>('0' + rest / 10 % 10));
    w->Char(static_cast<char>('0' + rest % 10));
  }
}

// The kind carries both the unit bits and the flag that says whether the value is in thousandths,
// so the two parts of a pair may differ in unit and precision.
void WriteComponent(Writer* w, uint32_t kind, uint32_t value) {
  if (kind & STYLE_UNIT_MILLI) WriteMilli(w, static_cast<int32_t>(value));
  else w->Int(static_cast<int32_t>(value));
  w->Text(UnitText(kind & STYLE_FLAG_UNIT_MASK));
}

// Uses only the low eight bits, so WriteColor can pass shifted values without masking them.
void WriteHexByte(Writer* w, uint32_t byte) {
  static const char kHex[] = "0123456789abcdef";
  w->Char(kHex[(byte >> 4) & 15]);
  w->Char(kHex[byte & 15]);
}

// The unit bits of the flags hold the colour notation here, and value[0] is either a table row or
// a packed colour. A row number beyond its table writes nothing, and the call still succeeds.
void WriteColor(Writer* w, const StyleEntry* e) {
  const uint32_t notation = e->flags & STYLE_FLAG_UNIT_MASK;
  const uint32_t v = e->value[0];
  if (notation == STYLE_COLOR_NAMED) {
    if (v < static_cast<uint32_t>(kColorNamesRowCount)) {
      const KeywordRow* row = &kColorNamesRows[v].row;
      w->Bytes(Kw_RowName(KW_TABLE_ColorNames, row), row->length);
    }
  } else if (notation == STYLE_COLOR_SYSTEM) {
    if (v < static_cast<uint32_t>(kCssSystemColorsRowCount)) {
      const KeywordRow* row = &kCssSystemColorsRows[v].row;
      w->Bytes(Kw_RowName(KW_TABLE_CssSystemColors, row), row->length);
    }
  } else if (notation >= STYLE_COLOR_HEX6 && notation <= STYLE_COLOR_RGB) {
    // Zero means transparent, so black comes out as #000000 only if a bit above the low 24 is set.
    // Those upper bits are not written: 0x01FF8000 gives #ff8000.
    if (v == 0) {
      w->Text("transparent");
    } else {
      w->Char('#');
      WriteHexByte(w, v >> 16);
      WriteHexByte(w, v >> 8);
      WriteHexByte(w, v);
    }
  }
}

// A string in double quotes, escaped so that it reads back as the same bytes.
void WriteQuoted(Writer* w, const char* text, int32_t length) {
  w->Char('"');
  for (int32_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (c == '"' || c == '\\') {
      w->Char('\\');
      w->Char(c);
    } else if (c == '\n') {
      // The space ends the hex escape and is part of it. Without it a newline followed by "b"
      // would read back as the single escape \ab.
      w->Text("\\a ");
    } else if (c == '\r') {
      w->Text("\\d ");
    } else if (c == '\f') {
      w->Text("\\c ");
    } else {
      w->Char(c);
    }
  }
  w->Char('"');
}

// Whether a text entry of the record came from a quoted string, or may be written as one.
bool QuotesText(int32_t record) {
  if (record == CSS_REC_FONT_FAMILY || record == CSS_REC_QUOTES) return false;
  if (record == CSS_REC_CONTENT || record == CSS_REC_WAP_INPUT_FORMAT || record == CSS_REC_WAP_ACCESSKEY) return true;
  const CssPropertyRecord* r = Css_PropertyRecord(record);
  return r != nullptr && Css_RecordAccepts(r, CSS_KIND_STRING);
}

const char* FontSizeStep(int32_t index, int32_t quirks) {
  static const char* const kStandards[8] = {"xx-small", "x-small", "small", "medium",
                                            "large", "x-large", "xx-large", ""};
  static const char* const kQuirks[8] = {"", "xx-small", "x-small", "small",
                                         "medium", "large", "x-large", "xx-large"};
  // Steps run from -8 to -1 and map to places 0 to 7. Step -5 is place 3: "medium" in the standard
  // table and "small" in the quirks table. Each table has one step without a name, which gives an
  // empty text.
  if (index < -8 || index > -1) return "";
  return (quirks ? kQuirks : kStandards)[index + 8];
}

// The tests go from special to general: a keyword is written by name, then a negative font size as
// a step, and only then does the value type decide. The order matters because the later branches
// would print the raw number.
int32_t FormatEntry(CssParser* store, MemHandle buffer, BufCursor* cursor, const StyleEntry* e, int32_t quirks,
                    int32_t mode) {
  Writer w{store, buffer, cursor, 1};
  if (e->code < CSS_NO_KEYWORD) {
    w.Text(Css_KeywordText(e->code));
    return w.ok;
  }
  const uint32_t unit = e->flags & STYLE_FLAG_UNIT_MASK;
  // A negative pixel font size is not a length but a step number for FontSizeStep.
  if (e->property == STYLE_PROP_FONT_SIZE && unit == STYLE_UNIT_PX &&
      (e->valueType == STYLE_VT_INT || e->valueType == STYLE_VT_MILLI) && static_cast<int32_t>(e->value[0]) < 0) {
    w.Text(FontSizeStep(static_cast<int32_t>(e->value[0]), quirks));
    return w.ok;
  }
  switch (e->valueType) {
    case STYLE_VT_INT:
      w.Int(static_cast<int32_t>(e->value[0]));
      w.Text(UnitText(unit));
      break;
    case STYLE_VT_MILLI:
      WriteMilli(&w, static_cast<int32_t>(e->value[0]));
      w.Text(UnitText(unit));
      break;
    case STYLE_VT_BITS: {
      static const char* const kWords[4] = {"underline", "overline", "line-through", "blink"};
      bool any = false;
      // Bits 0 to 3 select the words in table order, so the value 5 gives "underline
      // line-through". With none of the four set the text is "none".
      for (int32_t i = 0; i < 4; ++i) {
        if (!(e->value[0] & (1u << i))) continue;
        if (any) w.Char(' ');
        w.Text(kWords[i]);
        any = true;
      }
      if (!any) w.Text("none");
      break;
    }
    case STYLE_VT_COLOR: WriteColor(&w, e); break;
    case STYLE_VT_TEXT: {
      // A zero reference, or one that yields no atom, writes nothing and is not a failure.
      const Atom atom = e->value[0] ? Css_ReferenceAtom(store, e->value[0]) : nullptr;
      if (atom == nullptr) break;
      // The size of the literal includes its terminating zero, which is taken off. The text must
      // be longer than the mark, so a value holding just the mark is written as ordinary text.
      const int32_t markLength = static_cast<int32_t>(sizeof CSS_CONTENT_LIST_MARK - 1);
      if (e->property == STYLE_PROP_CONTENT && Atom_Length(atom) > markLength &&
          std::memcmp(Atom_Text(atom), CSS_CONTENT_LIST_MARK, markLength) == 0) {
        // A content list: its text as written.
        Mem_Lock(atom);
        // The pointer is taken after the lock, since appending to the buffer may allocate while
        // the loop is still reading the text.
        const char* text = Atom_Text(atom);
        for (int32_t i = markLength; i < Atom_Length(atom); ++i) w.Char(text[i]);
        Mem_Unlock(atom);
      } else if (mode == TEXT_FOR_ATTRIBUTE && QuotesText(Css_RecordOfProperty(e->property))) {
        // The atom's block is pinned while the buffer grows.
        Mem_Lock(atom);
        WriteQuoted(&w, Atom_Text(atom), Atom_Length(atom));
        Mem_Unlock(atom);
      } else if (w.ok) {
        w.ok = Buf_AppendAtom(buffer, cursor, atom);
      }
      break;
    }
    case STYLE_VT_URL: {
      const Atom atom = e->value[0] ? Css_ReferenceAtom(store, e->value[0]) : nullptr;
      w.Text("url(");
      // Quotes keep a space or ')' in the address from ending the url() when the attribute is
      // parsed again. A missing atom still gives a complete url("") here and url() for the getter.
      if (mode == TEXT_FOR_ATTRIBUTE) {
        if (atom) Mem_Lock(atom);
        WriteQuoted(&w, atom ? Atom_Text(atom) : "", atom ? Atom_Length(atom) : 0);
        if (atom) Mem_Unlock(atom);
      } else if (atom && w.ok) {
        w.ok = Buf_AppendAtom(buffer, cursor, atom);
      }
      w.Char(')');
      break;
    }
    // The components are in value[1] and value[2]; their units come from Sty_PairKind and not from
    // the entry's own unit bits.
    case STYLE_VT_PAIR:
      WriteComponent(&w, Sty_PairKind(e, 0), e->value[1]);
      w.Char(' ');
      WriteComponent(&w, Sty_PairKind(e, 1), e->value[2]);
      break;
    // The sides are in value[1] to value[4], each with its own kind. An auto side has no number to
    // print, so that flag is tested first.
    case STYLE_VT_RECT:
      w.Text("rect(");
      for (int32_t side = 0; side < 4; ++side) {
        if (side) w.Text(", ");
        const uint32_t kind = Sty_RectKind(e, side);
        if (kind & STYLE_UNIT_AUTO) w.Text("auto");
        else WriteComponent(&w, kind, e->value[1 + side]);
      }
      w.Char(')');
      break;
    default: break;
  }
  return w.ok;
}

// The quirks step names need the parser's quirks flag, and the settings option can still turn them
// off.
int32_t ParserQuirks(const CssParser* store) {
  return (store->flags & CSS_PARSER_QUIRKS) && !(store->settings->options & CSS_OPT_NO_QUIRKS_FONT_STEPS) ? 1 : 0;
}

// The entry of a slot copied out of the store (records move when the store allocates); false for
// an empty slot.
bool SlotEntry(CssParser* store, const CssCascadeItem* slot, StyleEntry* out) {
  if (!slot->value) return false;
  const CssValue* value = static_cast<const CssValue*>(Css_Record(store, slot->value));
  if (value == nullptr) return false;
  *out = value->entry;
  return true;
}

// The first slot whose value belongs to the record: true with its entry.
bool FindEntry(CssParser* store, const CssDeclarationSlots* list, int32_t record, StyleEntry* out) {
  // Each entry is read into a local first, so out is untouched when nothing matches. An empty slot
  // is passed over.
  for (int32_t i = 0; i < list->count; ++i) {
    StyleEntry e;
    if (SlotEntry(store, &list->slots[i], &e) && Css_RecordOfProperty(e.property) == record) {
      *out = e;
      return true;
    }
  }
  return false;
}

// One member's text: a new handle (the empty text when absent, *present 0), or null when memory ran out.
MemHandle MemberText(CssParser* store, const CssDeclarationSlots* list, int32_t record, int32_t* present);

// Only the first count handles are owned. Six places are enough for the font shorthand, the
// longest member list.
struct Pieces {
  MemHandle text[6];
  int32_t present[6];
  int32_t count;
};

// The count is raised after each success, so when this returns false FreePieces releases exactly
// the texts made so far. The caller must call it in that case too.
bool GetPieces(CssParser* store, const CssDeclarationSlots* list, const int32_t* records, int32_t count, Pieces* out) {
  out->count = 0;
  for (int32_t i = 0; i < count; ++i) {
    out->text[i] = MemberText(store, list, records[i], &out->present[i]);
    if (out->text[i] == nullptr) return false;
    out->count = i + 1;
  }
  return true;
}

void FreePieces(Pieces* pieces) {
  for (int32_t i = 0; i < pieces->count; ++i) Mem_FreeHandle(pieces->text[i]);
  pieces->count = 0;
}

// Compares the written texts, not the entries, so two absent members are equal as well. Callers
// that care must look at present.
bool Same(const Pieces& p, int32_t a, int32_t b) { return Str_HandleEquals(p.text[a], p.text[b]) != 0; }

// The value of a shorthand (or of a plain property) appended under the cursor.
int32_t WriteProperty(CssParser* store, const CssDeclarationSlots* list, int32_t record, MemHandle buffer,
                      BufCursor* cursor, int32_t* present) {
  // A shorthand is built from the texts of its members, each made by MemberText, which calls back
  // into this function. For the border shorthand the path goes three levels down: border,
  // border-top, border-top-width. Absence is reported through present, while a 0 return means that
  // writing failed.
  Writer w{store, buffer, cursor, 1};
  *present = 0;
  int32_t members[6];
  int32_t count = 0;
  enum { PLAIN, SEQUENCE, SIDES, BORDER, OVERFLOW, FONT } shape = PLAIN;
  // Replaces the member list and picks the shape that joins it. The order given here is the order
  // of the output, and the shapes below refer to members by position.
  auto set = [&](std::initializer_list<int32_t> records, decltype(shape) s) {
    count = 0;
    for (int32_t r : records) members[count++] = r;
    shape = s;
  };
  switch (record) {
    case CSS_REC_BACKGROUND:
      set({CSS_REC_BACKGROUND_COLOR, CSS_REC_BACKGROUND_IMAGE, CSS_REC_BACKGROUND_REPEAT,
           CSS_REC_BACKGROUND_ATTACHMENT, CSS_REC_BACKGROUND_POSITION}, SEQUENCE);
      break;
    case CSS_REC_BORDER_TOP:
      set({CSS_REC_BORDER_TOP_WIDTH, CSS_REC_BORDER_TOP_STYLE, CSS_REC_BORDER_TOP_COLOR}, SEQUENCE);
      break;
    case CSS_REC_BORDER_RIGHT:
      set({CSS_REC_BORDER_RIGHT_WIDTH, CSS_REC_BORDER_RIGHT_STYLE, CSS_REC_BORDER_RIGHT_COLOR}, SEQUENCE);
      break;
    case CSS_REC_BORDER_BOTTOM:
      set({CSS_REC_BORDER_BOTTOM_WIDTH, CSS_REC_BORDER_BOTTOM_STYLE, CSS_REC_BORDER_BOTTOM_COLOR}, SEQUENCE);
      break;
    case CSS_REC_BORDER_LEFT:
      set({CSS_REC_BORDER_LEFT_WIDTH, CSS_REC_BORDER_LEFT_STYLE, CSS_REC_BORDER_LEFT_COLOR}, SEQUENCE);
      break;
    case CSS_REC_OUTLINE:
      set({CSS_REC_OUTLINE_COLOR, CSS_REC_OUTLINE_STYLE, CSS_REC_OUTLINE_WIDTH}, SEQUENCE);
      break;
    case CSS_REC_LIST_STYLE:
      set({CSS_REC_LIST_STYLE_TYPE, CSS_REC_LIST_STYLE_POSITION, CSS_REC_LIST_STYLE_IMAGE}, SEQUENCE);
      break;
    // Shapes of four sides must list top, right, bottom, left, because the shortening below
    // compares them by index.
    case CSS_REC_MARGIN:
      set({CSS_REC_MARGIN_TOP, CSS_REC_MARGIN_RIGHT, CSS_REC_MARGIN_BOTTOM, CSS_REC_MARGIN_LEFT}, SIDES);
      break;
    case CSS_REC_PADDING:
      set({CSS_REC_PADDING_TOP, CSS_REC_PADDING_RIGHT, CSS_REC_PADDING_BOTTOM, CSS_REC_PADDING_LEFT}, SIDES);
      break;
    case CSS_REC_BORDER_WIDTH:
      set({CSS_REC_BORDER_TOP_WIDTH, CSS_REC_BORDER_RIGHT_WIDTH, CSS_REC_BORDER_BOTTOM_WIDTH,
           CSS_REC_BORDER_LEFT_WIDTH}, SIDES);
      break;
    case CSS_REC_BORDER_STYLE:
      set({CSS_REC_BORDER_TOP_STYLE, CSS_REC_BORDER_RIGHT_STYLE, CSS_REC_BORDER_BOTTOM_STYLE,
           CSS_REC_BORDER_LEFT_STYLE}, SIDES);
      break;
    case CSS_REC_BORDER_COLOR:
      set({CSS_REC_BORDER_TOP_COLOR, CSS_REC_BORDER_RIGHT_COLOR, CSS_REC_BORDER_BOTTOM_COLOR,
           CSS_REC_BORDER_LEFT_COLOR}, SIDES);
      break;
    // The members are themselves shorthands, so each piece is the complete text of one side.
    case CSS_REC_BORDER:
      set({CSS_REC_BORDER_TOP, CSS_REC_BORDER_RIGHT, CSS_REC_BORDER_BOTTOM, CSS_REC_BORDER_LEFT}, BORDER);
      break;
    case CSS_REC_OVERFLOW: set({CSS_REC_OVERFLOW_X, CSS_REC_OVERFLOW_Y}, OVERFLOW); break;
    // Size, line height and family must stay at places 3, 4 and 5; the joining code tests those
    // numbers.
    case CSS_REC_FONT:
      set({CSS_REC_FONT_STYLE, CSS_REC_FONT_VARIANT, CSS_REC_FONT_WEIGHT, CSS_REC_FONT_SIZE,
           CSS_REC_LINE_HEIGHT, CSS_REC_FONT_FAMILY}, FONT);
      break;
    default: break;
  }
  if (shape == PLAIN) {
    StyleEntry e;
    // An absent property is a success with no text; only present tells it from an empty value.
    if (!FindEntry(store, list, record, &e)) return 1;
    *present = 1;
    return FormatEntry(store, buffer, cursor, &e, ParserQuirks(store), TEXT_FOR_GETTER);
  }
  Pieces p;
  if (!GetPieces(store, list, members, count, &p)) {
    FreePieces(&p);
    return 0;
  }
  auto put = [&](int32_t i) {
    // The piece is copied from its own pinned block into the buffer, another block.
    const int32_t n = Str_HandleLength(p.text[i]);
    w.Bytes(static_cast<const char*>(Mem_Lock(p.text[i])), n);
    Mem_Unlock(p.text[i]);
  };
  switch (shape) {
    case SEQUENCE:
    case FONT: {
      // Without both a size and a family there is no valid font shorthand, so the text stays
      // empty.
      if (shape == FONT && !(p.present[3] && p.present[5])) break;
      bool first = true;
      for (int32_t i = 0; i < count; ++i) {
        if (!p.present[i]) continue;
        // The line height follows the size with a slash. The size is known to be present here, so
        // the slash cannot come first: 12px with a line height of 1.5 and the family Arial gives
        // "12px/1.500 Arial".
        if (!first) w.Char(shape == FONT && i == 4 ? '/' : ' ');
        put(i);
        first = false;
      }
      *present = first ? 0 : 1;
      break;
    }
    case SIDES: {
      if (!(p.present[0] && p.present[1] && p.present[2] && p.present[3])) break;
      int32_t n = 4;
      // Sides are dropped from the end: left if it equals right, then bottom if it equals top,
      // then right if it equals top. "1px 2px 1px 2px" becomes "1px 2px", but "1px 1px 1px 2px"
      // keeps its four values because left differs from right.
      if (Same(p, 3, 1)) {
        n = 3;
        if (Same(p, 2, 0)) {
          n = 2;
          if (Same(p, 1, 0)) n = 1;
        }
      }
      for (int32_t i = 0; i < n; ++i) {
        if (i) w.Char(' ');
        put(i);
      }
      *present = 1;
      break;
    }
    case BORDER:
      // Only four equal sides can be written as one border; otherwise the text stays empty and
      // present 0. Four absent sides are also equal, so present is taken from the first.
      if (Same(p, 0, 1) && Same(p, 0, 2) && Same(p, 0, 3)) {
        put(0);
        *present = p.present[0];
      }
      break;
    case OVERFLOW:
      if (!(p.present[0] && p.present[1])) break;
      put(0);
      // Equal axes are written once, so "hidden" stands for both, while different ones give x and
      // then y.
      if (!Same(p, 0, 1)) {
        w.Char(' ');
        put(1);
      }
      *present = 1;
      break;
    default: break;
  }
  FreePieces(&p);
  return w.ok;
}

// The caller owns the returned handle. The cursor is ended before the failure test, so the buffer
// is closed on both paths.
MemHandle MemberText(CssParser* store, const CssDeclarationSlots* list, int32_t record, int32_t* present) {
  MemHandle text = Str_NewHandle("", 0, 0);
  if (text == nullptr) return nullptr;
  BufCursor cursor;
  Buf_Begin(text, &cursor, 0);
  const int32_t ok = WriteProperty(store, list, record, text, &cursor, present);
  Buf_End(text, &cursor);
  if (!ok) {
    Mem_FreeHandle(text);
    return nullptr;
  }
  return text;
}

}  // namespace

int32_t Css_FormatValue(CssParser* store, MemHandle buffer, BufCursor* cursor, const StyleEntry* entry,
                        int32_t quirks) {
  return FormatEntry(store, buffer, cursor, entry, quirks, TEXT_FOR_GETTER);
}

// A property that is absent still succeeds, with an empty text and length 0. On failure the two
// outputs are left alone; on success the caller frees the handle.
int32_t Css_PropertyText(CssParser* store, const CssDeclarationSlots* list, int32_t record, MemHandle* text,
                         int32_t* length) {
  int32_t present = 0;
  MemHandle out = MemberText(store, list, record, &present);
  if (out == nullptr) return 0;
  *text = out;
  *length = Str_HandleLength(out);
  return 1;
}

// Writes the slots one by one in their order, as in "color: red; margin-top: 2px !important; ",
// including the space after the last ';'. Shorthands are not put together again here.
int32_t Css_DeclarationsText(CssParser* store, const CssDeclarationSlots* list, MemHandle* text, int32_t* length) {
  MemHandle out = Str_NewHandle("", 0, 0);
  if (out == nullptr) return 0;
  BufCursor cursor;
  Buf_Begin(out, &cursor, 0);
  Writer w{store, out, &cursor, 1};
  const int32_t quirks = ParserQuirks(store);
  for (int32_t i = 0; i < list->count && w.ok; ++i) {
    StyleEntry e;
    // Empty slots and properties without a record are left out and do not fail the text.
    if (!SlotEntry(store, &list->slots[i], &e)) continue;
    const CssPropertyRecord* record = Css_PropertyRecord(Css_RecordOfProperty(e.property));
    if (record == nullptr) continue;
    w.Bytes(Css_PropertyName(record), record->row.length);
    w.Text(": ");
    // The attribute form is used so that strings and addresses come back unchanged when the text
    // is parsed again.
    if (w.ok) w.ok = FormatEntry(store, out, &cursor, &e, quirks, TEXT_FOR_ATTRIBUTE);
    if (list->slots[i].priority & CSS_SLOT_IMPORTANT_BITS) w.Text(" !important");
    w.Text("; ");
  }
  Buf_End(out, &cursor);
  // A partly written text is not handed out; the handle is freed and the outputs stay as they
  // were.
  if (!w.ok) {
    Mem_FreeHandle(out);
    return 0;
  }
  *text = out;
  *length = Str_HandleLength(out);
  return 1;
}

// ---- The inline-style cache ------------------------------------------------------------------

void Css_InitInlineStyleCache(CssInlineStyleCache* cache) { *cache = CssInlineStyleCache{}; }

// The document's own address serves as the base when no separate base is set.
Atom Css_DocumentBase(const DocumentRecord* document) {
  return document->baseUrl != nullptr ? document->baseUrl : document->url;
}

// The slots must be freed in the heap they came from, so the store has to be the one that filled
// the cache. Clearing the element makes the next Css_GetStyleProperty call fill it again.
void Css_DropInlineStyleCache(CssParser* store, CssInlineStyleCache* cache) {
  if (cache->slots) Arena_HeapFree(&store->store.heap, cache->slots);
  cache->slots = 0;
  cache->element = 0;
  cache->savedOrder = 0;
}

// Parses the element's style attribute afresh, gathers its declarations in a cascade table and
// keeps a copy of the resulting slots in the store. Returns 0 or -6. An element without
// declarations is a success that leaves slots 0.
int32_t Css_FillInlineStyleCache(CssParser* store, CssInlineStyleCache* cache, DocumentRecord* document,
                                 ArenaHandle element) {
  // Runs before the old slots are dropped, so if it returns -6 the cache is left as this function
  // found it. Other results do not stop the filling.
  if (cache->runPendingRestyle && cache->runPendingRestyle(cache->restyleContext) == -6) return -6;
  Css_DropInlineStyleCache(store, cache);
  DocTree* tree = &document->tree;
  DocElementPayload* payload = Doc_ElementPayload(tree, element);
  const ArenaHandle chunk = payload ? payload->firstChunk : 0;

  // The order counter and the unfiltered flag belong to the shared store. Both are changed only
  // for this parse and are put back on the failing paths below as well.
  const int32_t savedCounter = store->orderCounter;
  const uint32_t savedUnfiltered = store->store.flags & CSS_STORE_UNFILTERED;
  store->store.flags |= CSS_STORE_UNFILTERED;
  store->orderCounter = 0;
  CssStyleAttrList declarations;
  int32_t result = Sty_ParseStyleAttribute(store, Css_DocumentBase(document), tree, chunk, &declarations) ? 0 : -6;
  CssCascadeTable table;
  Sty_InitCascadeTable(&table, store);
  // Only a table that was locked is filled and unlocked; a failed parse or lock goes straight to
  // the clean-up.
  if (result == 0 && !Sty_LockCascadeTable(&table)) result = -6;
  if (result == 0) {
    // The plain declarations only: blocks of pseudo states are no part of the element's style.
    for (int32_t b = 0; b < declarations.blockCount; ++b) {
      if (declarations.blocks[b].pseudoMask == 0) {
        Sty_AddDeclarations(&table, declarations.blocks[b].head, 0, -1, tree, element);
      }
    }
    if (table.count > 0) {
      // One block holds the header and the items right behind it. Css_GetStyleProperty finds the
      // items by the same layout, so the two must change together.
      const int32_t bytes = static_cast<int32_t>(sizeof(CssInlineStyleSlots) +
                                                 sizeof(CssCascadeItem) * static_cast<size_t>(table.count));
      cache->slots = Arena_HeapAlloc(&store->store.heap, bytes, nullptr);
      if (cache->slots) {
        void* record = Css_Record(store, cache->slots);
        static_cast<CssInlineStyleSlots*>(record)->count = table.count;
        CssCascadeItem* items = reinterpret_cast<CssCascadeItem*>(static_cast<CssInlineStyleSlots*>(record) + 1);
        // Nothing is allocated during this copy, so the record pointer taken above stays good
        // until it ends.
        for (int32_t i = 0; i < table.count; ++i) items[i] = table.items[i];
      } else {
        result = -6;
      }
    }
    Sty_UnlockCascadeTable(&table);
  }
  Sty_FreeStyleAttrList(store, &declarations);
  // Only this one bit goes back to its earlier state; other flags changed during the parse are
  // kept.
  store->store.flags = (store->store.flags & ~CSS_STORE_UNFILTERED) | savedUnfiltered;
  if (result == 0) {
    // The element is set only after complete success, since Css_GetStyleProperty takes a matching
    // element as a filled cache. The counter reached by the parse is saved before the shared one
    // is restored.
    cache->element = element;
    cache->savedOrder = store->orderCounter;
  } else {
    Css_DropInlineStyleCache(store, cache);
  }
  store->orderCounter = savedCounter;
  return result;
}

int32_t Css_GetStyleProperty(CssParser* store, CssInlineStyleCache* cache, DocumentRecord* document,
                             ArenaHandle element, int32_t record, MemHandle* text, int32_t* length) {
  // A matching element reuses the cached slots without parsing again. Element 0 marks an empty
  // cache, so it must not count as a match.
  if (cache->element != element || element == 0) {
    if (Css_FillInlineStyleCache(store, cache, document, element) != 0) return -6;
  }
  // The slots are copied out of the store: its pages move while the text is written.
  CssDeclarationSlots list{0, nullptr};
  CssCascadeItem* copy = nullptr;
  if (cache->slots) {
    const CssInlineStyleSlots* held =
        static_cast<const CssInlineStyleSlots*>(Css_Record(store, cache->slots));
    const int32_t count = held->count;
    copy = static_cast<CssCascadeItem*>(Mem_Alloc(static_cast<int32_t>(sizeof(CssCascadeItem)) * count));
    if (copy == nullptr) return -6;
    // The record is looked up again because the allocation above may have moved it; the count was
    // copied out before for the same reason.
    held = static_cast<const CssInlineStyleSlots*>(Css_Record(store, cache->slots));
    const CssCascadeItem* items = reinterpret_cast<const CssCascadeItem*>(held + 1);
    for (int32_t i = 0; i < count; ++i) copy[i] = items[i];
    list = CssDeclarationSlots{count, copy};
  }
  // With no slots the list is empty, and the property then reads as an empty text, not as a
  // failure. The copy is freed whether or not the text could be made.
  const int32_t ok = Css_PropertyText(store, &list, record, text, length);
  if (copy) Mem_Free(copy);
  return ok ? 0 : -6;
}
