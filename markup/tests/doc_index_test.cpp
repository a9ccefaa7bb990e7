// The id-and-name and class indexes: keys, occurrences in document order, exact and folded lookups,
// kind, scope and relation searches, against a shadow model under random edits.
#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "markup/tests/markup_test_support.h"
#include "markup/tree/doc_index.h"
#include "markup/tree/doc_convert.h"

namespace {

// Builds small element trees, enters their ids, names and classes into the hash-backed indexes of
// tree_, and checks that lookups give back the right elements in the right order. Add makes and
// links an element but does not index it, so a test can choose an indexing order that differs from
// document order. Found reads back: a hash lookup gives an entry, and a resumable search walks
// that entry's occurrences. The tests unindex what they put in, and several then expect Groups to
// be zero, which shows up a leftover entry. The last test replays random edits against plain C++
// containers.
class DocIndexTest : public DocTreeTest {
 protected:
  // An element with id, name and class entries (empty strings: no entry value), linked under parent.
  ArenaHandle Add(const char* tag, ArenaHandle parent, const std::string& id, const std::string& name,
                  const std::string& klass) {
    AttrWriter writer;
    // The three entries are written in the fixed order id, name, class, even for empty values.
    // RandomEditsAgreeWithAModel addresses them by positions 0 to 2, so changing this order breaks
    // it.
    EXPECT_EQ(Doc_BeginAttrWriter(&writer, &tree_, 3), 1);
    const std::string* values[] = {&id, &name, &klass};
    const char* names[] = {"id", "name", "class"};
    const uint32_t bits[] = {ATTR_BIT_ID, ATTR_BIT_NAME, ATTR_BIT_CLASS};
    for (int32_t i = 0; i < 3; i++) {
      NameRef ref = AttrRef(names[i]);
      EXPECT_EQ(Doc_AddAttrEntry(&writer, &ref, values[i]->data(), static_cast<int32_t>(values[i]->size()), 0, bits[i]),
                1);
      Doc_ReleaseNameRef(&ref);
    }
    ArenaHandle chunk = 0;
    Doc_EndAttrWriter(&writer, &chunk);
    ArenaHandle node = Element(tag, chunk);
    EXPECT_NE(node, 0u);
    // A parent of 0 stands for the root, and a reference child of 0 makes the node the last child.
    EXPECT_TRUE(Tree_InsertBefore(&tree_, parent ? parent : tree_.root, 0, node));
    return node;
  }
  // Add writes one chunk per element, so the first chunk holds all three entries.
  ArenaHandle Chunk(ArenaHandle node) { return Doc_ElementPayload(&tree_, node)->firstChunk; }

