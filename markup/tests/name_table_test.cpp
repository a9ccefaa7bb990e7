// The declared entity table: first declaration binds, exact and case-insensitive lookups, every
// atom released by freeing, and clean failures when memory runs out at each allocation.
#include "markup/tree/name_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "markup/tests/markup_test_support.h"

namespace {

// Copies nothing: the declaration points at the caller's strings, which must last until it has
// been added.
DomNameDecl Decl(const char* name, const char* value) {
  return DomNameDecl{name, static_cast<int32_t>(strlen(name)), value, static_cast<int32_t>(strlen(value))};
}

// The value found, "-5" when none; the measured length must match the copied bytes.
std::string Find(DomNameTable* table, const char* name, int32_t exact) {
  int32_t length = -1;
  const int32_t n = static_cast<int32_t>(strlen(name));
  // The first call passes no buffer and only measures; the second copies into a string of that
  // size. Any answer other than 0 is turned into "-5".
  if (Dom_FindName(table, name, n, exact, nullptr, &length) != 0) return "-5";
  // Filled with "?" so that a byte the copy fails to write shows up in the comparison.
  std::string value(static_cast<size_t>(length), '?');
  int32_t copied = -1;
  EXPECT_EQ(Dom_FindName(table, name, n, exact, value.data(), &copied), 0);
  EXPECT_EQ(copied, length);
  return value;
}

// With exact 0 a name of the same case still wins over an earlier one: "copy" finds "c" although
// "Copy" was declared first. "E" has no exact partner and falls back to "e". An entity with an
// empty value is found, which differs from a missing one.
TEST(NameTableTest, FirstDeclarationBindsAndLookupsFollowTheCaseRule) {
  DomNameTable table;
  ASSERT_EQ(Dom_InitNameTable(&table), 1);
  const DomNameDecl declarations[] = {Decl("e", "first"), Decl("e", "second"), Decl("Copy", "C"),
                                      Decl("copy", "c"),  Decl("none", "")};
  // The second "e" also answers 0. Declaring a name again is no error, but it adds no entry, as
  // the order below shows.
  for (const DomNameDecl& d : declarations) ASSERT_EQ(Dom_AddName(&table, &d), 0);
  struct Case {
    const char* name;
    int32_t exact;
    const char* value;
  } const cases[] = {
      {"e", 1, "first"},  {"E", 1, "-5"},   {"E", 0, "first"}, {"Copy", 1, "C"}, {"copy", 1, "c"},
      {"COPY", 1, "-5"},  {"Copy", 0, "C"}, {"copy", 0, "c"},  {"none", 1, ""}, {"missing", 0, "-5"},
      {"", 0, "-5"},      {"ee", 0, "-5"},
  };
  for (const Case& c : cases) EXPECT_EQ(Find(&table, c.name, c.exact), c.value) << c.name << " exact " << c.exact;
  // The entries stay in declaration order under the root.
  std::string order;
  for (ArenaHandle node = Tree_GetNode(&table.tree, table.root)->firstChild; node;
       node = Tree_GetNode(&table.tree, node)->nextSibling)
    order += std::string(Atom_Text(static_cast<DomNameEntry*>(Tree_GetPayload(&table.tree, node))->name)) + ",";
  EXPECT_EQ(order, "e,Copy,copy,none,");
  Dom_FreeNameTable(&table);
}

TEST(NameTableTest, FreeingReleasesEveryAtom) {
  const HeapBaseline before = HeapBaseline::Take();
  // An atom that lives on its own: the table's references to it come and go.
  const Atom shared = Atom_InternCStr("shared");
  // The count before the table is used, to compare with while the table holds the atom and again
  // after it is freed.
  const int32_t references = Atom_Header(shared)->references;
  DomNameTable table;
  ASSERT_EQ(Dom_InitNameTable(&table), 1);
  for (int32_t i = 0; i < 40; i++) {
    // 40 names share only 7 values, so the value atoms are held by several entries at once. Entry
    // 39 gets "v4", as 39 % 7 is 4.
    const std::string name = "n" + std::to_string(i), value = "v" + std::to_string(i % 7);
    const DomNameDecl d{name.data(), static_cast<int32_t>(name.size()), value.data(), static_cast<int32_t>(value.size())};
    ASSERT_EQ(Dom_AddName(&table, &d), 0);
  }
  const DomNameDecl twice = Decl("shared", "shared");
  ASSERT_EQ(Dom_AddName(&table, &twice), 0);
  // Name and value are the same text and so the same atom, which the entry holds twice.
  EXPECT_EQ(Atom_Header(shared)->references, references + 2);
  EXPECT_EQ(Find(&table, "N39", 0), "v4");
  Dom_FreeNameTable(&table);
  EXPECT_EQ(Atom_Header(shared)->references, references);
  // The test's own reference has to go before the second count, or the atom total would be one too
  // high.
  Atom_Release(shared);
  const HeapBaseline after = HeapBaseline::Take();
  EXPECT_EQ(after.atoms, before.atoms);
  EXPECT_EQ(after.totalFree, before.totalFree);
}

TEST(NameTableTest, EachFailedAllocationFailsCleanly) {
  // Lets allocation 1 fail, then 2, and so on, with a new table each time, so that each step of
  // building the table is interrupted once.
  for (int32_t failAt = 1;; failAt++) {
    const HeapBaseline before = HeapBaseline::Take();
    Mem_SetDebugFailAt(failAt, 0);
    DomNameTable table;
    int32_t made = Dom_InitNameTable(&table);
    int32_t added = 0;
    if (made) {
      const DomNameDecl ds[] = {Decl("alpha", "one"), Decl("beta", "two"), Decl("alpha", "three")};
      for (const DomNameDecl& d : ds) {
        const int32_t r = Dom_AddName(&table, &d);
        // An addition may only succeed or answer -6, and after a failure the next ones are still
        // tried on the same table.
        EXPECT_TRUE(r == 0 || r == -6) << r;
        added += r == 0;
      }
    }
    // The calls are counted before the failure setting is cleared, and it is cleared before the
    // lookups and the freeing, so those run with normal allocation.
    const int32_t calls = Mem_GetDebugAllocCalls();
    Mem_SetDebugFailAt(0, 0);
    if (made) {
      // What was added is whole; what failed left nothing.
      EXPECT_EQ(Find(&table, "alpha", 1) == "one" || Find(&table, "alpha", 1) == "three" ||
                    Find(&table, "alpha", 1) == "-5",
                true);
      Dom_FreeNameTable(&table);
    }
    // When the table could not even be set up, nothing is freed above, so the failed set-up must
    // have given back whatever it took.
    const HeapBaseline after = HeapBaseline::Take();
    EXPECT_EQ(after.atoms, before.atoms) << "failing at " << failAt;
    // Fewer calls than failAt means that the failure never struck. With 12 calls, for instance,
    // round 13 would be the first to get through and end the loop.
    if (made && added == 3 && calls < failAt) break;  // every allocation has failed once
    ASSERT_LT(failAt, 40);
  }
}

}  // namespace
