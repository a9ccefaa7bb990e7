// Tree queries: structure, the document elements, form scope, search by name and node lists.
#include <cstring>

#include "markup/tests/doc_query_support.h"

namespace {

// Asks the tree queries about small trees built by hand, where the expected handle is known from
// the call that made the node. A handle of 0 means not found, while the yes-or-no queries answer 1
// or 0. Several tests go on adding nodes between checks, so the same query is asked before and
// after the node that changes its answer. The order of the statements is therefore part of each
// case.
class DocQueryTest : public BuiltTreeTest {};

TEST_F(DocQueryTest, StructureQueries) {
  ArenaHandle head, body;
  Skeleton(&head, &body);
  const ArenaHandle p = Add(body, "p");
  const ArenaHandle b = Add(p, "b");
  const ArenaHandle i = Add(p, "i");
  EXPECT_EQ(Node_Contains(&tree_, body, b), 1);
  EXPECT_EQ(Node_Contains(&tree_, b, b), 1);
  EXPECT_EQ(Node_Contains(&tree_, b, p), 0);
  EXPECT_EQ(Node_Contains(&tree_, body, 0), 0);
  EXPECT_EQ(Doc_IsEarlierSibling(&tree_, b, i), 1);
  // A node counts as its own earlier sibling, as it counts as contained in itself. A node under
  // another parent, like head, or a 0 handle gives 0.
  EXPECT_EQ(Doc_IsEarlierSibling(&tree_, b, b), 1);
  EXPECT_EQ(Doc_IsEarlierSibling(&tree_, i, b), 0);
  EXPECT_EQ(Doc_IsEarlierSibling(&tree_, b, head), 0);
  EXPECT_EQ(Doc_IsEarlierSibling(&tree_, b, 0), 0);

  // The render item of p marks it; the walk stops at the root.
  Doc_ElementPayload(&tree_, p)->renderItem = 77;
  EXPECT_EQ(Doc_FindAncestorByBox(&tree_, b, 77), p);
  // The search starts above the given node: p carries 77 itself and is still not its own answer.
  EXPECT_EQ(Doc_FindAncestorByBox(&tree_, p, 77), 0u);
  EXPECT_EQ(Doc_FindAncestorByBox(&tree_, b, 78), 0u);

  // The top of a subtree: the root, a holder's child, or the end of a chain without holder.
  EXPECT_EQ(Doc_FindSpecialAncestor(&tree_, b), tree_.root);
  EXPECT_EQ(Doc_FindSpecialAncestor(&tree_, tree_.root), tree_.root);
  // newNodes and removedNodes are holders: the top of a subtree below them is the holder's direct
  // child, not the holder.
  const ArenaHandle held = Add(tree_.newNodes, "div");
  const ArenaHandle inner = Add(held, "span");
  EXPECT_EQ(Doc_FindSpecialAncestor(&tree_, inner), held);
  const ArenaHandle removed = Add(tree_.removedNodes, "ul");
  EXPECT_EQ(Doc_FindSpecialAncestor(&tree_, Add(removed, "li")), removed);
  const ArenaHandle loose = Add(0, "div");
  EXPECT_EQ(Doc_FindSpecialAncestor(&tree_, Add(loose, "em")), loose);
  EXPECT_EQ(Doc_FindSpecialAncestor(&tree_, 0), 0u);
  // No holder or parent leads to loose, so the test removes it by its handle.
  Doc_RemoveNode(&tree_, loose);
}

TEST_F(DocQueryTest, DocumentElements) {
  EXPECT_EQ(Doc_FindHtmlElement(&tree_), 0u);
  EXPECT_EQ(Doc_FindBody(&tree_), 0u);
  // This comment in front of html, and the blank text in front of body, have to be passed over by
  // the searches.
  ASSERT_NE(Doc_AppendComment(&tree_, tree_.root, "c", 1, -1), 0u);
  const ArenaHandle html = Add(tree_.root, "html");
  Text(html, " ");
  const ArenaHandle body = Add(html, "body");
  EXPECT_EQ(Doc_FindHtmlElement(&tree_), html);
  // Body without head has no answer.
  EXPECT_EQ(Doc_FindHead(&tree_), 0u);
  EXPECT_EQ(Doc_FindBody(&tree_), 0u);
  EXPECT_EQ(Doc_FindAfterHead(&tree_), 0u);
  // Head after body: body is not a following sibling.
  const ArenaHandle head = Add(html, "head");
  EXPECT_EQ(Doc_FindHead(&tree_), head);
  EXPECT_EQ(Doc_FindBody(&tree_), 0u);
  const ArenaHandle frameset = Add(html, "frameset");
  EXPECT_EQ(Doc_FindAfterHead(&tree_), frameset);
  // The answer is the body that follows head, found past the frameset; the first body still stands
  // before head and is not taken.
  const ArenaHandle second = Add(html, "body");
  EXPECT_EQ(Doc_FindBody(&tree_), second);
  EXPECT_NE(second, body);
}

TEST_F(DocQueryTest, FormScopeRunsToTheMarker) {
  ArenaHandle head, body;
  Skeleton(&head, &body);
  // The form and its controls are siblings here. Ownership follows document order from the form up
  // to the marker, so the select inside div belongs to the form as well.
  const ArenaHandle form = Add(body, "form");
  const ArenaHandle input = Add(body, "input");
  const ArenaHandle div = Add(body, "div");
  const ArenaHandle nested = Add(div, "select");
  const ArenaHandle marker = Add(body, "_end-form");
  const ArenaHandle after = Add(body, "input");
  const ArenaHandle open = Add(body, "form");
  const ArenaHandle openInput = Add(body, "textarea");

  EXPECT_EQ(Doc_FindFormEnd(&tree_, form), marker);
  EXPECT_EQ(Doc_FormEndOf(&tree_, form), marker);
  EXPECT_EQ(Doc_FormEndOf(&tree_, input), 0u);
  EXPECT_EQ(Doc_FindFormEnd(&tree_, open), 0u);
  for (ArenaHandle control : {input, div, nested}) EXPECT_EQ(Doc_FindFormOwner(&tree_, control), form);
  // The marker still belongs to the form it closes, the input behind it to none. A form without a
  // marker owns what follows it.
  EXPECT_EQ(Doc_FindFormOwner(&tree_, marker), form);
  EXPECT_EQ(Doc_FindFormOwner(&tree_, after), 0u);
  EXPECT_EQ(Doc_FindFormOwner(&tree_, openInput), open);
  EXPECT_EQ(Doc_FindFormOwner(&tree_, head), 0u);

  ArenaHandle parent = 0, before = 0;
  // New content of a closed form goes in front of its marker. For a node that is not a form, the
  // point is the end of its own children.
  Doc_FormAppendPoint(&tree_, form, &parent, &before);
  EXPECT_EQ(parent, body);
  EXPECT_EQ(before, marker);
  Doc_FormAppendPoint(&tree_, div, &parent, &before);
  EXPECT_EQ(parent, div);
  EXPECT_EQ(before, 0u);
  // The last content is the sibling in front of the marker, div, and not the select nested in it.
  EXPECT_EQ(Doc_FormLastContent(&tree_, form), div);
  EXPECT_EQ(Doc_FormLastContent(&tree_, open), 0u);

  // Another form before a marker ends the search.
  const ArenaHandle first = Add(div, "form");
  EXPECT_EQ(Doc_FindFormEnd(&tree_, form), 0u);
  EXPECT_EQ(Doc_FindFormEnd(&tree_, first), marker);
}

TEST_F(DocQueryTest, FormScopeHonoursTheSerialLimit) {
  const ArenaHandle body = Add(tree_.root, "body", {}, 0);
  const ArenaHandle form = Add(body, "form", {}, 1);
  const ArenaHandle child = Add(form, "b", {}, 2);
  Add(form, "i", {}, 50);
  const ArenaHandle input = Add(body, "input", {}, 3);
  const ArenaHandle marker = Add(body, "_end-form", {}, 60);
  // Nodes with a source offset beyond the limit are passed over. At 40 the marker (60) is hidden,
  // so the form has no end and its own children are searched: i (50) is hidden too, which leaves b
  // (2).
  tree_.serialLimit = 40;
  EXPECT_EQ(Doc_FindFormEnd(&tree_, form), 0u);
  EXPECT_EQ(Doc_FormLastContent(&tree_, form), child);
  tree_.serialLimit = INT32_MAX;
  EXPECT_EQ(Doc_FindFormEnd(&tree_, form), marker);
  EXPECT_EQ(Doc_FormLastContent(&tree_, form), input);
  // With the limit at 65 the marker (60) is visible but the input (70) is not. The next sibling
  // back is the form itself, and that is the answer.
  Doc_NodeHeader(&tree_, input)->sourceOffset = 70;
  tree_.serialLimit = 65;
  EXPECT_EQ(Doc_FormLastContent(&tree_, form), form);
}

TEST_F(DocQueryTest, FindElementByNameBelowAndAbove) {
  ArenaHandle head, body;
  Skeleton(&head, &body);
  const ArenaHandle div = Add(body, "div");
  const ArenaHandle innerDiv = Add(div, "div");
  const ArenaHandle custom = Add(innerDiv, "Widget");
  ArenaHandle found = 0;
  // The last argument picks the direction: 0 searches below the start, 1 above it. The start is
  // not its own match, and DIV finds the div from the table.
  EXPECT_EQ(Doc_FindElementByName(&tree_, body, "DIV", 3, 0, &found, 0), 1);
  EXPECT_EQ(found, div);
  EXPECT_EQ(Doc_FindElementByName(&tree_, div, "div", 3, 0, &found, 0), 1);
  EXPECT_EQ(found, innerDiv);
  EXPECT_EQ(Doc_FindElementByName(&tree_, innerDiv, "div", 3, 0, &found, 0), 0);
  // A failed search sets the result to 0; it does not leave the earlier innerDiv there.
  EXPECT_EQ(found, 0u);
  EXPECT_EQ(Doc_FindElementByName(&tree_, custom, "div", 3, 0, &found, 1), 1);
  EXPECT_EQ(found, innerDiv);
  EXPECT_EQ(Doc_FindElementByName(&tree_, innerDiv, "div", 3, 0, &found, 1), 1);
  EXPECT_EQ(found, div);
  // body is a sibling of head, not an ancestor, so the upward search misses it.
  EXPECT_EQ(Doc_FindElementByName(&tree_, head, "body", 4, 0, &found, 1), 0);
  EXPECT_EQ(Doc_FindElementByName(&tree_, tree_.root, "Widget", 6, -1, &found, 0), 1);
  EXPECT_EQ(found, custom);
}

TEST_F(DocQueryTest, NodeListsKeepOrderAndFreeEverything) {
  DocNodeList* list = Doc_NewNodeList(&tree_);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count, 0);
  EXPECT_EQ(Doc_NodeListItem(list, 0), 0u);
  const ArenaHandle a = Add(tree_.root, "a");
  const ArenaHandle b = Add(tree_.root, "b");
  ASSERT_EQ(Doc_NodeListAppend(list, a), 1);
  ASSERT_EQ(Doc_NodeListAppend(list, b), 1);
  // A handle may be appended twice; the list keeps both entries in their places.
  ASSERT_EQ(Doc_NodeListAppend(list, a), 1);
  EXPECT_EQ(list->count, 3);
  EXPECT_EQ(Doc_NodeListItem(list, 0), a);
  EXPECT_EQ(Doc_NodeListItem(list, 1), b);
  EXPECT_EQ(Doc_NodeListItem(list, 2), a);
  // An index one past the end or below zero answers 0, as index 0 does in an empty list.
  EXPECT_EQ(Doc_NodeListItem(list, 3), 0u);
  EXPECT_EQ(Doc_NodeListItem(list, -1), 0u);
  Doc_FreeNodeList(list);
  // The tree still holds both elements; the fixture checks the heap comes back.
  EXPECT_EQ(Doc_NodeKind(&tree_, a), DOC_KIND_ELEMENT);
}

}  // namespace
