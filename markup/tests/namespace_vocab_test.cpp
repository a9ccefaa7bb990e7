// The browser's namespace descriptors and XML vocabularies.
#include "markup/html/namespace_vocab.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "markup/tree/doc_vocab.h"

namespace {

// Fills the four built-in namespace descriptors, registers them in a fresh registry before each
// test, and checks lookups by URI and by index, then the XML and named vocabularies built on that
// registry. A filler's place in the array becomes the kind the tests look up, so that order has to
// match the NS_KIND values. The second test registers its vocabularies first and then calls
// through their function tables with NameRefs, whose name word may hold a record pointer. A
// NameText borrows its bytes, so the string passed to Name must outlive it.
std::string Text(const NameText& t) { return std::string(t.bytes, static_cast<size_t>(t.length)); }
NameText Name(const char* s) { return NameText{s, static_cast<int32_t>(std::strlen(s))}; }

class NamespaceVocabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Doc_InitVocabRegistry(&registry_);
    void (*fillers[])(NamespaceDesc*, int32_t) = {Ser_DescribeHtmlNamespace, Ser_DescribeXhtmlNamespace,
                                                  Ser_DescribeXmlNamespace, Ser_DescribeXmlnsNamespace};
    for (int32_t i = 0; i < 4; i++) {
      NamespaceDesc desc;
      fillers[i](&desc, i);
      EXPECT_EQ(desc.kind, i);
      EXPECT_EQ(desc.lastTest, nullptr);
      // The tests read the descriptors after desc has gone out of scope, so they rely on the
      // registry holding its own copy.
      ASSERT_NE(Doc_RegisterNamespace(&registry_, &desc), nullptr);
    }
  }
  const NamespaceDesc* ByUri(const char* uri) {
    const NameText key = Name(uri);
    return Doc_FindNamespace(&registry_, &key, 0, NS_FIND_BY_URI);
  }
  VocabRegistry registry_;
};

TEST_F(NamespaceVocabTest, DescriptorsKnowTheirUrisAndNames) {
  ASSERT_NE(ByUri("http://www.w3.org/1999/xhtml"), nullptr);
  EXPECT_EQ(ByUri("http://www.w3.org/1999/xhtml")->kind, NS_KIND_XHTML);
  EXPECT_EQ(ByUri("http://www.w3.org/XML/1998/namespace")->kind, NS_KIND_XML);
  EXPECT_EQ(ByUri("http://www.w3.org/2000/xmlns/")->kind, NS_KIND_XMLNS);
  EXPECT_EQ(ByUri("http://www.w3.org/1999/XHTML"), nullptr);  // compared exactly
  EXPECT_EQ(ByUri("http://www.w3.org/2000/svg"), nullptr);

  const NamespaceDesc* html = Doc_FindNamespace(&registry_, nullptr, NS_KIND_HTML, NS_FIND_BY_INDEX);
  const NamespaceDesc* xml = ByUri("http://www.w3.org/XML/1998/namespace");
  // HTML ignores case, so DIV finds the div record, and it answers an unknown name with a shared
  // placeholder record. XML below answers null instead and compares case, so Lang is not found.
  EXPECT_EQ(html->lookupElement("DIV", 3), Doc_FindElementRecord("div", 3));
  EXPECT_EQ(html->lookupElement("bogus", 5), &DOC_UNKNOWN_ELEMENT);
  EXPECT_EQ(html->lookupElement(nullptr, 107), nullptr);  // ids end at 106
  EXPECT_EQ(html->lookupAttribute(nullptr, -2, "bogus", 5), &DOC_UNKNOWN_ATTR);
  EXPECT_EQ(xml->lookupElement("x", 1), nullptr);
  EXPECT_EQ(xml->lookupAttribute(nullptr, -2, "Lang", 4), nullptr);
  ASSERT_NE(xml->lookupAttribute(nullptr, -2, "space", 5), nullptr);
  // With a null name the last argument is a record index, not a length: 3 picks the record of
  // space.
  EXPECT_EQ(xml->lookupAttribute(nullptr, -2, nullptr, 3), xml->lookupAttribute(nullptr, -2, "space", 5));

  // The type lookup prefers another descriptor that knows the name, else answers with its own.
  const NamespaceDesc* chosen = nullptr;
  const void* record = nullptr;
  const NameText lang = Name("lang");
  // HTML knows lang and is chosen over XML itself. The xmlns descriptor does not, so the next call
  // falls back to XML's own record. With no other descriptor and no match, the last call answers 0
  // and clears the record left by the call before.
  EXPECT_EQ(xml->resolveHook(xml, html, -2, &lang, &chosen, &record), 1);
  EXPECT_EQ(chosen, html);
  const NamespaceDesc* xmlns = ByUri("http://www.w3.org/2000/xmlns/");
  EXPECT_EQ(xml->resolveHook(xml, xmlns, -2, &lang, &chosen, &record), 1);
  EXPECT_EQ(chosen, xml);
  EXPECT_EQ(record, xml->lookupAttribute(nullptr, -2, "lang", 4));
  EXPECT_EQ(xmlns->resolveHook(xmlns, nullptr, -2, &lang, &chosen, &record), 0);
  EXPECT_EQ(record, nullptr);
}

