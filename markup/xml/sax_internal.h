// What the parser's core and its event generation share.
#pragma once

#include "markup/xml/sax_parser.h"

// One node of the namespace scope tree: the root scope, an element scope or a binding.
enum : int32_t { SAX_NODE_ROOT = 0, SAX_NODE_SCOPE = 1, SAX_NODE_BINDING = 2 };

struct SaxScopeNode {
  int32_t kind;
  int32_t depth;           // the root: open elements
  Atom name;               // a scope: the element's qualified name
  Atom prefix;             // a binding: "" for the default namespace
  Atom uri;                // a binding: the namespace name
  ArenaHandle shadows;     // the binding of the same prefix that this one hides
  ArenaHandle shadowedBy;  // the binding that hides this one
};

inline SaxScopeNode* Sax_Node(SaxParser* parser, ArenaHandle node) {
  return static_cast<SaxScopeNode*>(Tree_GetPayload(&parser->scopes, node));
}

// A binding node under the parent (appended), or 0 when out of memory. Takes both atoms.
ArenaHandle Sax_NewBinding(SaxParser* parser, ArenaHandle parent, Atom prefix, Atom uri);
// Frees a scope's or binding's atoms (the tree's free callback).
void Sax_ReleaseNode(Tree* tree, ArenaHandle node, void* context);
// Calls a callback of a binding: a missing binding or slot answers 0.
#define SAX_CALL(binding, Type, slot, ...)                                                          \
  ((binding) && (binding)->record && static_cast<const Type*>((binding)->record)->slot               \
       ? static_cast<const Type*>((binding)->record)->slot((binding), ##__VA_ARGS__)                \
       : 0)
