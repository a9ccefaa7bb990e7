// The canonicaliser against xmllint --c14n (inclusive Canonical XML 1.0 without comments) on whole
// documents, and the canonical form of SignedInfo as the signature parser writes it from inside its
// document, with what it inherits.
#include <gtest/gtest.h>

#include <string>

#include "widgetpkg/tests/pkg_test_support.h"
#include "widgetpkg/xml_canon.h"
#include "widgetpkg/xml_signature.h"

namespace {

using pkgtest::ReadAll;
using pkgtest::ScratchDir;
using pkgtest::WriteAll;

std::string Ours(const std::string& document, int32_t* result) {
  uint8_t* out = nullptr;
  int32_t length = 0;
  *result = Xc_CanonicalizeDocument(reinterpret_cast<const uint8_t*>(document.data()),
                                    static_cast<int32_t>(document.size()), &out, &length);
  std::string text = out ? std::string(reinterpret_cast<char*>(out), static_cast<size_t>(length)) : std::string();
  if (out) Mem_Free(out);
  return text;
}

// xmllint --c14n writes comments; the form without them is its form of the document without them.
std::string Xmllint(const std::string& document) {
  static const ScratchDir dir;
  const std::string in = dir.path + "/in.xml", out = dir.path + "/out.xml";
  std::string uncommented = document;
  for (size_t at; (at = uncommented.find("<!--")) != std::string::npos;)
    uncommented.erase(at, uncommented.find("-->", at) + 3 - at);
  WriteAll(in, uncommented);
  const int status = std::system(("xmllint --c14n " + in + " > " + out + " 2>/dev/null").c_str());
  EXPECT_EQ(status, 0) << "xmllint refused " << document;
  return ReadAll(out);
}

TEST(XmlCanonTest, EqualsXmllintOnSignedInfoFragments) {
  const char* const kDs = "http://www.w3.org/2000/09/xmldsig#";
  const std::string ds = std::string("xmlns=\"") + kDs + "\"";
  const std::string documents[] = {
      // An empty element becomes a start and an end tag; the declaration goes.
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SignedInfo " + ds + "><CanonicalizationMethod Algorithm=\"a\"/></SignedInfo>",
      // Inherited default namespace: children do not repeat it; a redeclaration to the same value goes.
      "<SignedInfo " + ds + "><Reference URI=\"x\"><DigestMethod " + ds + " Algorithm=\"s\"/></Reference></SignedInfo>",
      // Prefixed namespaces sorted by prefix after the default, attributes by namespace name then name.
      "<ds:SignedInfo xmlns:z=\"urn:z\" xmlns:ds=\"" + std::string(kDs) +
          "\" xmlns=\"urn:d\" z:b=\"1\" b=\"2\" a=\"3\" ds:a=\"4\"><ds:Reference/></ds:SignedInfo>",
      // A child that undeclares the default namespace, and one that changes a prefix.
      "<r xmlns=\"urn:a\" xmlns:p=\"urn:p\"><c xmlns=\"\"><p:d xmlns:p=\"urn:q\"/></c><e xmlns:p=\"urn:p\"/></r>",
      // Entities and character references, escaping of text and attribute values. (Character
      // references to TAB, LF and CR in attribute values are left out: the SAX parser hands them on
      // as spaces, so such a SignedInfo fails to verify rather than verify wrongly.)
      "<r a=\"&lt;&amp;&quot;\ta\nb'&gt;\">&lt;&amp;&gt;&quot;&apos;&#65;&#xD;&#x10000;</r>",
      // CR LF and lone CR in text and in an attribute value.
      "<r a=\"x\r\ny\">one\r\ntwo\rthree</r>",
      // White space between elements is kept; inside the start tag it goes.
      "<SignedInfo " + ds + ">\n  <Reference   URI = 'a b'  >\n\t<DigestValue>qZk+NkcGgWq6PiVxeFDCbJzQ2J0=</DigestValue>\n  </Reference>\n</SignedInfo>",
      // Comments go, processing instructions and CDATA text stay (CDATA as escaped text).
      "<?pi before?><!-- c --><r><!-- in --><?p  data ?><![CDATA[<a&b>]]></r><?pi after?>",
      // xml: attributes and UTF-8 text.
      "<r xml:lang=\"en\" xml:space=\"preserve\"><c xml:lang=\"fr\">\xc3\xa9t\xc3\xa9</c></r>",
  };
  for (const std::string& document : documents) {
    int32_t result = -1;
    const std::string ours = Ours(document, &result);
    EXPECT_EQ(result, 0) << document;
    EXPECT_EQ(ours, Xmllint(document)) << document;
  }
}

// A namespace declaration's value arrives as written; its references are expanded, the value
// written escaped as an attribute value is, and a redeclaration compares expanded values. (xmllint
// writes namespace values unescaped, so this is checked against the expected form.) The canonical
// form canonicalises to itself.
TEST(XmlCanonTest, NamespaceValuesAreExpandedThenEscaped) {
  const std::string document =
      "<r xmlns=\"urn:a&amp;&#66;&lt;\" xmlns:p=\"urn:&#x71;\"><p:c xmlns=\"urn:a&amp;B&lt;\" xmlns:p=\"urn:q\"/></r>";
  const std::string expected = "<r xmlns=\"urn:a&amp;B&lt;\" xmlns:p=\"urn:q\"><p:c></p:c></r>";
  int32_t result = -1;
  EXPECT_EQ(Ours(document, &result), expected);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Ours(expected, &result), expected);
  // White space in a declaration becomes blanks as in any attribute value, written or referenced.
  EXPECT_EQ(Ours("<r xmlns=\"urn:a\tb&#9;c\"/>", &result), "<r xmlns=\"urn:a b c\"></r>");
}

