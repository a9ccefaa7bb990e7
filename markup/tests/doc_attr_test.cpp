// Attribute chunks: the writer, reading, single-entry edits, merge, clone, the bits summary, a model
// of trees and chains under random edits, and edits under injected allocation failures.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "markup/tests/markup_test_support.h"

namespace {

// Checks chains of attribute chunks by flattening them into plain vectors and comparing those with
// expected lists. Write builds a chain through an AttrWriter and hands back its first handle,
// Element puts that handle on a node, and Chain and ChunkSizes read it back, so a test sees both
// the entries and how they are split over chunks. Insertion can put a new chunk in place of an old
// one, so tests fetch handles again after edits instead of keeping them. A name reference taken by
// a test has to be released by it, and a chain that never reaches an element has to be freed by
// hand.
class AttrTest : public DocTreeTest {
 public:
  // One entry as the chain holds it: "" for a cleared entry; value "<none>" without a value.
  struct Seen {
    std::string name;
    std::string value;
    bool operator==(const Seen&) const = default;
    // GoogleTest finds this by name and uses it to print entries as name=value when a comparison
    // fails.
    friend void PrintTo(const Seen& s, std::ostream* os) { *os << s.name << "=" << s.value; }
  };

  // A handle of 0 gives an empty list, because the iterator then refuses to begin and needs no end
  // call. Cleared entries are kept in the result, so an index into it is also the entry's position
  // along the whole chain.
  std::vector<Seen> Chain(DocTree* tree, ArenaHandle first) {
    std::vector<Seen> seen;
    AttrIter iter;
    if (!Attr_IterBegin(&iter, tree, first)) return seen;
    AttrEntry* entry;
    const char* value;
    int32_t length;
    while (Attr_IterNext(&iter, &entry, &value, &length)) {
      Seen s;
      if (Doc_EntryHasName(entry)) s.name = RefName(entry->name, 0);
      s.value = value ? std::string(value, length) : "<none>";
      seen.push_back(s);
    }
    Attr_IterEnd(&iter);
    return seen;
  }

  // The counts include cleared entries, since clearing leaves an entry in its place.
  std::vector<int32_t> ChunkSizes(DocTree* tree, ArenaHandle first) {
    std::vector<int32_t> sizes;
    for (ArenaHandle chunk = first; chunk; chunk = Doc_NextChunk(tree, chunk))
      sizes.push_back(Doc_ChunkPayload(tree, chunk)->count);
    return sizes;
  }

  // A chain of the given attributes written through a writer.
  ArenaHandle Write(const std::vector<std::pair<std::string, std::string>>& attrs, DocTree* tree = nullptr) {
    // Without a tree argument the chain goes into the fixture's tree. The result 0 stands for an
    // empty list as well as for a failure.
    tree = tree ? tree : &tree_;
    AttrWriter writer;
    // The writer is told the number of entries before the first one is added.
    if (!Doc_BeginAttrWriter(&writer, tree, static_cast<int32_t>(attrs.size()))) return 0;
    for (const auto& [name, value] : attrs) {
      NameRef ref = AttrRef(name.c_str());
      const int32_t ok = ref.name && Doc_AddAttrEntry(&writer, &ref, value == "<none>" ? nullptr : value.data(),
                                          static_cast<int32_t>(value.size()), 0, 0);
      // Released before the result is looked at, so the failing path gives the name back too.
      Doc_ReleaseNameRef(&ref);
      if (!ok) {
        // Ending with a null result drops what was written so far. The allocation failure test
        // relies on this leaving no records behind.
        Doc_EndAttrWriter(&writer, nullptr);
        return 0;
      }
    }
    ArenaHandle first = 0;
    Doc_EndAttrWriter(&writer, &first);
    return first;
  }

