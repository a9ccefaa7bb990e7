// Qualified names as the namespaced methods check them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dom/dom_attributes.h"

namespace {

// A reserved prefix and its namespace must match in both directions: "xmlns:p" fails in another
// namespace, and "p:a" fails in the xmlns namespace.
TEST(DomAttributes, QualifiedNames) {
  const char* xml = DOM_XML_NAMESPACE;
  const char* xmlns = DOM_XMLNS_NAMESPACE;
  const char* other = "http://example.com/ns";
  const struct {
    const char* ns;
    const char* name;
    int32_t valid;
    const char* prefix;
    const char* local;
  } cases[] = {
      {nullptr, "a", 1, "", "a"},          {other, "p:a", 1, "p", "a"},        {nullptr, "p:a", 0, "", ""},
      {"", "p:a", 0, "", ""},              {other, "a:", 0, "", ""},           {other, ":a", 0, "", ""},
      {other, "a:b:c", 0, "", ""},         {other, ":", 0, "", ""},            {xml, "xml:lang", 1, "xml", "lang"},
      {other, "xml:lang", 0, "", ""},      {xmlns, "xmlns", 1, "", "xmlns"},   {other, "xmlns", 0, "", ""},
      {nullptr, "xmlns", 0, "", ""},       {xmlns, "xmlns:p", 1, "xmlns", "p"}, {other, "xmlns:p", 0, "", ""},
      {xmlns, "p:a", 0, "", ""},           {xmlns, "a", 0, "", ""},
  };
  for (const auto& c : cases) {
    // A null namespace and an empty one are kept apart: null is passed on as a null pointer, "" as
    // a text of length 0. Both refuse "p:a", since a prefix needs a namespace.
    const NameText ns{c.ns ? c.ns : "", c.ns ? static_cast<int32_t>(strlen(c.ns)) : 0};
    const NameText name{c.name, static_cast<int32_t>(strlen(c.name))};
    NameText prefix{}, local{};
    EXPECT_EQ(Dom_CheckQualifiedName(c.ns ? &ns : nullptr, &name, &prefix, &local), c.valid) << c.name << " " << ns.bytes;
    // For refused names the empty prefix and local columns are only fillers and are not compared.
    if (!c.valid) continue;
    // The parts come back as pointer and length, so the strings are built from both and no
    // terminator is assumed.
    EXPECT_EQ(std::string(prefix.bytes, static_cast<size_t>(prefix.length)), c.prefix) << c.name;
    EXPECT_EQ(std::string(local.bytes, static_cast<size_t>(local.length)), c.local) << c.name;
  }
}

}  // namespace