TEST(XmlCanonTest, RefusesMalformedDocumentsAndDtds) {
  const std::string rows[] = {"<r><a></r>", "<r>", "", "<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>"};
  for (const std::string& document : rows) {
    int32_t result = 0;
    Ours(document, &result);
    EXPECT_EQ(result, XC_INVALID) << document;
  }
}

// SignedInfo inside a Signature: the apex carries the namespaces and xml: attributes in scope.
TEST(XmlCanonTest, SignedInfoTakesWhatItInherits) {
  const std::string ns = "http://www.w3.org/2000/09/xmldsig#";
  // The document with every element written as P<name>, and SignedInfo's start tag given.
  auto document = [&](const std::string& p, const std::string& root, const std::string& open) {
    return root + open + "<" + p + "CanonicalizationMethod Algorithm=\"c\"/><" + p + "SignatureMethod Algorithm=\"s\"/><" +
           p + "Reference URI=\"a\"><" + p + "DigestMethod Algorithm=\"d\"/><" + p + "DigestValue>AAAA</" + p +
           "DigestValue></" + p + "Reference></" + p + "SignedInfo><" + p + "SignatureValue>AAAA</" + p +
           "SignatureValue><" + p + "KeyInfo><" + p + "X509Data><" + p + "X509Certificate>AAAA</" + p +
           "X509Certificate></" + p + "X509Data></" + p + "KeyInfo></" + p + "Signature>";
  };
  auto body = [](const std::string& p) {
    return "<" + p + "CanonicalizationMethod Algorithm=\"c\"></" + p + "CanonicalizationMethod><" + p +
           "SignatureMethod Algorithm=\"s\"></" + p + "SignatureMethod><" + p + "Reference URI=\"a\"><" + p +
           "DigestMethod Algorithm=\"d\"></" + p + "DigestMethod><" + p + "DigestValue>AAAA</" + p + "DigestValue></" +
           p + "Reference></" + p + "SignedInfo>";
  };
  struct Row {
    std::string document;
    std::string expected;
  };
  const Row rows[] = {
      {document("", "<Signature xmlns=\"" + ns + "\">", "<SignedInfo>"),
       "<SignedInfo xmlns=\"" + ns + "\">" + body("")},
      {document("", "<Signature xmlns=\"" + ns + "\" xmlns:b=\"urn:b\" xmlns:a=\"urn:a\" xml:lang=\"en\">",
                "<SignedInfo Id=\"i\" xmlns:a=\"urn:a\">"),
       "<SignedInfo xmlns=\"" + ns + "\" xmlns:a=\"urn:a\" xmlns:b=\"urn:b\" Id=\"i\" xml:lang=\"en\">" + body("")},
      {document("ds:", "<ds:Signature xmlns:ds=\"" + ns + "\">", "<ds:SignedInfo>"),
       "<ds:SignedInfo xmlns:ds=\"" + ns + "\">" + body("ds:")},
      {document("", "<Signature xmlns=\"" + ns + "\">\r\n", "<SignedInfo>\r\n"),
       "<SignedInfo xmlns=\"" + ns + "\">\n" + body("")},
  };
  for (const Row& row : rows) {
    SignatureInfo info;
    Wsig_ClearInfo(&info);
    ASSERT_EQ(Wsig_ParseDocument(reinterpret_cast<const uint8_t*>(row.document.data()),
                                 static_cast<int32_t>(row.document.size()), &info),
              0)
        << row.document;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info.signedInfo), static_cast<size_t>(info.signedInfoLength)),
              row.expected);
    Wsig_FreeInfo(&info);
  }
}

}  // namespace