TEST_F(NamespaceVocabTest, XmlAndNamedVocabularies) {
  const NamespaceDesc* xml = ByUri("http://www.w3.org/XML/1998/namespace");
  ASSERT_EQ(Ser_RegisterXmlVocab(&registry_, xml), 1);
  ASSERT_EQ(Ser_RegisterNamedVocab(&registry_, nullptr), 1);
  const NameVocabularyOps* ops = Doc_VocabularySlot(&registry_, NS_KIND_XML);
  EXPECT_EQ(ops->flags, 0u);
  EXPECT_EQ(ops->context, xml);
  NameRef element{ops, 0};
  struct Case {
    const char* name;
    int32_t bits, valueKind;
  } cases[] = {{"base", 64, 0}, {"id", 1, 0}, {"lang", 16, 1}, {"space", 0, 0}};
  for (const Case& c : cases) {
    NameRef attr{ops, reinterpret_cast<uintptr_t>(Ser_XmlAttrRecord(c.name, static_cast<int32_t>(strlen(c.name))))};
    ASSERT_NE(attr.name, 0u) << c.name;
    NameText text{};
    EXPECT_EQ(ops->attrName(ops, &attr, &text), 1);
    EXPECT_EQ(Text(text), c.name);
    // Starts at -1 so that the 0 expected below proves the call wrote it.
    int32_t scope = -1;
    EXPECT_EQ(ops->classifyAttr(ops, &element, &attr, &scope), c.bits) << c.name;
    EXPECT_EQ(scope, 0);
    EXPECT_EQ(ops->attrValueKind(ops, &element, &attr, "x", 1), c.valueKind) << c.name;
  }
  NameText text{};
  EXPECT_EQ(ops->elementType(ops, &element, &text), &DOC_UNKNOWN_ELEMENT);
  EXPECT_EQ(Text(text), "<UNKNOWN>");
  // A record from outside the XML attributes inside an XML reference: the vocabulary has to
  // recognise its own records and answer unknown for a foreign one.
  NameRef other{ops, reinterpret_cast<uintptr_t>(Doc_FindAttrRecord("href", 4))};
  EXPECT_EQ(ops->attrType(ops, &other, &text), &DOC_UNKNOWN_ATTR);

  // Names of the named vocabulary read as their atoms and keep their own text.
  const NameVocabularyOps* named = Doc_VocabularySlot(&registry_, NS_KIND_XMLNS);
  EXPECT_EQ(named->flags, uint32_t{VOCAB_INTERNED});
  NameRef ref;
  ASSERT_EQ(Doc_InitNameRefText(&ref, named, "Mixed:Name", 10), 1);
  EXPECT_EQ(named->elementName(named, &ref, &text), 1);
  EXPECT_EQ(Text(text), "Mixed:Name");
  named->releaseElementName(named, &ref);
  EXPECT_EQ(named->attrType(named, &ref, nullptr), &DOC_UNKNOWN_ATTR);
  Doc_ReleaseNameRef(&ref);
}

}  // namespace
