// The edit lines of the page drivers (brwload --edit, domedit): one document edit a line, made as a
// script makes it, through the document's edit calls (the frame's observer, when there is one,
// takes them as its change queue does).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/containers/tree.h"
#include "foundation/heap/mem.h"
#include "markup/html/doc_edit.h"
#include "markup/html/doc_observer.h"
#include "markup/tree/doc_attr.h"
#include "markup/tree/doc_query.h"
#include "markup/tree/doc_tree.h"

// The element of the document whose id attribute is the text, 0 when none.
inline ArenaHandle DocEdit_FindById(DocTree* tree, const std::string& id) {
  TreeWalker walker;
  Tree_WalkBegin(&walker, tree->root, 1);
  while (!Tree_WalkAtEnd(&walker, tree->root, 0)) {
    ArenaHandle node = 0;
    int32_t phase = 0;
    Tree_WalkNext(&walker, tree, &node, &phase);
    if (!node) break;
    if (phase != 1 || Doc_NodeKind(tree, node) != DOC_KIND_ELEMENT) continue;
    uint32_t offset = 0, length = 0;
    ArenaHandle chunk = 0;
    if (Doc_FindAttrByName(tree, Doc_ElementPayload(tree, node)->firstChunk, "id", 2, &offset, &length, &chunk) < 0 ||
        length != id.size()) {
      continue;
    }
    const char* pool = static_cast<const char*>(Mem_Lock(tree->text.block));
    const bool same = std::memcmp(pool + offset, id.data(), id.size()) == 0;
    Mem_Unlock(tree->text.block);
    if (same) return node;
  }
  return 0;
}

// One edit line as a script makes it: "append #id MARKUP" (the markup parsed after the element's
// last child), "html #id MARKUP" (the element's content replaced), "before #id MARKUP",
// "element #id NAME TEXT" (a new element with a text child appended), "text #id TEXT" (a text node
// appended), "remove #id", "move #id #parent" (the element itself moved to the end of another), "data #id TEXT" (the element's first child's text), "restyle #id
// [sheets]" (the element's boxes built again; with sheets, as after a sheet change), "attr #id NAME
// VALUE" (an attribute set; VALUE may be empty), "unattr #id NAME" (an attribute removed). The document's
// answer (-2: busy, try again in a later step), or -1 for a line that names nothing.
inline int32_t DocEdit_Apply(DocumentRecord* record, const std::string& line) {
  DocTree* tree = &record->tree;
  const size_t verbEnd = line.find(' ');
  const std::string verb = line.substr(0, verbEnd);
  if (verbEnd == std::string::npos || line[verbEnd + 1] != '#') return -1;
  const size_t idEnd = line.find(' ', verbEnd + 2);
  const std::string id = line.substr(verbEnd + 2, idEnd == std::string::npos ? std::string::npos : idEnd - verbEnd - 2);
  const std::string rest = idEnd == std::string::npos ? "" : line.substr(idEnd + 1);
  const ArenaHandle target = DocEdit_FindById(tree, id);
  if (!target) return -1;
  InitiatorInfo initiator{};
  initiator.cause = 1;
  const auto markup = [&](int32_t mode) {
    return Doc_SetNodeMarkup(record, target, rest.data(), static_cast<int32_t>(rest.size()), mode, 0, 0, &initiator);
  };
  if (verb == "append") return markup(DOC_POS_LAST_CHILD);
  if (verb == "html") return markup(DOC_POS_REPLACE_CHILDREN);
  if (verb == "before") return markup(DOC_POS_BEFORE);
  if (verb == "remove") return Doc_RemoveNodes(record, Tree_GetNode(tree, target)->parent, target, target, &initiator);
  if (verb == "move") {
    const ArenaHandle parent = rest.size() > 1 && rest[0] == '#' ? DocEdit_FindById(tree, rest.substr(1)) : 0;
    return parent ? Doc_InsertNodes(record, parent, 0, target, target, &initiator) : -1;
  }
  if (verb == "text") {
    const ArenaHandle text = Doc_CreateHeldNode(record, rest.data(), static_cast<int32_t>(rest.size()), 0);
    return text ? Doc_InsertNodes(record, target, 0, text, text, &initiator) : -6;
  }
  if (verb == "element") {
    const size_t nameEnd = rest.find(' ');
    const std::string name = rest.substr(0, nameEnd);
    const std::string content = nameEnd == std::string::npos ? "" : rest.substr(nameEnd + 1);
    ArenaHandle element = 0;
    if (const int32_t made = Doc_CreateElement(record, name.data(), static_cast<int32_t>(name.size()), 0, &element)) {
      return made;
    }
    if (!content.empty()) {
      const ArenaHandle text = Doc_CreateHeldNode(record, content.data(), static_cast<int32_t>(content.size()), 0);
      if (!text) return -6;
      if (const int32_t put = Doc_InsertNodes(record, element, 0, text, text, &initiator)) return put;
    }
    return Doc_InsertNodes(record, target, 0, element, element, &initiator);
  }
  if (verb == "attr" || verb == "unattr") {
    const size_t nameEnd = rest.find(' ');
    const std::string name = rest.substr(0, nameEnd);
    const std::string value = nameEnd == std::string::npos ? "" : rest.substr(nameEnd + 1);
    if (name.empty()) return -1;
    const NameText text = {name.data(), static_cast<int32_t>(name.size())};
    if (verb == "unattr") return Doc_RemoveAttribute(record, target, nullptr, &text, &initiator);
    return Doc_SetAttribute(record, target, nullptr, nullptr, &text, value.data(), static_cast<int32_t>(value.size()),
                            &initiator);
  }
  if (verb == "restyle") {
    DocObserver* observer = Doc_RecordObserver(record);
    return observer ? Doc_CallObserverSlot(observer, static_cast<intptr_t>(target), rest == "sheets" ? 2 : 0) : -1;
  }
  if (verb == "data") {
    const ArenaHandle child = Tree_GetNode(tree, target)->firstChild;
    if (!child) return -1;
    return Doc_SetCharacterData(record, child, rest.data(), static_cast<int32_t>(rest.size()), &initiator);
  }
  return -1;
}

