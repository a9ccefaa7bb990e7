// What the browser core needs of markup parsing and the document tree: the parse configuration
// (markup's converter template, markup/tree/doc_convert.h), the markup readers, the vocabularies
// (the namespace descriptors and vocabularies are markup's own, markup/html/namespace_vocab.h), the
// document-kind handlers (markup's HTML tree builder and its plain variant, markup/html/html_builder.h)
// and the builder set, which is not built yet.
#pragma once

#include <cstdint>

#include "markup/html/html_builder.h"
#include "markup/html/namespace_vocab.h"
#include "markup/html/vocab_registry.h"
#include "markup/tree/doc_convert.h"
#include "markup/tree/doc_tree.h"
#include "markup/tree/doc_vocab.h"
#include "markup/xml/markup_scanner.h"
#include "markup/xml/sax_parser.h"

struct BrowserInstance;

struct WbxmlDecoderOps { intptr_t slots[6]; };
struct WbxmlSource { intptr_t words[6]; };

void Wbxml_InitDecoderStream(WbxmlDecoderOps* ops);
void Wbxml_InitSource(WbxmlSource* parser, WbxmlDecoderOps* decoder);
void Wbxml_FreeSource(WbxmlSource* parser);


struct NodeStoreOps { intptr_t slots[8]; };
// The builder set (the multipart document builder's handler with its table of handlers by id) and
// the node-allocation binding of its viewer documents are not built yet.
struct BuilderSet { intptr_t words[20]; };
struct NodeSizer { intptr_t allocate; intptr_t context; };
struct DocObserverPair { intptr_t start; intptr_t nodeDataSize; };

void Doc_InitNodeStoreOps(NodeStoreOps* record, DocContext* text, BrowserInstance* browser);
void Html_InitBuilderSet(BuilderSet* set, BrowserInstance* browser);
void Html_InitNodeSizer(NodeSizer* pair);
// Registers a handler in the builder set's table of 8 handlers by id, with the size of the session
// state it needs; the handler the id held before is reported. 1 | 0.
int32_t Html_AddBuilderSlot(BuilderSet* set, int32_t id, DocKindHandler* handler, int32_t size,
                            DocKindHandler** previous);

// The document-observer pair of the document configuration.
intptr_t Elem_StartDocObserver(void* observer, void* document);
int32_t Elem_NodeDataSize(void* node);

// A named source record (request kind 31).
struct NamedSource;
void Xml_FreeNamedSource(NamedSource* record);