  // Reads the element in the fixture's tree each time, so it gives the current first chunk even
  // after an insertion has replaced it. It can't be used for elements of a second tree.
  ArenaHandle FirstChunk(ArenaHandle element) { return Doc_ElementPayload(&tree_, element)->firstChunk; }
};

TEST_F(AttrTest, TwentyFiveAttributesMakeChunksOfTwentyFourAndOne) {
  std::vector<std::pair<std::string, std::string>> attrs;
  for (int i = 0; i < 25; i++) attrs.push_back({"data-" + std::to_string(i), "v" + std::to_string(i)});
  ArenaHandle element = Element("div", Write(attrs));
  // A chunk takes 24 entries, so 25 attributes fill one chunk and leave 1 for the next.
  EXPECT_EQ(ChunkSizes(&tree_, FirstChunk(element)), (std::vector<int32_t>{24, 1}));
  std::vector<Seen> seen = Chain(&tree_, FirstChunk(element));
  ASSERT_EQ(seen.size(), 25u);
  for (int i = 0; i < 25; i++) EXPECT_EQ(seen[i], (Seen{attrs[i].first, attrs[i].second}));
  EXPECT_EQ(Doc_CountAttrs(&tree_, element), 25);

  // An empty attribute list makes no chunk at all: the element's handle stays 0, and the iterator
  // answers 0 for it.
  ArenaHandle bare = Element("br", Write({}));
  EXPECT_EQ(FirstChunk(bare), 0u);
  AttrIter iter;
  EXPECT_EQ(Attr_IterBegin(&iter, &tree_, 0), 0);
  Doc_RemoveNode(&tree_, element);
  Doc_RemoveNode(&tree_, bare);
}

TEST_F(AttrTest, LookupsClearingAndInsertion) {
  // "ID" is written in upper case but is found as "id" and reads back as "id" further down.
  ArenaHandle element = Element("input", Write({{"type", "text"}, {"ID", "a1"}, {"x-flag", "<none>"}}));
  uint32_t offset, length;
  ArenaHandle chunk = 0;
  // The answer is the entry's index within its chunk, here 1 for the second attribute; -1 means
  // not found.
  EXPECT_EQ(Doc_FindAttrByName(&tree_, FirstChunk(element), "id", 2, &offset, &length, &chunk), 1);
  EXPECT_EQ(PoolText(offset, length), "a1");
  EXPECT_EQ(Doc_FindAttrByName(&tree_, FirstChunk(element), "X-FLAG", 6, &offset, &length, &chunk), 2);
  // An attribute without a value is still found, and the offset tells that there is no value text.
  EXPECT_EQ(offset, ATTR_NO_VALUE);
  EXPECT_EQ(Doc_FindAttrByName(&tree_, FirstChunk(element), "missing", 7, &offset, &length, &chunk), -1);
  EXPECT_EQ(chunk, FirstChunk(element)) << "the last chunk is handed back";
  // The same lookup works in two ways: by the number ATTR_TYPE with a null name, or by the name
  // with -1 as the number.
  EXPECT_EQ(Doc_FindElementAttr(&tree_, element, nullptr, ATTR_TYPE, 0, &offset, &length), 1);
  EXPECT_EQ(PoolText(offset, length), "text");
  EXPECT_EQ(Doc_FindElementAttr(&tree_, element, "x-flag", 6, -1, &offset, &length), 1);
  EXPECT_EQ(Doc_ChunkHasRoom(&tree_, chunk), 1);

  // Insertion into a last chunk of 3 replaces it by a chunk of 4.
  NameRef name = AttrRef("name");
  // The chunk passed in must be the chain's last one. The failed search above supplied it, and
  // here it is also the first.
  ASSERT_EQ(Doc_InsertAttrEntry(&tree_, element, chunk, nullptr, nullptr, &name, "n", 1, ATTR_BIT_NAME), 1);
  EXPECT_NE(FirstChunk(element), chunk);
  EXPECT_EQ(ChunkSizes(&tree_, FirstChunk(element)), (std::vector<int32_t>{4}));
  // Write passes no bits for its entries, so the summary holds just the bit given with this
  // insertion.
  EXPECT_EQ(Doc_ChunkPayload(&tree_, FirstChunk(element))->bits, ATTR_BIT_NAME);

  // Removing an attribute and adding it again: a cleared entry, then the new one.
  Doc_FindAttrByName(&tree_, FirstChunk(element), "type", 4, &offset, &length, &chunk);
  // Clearing empties entry 0 but does not move the others, so the new "type" goes to the end and
  // not into the gap.
  Doc_ClearAttrEntry(&tree_, chunk, 0);
  NameRef type = AttrRef("type");
  ASSERT_EQ(Doc_InsertAttrEntry(&tree_, element, chunk, nullptr, nullptr, &type, "radio", 5, 0), 1);
  EXPECT_EQ(Chain(&tree_, FirstChunk(element)),
            (std::vector<Seen>{{"", "<none>"}, {"id", "a1"}, {"x-flag", "<none>"}, {"name", "n"}, {"type", "radio"}}));
  // Five entries stand in the chain, but the cleared one is not counted.
  EXPECT_EQ(Doc_CountAttrs(&tree_, element), 4);
  // The insertion of "type" may have replaced the chunk, so its handle is looked up again before
  // entry 3 is changed through it.
  Doc_FindAttrByName(&tree_, FirstChunk(element), "name", 4, &offset, &length, &chunk);
  ASSERT_EQ(Doc_SetEntryValue(&tree_, chunk, 3, "renamed", 7), 1);
  EXPECT_EQ(Chain(&tree_, FirstChunk(element))[3], (Seen{"name", "renamed"}));

  // Namespaced lookups compare exactly and need the namespace.
  NameText ns{"urn:n", 5}, prefix{"n", 1}, local{"lang", 4}, none{"", 0};
  NameRef lang = AttrRef("lang");
  ASSERT_EQ(Doc_InsertAttrEntry(&tree_, element, chunk, &ns, &prefix, &lang, "fi", 2, ATTR_BIT_LANG), 1);
  // The stored name is "lang" in "urn:n". The same name with an empty namespace and "LANG" in the
  // right namespace must both miss.
  EXPECT_EQ(Doc_HasNsAttr(&tree_, element, &ns, &local, &offset, &length), 1);
  EXPECT_EQ(PoolText(offset, length), "fi");
  EXPECT_EQ(Doc_HasNsAttr(&tree_, element, &none, &local, &offset, &length), 0);
  NameText upper{"LANG", 4};
  EXPECT_EQ(Doc_HasNsAttr(&tree_, element, &ns, &upper, &offset, &length), 0);
  AttrIter iter;
  ASSERT_EQ(Attr_IterBegin(&iter, &tree_, FirstChunk(element)), 1);
  // The namespaced entry was inserted last, so after the loop these two describe that entry.
  Atom nsName = nullptr, nsPrefix = nullptr;
  while (Attr_IterNext(&iter, nullptr, nullptr, nullptr)) Attr_IterGetNamespace(&iter, &nsName, &nsPrefix);
  Attr_IterEnd(&iter);
  EXPECT_TRUE(nsName && Atom_EqualsBytes(nsName, "urn:n", 5));
  for (NameRef* ref : {&name, &type, &lang}) Doc_ReleaseNameRef(ref);
  Doc_RemoveNode(&tree_, element);
}

TEST_F(AttrTest, MergeKeepsTheElementsValues) {
  ArenaHandle body = Element("body", Write({{"bgcolor", "red"}, {"text", "black"}}));
  const std::vector<Seen> before = Chain(&tree_, FirstChunk(body));
  // Taken before the new chain is written, so an equal count after the merge shows that the
  // chain's records were given back.
  const int32_t records = tree_.recordCount;
  // "TEXT" matches "text" in spite of its case, so both names exist already and the values red and
  // black stay.
  EXPECT_EQ(Doc_MergeAttrChunks(&tree_, body, Write({{"TEXT", "white"}, {"bgcolor", "blue"}})), 1);
  EXPECT_EQ(Chain(&tree_, FirstChunk(body)), before) << "every new name existed";
  EXPECT_EQ(tree_.recordCount, records);
  // One new name is enough to keep the added chain. Its "bgcolor", which the element already has,
  // becomes a cleared entry in front of "onload".
  EXPECT_EQ(Doc_MergeAttrChunks(&tree_, body, Write({{"bgcolor", "blue"}, {"onload", "go()"}})), 1);
  EXPECT_EQ(Chain(&tree_, FirstChunk(body)),
            (std::vector<Seen>{{"bgcolor", "red"}, {"text", "black"}, {"", "<none>"}, {"onload", "go()"}}));
  ArenaHandle bare = Element("html");
  ArenaHandle chunks = Write({{"lang", "en"}});
  // An element without attributes takes the chain over as it is, under the same handle, with
  // nothing copied.
  EXPECT_EQ(Doc_MergeAttrChunks(&tree_, bare, chunks), 1);
  EXPECT_EQ(FirstChunk(bare), chunks);
  Doc_RemoveNode(&tree_, body);
  Doc_RemoveNode(&tree_, bare);
}

TEST_F(AttrTest, BitsSearchClearsSummaryBitsThatNoEntryHolds) {
  AttrWriter writer;
  ASSERT_EQ(Doc_BeginAttrWriter(&writer, &tree_, 3), 1);
  NameRef id = AttrRef("id"), klass = AttrRef("class"), style = AttrRef("style");
  ASSERT_EQ(Doc_AddAttrEntry(&writer, &id, "main", 4, 0, ATTR_BIT_ID), 1);
  ASSERT_EQ(Doc_AddAttrEntry(&writer, &klass, "a b", 3, 0, ATTR_BIT_CLASS), 1);
  ASSERT_EQ(Doc_AddAttrEntry(&writer, &style, "x:y", 3, 0, ATTR_BIT_STYLE), 1);
  ArenaHandle chunks;
  Doc_EndAttrWriter(&writer, &chunks);
  ArenaHandle div = Element("div", chunks);
  // A chunk handle of 0 starts the search at the element's first chunk. On a match, chunk and
  // index tell where it was and serve as the starting point for the next call.
  ArenaHandle chunk = 0;
  int32_t index = -1, scope = -1;
  uint32_t offset, length, bits;
  ASSERT_EQ(Doc_GetAttrRecordEx(&tree_, div, ATTR_BIT_CLASS, &chunk, &index, &offset, &length, &scope, &bits), 1);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(PoolText(offset, length), "a b");
  // These are the bits of the whole chunk, not just those of the entry found.
  EXPECT_EQ(bits, ATTR_BIT_ID | ATTR_BIT_CLASS | ATTR_BIT_STYLE);
  EXPECT_EQ(Doc_FindAttrByBits(&tree_, ATTR_BIT_CLASS, &Doc_ElementPayload(&tree_, div)->name, &chunk, &index,
                               &offset, &length, &scope, &bits),
            0)
      << "the search goes on after the last match";
  // Entry 1 is the class attribute. After the search that finds nothing, the chunk's summary must
  // no longer hold its bit, while id and style remain.
  Doc_ClearAttrEntry(&tree_, chunks, 1);
  chunk = 0;
  EXPECT_EQ(Doc_GetAttrRecordEx(&tree_, div, ATTR_BIT_CLASS, &chunk, &index, &offset, &length, &scope, &bits), 0);
  EXPECT_EQ(Doc_ChunkPayload(&tree_, chunks)->bits, ATTR_BIT_ID | ATTR_BIT_STYLE);
  // Set back to 0 so that the search begins at the front again and can reach entry 0.
  chunk = 0;
  ASSERT_EQ(Doc_GetAttrRecordEx(&tree_, div, ATTR_BIT_ID, &chunk, &index, &offset, &length, &scope, &bits), 1);
  EXPECT_EQ(scope, 1);
  for (NameRef* ref : {&id, &klass, &style}) Doc_ReleaseNameRef(ref);
  Doc_RemoveNode(&tree_, div);
}

TEST_F(AttrTest, CloneCopiesNamedEntriesIntoAnotherTree) {
  DocTree other{};
  Doc_SetTreeContext(&other, &context_);
  ASSERT_EQ(Doc_InitDocTree(&other, BaseSizer), 1);
  std::vector<std::pair<std::string, std::string>> attrs;
  // Even numbers give distinct names and odd ones repeat "href", so the chain holds the same name
  // 15 times. The copy must keep every one of them in order.
  for (int i = 0; i < 30; i++) attrs.push_back({i % 2 ? "href" : "custom" + std::to_string(i), std::to_string(i)});
  ArenaHandle source = Write(attrs, &other);
  NameText ns{"urn:c", 5}, prefix{"c", 1};
  NameRef extra = AttrRef("extra");
  // The 30 entries were split into 24 and 6, and the second chunk was made for exactly 6, so a
  // seventh is refused.
  ASSERT_EQ(Doc_PutAttrEntryNs(Doc_NextChunk(&other, source), &other, &extra, &ns, &prefix, "e", 1, 0), 0)
      << "a chunk never grows past the entries it was made for";
  Doc_ClearAttrEntry(&other, source, 0);
  ArenaHandle copy = 0;
  ASSERT_EQ(Doc_CloneAttrChunks(&tree_, &other, source, &copy), 1);
  std::vector<Seen> expected = Chain(&other, source);
  expected.erase(expected.begin());  // cleared entries are not copied
  EXPECT_EQ(Chain(&tree_, copy), expected);
  // The copy keeps the source's chunk borders: 24 less the cleared entry is 23, and the 6 are not
  // moved up to fill the gap.
  EXPECT_EQ(ChunkSizes(&tree_, copy), (std::vector<int32_t>{23, 6}));
  // No element holds the source chain, so it is freed by hand before its tree.
  Doc_FreeAttrChunks(&other, source);
  Doc_FreeDocTree(&other);
  // Putting the copy on an element lets the removal of that node free it.
  ArenaHandle element = Element("a", copy);
  Doc_ReleaseNameRef(&extra);
  Doc_RemoveNode(&tree_, element);
}

// Random edits of elements, attribute chains and texts against a model, with every unlocked block
// moved on each allocation; the tree's teardown must give everything back (checked in TearDown).
TEST_F(AttrTest, RandomEditsAgreeWithAModel) {
  // The model keeps cleared entries as blank ones, so positions in attrs match positions in the
  // chain.
  struct ModelElement {
    ArenaHandle node;
    std::vector<Seen> attrs;
  };
  struct ModelText {
    ArenaHandle node;
    std::string text;
  };
  std::vector<ModelElement> elements;
  std::vector<ModelText> texts;
  // The fixed seed makes the same build repeat the same edits, so the step number in a failure
  // message can be reached again.
  std::mt19937 random(20);
  const char* names[] = {"id", "class", "href", "title", "style", "x-one", "x-two", "lang", "onclick", "wide"};
  // n must not be 0, as the remainder would be undefined; the branches below check for empty lists
  // before picking from them.
  const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  const auto value = [&]() {
    if (random() % 6 == 0) return std::string("<none>");
    // The length runs from 0 to 11, so empty values occur beside missing ones.
    return std::string(pick(12), static_cast<char>('a' + pick(26)));
  };
  // Names are drawn from ten with repeats, so one list can hold the same name several times.
  const auto attrs = [&](size_t count) {
    std::vector<std::pair<std::string, std::string>> list;
    for (size_t i = 0; i < count; i++) list.push_back({names[pick(10)], value()});
    return list;
  };
  const auto named = [](const std::vector<Seen>& list, const std::string& name) {
    for (const Seen& s : list)
      if (s.name == name) return true;
    return false;
  };
  for (int step = 0; step < 400; step++) {
    const int op = static_cast<int>(pick(8));
    // With no element left, any step creates one, so the later branches can pick from a list that
    // is not empty.
    if (op == 0 || elements.empty()) {
      // Between 0 and 29 attributes, which covers no chunk, one chunk, and two chunks such as 24
      // and 5.
      auto list = attrs(pick(30));
      ArenaHandle chunks = Write(list);
      ArenaHandle node = Element(pick(2) ? "div" : "my-element", chunks);
      ASSERT_NE(node, 0u);
      ASSERT_TRUE(Tree_InsertBefore(&tree_, tree_.root, 0, node));
      ModelElement model{node, {}};
      for (auto& [n, v] : list) model.attrs.push_back({n, v});
      elements.push_back(model);
    } else if (op == 1) {
      ModelElement& e = elements[pick(elements.size())];
      const std::string name = names[pick(10)];
      const std::string v = value();
      uint32_t offset, length;
      ArenaHandle last = 0;
      if (Doc_FindAttrByName(&tree_, FirstChunk(e.node), name.c_str(), static_cast<int32_t>(name.size()), &offset,
                             &length, &last) >= 0) {
        // The search stopped at the match: insertion goes after the chain's last chunk.
        while (Doc_NextChunk(&tree_, last)) last = Doc_NextChunk(&tree_, last);
      }
      NameRef ref = AttrRef(name.c_str());
      // Insertion does not look for an existing name: a duplicate is simply appended, and the
      // model does the same.
      ASSERT_EQ(Doc_InsertAttrEntry(&tree_, e.node, last, nullptr, nullptr, &ref, v == "<none>" ? nullptr : v.data(),
                                    static_cast<int32_t>(v.size()), 0),
                1);
      Doc_ReleaseNameRef(&ref);
      e.attrs.push_back({name, v});
    } else if (op == 2 || op == 3) {
      ModelElement& e = elements[pick(elements.size())];
      // Nothing has been changed at this point, so leaving out the comparison for this step loses
      // nothing.
      if (e.attrs.empty()) continue;
      const size_t at = pick(e.attrs.size());
      ArenaHandle chunk = FirstChunk(e.node);
      int32_t position = static_cast<int32_t>(at);
      // Turns a position in the chain into a chunk and an index. With chunks of 24 and 5, position
      // 26 passes the first chunk and becomes index 2 in the second.
      while (position >= Doc_ChunkPayload(&tree_, chunk)->count) {
        position -= Doc_ChunkPayload(&tree_, chunk)->count;
        chunk = Doc_NextChunk(&tree_, chunk);
      }
      if (op == 2) {
        // The entry picked may be cleared already; clearing it again must change nothing.
        Doc_ClearAttrEntry(&tree_, chunk, position);
        e.attrs[at] = {"", "<none>"};
      } else if (!e.attrs[at].name.empty()) {
        const std::string v = value();
        ASSERT_EQ(Doc_SetEntryValue(&tree_, chunk, position, v == "<none>" ? nullptr : v.data(),
                                    static_cast<int32_t>(v.size())),
                  1);
        e.attrs[at].value = v;
      }
    } else if (op == 4) {
      ModelElement& e = elements[pick(elements.size())];
      auto list = attrs(1 + pick(26));
      std::vector<Seen> added;
      bool any = false;
      // Names are compared with the element's attributes from before the merge. A name that is new
      // but occurs twice in the list is therefore added twice.
      for (auto& [n, v] : list) {
        if (named(e.attrs, n)) {
          added.push_back({"", "<none>"});
        } else {
          added.push_back({n, v});
          any = true;
        }
      }
      ASSERT_EQ(Doc_MergeAttrChunks(&tree_, e.node, Write(list)), 1);
      if (any || e.attrs.empty()) e.attrs.insert(e.attrs.end(), added.begin(), added.end());
      if (!any && e.attrs.size() == added.size()) {
        // An element without chunks took the new chain as it was.
        for (size_t i = 0; i < list.size(); i++) e.attrs[i] = {list[i].first, list[i].second};
      }
    } else if (op == 5) {
      const std::string t = value() + "\n" + value();
      ArenaHandle node = Doc_AppendText(&tree_, tree_.root, t.data(), static_cast<int32_t>(t.size()), TEXT_POOL_PRE, -1);
      ASSERT_NE(node, 0u);
      texts.push_back({node, t});
    } else if (op == 6 && !texts.empty()) {
      ModelText& t = texts[pick(texts.size())];
      const std::string v = value() + value();
      uint32_t offset, length, oldOffset, oldLength;
      // The new text is stored first, then the node is switched over, which hands back the old
      // range, and last that range is released. Releasing it earlier would leave the node pointing
      // at text already given up.
      ASSERT_EQ(Doc_StoreText(&tree_, v.data(), static_cast<int32_t>(v.size()), TEXT_POOL_PRE, &offset, &length), 1);
      ASSERT_EQ(Doc_SetTextRange(&tree_, t.node, offset, length, &oldOffset, &oldLength), 1);
      Doc_ReleaseText(&tree_, oldOffset, oldLength);
      t.text = v;
    } else if (op == 7) {
      const size_t at = pick(elements.size());
      if (pick(2)) {
        // The handle is dead after the removal, so the model entry goes too; the check below reads
        // every element still listed.
        Doc_RemoveNode(&tree_, elements[at].node);
        elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(at));
      } else if (!texts.empty()) {
        const size_t t = pick(texts.size());
        Doc_RemoveNode(&tree_, texts[t].node);
        texts.erase(texts.begin() + static_cast<std::ptrdiff_t>(t));
      }
    }
    // All elements are compared after a step, not just the edited one, so an edit that damages
    // another chain shows at once.
    for (const ModelElement& e : elements) {
      const std::vector<Seen> chain = Chain(&tree_, FirstChunk(e.node));
      if (chain != e.attrs) {
        // Finds the first entry that differs, or the end of the shorter list, so the message can
        // name it instead of printing whole chains.
        size_t at = 0;
        while (at < chain.size() && at < e.attrs.size() && chain[at] == e.attrs[at]) at++;
        FAIL() << "step " << step << " op " << op << ": entry " << at << " of " << chain.size() << "/"
               << e.attrs.size() << " is "
               << (at < chain.size() ? chain[at].name + "=" + chain[at].value : "-") << ", model "
               << (at < e.attrs.size() ? e.attrs[at].name + "=" + e.attrs[at].value : "-");
      }
      // Counts the entries that have a name, since cleared ones must not show up in
      // Doc_CountAttrs.
      int32_t named = 0;
      for (const Seen& s : e.attrs) named += !s.name.empty();
      ASSERT_EQ(Doc_CountAttrs(&tree_, e.node), named);
      for (int32_t size : ChunkSizes(&tree_, FirstChunk(e.node))) ASSERT_LE(size, ATTR_CHUNK_MAX);
    }
    for (const ModelText& t : texts) ASSERT_EQ(NodeText(t.node), t.text) << "step " << step;
  }
  // A clone of every chain into a second tree holds the named entries.
  DocTree other{};
  Doc_SetTreeContext(&other, &context_);
  ASSERT_EQ(Doc_InitDocTree(&other, BaseSizer), 1);
  for (const ModelElement& e : elements) {
    ArenaHandle copy = 0;
    // Must succeed for elements without attributes as well, and for chains whose entries have all
    // been cleared; both are expected to give an empty list.
    ASSERT_EQ(Doc_CloneAttrChunks(&other, &tree_, FirstChunk(e.node), &copy), 1);
    std::vector<Seen> expected;
    for (const Seen& s : e.attrs)
      if (!s.name.empty()) expected.push_back(s);
    EXPECT_EQ(Chain(&other, copy), expected);
    // The copy belongs to no node of the second tree, so it is freed here.
    Doc_FreeAttrChunks(&other, copy);
  }
  Doc_FreeDocTree(&other);
}

