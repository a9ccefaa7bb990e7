// What the browser core needs of markup parsing and the document tree: the parse configuration
// (markup's converter template, markup/tree/doc_convert.h), the markup readers, the vocabularies
// (the namespace descriptors and vocabularies are markup's own, markup/html/namespace_vocab.h), the
// document-kind handlers (markup's HTML tree builder and its plain variant, markup/html/html_builder.h,
// and the builder set's record, markup/html/builder_set.h); the viewer binding of the builder set's
// documents is style's (style/html_doc_viewer.h).
#pragma once

#include <cstdint>

#include "markup/html/builder_set.h"
#include "markup/html/doc_record.h"
#include "markup/html/html_builder.h"
#include "markup/html/namespace_vocab.h"
#include "markup/html/standalone_doc.h"
#include "markup/html/vocab_registry.h"
#include "markup/tree/doc_convert.h"
#include "markup/tree/doc_tree.h"
#include "markup/tree/doc_vocab.h"
#include "markup/xml/markup_scanner.h"
#include "markup/xml/sax_parser.h"
#include "markup/xml/wbxml_decoder.h"
#include "markup/xml/xml_doc_builder.h"

struct BrowserInstance;


// The document-observer pair that frame documents open with (markup's DocKindHooks),
// Elem_StartDocObserver and Elem_NodeDataSize, is the HTML document handler's (style/html_doc_handler.h).

// The named source records that XML parse errors reach the host in (request kind 31) are the XML
// document builder's (markup/xml/xml_doc_builder.h).

