// Keyword table lookups and the foundation's vocabularies.
#include "foundation/text/keyword.h"

#include "foundation/text/keyword_tables.h"
#include "foundation/text/str_prim.h"

// Walks the chain of the name's bucket; a row matches on its 16-bit hash, its length and then its
// bytes (ignoring ASCII case when noCase is set).
static const KeywordRow* Lookup(const KeywordDescriptor* d, const char* pool, const void* rows,
                                const int16_t* buckets, const char* name, int32_t length,
                                bool foldedHash, bool noCase) {
  if (!name || length < 1) return nullptr;
  // The hash must be the kind the table was built with. A plain hash used on a folded table can
  // lead to another chain, and the name then counts as missing with no error.
  const uint32_t hash = foldedHash ? Str_HashNoCase(name, length) : Str_Hash(name, length);
  // With 64 buckets the mask is 63, and a hash of 0x1234 lands in bucket 52. A mask of 0 takes the
  // remainder, which also covers a table of one bucket, since hash % 1 is 0.
  const uint32_t bucket = d->mask ? (hash & static_cast<uint32_t>(d->mask))
                                  : hash % static_cast<uint32_t>(d->bucketCount);
  // Rows keep 16 bits of the hash, so it is cut down after the bucket has been chosen from all 32.
  const uint16_t hash16 = static_cast<uint16_t>(hash);
  const char* base = static_cast<const char*>(rows);
  for (int16_t index = buckets[bucket]; index != KW_END;) {
    // The stride comes from the descriptor because rows with values are longer than KeywordRow:
    // with 20-byte rows, index 3 starts at byte 60.
    const KeywordRow* row = reinterpret_cast<const KeywordRow*>(base + index * d->rowSize);
    if (row->hash == hash16 && row->length == length) {
      const char* text = pool + row->nameOffset;
      if (noCase ? Str_EqualNoCase(text, length, name, length) : Str_Equal(text, length, name, length))
        return row;
    }
    index = row->next;
  }
  return nullptr;
}

const KeywordRow* Kw_FindNoCase(const KeywordDescriptor* d, const char* pool, const void* rows,
                                const int16_t* buckets, const char* name, int32_t length) {
  return Lookup(d, pool, rows, buckets, name, length, true, true);
}

const KeywordRow* Kw_FindFoldedHash(const KeywordDescriptor* d, const char* pool, const void* rows,
                                    const int16_t* buckets, const char* name, int32_t length) {
  return Lookup(d, pool, rows, buckets, name, length, true, false);
}

const KeywordRow* Kw_Find(const KeywordDescriptor* d, const char* pool, const void* rows,
                          const int16_t* buckets, const char* name, int32_t length) {
  return Lookup(d, pool, rows, buckets, name, length, false, false);
}

// The cast relies on KeywordRow being the first member of Row, and the caller must name the row
// type that belongs to the table.
template <typename Row>
static const Row* FindNoCase(const KeywordTable& t, const char* name, int32_t length) {
  return reinterpret_cast<const Row*>(
      Kw_FindNoCase(t.descriptor, t.pool, t.rows, t.buckets, name, length));
}

const KwColorRow* Kw_FindColorName(const char* name, int32_t length) {
  return FindNoCase<KwColorRow>(KW_TABLE_ColorNames, name, length);
}

const KwMediaRow* Kw_FindMediaType(const char* name, int32_t length) {
  return FindNoCase<KwMediaRow>(KW_TABLE_MediaTypes, name, length);
}

const KeywordRow* Kw_FindHtmlName(const char* name, int32_t length) {
  return FindNoCase<KeywordRow>(KW_TABLE_HtmlNames, name, length);
}

const KeywordRow* Kw_FindMarkupName(const char* name, int32_t length) {
  const KeywordTable& t = KW_TABLE_MarkupNames;
  return Kw_Find(t.descriptor, t.pool, t.rows, t.buckets, name, length);
}

// Both hash and comparison are case-sensitive here, so a URI that differs in the case of one
// letter gives null.
const KwNamespaceRow* Kw_FindNamespaceUri(const char* name, int32_t length) {
  const KeywordTable& t = KW_TABLE_NamespaceUris;
  return reinterpret_cast<const KwNamespaceRow*>(
      Kw_Find(t.descriptor, t.pool, t.rows, t.buckets, name, length));
}

// With "Alpha" and "alpha" both in the table, "alpha" gets its own row in the first pass. "ALPHA"
// fails there and, when exact is 0, takes whichever of the two comes first in the chain.
const KwEntityRow* Kw_FindEntityName(const char* name, int32_t length, int32_t exact) {
  const KeywordTable& t = KW_TABLE_EntityNames;
  // Names such as "Alpha" and "alpha" differ only in case but not in value, so the row spelt
  // exactly as asked wins over one that matches only ignoring case.
  const KeywordRow* row = Kw_FindFoldedHash(t.descriptor, t.pool, t.rows, t.buckets, name, length);
  if (!row && !exact) row = Kw_FindNoCase(t.descriptor, t.pool, t.rows, t.buckets, name, length);
  return reinterpret_cast<const KwEntityRow*>(row);
}

const KeywordRow* Kw_FindFontMetric(const char* name, int32_t length) {
  return FindNoCase<KeywordRow>(KW_TABLE_FontMetrics, name, length);
}

const KwCssUnitRow* Kw_FindCssUnit(const char* name, int32_t length) {
  return FindNoCase<KwCssUnitRow>(KW_TABLE_CssUnits, name, length);
}
