// The attribute collector and namespace processing of the HTML builder.
#include "markup/html/attr_collector.h"

#include <cstring>

#include "markup/html/namespace_vocab.h"
#include "markup/tests/markup_test_support.h"

namespace {

// Checks how the text of a start tag becomes an attribute chain in the document tree, and how
// xmlns declarations decide what a prefix means. The fixture registers three namespaces and sets
// up one collector and one namespace state over the same tree. A test adds tag text to the
// collector, builds a chain and compares it as plain text through Chain. The collector keeps its
// entries until it is reset, while a built chain is freed by the test itself.
class CollectorTest : public DocTreeTest {
 protected:
  void SetUp() override {
    DocTreeTest::SetUp();
    Ser_DescribeHtmlNamespace(&html_, 0);
    Ser_DescribeXhtmlNamespace(&xhtml_, 1);
    Ser_DescribeXmlNamespace(&xml_, 2);
    ASSERT_NE(Doc_RegisterNamespace(&registry_, &html_), nullptr);
    ASSERT_NE(Doc_RegisterNamespace(&registry_, &xhtml_), nullptr);
    ASSERT_NE(Doc_RegisterNamespace(&registry_, &xml_), nullptr);
    // The vocabulary is registered on the descriptor found under index 2, so this call has to
    // follow the registration of xml_.
    ASSERT_EQ(Ser_RegisterXmlVocab(&registry_, Doc_FindNamespace(&registry_, nullptr, 2, NS_FIND_BY_INDEX)), 1);
    ASSERT_EQ(Html_CollectorInit(&collector_, &registry_, &html_, nullptr), 1);
    state_ = HtmlNamespaceState{&tree_, &registry_, 0, tree_.root, 1};
  }
  void TearDown() override {
    // The collector and the declarations owned by the document node go first, while the tree they
    // were made with still exists.
    Html_CollectorReset(&collector_, 0);
    Html_DropNamespaceDecls(&state_, tree_.root);
    DocTreeTest::TearDown();
  }
  // "name=value;" for each attribute of a built chain.
  std::string Chain(ArenaHandle chunk) {
    std::string out;
    AttrIter iter;
    Attr_IterBegin(&iter, &tree_, chunk);
    AttrEntry* entry;
    const char* value;
    int32_t length;
    while (Attr_IterNext(&iter, &entry, &value, &length))
      out += RefName(entry->name, 0) + "=" + (value ? std::string(value, length) : "<none>") + ";";
    Attr_IterEnd(&iter);
    return out;
  }
  const ElementTypeRecord* Type(const char* name) { return Doc_FindElementRecord(name, strlen(name)); }
  int32_t Collect(const char* element, const char* text) {
    return Html_CollectorAddFromTag(&collector_, Type(element), text, static_cast<int32_t>(strlen(text)));
  }

