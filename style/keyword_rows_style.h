// Rows of the style subsystem's generated keyword tables (tools/keywords/css_*.kw).
#pragma once

#include <cstdint>

#include "foundation/text/keyword.h"

// A CSS property: its name row (the row id is the record number), the style property id (113 for
// shorthands and properties never stored), the value type its entries start with, the flags
// (CSS_PROP_*), the accepted value kinds (bit per CSS_KIND_*) and the media groups it acts in.
struct CssPropertyRecord {
  KeywordRow row;
  uint32_t propId;
  uint32_t valueType;
  uint32_t flags;
  uint32_t valueKinds;
  uint32_t mediaGroups;
};

// A CSS keyword: class (1 general, 2 "all", 3 font keyword) and keyword code.
struct CssKeywordRow {
  KeywordRow row;
  uint32_t kwClass;
  uint32_t code;
};

// A pseudo name: kind 0 pseudo-class, 1 pseudo-element, 3 page pseudo-class.
struct CssPseudoRow {
  KeywordRow row;
  uint32_t kind;
};

// A value function: usage bit 1 in property values, bit 2 in font descriptors.
struct CssFunctionRow {
  KeywordRow row;
  uint32_t usage;
};