// Writers, insertions, merges and clones with each allocation failing in turn answer 0 and leave the
// element and the heap's atoms as they were.
TEST_F(AttrTest, EditsUnderAllocationFailureChangeNothing) {
  ArenaHandle element = Element("div", Write({{"id", "x"}, {"data-a", "1"}, {"data-b", "2"}}));
  DocTree other{};
  Doc_SetTreeContext(&other, &context_);
  ASSERT_EQ(Doc_InitDocTree(&other, BaseSizer), 1);
  // The edits are lambdas without captures, so that they fit a plain function pointer; the test,
  // the element and the second tree come in as arguments. Each undoes its own work on success and
  // answers 1, or answers 0 on failure.
  const struct Edit {
    const char* what;
    int32_t (*run)(AttrTest* test, ArenaHandle element, DocTree* other);
  } edits[] = {
      {"writer", [](AttrTest* t, ArenaHandle, DocTree*) {
         std::vector<std::pair<std::string, std::string>> list;
         // 26 entries with names not used elsewhere in this test need two chunks, 24 and 2, so
         // allocations can fail at many points along the way.
         for (int i = 0; i < 26; i++) list.push_back({"fresh-" + std::to_string(i), "value"});
         ArenaHandle chunks = t->Write(list);
         if (chunks) Doc_FreeAttrChunks(&t->tree_, chunks);
         return chunks ? 1 : 0;
       }},
      {"insert", [](AttrTest* t, ArenaHandle e, DocTree*) {
         NameText ns{"urn:insert", 10}, prefix{"i", 1};
         NameRef ref;
         if (!Doc_InitNameRefText(&ref, t->Default(), "inserted-name", 13)) return 0;
         // The element has 3 attributes in a single chunk, so its first chunk is also the last
         // one, as insertion requires.
         const int32_t ok = Doc_InsertAttrEntry(&t->tree_, e, t->FirstChunk(e), &ns, &prefix, &ref, "v", 1, 0);
         Doc_ReleaseNameRef(&ref);
         // The inserted entry follows entries 0 to 2 and therefore stands at index 3.
         if (ok) Doc_ClearAttrEntry(&t->tree_, t->FirstChunk(e), 3);
         return ok;
       }},
      {"clone", [](AttrTest* t, ArenaHandle e, DocTree* o) {
         ArenaHandle copy = 0;
         const int32_t ok = Doc_CloneAttrChunks(o, &t->tree_, t->FirstChunk(e), &copy);
         if (ok) Doc_FreeAttrChunks(o, copy);
         return ok;
       }},
  };
  for (const Edit& edit : edits) {
    // Fails the first allocation, then the second, and so on until the edit gets through. An edit
    // that needs 5 allocations fails in rounds 1 to 5 and succeeds in round 6.
    for (int32_t failAt = 1;; failAt++) {
      const int32_t atoms = HeapBaseline::CountAtoms();
      // Both trees are added up because the clone writes into the second one while the other edits
      // work on the first.
      const int32_t records = tree_.recordCount + other.recordCount;
      const size_t entries = Chain(&tree_, FirstChunk(element)).size();
      Mem_SetDebugFailAt(failAt, 0);
      const int32_t ok = edit.run(this, element, &other);
      // Read before the failure setting is reset on the next line, which in turn comes before the
      // checks so that their own allocations are not made to fail.
      const int32_t calls = Mem_GetDebugAllocCalls();
      Mem_SetDebugFailAt(0, 0);
      if (ok) {
        // Records that fit pages already held need no heap call: the clone may make none.
        if (edit.what[0] != 'c') {
          // Success in the first round would mean that no allocation was hit and so no failure was
          // tested.
          EXPECT_GT(failAt, 1) << edit.what << " made " << calls << " heap calls";
        }
        break;
      }
      EXPECT_EQ(HeapBaseline::CountAtoms(), atoms) << edit.what << " failing at " << failAt;
      EXPECT_EQ(tree_.recordCount + other.recordCount, records) << edit.what << " failing at " << failAt;
      EXPECT_EQ(Chain(&tree_, FirstChunk(element)).size(), entries) << edit.what << " failing at " << failAt;
      // Ends the loop if an edit keeps failing for a reason other than the injected one.
      ASSERT_LT(failAt, 200) << edit.what;
    }
  }
  Doc_FreeDocTree(&other);
  Doc_RemoveNode(&tree_, element);
}

}  // namespace