  // The elements of an entry's occurrences, in order.
  std::vector<ArenaHandle> Found(HashTable* table, const char* key, int32_t single, uint32_t kinds = 7,
                                 int32_t scope = 0) {
    const NameText text{key, static_cast<int32_t>(strlen(key))};
    std::vector<ArenaHandle> out;
    // A missing key gives entry 0, and the search below then ends at once with an empty list. Pass
    // single as 1 with the exact tables, whose entries hold occurrences, and as 0 with the folded
    // ones, whose groups hold exact entries.
    const ArenaHandle entry = Doc_HashLookup(&tree_, table, &text);
    ArenaHandle element = 0;
    // The previous occurrence is handed back as the point to resume from, with 0 to start. An
    // element whose id and name are both the key has two occurrences and so is listed twice.
    for (ArenaHandle o = Doc_FindNodeByFlags(&tree_, entry, single, 0, kinds, scope, &element); o;
         o = Doc_FindNodeByFlags(&tree_, entry, single, o, kinds, scope, &element))
      out.push_back(element);
    return out;
  }
  HashTable* IdExact() { return &tree_.idNamesExact.table; }
  HashTable* IdFolded() { return &tree_.idNamesFolded.table; }
  HashTable* ClassExact() { return &tree_.classNamesExact.table; }
  HashTable* ClassFolded() { return &tree_.classNamesFolded.table; }
  // Counts the children of a list node, which are one group per folded key: "a" and "A" together
  // count as 1.
  int32_t Groups(ArenaHandle list) {
    int32_t n = 0;
    for (ArenaHandle g = Tree_GetNode(&tree_, list)->firstChild; g; g = Tree_GetNode(&tree_, g)->nextSibling) n++;
    return n;
  }
};

using Nodes = std::vector<ArenaHandle>;

TEST_F(DocIndexTest, ExactAndFoldedKeysWithScopes) {
  const ArenaHandle lower = Add("div", 0, "a", "", "");
  const ArenaHandle upper = Add("input", 0, "A", "", "");
  const ArenaHandle later = Add("div", 0, "a", "", "");
  for (ArenaHandle node : {lower, upper, later}) ASSERT_EQ(Doc_IndexElement(&tree_, nullptr, node, DOC_INDEX_ALL_BITS), 1);
  EXPECT_EQ(Found(IdExact(), "a", 1), (Nodes{lower, later}));
  EXPECT_EQ(Found(IdExact(), "A", 1), (Nodes{upper}));
  // The folded group holds both exact entries: those of the first, then those of the second.
  EXPECT_EQ(Found(IdFolded(), "a", 0), (Nodes{lower, later, upper}));
  // An id on a form control has scope 3, on a div scope 1.
  EXPECT_EQ(Found(IdFolded(), "a", 0, DOC_INDEX_KIND_ID, 2), (Nodes{upper}));
  EXPECT_EQ(Found(IdFolded(), "a", 0, DOC_INDEX_KIND_NAME), (Nodes{}));

  // The hash of a lookup equals the cached hash of the atom for any spelling.
  Atom folded = Atom_Intern("A", 1, 1);
  EXPECT_NE(Doc_HashFindNode(&tree_, IdFolded(), folded), 0u);
  Atom_Release(folded);

  // Indexing again does not duplicate; removing the last "A" drops its entry but keeps the group.
  ASSERT_EQ(Doc_IndexElement(&tree_, nullptr, upper, DOC_INDEX_ALL_BITS), 1);
  EXPECT_EQ(Found(IdFolded(), "a", 0), (Nodes{lower, later, upper}));
  ASSERT_EQ(Doc_UnindexElement(&tree_, nullptr, upper, DOC_INDEX_ALL_BITS), 1);
  EXPECT_EQ(Found(IdExact(), "A", 1), (Nodes{}));
  EXPECT_EQ(Groups(tree_.idNames), 1);
  // The two occurrences left are both under "a"; the group goes once its last exact entry is
  // empty.
  ASSERT_EQ(Doc_UnindexElement(&tree_, nullptr, lower, DOC_INDEX_ALL_BITS), 1);
  ASSERT_EQ(Doc_UnindexElement(&tree_, nullptr, later, DOC_INDEX_ALL_BITS), 1);
  EXPECT_EQ(Groups(tree_.idNames), 0);
  const NameText gone{"a", 1};
  EXPECT_EQ(Doc_HashLookup(&tree_, IdFolded(), &gone), 0u);
}

TEST_F(DocIndexTest, ClassTokensAndTheMultiTokenBit) {
  // Leading, repeated and trailing blanks, the tab included, yield no empty tokens: this value
  // gives "big" and "Red".
  const ArenaHandle two = Add("div", 0, "", "", "  big  Red\t");
  const ArenaHandle one = Add("div", 0, "", "", "red");
  ASSERT_EQ(Doc_IndexElement(&tree_, nullptr, two, DOC_INDEX_ALL_BITS), 1);
  EXPECT_NE(Doc_ChunkPayload(&tree_, Chunk(two))->bits & ATTR_BIT_MULTI_CLASS, 0u);
  ASSERT_EQ(Doc_IndexElement(&tree_, nullptr, one, DOC_INDEX_ALL_BITS), 1);
  EXPECT_EQ(Doc_ChunkPayload(&tree_, Chunk(one))->bits & ATTR_BIT_MULTI_CLASS, 0u);
  EXPECT_EQ(Found(ClassExact(), "big", 1), (Nodes{two}));
  EXPECT_EQ(Found(ClassExact(), "red", 1), (Nodes{one}));
  // The exact entry "Red" was made first, by two, and "red" second, by one, which gives this order
  // in the folded group.
  EXPECT_EQ(Found(ClassFolded(), "RED", 0), (Nodes{two, one}));
  // Tokens are the keys of the class index, so the whole attribute value finds nothing.
  EXPECT_EQ(Found(ClassExact(), "big  Red", 1), (Nodes{}));
  EXPECT_EQ(Found(IdExact(), "", 1), (Nodes{}));  // empty values are no keys
  for (ArenaHandle node : {two, one}) ASSERT_EQ(Doc_UnindexElement(&tree_, nullptr, node, DOC_INDEX_ALL_BITS), 1);
  EXPECT_EQ(Groups(tree_.classNames), 0);
}

TEST_F(DocIndexTest, RelationsAndDecodedValues) {
  const ArenaHandle outer = Add("div", 0, "", "", "k");
  const ArenaHandle middle = Add("div", outer, "", "", "k");
  const ArenaHandle inner = Add("span", middle, "", "", "k");
  const ArenaHandle sibling = Add("span", middle, "", "", "k");  // before inner: inserted first
  // Add had put sibling behind inner; inserting inner again with reference 0 moves it to the end
  // without unlinking it first.
  ASSERT_EQ(Tree_InsertBefore(&tree_, middle, 0, inner), 1);      // order: sibling, inner
  // inner is indexed before sibling although it follows it in the tree, so the descendant result
  // below proves that occurrences are placed by tree position and not by time of indexing.
  for (ArenaHandle node : {outer, middle, inner, sibling})
    ASSERT_EQ(Doc_IndexElement(&tree_, nullptr, node, DOC_INDEX_ALL_BITS), 1);
  const NameText key{"k", 1};
  const ArenaHandle entry = Doc_HashLookup(&tree_, ClassExact(), &key);
  const int32_t depth = Doc_IndexDepth(&tree_, inner);
  // Depth counts from the children of the root: outer is 0, middle 1, inner 2.
  EXPECT_EQ(depth, 2);
  // Collects the occurrences of "k" that stand in the given relation to context, resuming from the
  // previous one as Found does. The depth passed along must be that of context itself.
  const auto related = [&](ArenaHandle context, int32_t relation) {
    Nodes out;
    ArenaHandle element = 0;
    const int32_t d = Doc_IndexDepth(&tree_, context);
    for (ArenaHandle o = Doc_FindRelatedOccurrence(&tree_, entry, 1, 0, context, d, relation, 7, 0, &element); o;
         o = Doc_FindRelatedOccurrence(&tree_, entry, 1, o, context, d, relation, 7, 0, &element))
      out.push_back(element);
    return out;
  };
  EXPECT_EQ(related(inner, DOC_REL_ANCESTOR), (Nodes{outer, middle}));
  EXPECT_EQ(related(outer, DOC_REL_DESCENDANT), (Nodes{middle, sibling, inner}));
  EXPECT_EQ(related(inner, DOC_REL_EARLIER_SIBLING), (Nodes{sibling}));
  // Relation bits combine into one search, and the result is still in document order, so the
  // ancestors come before the element itself.
  EXPECT_EQ(related(inner, DOC_REL_SELF | DOC_REL_ANCESTOR), (Nodes{outer, middle, inner}));
  EXPECT_EQ(related(sibling, DOC_REL_EARLIER_SIBLING), (Nodes{}));
  for (ArenaHandle node : {outer, middle, inner, sibling})
    ASSERT_EQ(Doc_UnindexElement(&tree_, nullptr, node, DOC_INDEX_ALL_BITS), 1);

  // Through a converter the value's references are decoded; a strict converter keeps the text.
  CdataTemplate defaults;
  CdataFormatter converter;
  // The template has to be initialised before the converter is copied from it.
  Doc_InitParseConfig(&defaults, nullptr);
  Doc_CopyParseConfig(&converter, &defaults, nullptr);
  // The reference &#32; decodes to a space, so the class value splits into "p" and "q"; left as
  // text, "p&#32;q" would be a single token.
  const ArenaHandle coded = Add("div", 0, "a&amp;b", "", "  p&#32;q ");
  // The last argument selects which attributes to index; here the id stays out until its own call
  // below.
  ASSERT_EQ(Doc_IndexElement(&tree_, &converter, coded, DOC_INDEX_KIND_CLASS), 1);
  EXPECT_EQ(Found(ClassExact(), "q", 1), (Nodes{coded}));
  ASSERT_EQ(Doc_UnindexElement(&tree_, &converter, coded, DOC_INDEX_KIND_CLASS), 1);
  EXPECT_EQ(Groups(tree_.classNames), 0);
  ASSERT_EQ(Doc_IndexElement(&tree_, &converter, coded, DOC_INDEX_KIND_ID), 1);
  EXPECT_EQ(Found(IdExact(), "a&b", 1), (Nodes{coded}));
  // Asking for all bits succeeds even though just the id is in the index at this point.
  ASSERT_EQ(Doc_UnindexElement(&tree_, &converter, coded, DOC_INDEX_ALL_BITS), 1);
  // Strict mode is switched on after the decoded key "a&b" has been removed, so indexing and
  // unindexing of one key run under the same options.
  converter.options[0] |= CONV_OPT_STRICT;
  ASSERT_EQ(Doc_IndexElement(&tree_, &converter, coded, DOC_INDEX_KIND_ID), 1);
  EXPECT_EQ(Found(IdExact(), "a&amp;b", 1), (Nodes{coded}));
  ASSERT_EQ(Doc_UnindexElement(&tree_, &converter, coded, DOC_INDEX_ALL_BITS), 1);
  EXPECT_EQ(Groups(tree_.idNames), 0);
}

TEST_F(DocIndexTest, ElementsAppendedLastFollowTheDocumentsOccurrences) {
  // A builder indexes each element as the last node of the document: its occurrence goes behind
  // every one of the document's, also behind one nested deeper than it or inside its parent.
  const ArenaHandle section = Add("div", 0, "", "", "k");
  // deep sits two levels below the root's child section, under a paragraph that is not indexed
  // itself.
  const ArenaHandle deep = Add("span", Add("p", section, "", "", ""), "", "", "k");
  ASSERT_EQ(Doc_IndexElement(&tree_, nullptr, section, DOC_INDEX_ALL_BITS), 1);
  ASSERT_EQ(Doc_IndexElement(&tree_, nullptr, deep, DOC_INDEX_ALL_BITS), 1);
  const ArenaHandle next = Add("div", 0, "", "", "k");
  ASSERT_EQ(Doc_IndexElement(&tree_, nullptr, next, DOC_INDEX_ALL_BITS), 1);
  const ArenaHandle child = Add("b", next, "", "", "k");
  ASSERT_EQ(Doc_IndexElement(&tree_, nullptr, child, DOC_INDEX_ALL_BITS), 1);
  EXPECT_EQ(Found(ClassExact(), "k", 1), (Nodes{section, deep, next, child}));

  // An element outside the document is no earlier node of it: one appended after it is ordered
  // among the document's occurrences alone, before the detached one's.
  const ArenaHandle loose = Add("i", 0, "x", "", "");
  // Add links every element it makes, so loose has to be taken out again before it is indexed as a
  // detached one.
  Tree_Unlink(&tree_, loose);
  ASSERT_EQ(Doc_IndexElement(&tree_, nullptr, loose, DOC_INDEX_ALL_BITS), 1);
  const ArenaHandle last = Add("i", 0, "x", "", "");
  ASSERT_EQ(Doc_IndexElement(&tree_, nullptr, last, DOC_INDEX_ALL_BITS), 1);
  // loose was indexed first, yet the element inside the document comes before it.
  EXPECT_EQ(Found(IdExact(), "x", 1), (Nodes{last, loose}));
  for (ArenaHandle node : {section, deep, next, child, loose, last})
    ASSERT_EQ(Doc_UnindexElement(&tree_, nullptr, node, DOC_INDEX_ALL_BITS), 1);
  // The node is removed after its occurrence has left the index, so no index entry refers to a
  // removed element.
  Doc_RemoveNode(&tree_, loose);
}

TEST_F(DocIndexTest, AllocationFailuresKeepTheIndexSound) {
  const ArenaHandle node = Add("div", 0, "first", "", "p q r");
  // Turns failures off and restarts the allocation count, so calls covers the one indexing below
  // and not the work done by Add.
  Mem_SetDebugFailAt(0, 0);
  ASSERT_EQ(Doc_IndexElement(&tree_, nullptr, node, DOC_INDEX_ALL_BITS), 1);
  const int32_t calls = Mem_GetDebugAllocCalls();
  ASSERT_EQ(Doc_UnindexElement(&tree_, nullptr, node, DOC_INDEX_ALL_BITS), 1);
  ASSERT_GT(calls, 0);
  // Lets the first, second and each later allocation of an indexing fail in turn. Every pass
  // starts from an empty index, as the counting run did, and any single failure must make the call
  // return 0.
  for (int32_t fail = 1; fail <= calls; fail++) {
    Mem_SetDebugFailAt(fail, 0);
    const int32_t result = Doc_IndexElement(&tree_, nullptr, node, DOC_INDEX_ALL_BITS);
    // Failures go off before the checks, since the repeated indexing below has to allocate again.
    Mem_SetDebugFailAt(0, 0);
    EXPECT_EQ(result, 0) << fail;
    // What was made stays consistent and is fully removed again.
    ASSERT_EQ(Doc_IndexElement(&tree_, nullptr, node, DOC_INDEX_ALL_BITS), 1);
    // "r" is the last of the three class tokens, so finding it once shows that the repeat
    // completed what the failed call left partial, without duplicating it.
    EXPECT_EQ(Found(ClassExact(), "r", 1), (Nodes{node}));
    ASSERT_EQ(Doc_UnindexElement(&tree_, nullptr, node, DOC_INDEX_ALL_BITS), 1);
    EXPECT_EQ(Groups(tree_.idNames) + Groups(tree_.classNames), 0) << fail;
  }
}

// Many distinct keys move a table's chains to larger bucket arrays (twice, here): every key is
// found before and after, in either spelling, and dropping them all empties the tables again; the
// chains stay short (a lookup's chain holds about two entries at the most on average).
TEST_F(DocIndexTest, ManyKeysGrowTheBucketsAndStayFound) {
  constexpr int32_t kCount = 1000;
  Nodes nodes;
  for (int32_t i = 0; i < kCount; i++) {
    const std::string id = "Id" + std::to_string(i);
    // Odd elements carry the same string as id and name, which gives two occurrences under one
    // key. The classes repeat after 400 elements, so 1000 elements make 400 class keys.
    nodes.push_back(Add("div", 0, id, i % 2 ? id : "", "k" + std::to_string(i % 400)));
    ASSERT_EQ(Doc_IndexElement(&tree_, nullptr, nodes.back(), DOC_INDEX_ALL_BITS), 1);
    if (i % 97 != 0) continue;
    // Samples earlier keys while the tables are still growing. At i = 97, j takes 0, 31, 62 and
    // 93, and the expected counts are 1, 2, 1 and 2.
    for (int32_t j = 0; j <= i; j += 31)
      ASSERT_EQ(Found(IdExact(), ("Id" + std::to_string(j)).c_str(), 1).size(), j % 2 ? 2u : 1u) << i << " " << j;
  }
  for (int32_t slot = 0; slot < 4; slot++) {
    ASSERT_NE(tree_.indexBuckets[slot], nullptr) << slot;
    // Bounds the average chain at two entries: 1000 entries need at least 500 buckets.
    EXPECT_GE(2 * tree_.indexBucketCount[slot], tree_.indexEntries[slot]) << slot;
  }
  EXPECT_EQ(tree_.indexEntries[1], kCount);
  EXPECT_EQ(tree_.indexEntries[3], 400);
  for (int32_t i = 0; i < kCount; i++) {
    const std::string id = "Id" + std::to_string(i), folded = "iD" + std::to_string(i);
    EXPECT_EQ(Found(IdExact(), id.c_str(), 1), (i % 2 ? Nodes{nodes[i], nodes[i]} : Nodes{nodes[i]})) << id;
    EXPECT_EQ(Found(IdFolded(), folded.c_str(), 0).size(), i % 2 ? 2u : 1u) << folded;
    EXPECT_EQ(Found(IdExact(), folded.c_str(), 1), Nodes{}) << folded;
  }
  // Elements 7, 407 and 807 share class "k7"; the next one would be 1207, beyond kCount.
  EXPECT_EQ(Found(ClassFolded(), "K7", 0), (Nodes{nodes[7], nodes[407], nodes[807]}));
  for (ArenaHandle node : nodes) ASSERT_EQ(Doc_UnindexElement(&tree_, nullptr, node, DOC_INDEX_ALL_BITS), 1);
  EXPECT_EQ(Groups(tree_.idNames) + Groups(tree_.classNames), 0);
  for (int32_t slot = 0; slot < 4; slot++) EXPECT_EQ(tree_.indexEntries[slot], 0) << slot;
  EXPECT_EQ(Found(IdExact(), "Id5", 1), Nodes{});
}

// A shadow model of the indexes under random attribute edits on elements placed in random order.
TEST_F(DocIndexTest, RandomEditsAgreeWithAModel) {
  // The mix covers an empty value, spellings differing in case, and blanks inside and around. As
  // an id or name "x y" is one key, as a class it is two tokens.
  const char* values[] = {"", "a", "A", "b", "x y", "  b  a ", "B b", "c"};
  const char* tags[] = {"div", "input", "a", "span"};
  // The fixed seed makes a failing step number reproducible.
  std::mt19937 random(4242);
  struct Shadow {
    ArenaHandle node;
    std::string tag;
    std::string value[3];  // id, name, class
    bool indexed = false;
  };
  std::vector<Shadow> shadows;
  // Handle 0 lets Add choose the root. Parents are drawn from elements made earlier, so no element
  // can end up inside itself.
  std::vector<ArenaHandle> parents{0};
  for (int32_t i = 0; i < 14; i++) {
    Shadow s;
    s.tag = tags[random() % 4];
    for (std::string& v : s.value) v = values[random() % 8];
    ArenaHandle parent = parents[random() % parents.size()];
    s.node = Add(s.tag.c_str(), parent, s.value[0], s.value[1], s.value[2]);
    // A random place among the parent's children.
    ArenaHandle under = parent ? parent : tree_.root;
    std::vector<ArenaHandle> children;
    // Add has already linked the new node here as last child, so it is left out: it must not be
    // chosen as its own reference. With no other child it stays where it is. After this loop the
    // tree's shape is fixed, and later steps change just values and index membership.
    for (ArenaHandle c = Tree_GetNode(&tree_, under)->firstChild; c; c = Tree_GetNode(&tree_, c)->nextSibling)
      if (c != s.node) children.push_back(c);
    if (!children.empty()) {
      ASSERT_EQ(Tree_InsertBefore(&tree_, under, children[random() % children.size()], s.node), 1);
    }
    parents.push_back(s.node);
    shadows.push_back(s);
  }
  const auto before = [&](ArenaHandle x, ArenaHandle y) {
    return Tree_ComparePosition(&tree_, x, 1, y, 1) == TREE_POS_BEFORE;
  };
  // Models class splitting. Blanks are the sole separator among the values used, and the set drops
  // repeats; "  b  a " gives a and b.
  const auto tokens = [](const std::string& v) {
    std::set<std::string> out;
    size_t i = 0;
    while (i < v.size()) {
      while (i < v.size() && v[i] == ' ') i++;
      size_t j = i;
      while (j < v.size() && v[j] != ' ') j++;
      // Trailing blanks leave i and j both at the end of the string, which must not count as a
      // token.
      if (j > i) out.insert(v.substr(i, j - i));
      i = j;
    }
    return out;
  };
  const auto check = [&](int32_t step) {
    for (const char* key : values) {
      if (!*key) continue;
      // Exact id-and-name lists: (element, kind) in document order, id before name.
      std::vector<std::pair<ArenaHandle, int32_t>> want;
      std::vector<ArenaHandle> inputs, classes;
      for (const Shadow& s : shadows) {
        if (!s.indexed) continue;
        if (s.value[0] == key) want.push_back({s.node, 1});
        // Among the tags used, input is the one whose id carries scope bit 2, which the filtered
        // lookup below asks for.
        if (s.value[0] == key && s.tag == "input") inputs.push_back(s.node);
        if (s.value[1] == key) want.push_back({s.node, 2});
        if (tokens(s.value[2]).count(key)) classes.push_back(s.node);
      }
      // Two records of one element compare as equal, and the stable sort then keeps the id before
      // the name, as they were pushed.
      std::stable_sort(want.begin(), want.end(), [&](const auto& x, const auto& y) {
        return x.first != y.first && before(x.first, y.first);
      });
      Nodes wantNodes;
      for (const auto& w : want) wantNodes.push_back(w.first);
      std::sort(inputs.begin(), inputs.end(), before);
      std::sort(classes.begin(), classes.end(), before);
      ASSERT_EQ(Found(IdExact(), key, 1), wantNodes) << "step " << step << " key " << key;
      ASSERT_EQ(Found(IdExact(), key, 1, DOC_INDEX_KIND_ID, 2), inputs) << "step " << step << " key " << key;
      ASSERT_EQ(Found(ClassExact(), key, 1), classes) << "step " << step << " key " << key;
    }
    // Folded groups hold the union of their spellings' occurrences, never a duplicate.
    for (const char* key : {"a", "b"}) {
      // A multiset, because an element with class "B b" occurs once under each spelling and is
      // expected twice. Order is not compared, as the group follows its exact entries and not the
      // document.
      std::multiset<ArenaHandle> want;
      const std::string upper(1, static_cast<char>(key[0] - 'a' + 'A'));
      for (const char* spelling : {key, upper.c_str()})
        for (ArenaHandle n : Found(ClassExact(), spelling, 1)) want.insert(n);
      const Nodes got = Found(ClassFolded(), key, 0);
      ASSERT_EQ(std::multiset<ArenaHandle>(got.begin(), got.end()), want) << "step " << step;
    }
  };
  for (int32_t step = 0; step < 300; step++) {
    Shadow& s = shadows[random() % shadows.size()];
    const uint32_t action = random() % 3;
    // An element outside the index is put back whatever action was drawn; for one inside, a third
    // of the draws remove it and the others edit an attribute.
    if (!s.indexed) {
      ASSERT_EQ(Doc_IndexElement(&tree_, nullptr, s.node, DOC_INDEX_ALL_BITS), 1);
      s.indexed = true;
    } else if (action == 0) {
      ASSERT_EQ(Doc_UnindexElement(&tree_, nullptr, s.node, DOC_INDEX_ALL_BITS), 1);
      s.indexed = false;
    } else {
      // An attribute edit: unindex the entry, set it, index it again.
      const int32_t position = static_cast<int32_t>(random() % 3);
      // Positions 0, 1 and 2 give bits 1, 2 and 4 for id, name and class; the classification below
      // confirms that the bit fits the entry.
      const uint32_t bit = 1u << position;
      const ArenaHandle chunk = Chunk(s.node);
      // This has to come before the value is set, while the chunk still holds the old value that
      // the index was built from.
      ASSERT_EQ(Doc_UnindexAttrEntry(&tree_, nullptr, s.node, bit, chunk, position), 1);
      s.value[position] = values[random() % 8];
      ASSERT_EQ(Doc_SetEntryValue(&tree_, chunk, position, s.value[position].data(),
                                  static_cast<int32_t>(s.value[position].size())),
                1);
      int32_t scope = 0;
      const AttrEntry entry = Doc_ChunkPayload(&tree_, chunk)->entries[position];
      // The scope depends on the tag as well as the attribute, such as 3 for an id on an input and
      // 1 on a div, so it is worked out from both before indexing again.
      const int32_t bits = Doc_ClassifyAttr(&Doc_ElementPayload(&tree_, s.node)->name, &entry.name, &scope);
      ASSERT_EQ(static_cast<uint32_t>(bits) & bit, bit);
      ASSERT_EQ(Doc_IndexAttrEntry(&tree_, nullptr, s.node, bit, scope, chunk, position), 1);
    }
    // Checking after each step makes the reported step the first one at which index and model
    // differ.
    check(step);
  }
  for (Shadow& s : shadows) {
    if (s.indexed) {
      ASSERT_EQ(Doc_UnindexElement(&tree_, nullptr, s.node, DOC_INDEX_ALL_BITS), 1);
    }
  }
  EXPECT_EQ(Groups(tree_.idNames) + Groups(tree_.classNames), 0);
}

}  // namespace
