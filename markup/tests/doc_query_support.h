// Trees built by hand for the query, cloning and serialiser tests, and readers of their text.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "markup/html/html_serialize.h"
#include "markup/tests/markup_test_support.h"
#include "markup/tree/doc_query.h"

// Builds small trees node by node in the fixture's tree_ and turns them back into strings, so a
// test can compare a whole subtree as text. Elements are appended last under their parent, so the
// order of the calls is the order of the siblings, and the handles returned are what the tests
// query. The serialiser and the dump pass the text handle they receive through one reader that
// copies and frees it. Failures come back as a 0 handle or the string "<failed>", so the caller
// has to check.
class BuiltTreeTest : public DocTreeTest {
 public:
  typedef std::initializer_list<std::pair<const char*, const char*>> Attrs;  // value null: none

  // An element appended under parent (0: detached), by table name or interned for other names.
  ArenaHandle Add(ArenaHandle parent, const char* name, Attrs attrs = {}, int32_t sourceOffset = -1) {
    ArenaHandle chunks = 0;
    if (attrs.size() > 0) {
      AttrWriter writer;
      if (!Doc_BeginAttrWriter(&writer, &tree_, static_cast<int32_t>(attrs.size()))) return 0;
      for (const auto& [attrName, value] : attrs) {
        NameRef ref = AttrRef(attrName);
        const int32_t ok = Doc_AddAttrEntry(&writer, &ref, value, value ? static_cast<int32_t>(strlen(value)) : 0, 0, 0);
        // Released before ok is tested, so a failed entry leaves no name reference behind.
        Doc_ReleaseNameRef(&ref);
        if (!ok) return 0;
      }
      Doc_EndAttrWriter(&writer, &chunks);
    }
    ArenaHandle node = 0;
    if (const ElementTypeRecord* record = Doc_FindElementRecord(name, static_cast<int32_t>(strlen(name)))) {
      // The end-form marker goes through the leaf constructor, other table names through the plain
      // one.
      node = Doc_ElementId(record) == ELEMENT_END_FORM ? Doc_NewHtmlLeafElement(&tree_, record, chunks, sourceOffset)
                                                       : Doc_NewHtmlElement(&tree_, record, chunks, sourceOffset);
    } else {
      node = Element(name, chunks);
      if (node) Doc_NodeHeader(&tree_, node)->sourceOffset = sourceOffset;
    }
    if (node && parent) Tree_InsertBefore(&tree_, parent, 0, node);
    return node;
  }
  ArenaHandle Text(ArenaHandle parent, const char* bytes) {
    return Doc_AppendText(&tree_, parent, bytes, static_cast<int32_t>(strlen(bytes)), TEXT_POOL_PRE, -1);
  }
  // html > head, body under the root.
  void Skeleton(ArenaHandle* head, ArenaHandle* body) {
    const ArenaHandle html = Add(tree_.root, "html");
    *head = Add(html, "head");
    *body = Add(html, "body");
  }

  std::string Take(MemHandle text) {
    // Read as a C string: the block must end in a zero byte, and the copy must be made before the
    // handle is freed.
    std::string value(static_cast<const char*>(text->block));
    Mem_FreeHandle(text);
    return value;
  }
  std::string Serialize(ArenaHandle node, int32_t flags, ArenaHandle end = 0) {
    MemHandle text = nullptr;
    if (Ser_SerializeNode(&tree_, node, end, flags, &text) != 0) return "<failed>";
    return Take(text);
  }
  std::string Dump(DocTree* tree = nullptr) {
    MemHandle text = nullptr;
    if (Ser_DumpTree(tree ? tree : &tree_, &text) != 0) return "<failed>";
    return Take(text);
  }
};
