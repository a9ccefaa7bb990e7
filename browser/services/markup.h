// What the browser core needs of markup parsing and the document tree: the parse configuration
// (markup's converter template, markup/tree/doc_convert.h), the markup readers, the vocabularies
// (the namespace descriptors and vocabularies are markup's own, markup/html/namespace_vocab.h), the
// tree builders and the builder set.
#pragma once

#include <cstdint>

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
// The handlers stay the browser's own records until markup's parse session runs over the browser's
// parse driver (markup/html/parse_driver.h still declares a driver record of its own).
struct DocKindHandler { intptr_t flags; intptr_t slots[15]; };
struct BuilderSet { intptr_t words[20]; };
struct NodeSizer { intptr_t allocate; intptr_t context; };
struct DocObserverPair { intptr_t start; intptr_t nodeDataSize; };

void Doc_InitNodeStoreOps(NodeStoreOps* record, DocContext* text, BrowserInstance* browser);
void Html_InitTreeBuilder(DocKindHandler* builder, CdataTemplate* config, VocabRegistry* registry,
                          MarkupScannerOps* htmlScanner);
void Html_FreeTreeBuilder(DocKindHandler* builder);
void Html_InitPlainBuilder(DocKindHandler* builder, CdataTemplate* config);
void Html_InitBuilderSet(BuilderSet* set, BrowserInstance* browser);
void Html_InitNodeSizer(NodeSizer* pair);
// Adds a handler to the builder set's table of 8 handlers by id; 1 | 0.
int32_t Html_AddBuilderSlot(BuilderSet* set, int32_t id, void* object, int32_t size, intptr_t word);

// The document-observer pair of the document configuration.
intptr_t Elem_StartDocObserver(void* observer, void* document);
int32_t Elem_NodeDataSize(void* node);

// A named source record (request kind 31).
struct NamedSource;
void Xml_FreeNamedSource(NamedSource* record);