  NamespaceDesc html_, xhtml_, xml_;
  HtmlAttrCollector collector_;
  HtmlNamespaceState state_;
};

TEST_F(CollectorTest, TagAttributesBecomeAChainWithIndexBits) {
  // Five attributes go in and 4 count, because id repeats ID: names are compared without regard to
  // case.
  ASSERT_EQ(Collect("div", "ID=main class='a b' Foo=1 id=again title"), 4);
  EXPECT_EQ(collector_.hasNames, 1);
  ArenaHandle chunk = 0;
  uint32_t bits = 0;
  ASSERT_EQ(Html_CollectorBuild(&collector_, &tree_, &chunk, &bits), 1);
  // Foo has no index bit, so four attributes give only three bits.
  EXPECT_EQ(bits, ATTR_BIT_ID | ATTR_BIT_CLASS | ATTR_BIT_TITLE);
  // The repeated id is refused; an unknown name keeps its own text.
  EXPECT_EQ(Chain(chunk), "id=main;class=a b;Foo=1;title=<none>;");
  Doc_FreeAttrChunks(&tree_, chunk);

  // The build left the four entries in place, so href joins them; HREF given as text is then
  // refused as a repeat of the one given by its code.
  EXPECT_EQ(Html_CollectorAdd(&collector_, nullptr, ATTR_HREF, "x", 1), 4);
  EXPECT_EQ(Html_CollectorAdd(&collector_, "HREF", 4, "y", 1), -1);
  EXPECT_EQ(Html_CollectorAdd(&collector_, nullptr, 9999, "y", 1), -1);
  Html_CollectorReset(&collector_, 1);
  EXPECT_EQ(collector_.entries.count, 0);
  // Building from an empty collector succeeds and gives handle 0, so a caller tells "no
  // attributes" from a failure by the result and not by the chunk.
  ASSERT_EQ(Html_CollectorBuild(&collector_, &tree_, &chunk, &bits), 1);
  EXPECT_EQ(chunk, 0u);
  EXPECT_EQ(bits, 0u);
}

TEST_F(CollectorTest, UnknownNamesWithoutRecordsOnlyForPlugInElements) {
  // The xml namespace has no record for foreign names: kept only on applet, embed, object, canvas.
  collector_.nameSpace = &xml_;
  // No reset stands between the two calls; it is the foreign name "other" that turns 1 into 2 on
  // embed.
  EXPECT_EQ(Collect("div", "lang=en other=1"), 1);
  EXPECT_EQ(Collect("embed", "lang=en other=1"), 2);
}

TEST_F(CollectorTest, AllocationFailuresLeaveNothingBehind) {
  Mem_SetDebugFailAt(0, 0);
  ASSERT_EQ(Collect("div", "a=1 b=2 id=3 c=4"), 4);
  ArenaHandle chunk = 0;
  uint32_t bits = 0;
  ASSERT_EQ(Html_CollectorBuild(&collector_, &tree_, &chunk, &bits), 1);
  Doc_FreeAttrChunks(&tree_, chunk);
  Html_CollectorReset(&collector_, 1);
  Mem_SetDebugFailAt(0, 0);
  ASSERT_EQ(Collect("div", "a=1 b=2 id=3 c=4"), 4);
  ASSERT_EQ(Html_CollectorBuild(&collector_, &tree_, &chunk, &bits), 1);
  // Read before anything else runs, since this number sets how many failure positions the loop
  // below tries.
  const int32_t calls = Mem_GetDebugAllocCalls();
  Doc_FreeAttrChunks(&tree_, chunk);
  // The two positions past the counted calls let the last rounds run through without a failure.
  for (int32_t fail = 1; fail <= calls + 2; fail++) {
    Mem_SetDebugFailAt(fail, 0);
    const int32_t count = Collect("div", "a=1 b=2 id=3 c=4");
    // A failed collection answers -1 and no partial count, so the chain is built only when all
    // four attributes are held.
    const int32_t built = count == 4 ? Html_CollectorBuild(&collector_, &tree_, &chunk, &bits) : 0;
    Mem_SetDebugFailAt(0, 0);
    EXPECT_TRUE(count == 4 || count == -1) << fail;
    if (built) Doc_FreeAttrChunks(&tree_, chunk);
    // Entries left from this round would be refused as repeats in the next one, so each round
    // starts from an empty collector.
    Html_CollectorReset(&collector_, 1);
  }
}

TEST_F(CollectorTest, NamespaceDeclarationsFollowTheElements) {
  const char* root = "xmlns='http://www.w3.org/1999/xhtml' xmlns:x='http://www.w3.org/XML/1998/namespace'";
  const ArenaHandle outer = Element("div");
  ASSERT_TRUE(Tree_InsertBefore(&tree_, tree_.root, 0, outer));
  ASSERT_EQ(Html_RecordNamespaceDecls(&state_, root, static_cast<int32_t>(strlen(root))), 0);
  Html_BindNamespaceDecls(&state_, Type("div"), 0);  // owned by the document node

  const NamespaceDesc* ns = nullptr;
  NameText local;
  // The fourth argument is 0 for an element name and 1 for an attribute name; an element without
  // prefix takes the default namespace.
  ASSERT_EQ(Html_ResolvePrefix(&state_, "p", 1, 0, &ns, &local), 1);
  EXPECT_EQ(ns->kind, NS_KIND_XHTML);
  ASSERT_EQ(Html_ResolvePrefix(&state_, "x:lang", 6, 1, &ns, &local), 1);
  EXPECT_EQ(ns->kind, NS_KIND_XML);
  EXPECT_EQ(std::string(local.bytes, local.length), "lang");
  ASSERT_EQ(Html_ResolvePrefix(&state_, "lang", 4, 1, &ns, &local), 1);
  EXPECT_EQ(ns, nullptr);  // an attribute without prefix has no namespace
  EXPECT_EQ(Html_ResolvePrefix(&state_, "y:a", 3, 1, &ns, &local), 0);
  EXPECT_EQ(Html_ResolvePrefix(&state_, "X:lang", 6, 1, &ns, &local), 0);  // exact under XML syntax

  // A prefix declared on the inner element ends when the insertion point is back at its parent.
  state_.current = outer;
  const char* inner = "xmlns:y='http://www.w3.org/XML/1998/namespace' y:space=keep x:lang=en id=i xmlns:z='urn:z'";
  ASSERT_EQ(Html_RecordNamespaceDecls(&state_, inner, static_cast<int32_t>(strlen(inner))), 0);
  // Binding makes the insertion point, here outer, the owner of y and z, which is why dropping the
  // declarations of outer below ends both.
  Html_BindNamespaceDecls(&state_, Type("span"), 0);
  EXPECT_NE(Html_FindNamespaceDecl(&state_, "y", 1), nullptr);
  // Two of the five items in the text are declarations and are left out, which gives 3. y:space
  // uses a prefix of its own tag, so the declarations are recorded and bound before the attributes
  // are collected.
  EXPECT_EQ(Html_CollectNsAttributes(&collector_, &state_, &xhtml_, Type("span"), inner,
                                     static_cast<int32_t>(strlen(inner))),
            3);
  ArenaHandle chunk = 0;
  uint32_t bits = 0;
  ASSERT_EQ(Html_CollectorBuild(&collector_, &tree_, &chunk, &bits), 1);
  EXPECT_EQ(Chain(chunk), "space=keep;lang=en;id=i;");
  Doc_FreeAttrChunks(&tree_, chunk);
  // x belongs to the document node and not to outer, so it outlives this call.
  Html_DropNamespaceDecls(&state_, outer);
  EXPECT_EQ(Html_FindNamespaceDecl(&state_, "y", 1), nullptr);
  EXPECT_EQ(Html_FindNamespaceDecl(&state_, "z", 1), nullptr);
  EXPECT_NE(Html_FindNamespaceDecl(&state_, "x", 1), nullptr);
}

}  // namespace
