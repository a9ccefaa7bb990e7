// The document tree: life, doctype, text reads and merges, namespaces, the build mark, node sizing
// and creation under injected allocation failures.
#include <cstring>
#include <string>

#include "foundation/text/str_handle.h"
#include "markup/tests/markup_test_support.h"

namespace {

// The tree under test has already been set up by the fixture. The test reads its starting state,
// fills it with one of each thing that owns memory, then resets it and expects a tree as empty and
// usable as a new one.
TEST_F(DocTreeTest, InitMakesRootHoldersAndListsThatFreeingGivesBack) {
  EXPECT_NE(tree_.root, 0u);
  EXPECT_NE(tree_.newNodes, 0u);
  EXPECT_NE(tree_.removedNodes, 0u);
  EXPECT_NE(tree_.namespaces, 0u);
  EXPECT_EQ(Doc_NodeKind(&tree_, tree_.root), DOC_KIND_CONTAINER);
  // The root has no place in the source. An offset of -1 also keeps it below every serial limit,
  // so the limit can never hide it.
  EXPECT_EQ(Doc_NodeHeader(&tree_, tree_.root)->sourceOffset, -1);
  EXPECT_EQ(tree_.treeOutputCharset, -1);
  EXPECT_EQ(Doc_ResetInsertion(&tree_), tree_.root);
  // The largest int32_t value means that no limit is set: no smaller offset reaches it, so every
  // node stays visible until a test lowers it.
  EXPECT_EQ(tree_.serialLimit, 2147483647);
  // Interned names, attribute values and namespaces all go back with the tree (TearDown checks).
  ArenaHandle element = Element("custom-thing");
  ASSERT_NE(element, 0u);
  // A before-handle of 0 puts the node last among the parent's children.
  ASSERT_TRUE(Tree_InsertBefore(&tree_, tree_.root, 0, element));
  NameRef attr = AttrRef("data-x");
  ASSERT_EQ(Doc_InsertAttrEntry(&tree_, element, 0, nullptr, nullptr, &attr, "v", 1, 0), 1);
  // Inserting the entry does not take over the caller's reference, so it has to be given up here
  // or the atom would outlive the tree.
  Doc_ReleaseNameRef(&attr);
  NameText ns{"urn:x", 5}, prefix{"x", 1};
  NameRef item;
  ASSERT_EQ(Doc_InitNameRefText(&item, Default(), "item", 4), 1);
  // This element goes under the newNodes holder, not the root, so the reset has to clear the
  // holder's children as well.
  ASSERT_NE(Doc_AppendNsElement(&tree_, tree_.newNodes, &item, &ns, &prefix, 0, -1), 0u);
  Doc_ReleaseNameRef(&item);
  // Checked before the reset, because the flags being 0 afterwards proves something only if a bit
  // was set.
  EXPECT_NE(tree_.flags & DOC_TREE_INTERNED_NAMES, 0u);
  Doc_ResetDocTree(&tree_);
  EXPECT_EQ(tree_.flags, 0u);
  EXPECT_NE(tree_.root, 0u);
}

// The first call answers 0 and fills the fields. A second one answers -1 and must leave the first
// doctype's values as they were.
TEST_F(DocTreeTest, SecondDoctypeIsRefused) {
  NameText name{"html", 4}, none{"", 0}, system{"about:legacy", 12};
  EXPECT_EQ(Doc_SetDoctype(&tree_, &name, &none, &system), 0);
  EXPECT_EQ(Atom_Length(tree_.doctypeName), 4);
  // An empty identifier is kept as a null atom, so readers have to expect null here.
  EXPECT_EQ(tree_.doctypePublicId, nullptr);
  NameText other{"svg", 3};
  // Each argument is non-empty and differs from what is stored, so a refused call that had written
  // even one field would show up in the two checks below.
  EXPECT_EQ(Doc_SetDoctype(&tree_, &other, &other, &other), -1);
  EXPECT_TRUE(Atom_EqualsBytes(tree_.doctypeName, "html", 4));
  EXPECT_EQ(tree_.doctypePublicId, nullptr);
}

TEST_F(DocTreeTest, ChildTextJoinsTextAndCdataChildren) {
  ArenaHandle parent = Element("div");
  ASSERT_TRUE(Tree_InsertBefore(&tree_, tree_.root, 0, parent));
  // The child reuses the parent's name and has no text of its own, so it gives the parent a child
  // that adds nothing to the text.
  ArenaHandle inner = Doc_AppendNewElement(&tree_, parent, &Doc_ElementPayload(&tree_, parent)->name, 0, -1);
  ASSERT_NE(inner, 0u);
  MemHandle handle = nullptr;
  int32_t length = -1;
  // With an element as the only child there is no text to join: the answer is -5, not an empty
  // string, and there is no handle to free.
  EXPECT_EQ(Doc_GetChildText(&tree_, parent, &handle, &length, 3), -5);

  // Pre-formatted, so that the pool keeps the blanks.
  ASSERT_NE(Doc_AppendText(&tree_, parent, "  a ", 4, TEXT_POOL_PRE, -1), 0u);
  // A comment between the two texts must be skipped without breaking the join, which gives two
  // blanks between the letters.
  ASSERT_NE(Doc_AppendComment(&tree_, parent, "skip", 4, -1), 0u);
  ASSERT_NE(Doc_AppendText(&tree_, parent, " b  ", 4, TEXT_POOL_PRE, -1), 0u);
  // The joined text is two blanks, a, two blanks, b, two blanks. Mode 0 returns it untouched, and
  // modes 1 and 3 trim the ends and shrink the inner run to one blank. Mode 2 gives what shrinking
  // the runs inside each child before joining would give: one blank at each end, but two in the
  // middle, one from each text.
  const struct {
    int32_t mode;
    const char* expected;
  } cases[] = {{3, "a b"}, {0, "  a  b  "}, {1, "a b"}, {2, " a  b "}};
  for (const auto& c : cases) {
    ASSERT_EQ(Doc_GetChildText(&tree_, parent, &handle, &length, c.mode), 0);
    // The string is built from the block and the returned length, so the check does not rely on a
    // terminating zero.
    EXPECT_EQ(std::string(static_cast<const char*>(handle->block), length), c.expected) << "mode " << c.mode;
    // Each successful call hands out a handle that belongs to the caller, so it is freed before
    // the next mode overwrites the variable.
    Mem_FreeHandle(handle);
  }
}

// Merging works on pool ranges: a text node is joined to the one before it only if its range
// starts where the other ends and both are plain text. The parent stays outside the tree, so the
// test removes everything itself.
TEST_F(DocTreeTest, MergeJoinsOnlyBackToBackPlainText) {
  ArenaHandle parent = Element("p");
  // Two texts stored one after the other, then one elsewhere, then a non-breaking-space text.
  uint32_t offset, length;
  // The text is stored without a node, so that two nodes can split one range: the first covers
  // bytes 0 to 2 of it and the second bytes 3 to 5.
  ASSERT_EQ(Doc_StoreText(&tree_, "abcdef", 6, 0, &offset, &length), 1);
  ArenaHandle first = Doc_NewTextNode(&tree_, offset, 3, -1);
  ArenaHandle second = Doc_NewTextNode(&tree_, offset + 3, 3, -1);
  ASSERT_TRUE(Tree_InsertBefore(&tree_, parent, 0, first));
  ASSERT_TRUE(Tree_InsertBefore(&tree_, parent, 0, second));
  uint32_t gap, gapLength;
  // This store belongs to no node. It takes the pool space behind "abcdef", so the range of "gh"
  // cannot follow on from it.
  ASSERT_EQ(Doc_StoreText(&tree_, "zz", 2, 0, &gap, &gapLength), 1);
  ASSERT_NE(Doc_AppendText(&tree_, parent, "gh", 2, 0, -1), 0u);
  // The two bytes are the UTF-8 form of U+00A0. The node has its own class, which has to survive
  // the merge, so it must not be joined to the plain text before it.
  ASSERT_NE(Doc_AppendNbspText(&tree_, parent, "\xC2\xA0", 2, -1), 0u);
  Doc_MergeTextChildren(&tree_, parent);
  ArenaHandle child = Tree_GetNode(&tree_, parent)->firstChild;
  // The first node of a run survives and grows from 3 to 6 bytes, so handles to it stay valid,
  // while the handle of the second must not be used after the merge.
  EXPECT_EQ(child, first);
  EXPECT_EQ(NodeText(child), "abcdef");
  child = Tree_GetNode(&tree_, child)->nextSibling;
  EXPECT_EQ(NodeText(child), "gh") << "a range that does not follow on stays a node";
  child = Tree_GetNode(&tree_, child)->nextSibling;
  EXPECT_EQ(Doc_NodeHeader(&tree_, child)->nodeClass, &DOC_CLASS_NBSP_TEXT);
  EXPECT_EQ(Tree_GetNode(&tree_, child)->nextSibling, 0u);

  // Replacing the text of the non-breaking-space node makes it plain text.
  uint32_t oldOffset, oldLength;
  // The call hands the old range back instead of releasing it, so the caller must release it, as
  // is done below.
  ASSERT_EQ(Doc_SetTextRange(&tree_, child, offset, 1, &oldOffset, &oldLength), 1);
  EXPECT_EQ(Doc_NodeHeader(&tree_, child)->nodeClass, &DOC_CLASS_TEXT);
  Doc_ReleaseText(&tree_, oldOffset, oldLength);
  Tree_FreeSubtree(&tree_, child);  // its range is the first node's
  // Each removal makes the next sibling the first child, so the same expression takes the merged
  // node and then "gh".
  Doc_RemoveNode(&tree_, Tree_GetNode(&tree_, parent)->firstChild);
  Doc_RemoveNode(&tree_, Tree_GetNode(&tree_, parent)->firstChild);
  Doc_RemoveNode(&tree_, parent);
}

TEST_F(DocTreeTest, NamespaceRecordsAreSharedPerNameAndPrefix) {
  // The last two differ only in the pointer: null bytes mean no prefix, while a non-null pointer
  // of length 0 is an empty prefix. Interning has to keep them apart.
  NameText name{"urn:a", 5}, prefix{"a", 1}, empty{"", 0}, nullPrefix{nullptr, 0}, emptyPrefix{"", 0};
  ArenaHandle first = Doc_InternNamespace(&tree_, &name, &prefix);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(Doc_InternNamespace(&tree_, &name, &prefix), first);
  ArenaHandle bare = Doc_InternNamespace(&tree_, &empty, &nullPrefix);
  EXPECT_NE(bare, first);
  EXPECT_EQ(Doc_InternNamespace(&tree_, &empty, &nullPrefix), bare);
  ArenaHandle emptyPrefixed = Doc_InternNamespace(&tree_, &empty, &emptyPrefix);
  EXPECT_NE(emptyPrefixed, bare) << "an empty prefix is a prefix";
  EXPECT_TRUE(Atom_EqualsBytes(Doc_NamespacePrefix(&tree_, first), "a", 1));
  EXPECT_EQ(Doc_NamespacePrefix(&tree_, bare), nullptr);
  // Handle 0 is accepted and answers null, the same as a namespace without a prefix.
  EXPECT_EQ(Doc_NamespacePrefix(&tree_, 0), nullptr);

  NameRef ref = AttrRef("id");
  ArenaHandle element = Doc_AppendNsElement(&tree_, tree_.root, &ref, &name, &prefix, 0, 7);
  ASSERT_NE(element, 0u);
  Atom nsName, nsPrefix;
  Doc_GetElementNamespace(&tree_, element, &nsName, &nsPrefix);
  EXPECT_TRUE(Atom_EqualsBytes(nsName, "urn:a", 5));
  EXPECT_TRUE(Atom_EqualsBytes(nsPrefix, "a", 1));
}

// The mark names a place in one of two ways. With mark flag 0 the place is at the end of the mark
// node, and with 1 it is just before it. The answer is the node that the place follows, with flag
// 0, or, when nothing precedes it, the parent with flag 1.
TEST_F(DocTreeTest, InsertionPointFollowsTheBuildMark) {
  ArenaHandle body = Element("body");
  ASSERT_TRUE(Tree_InsertBefore(&tree_, tree_.root, 0, body));
  ArenaHandle a = Doc_AppendText(&tree_, body, "a", 1, 0, 5);
  ArenaHandle b = Doc_AppendText(&tree_, body, "b", 1, 0, 9);
  ArenaHandle empty = Doc_AppendNewElement(&tree_, body, &Doc_ElementPayload(&tree_, body)->name, 0, 12);
  struct Case {
    uint32_t flags;
    ArenaHandle mark;
    int32_t markFlag;
    ArenaHandle node;
    int32_t flag;
  };
  // The body holds a, b and the empty element. Its end follows the empty element, while the end of
  // that childless element is inside it, hence flag 1. Before b is after a, and before a is the
  // start of the body. A mark of 0 stands for the root, and without the build mark bit the stored
  // pair comes back unchanged.
  const Case cases[] = {
      {DOC_TREE_BUILD_MARK, body, 0, empty, 0}, {DOC_TREE_BUILD_MARK, empty, 0, empty, 1},
      {DOC_TREE_BUILD_MARK, 0, 0, tree_.root, 0}, {DOC_TREE_BUILD_MARK, b, 1, a, 0},
      {DOC_TREE_BUILD_MARK, a, 1, body, 1},      {0, b, 1, b, 1},
  };
  for (const Case& c : cases) {
    tree_.flags = (tree_.flags & ~DOC_TREE_BUILD_MARK) | c.flags;
    tree_.buildMarkNode = c.mark;
    tree_.buildMarkFlag = c.markFlag;
    ArenaHandle node = 1;
    // No row expects -1, so a call that left the flag unwritten would fail.
    int32_t flag = -1;
    Doc_GetInsertionPoint(&tree_, &node, &flag);
    EXPECT_EQ(node, c.node);
    EXPECT_EQ(flag, c.flag);
  }
  // The serial limit hides nodes from offset 9 on.
  tree_.serialLimit = 9;
  EXPECT_EQ(Doc_FirstChildBeforeMark(&tree_, body), a);
  EXPECT_EQ(Doc_NextSiblingBeforeMark(&tree_, a), 0u);
  EXPECT_EQ(Doc_LastChildBeforeMark(&tree_, body), a);
  EXPECT_TRUE(Doc_IsNodeSerialAtLeast(&tree_, b));
  EXPECT_TRUE(Doc_IsNodeSerialBefore(&tree_, tree_.root)) << "offset -1 is always before";
  ArenaHandle parent, before;
  // Appending under a limit means inserting before the first hidden child, here b, and not at the
  // real end of the body.
  Doc_AppendPointBeforeMark(&tree_, body, &parent, &before);
  EXPECT_EQ(parent, body);
  EXPECT_EQ(before, b);
}

TEST_F(DocTreeTest, TheSizerEnlargesPayloads) {
  // The fixture's tree is freed first, since setting up the same structure again would lose what
  // it holds.
  Doc_FreeDocTree(&tree_);
  // The counter is static so that the lambda can reach it without a capture. It is set to 0
  // separately because a static keeps its value if the test runs again.
  static int32_t calls;
  calls = 0;
  ASSERT_EQ(Doc_InitDocTree(&tree_, [](int32_t kind, const NameRef* name, int32_t base, int32_t) {
              calls++;
              return kind == DOC_KIND_ELEMENT && name ? base + 64 : base;
            }),
            1);
  ArenaHandle element = Element("td");
  ArenaHandle text = Doc_NewTextFromBytes(&tree_, "x", 1, 0, -1);
  // The block size less the payload offset is the room for the payload. It is compared with
  // at-least because a block may be larger than what was asked for.
  EXPECT_GE(Arena_HeapBlockSize(&tree_, element) - TREE_PAYLOAD_OFFSET,
            static_cast<int32_t>(sizeof(DocElementPayload)) + 64);
  EXPECT_LT(Arena_HeapBlockSize(&tree_, text) - TREE_PAYLOAD_OFFSET,
            static_cast<int32_t>(sizeof(DocTextPayload)) + 64);
  // One call for each of the two nodes is the least; creating the tree's own nodes may add more.
  EXPECT_GE(calls, 2);
  Doc_RemoveNode(&tree_, element);
  Doc_RemoveNode(&tree_, text);
}

TEST_F(DocTreeTest, TextClassesAndPiNodes) {
  EXPECT_EQ(Doc_TextClassFor(DOC_KIND_TEXT, 1), &DOC_CLASS_NBSP_TEXT);
  EXPECT_EQ(Doc_TextClassFor(DOC_KIND_TEXT, 2), &DOC_CLASS_SOFT_HYPHEN_TEXT);
  // With both bits set the non-breaking-space class wins over the soft hyphen.
  EXPECT_EQ(Doc_TextClassFor(DOC_KIND_TEXT, 3), &DOC_CLASS_NBSP_TEXT);
  EXPECT_EQ(Doc_TextClassFor(DOC_KIND_TEXT, 0), &DOC_CLASS_TEXT);
  EXPECT_EQ(Doc_TextClassFor(DOC_KIND_COMMENT, 0), nullptr);
  ArenaHandle pi = Doc_AppendPi(&tree_, tree_.root, "xml-stylesheet", 14, "href=\"a\"", 8, 3);
  ASSERT_NE(pi, 0u);
  const DocPiPayload* payload = static_cast<const DocPiPayload*>(Tree_GetPayload(&tree_, pi));
  EXPECT_EQ(PoolText(payload->targetOffset, payload->targetLength), "xml-stylesheet");
  EXPECT_EQ(PoolText(payload->dataOffset, payload->dataLength), "href=\"a\"");
  ArenaHandle shy = Doc_AppendSoftHyphenText(&tree_, tree_.root, 4);
  // A soft hyphen is held in the pool as a plain "-", so only the node class tells it from a typed
  // hyphen.
  EXPECT_EQ(NodeText(shy), "-");
  EXPECT_EQ(Doc_NodeHeader(&tree_, shy)->nodeClass, &DOC_CLASS_SOFT_HYPHEN_TEXT);
  ArenaHandle leaf = Doc_NewHtmlLeafElement(&tree_, Doc_ElementRecordById(ELEMENT_END_FORM), 0, -1);
  EXPECT_EQ(Doc_NodeHeader(&tree_, leaf)->nodeClass, &DOC_CLASS_END_FORM);
  ArenaHandle implied = Doc_NewImpliedHtmlElement(&tree_, Doc_ElementRecordById(ELEMENT_BODY), 0, -1);
  EXPECT_EQ(Doc_NodeHeader(&tree_, implied)->nodeClass, &DOC_CLASS_IMPLIED_ELEMENT);
  // Neither node was put into the tree, so freeing the tree would not reach them.
  Doc_RemoveNode(&tree_, leaf);
  Doc_RemoveNode(&tree_, implied);
}

// Every creation, with each of its allocations failing in turn, answers 0 (or -6) and leaves the heap
// as it was.
TEST_F(DocTreeTest, CreationsUnderAllocationFailureLeaveNothingBehind) {
  ArenaHandle parent = Element("div");
  ASSERT_TRUE(Tree_InsertBefore(&tree_, tree_.root, 0, parent));
  // Room first, so that a failure cannot be hidden by growth that the tree keeps.
  for (int i = 0; i < 3; i++) ASSERT_NE(Doc_AppendText(&tree_, parent, "warm", 4, 0, -1), 0u);
  const struct Creation {
    const char* what;
    int32_t (*run)(DocTree* tree, ArenaHandle parent, const NameVocabularyOps* vocabulary);
  } creations[] = {
      {"text", [](DocTree* t, ArenaHandle p, const NameVocabularyOps*) {
         // Longer than the pool's growth step, so that storing it needs the heap.
         static const std::string big(6000, 't');
         return Doc_AppendText(t, p, big.data(), static_cast<int32_t>(big.size()), 1, -1) ? 1 : 0;
       }},
      {"pi", [](DocTree* t, ArenaHandle p, const NameVocabularyOps*) {
         static const std::string big(6000, 'd');
         return Doc_AppendPi(t, p, "target", 6, big.data(), static_cast<int32_t>(big.size()), -1) ? 1 : 0;
       }},
      {"interned element", [](DocTree* t, ArenaHandle p, const NameVocabularyOps* v) {
         NameRef ref;
         // A reference that failed to initialise owns nothing and is not released. Once
         // initialised it is released whether or not the element was made, so that the atom count
         // can return to its start.
         if (!Doc_InitNameRefText(&ref, v, "widget-frame", 12)) return 0;
         const int32_t ok = Doc_AppendNewElement(t, p, &ref, 0, -1) ? 1 : 0;
         Doc_ReleaseNameRef(&ref);
         return ok;
       }},
      {"namespaced element", [](DocTree* t, ArenaHandle p, const NameVocabularyOps* v) {
         NameRef ref;
         if (!Doc_InitNameRefText(&ref, v, "svg", 3)) return 0;
         // No other creation uses this name, so a new namespace record has to be allocated.
         NameText ns{"urn:fresh", 9}, prefix{"f", 1};
         const int32_t ok = Doc_AppendNsElement(t, p, &ref, &ns, &prefix, 0, -1) ? 1 : 0;
         Doc_ReleaseNameRef(&ref);
         return ok;
       }},
      {"doctype", [](DocTree* t, ArenaHandle, const NameVocabularyOps*) {
         NameText a{"html", 4}, b{"-//public", 9}, c{"system", 6};
         // A failed attempt must leave no doctype behind: a later one would be refused as a second
         // doctype and the loop would never see a success.
         return Doc_SetDoctype(t, &a, &b, &c) == 0 ? 1 : 0;
       }},
  };
  for (const Creation& creation : creations) {
    // Each round makes a later allocation fail. A creation with three allocations fails in rounds
    // 1 to 3 and succeeds in round 4, which ends the loop.
    for (int32_t failAt = 1;; failAt++) {
      const HeapBaseline before = HeapBaseline::Take();
      const int32_t nodesBefore = tree_.recordCount;
      Mem_SetDebugFailAt(failAt, 0);
      const int32_t ok = creation.run(&tree_, parent, Default());
      // Injection is switched off before anything is measured, so that the checks themselves do
      // not run into it.
      Mem_SetDebugFailAt(0, 0);
      if (ok) {  // this many calls succeed: every earlier failure was checked
        // Success in the first round would mean that no allocation was hit and nothing was tested.
        EXPECT_GT(failAt, 1) << creation.what << " allocates";
        break;
      }
      const HeapBaseline after = HeapBaseline::Take();
      EXPECT_EQ(after.atoms, before.atoms) << creation.what << " failing at " << failAt;
      EXPECT_EQ(tree_.recordCount, nodesBefore) << creation.what << " failing at " << failAt;
      // Stops the loop if a creation goes on failing for a reason other than the injected one.
      ASSERT_LT(failAt, 50) << creation.what;
    }
  }
}

}  // namespace
