// Cloning nodes from another tree: every kind, the classes of text, attributes and namespace
// records made again in the target, refusal of containers, and out of memory at every allocation.
#include <cstring>
#include <string>

#include "markup/tests/doc_query_support.h"

namespace {

// Each test builds nodes in tree_, the fixture's source tree, and clones them into target_, a
// second tree set up here, then checks the status, the payload or a dump of the copy.
// Doc_CloneNode hands back an unlinked copy, so a test that wants a dump must first link it under
// the target's root. Most copies are removed again straight after their checks, because a dump
// covers the whole target and a leftover node would show up in the next case.
class DocCloneTest : public BuiltTreeTest {
 public:
  void SetUp() override {
    BuiltTreeTest::SetUp();
    target_ = DocTree{};
    Doc_SetTreeContext(&target_, &context_);
    ASSERT_EQ(Doc_InitDocTree(&target_, BaseSizer), 1);
  }
  void TearDown() override {
    // The target goes before the base teardown: it points at the fixture's context_, and the heap
    // check would otherwise still see its memory.
    Doc_FreeDocTree(&target_);
    BuiltTreeTest::TearDown();
  }

  // The copy placed under the target's root, dumped.
  std::string CloneAndDump(ArenaHandle node) {
    ArenaHandle copy = 0;
    // The marker matches no expected dump, so a failed clone shows up as a mismatch in the caller.
    if (Doc_CloneNode(&target_, &tree_, node, &copy) != 0) return "<failed>";
    EXPECT_EQ(Tree_IsLinked(&target_, copy), 0);
    EXPECT_EQ(Doc_NodeHeader(&target_, copy)->sourceOffset, -1);
    Tree_InsertBefore(&target_, target_.root, 0, copy);
    const std::string dump = Dump(&target_);
    Doc_RemoveNode(&target_, copy);
    return dump;
  }

