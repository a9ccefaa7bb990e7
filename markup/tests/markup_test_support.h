// A document tree over a registry with the HTML vocabularies, and small helpers of the markup tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "foundation/text/atom.h"
#include "foundation/heap/mem.h"
#include "markup/html/vocab_registry.h"
#include "markup/tree/doc_attr.h"
#include "markup/tree/doc_tree.h"
#include "markup/tree/doc_vocab.h"

// Heap and atom-table figures that a tree must give back when it is freed.
struct HeapBaseline {
  int32_t totalFree = 0;
  int32_t atoms = 0;

  // Walks each bucket's chain and counts the atoms themselves, not the references to them. An atom
  // that was there before and is merely held once too often does not change this figure.
  static int32_t CountAtoms() {
    int32_t count = 0;
    for (int32_t b = 0; b < Atom_BucketCount(); b++)
      for (Atom a = Atom_BucketHead(b); a; a = Atom_Header(a)->next) count++;
    return count;
  }
  // Keeps the total of free memory and not the largest free block.
  static HeapBaseline Take() {
    HeapBaseline figures;
    int32_t largest = 0;
    Mem_GetFreeStats(&figures.totalFree, &largest);
    figures.atoms = CountAtoms();
    return figures;
  }
};

// Answers the base size unchanged, so nodes get no extra room whatever their name.
inline int32_t BaseSizer(int32_t, const NameRef*, int32_t baseSize, int32_t) { return baseSize; }

class DocTreeTest : public ::testing::Test {
 public:
  // The order matters: the vocabularies are registered before the baseline is taken, so what they
  // hold is not counted against the tree, and the tree is set up after it.
  void SetUp() override {
    Doc_InitVocabRegistry(&registry_);
    ASSERT_EQ(Doc_RegisterHtmlVocab(&registry_, nullptr), 1);
    ASSERT_EQ(Doc_RegisterHtmlAttrVocab(&registry_, nullptr), 1);
    Doc_InitTextRef(&context_, &registry_);
    baseline_ = HeapBaseline::Take();
    tree_ = DocTree{};
    Doc_SetTreeContext(&tree_, &context_);
    ASSERT_EQ(Doc_InitDocTree(&tree_, BaseSizer), 1);
  }

  // Frees the tree first and only then takes the figures. Any block or atom that a test leaves
  // behind therefore fails that test, even if its body checked nothing of the kind.
  void TearDown() override {
    Doc_FreeDocTree(&tree_);
    const HeapBaseline after = HeapBaseline::Take();
    EXPECT_EQ(after.totalFree, baseline_.totalFree);
    EXPECT_EQ(after.atoms, baseline_.atoms);
    const char* reason = nullptr;
    EXPECT_EQ(Mem_CheckHeap(&reason), 1) << (reason ? reason : "");
  }

  const NameVocabularyOps* Html() { return Doc_VocabularySlot(&registry_, 0); }
  const NameVocabularyOps* Default() { return Doc_VocabularySlot(&registry_, -1); }

  // An HTML element by table name, or an interned one for names the table does not know.
  ArenaHandle Element(const char* name, ArenaHandle chunks = 0) {
    if (const ElementTypeRecord* record = Doc_FindElementRecord(name, static_cast<int32_t>(strlen(name))))
      return Doc_NewHtmlElement(&tree_, record, chunks, -1);
    // Only for names outside the HTML table. The reference is released once the node has been
    // made, so that the helper itself holds no atom when TearDown counts them. A name that cannot
    // be set up gives handle 0.
    NameRef ref;
    if (!Doc_InitNameRefText(&ref, Default(), name, static_cast<int32_t>(strlen(name)))) return 0;
    ArenaHandle node = Doc_NewElementNode(&tree_, &ref, chunks, -1, 0);
    Doc_ReleaseNameRef(&ref);
    return node;
  }

  // Unlike Element, this hands the reference to the caller and does not release it.
  NameRef AttrRef(const char* name) {
    NameRef ref{};
    if (const AttrTypeRecord* record = Doc_FindAttrRecord(name, static_cast<int32_t>(strlen(name))))
      Doc_InitNameRef(&ref, Html(), record);
    else
      Doc_InitNameRefText(&ref, Default(), name, static_cast<int32_t>(strlen(name)));
    return ref;
  }

  std::string PoolText(uint32_t offset, uint32_t length) {
    // Tested first because it is a mark and not a place in the pool. It keeps an attribute without
    // a value apart from one whose value is empty.
    if (offset == ATTR_NO_VALUE) return "<none>";
    const char* pool = static_cast<const char*>(tree_.text.block->block);
    return std::string(pool + offset, length);
  }

  std::string NodeText(ArenaHandle node) {
    const DocTextPayload* payload = Doc_TextPayload(&tree_, node);
    return payload ? PoolText(payload->textOffset, payload->textLength) : std::string("<not text>");
  }

  std::string RefName(const NameRef& ref, int32_t isElement) {
    NameText text;
    if (!Doc_GetRefName(&ref, isElement, &text)) return "<none>";
    // The bytes are copied before the name is released, as they are only borrowed until then.
    std::string name(text.bytes, text.length);
    Doc_ReleaseRefName(&ref, isElement);
    return name;
  }

  // The tree is given the address of the context, and the context that of the registry, so both
  // must still exist when TearDown frees the tree.
  VocabRegistry registry_;
  DocContext context_;
  DocTree tree_;
  HeapBaseline baseline_;
};