  DocTree target_;
};

TEST_F(DocCloneTest, EveryKindIsCopiedIntoTheTargetPool) {
  // The dump lists data-Odd before href although it was added later, and the null value of nowrap
  // comes out as an empty string.
  const ArenaHandle element = Add(tree_.root, "a", {{"href", "x.html"}, {"data-Odd", "1"}, {"nowrap", nullptr}}, 5);
  Text(element, "child is not copied");
  const ArenaHandle text = Text(tree_.root, "plain");
  const ArenaHandle comment = Doc_AppendComment(&tree_, tree_.root, "note", 4, 3);
  const ArenaHandle cdata = Doc_AppendCdata(&tree_, tree_.root, "x<y", 3, 0, 3);
  const ArenaHandle pi = Doc_AppendPi(&tree_, tree_.root, "target", 6, "some data", 9, 3);
  const struct {
    ArenaHandle node;
    const char* dump;
  } cases[] = {
      {element, "| <a>\n|   data-Odd=\"1\"\n|   href=\"x.html\"\n|   nowrap=\"\"\n"},
      {text, "| \"plain\"\n"},
      {comment, "| <!-- note -->\n"},
      {cdata, "| <![CDATA[x<y]]>\n"},
      {pi, "| <?target some data?>\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(CloneAndDump(c.node), c.dump);
}

TEST_F(DocCloneTest, TextClassesStayAndContainersAreRefused) {
  const ArenaHandle soft = Doc_AppendSoftHyphenText(&tree_, tree_.root, 4);
  const ArenaHandle nbsp = Doc_AppendNbspText(&tree_, tree_.root, "\xC2\xA0", 2, 4);
  for (ArenaHandle node : {soft, nbsp}) {
    ArenaHandle copy = 0;
    ASSERT_EQ(Doc_CloneNode(&target_, &tree_, node, &copy), 0);
    // The class pointers themselves are compared, so both trees must refer to the same class
    // record.
    EXPECT_EQ(Doc_NodeHeader(&target_, copy)->nodeClass, Doc_NodeHeader(&tree_, node)->nodeClass);
    const DocTextPayload* payload = Doc_TextPayload(&target_, copy);
    // textOffset counts from the start of the owning tree's pool, so the copy's text has to be
    // read from the target's block.
    const char* pool = static_cast<const char*>(target_.text.block->block);
    EXPECT_EQ(std::string(pool + payload->textOffset, payload->textLength), NodeText(node));
    Doc_RemoveNode(&target_, copy);
  }
  // Starts nonzero so that the check for 0 below proves a refused clone clears the handle.
  ArenaHandle copy = 1;
  EXPECT_EQ(Doc_CloneNode(&target_, &tree_, tree_.root, &copy), -10);
  EXPECT_EQ(copy, 0u);
  EXPECT_EQ(Doc_CloneNode(&target_, &tree_, tree_.newNodes, &copy), -10);
}

TEST_F(DocCloneTest, NamespaceRecordsAreMadeAgainInTheTarget) {
  NameText uri{"urn:x", 5}, prefix{"x", 1};
  NameRef item;
  ASSERT_EQ(Doc_InitNameRefText(&item, Default(), "item", 4), 1);
  const ArenaHandle element = Doc_AppendNsElement(&tree_, tree_.root, &item, &uri, &prefix, 0, -1);
  Doc_ReleaseNameRef(&item);
  ASSERT_NE(element, 0u);
  const ArenaHandle source = Doc_ElementPayload(&tree_, element)->namespaceRecord;
  ArenaHandle same = 0;
  // Within one tree there is nothing to remake: the same record handle comes back.
  EXPECT_EQ(Doc_ImportNamespace(&tree_, &tree_, source, &same), 1);
  EXPECT_EQ(same, source);
  // Record 0 stands for no namespace and gives 0, not the 1 of a successful import.
  EXPECT_EQ(Doc_ImportNamespace(&target_, &tree_, 0, &same), 0);

  ArenaHandle copy = 0;
  ASSERT_EQ(Doc_CloneNode(&target_, &tree_, element, &copy), 0);
  Atom name, copyPrefix;
  Doc_GetElementNamespace(&target_, copy, &name, &copyPrefix);
  ASSERT_NE(name, nullptr);
  // Compared by content, since a record handle has meaning only within its own tree.
  EXPECT_TRUE(Atom_EqualsBytes(name, "urn:x", 5));
  EXPECT_TRUE(Atom_EqualsBytes(copyPrefix, "x", 1));
  EXPECT_NE(Doc_ElementPayload(&target_, copy)->namespaceRecord, 0u);
  Tree_InsertBefore(&target_, target_.root, 0, copy);
  EXPECT_EQ(Dump(&target_), "| <x:item>\n");
}

TEST_F(DocCloneTest, OutOfMemoryLeavesNothingBehind) {
  NameText uri{"urn:y", 5}, prefix{"y", 1};
  const ArenaHandle element = Add(tree_.root, "span", {{"class", "a b"}, {"title", "t"}});
  NameRef attr = AttrRef("lang");
  // An attribute with a namespace makes the clone rebuild a namespace record too, so the failure
  // loop covers those allocations as well.
  ASSERT_EQ(Doc_InsertAttrEntry(&tree_, element, Doc_ElementPayload(&tree_, element)->firstChunk, &uri, &prefix, &attr,
                                "en", 2, 0),
            1);
  Doc_ReleaseNameRef(&attr);
  const ArenaHandle pi = Doc_AppendPi(&tree_, tree_.root, "t", 1, "d", 1, -1);
  for (ArenaHandle node : {element, pi}) {
    const std::string whole = CloneAndDump(node);
    // A run without failures counts the allocations of one clone; with 5 of them, the loop below
    // fails numbers 1 to 5 in turn.
    Mem_SetDebugFailAt(0, 0);
    ArenaHandle copy = 0;
    ASSERT_EQ(Doc_CloneNode(&target_, &tree_, node, &copy), 0);
    Doc_RemoveNode(&target_, copy);
    const int32_t calls = Mem_GetDebugAllocCalls();
    for (int32_t n = 1; n <= calls; n++) {
      Mem_SetDebugFailAt(n, 1);
      const int32_t result = Doc_CloneNode(&target_, &tree_, node, &copy);
      // Switched off at once, so the removal and the checks that follow run with normal
      // allocation.
      Mem_SetDebugFailAt(0, 0);
      if (result == 0) {
        Doc_RemoveNode(&target_, copy);  // the failed call was a growth the target could do without
        continue;
      }
      EXPECT_EQ(result, -6) << "failing allocation " << n;
      // copy may still hold the handle from an earlier successful round, so 0 here means the
      // failing call cleared it.
      EXPECT_EQ(copy, 0u);
    }
    // Whatever a failed copy made is gone when the trees are freed (the fixture checks the heap).
    EXPECT_EQ(CloneAndDump(node), whole);
  }
}

}  // namespace
