// Documents of the configuration tests: namespace shorthand and the well-formedness check by
// xmllint, so that a row's expectation of "malformed" is not only ours.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "widgetpkg/tests/pkg_test_support.h"

namespace pkgtest {

inline const std::string kNs = "xmlns=\"http://www.w3.org/ns/widgets\"";

// <widget NS ATTRS>BODY</widget>
inline std::string Widget(const std::string& body, const std::string& attrs = "") {
  return "<widget " + kNs + (attrs.empty() ? "" : " " + attrs) + ">" + body + "</widget>";
}

// Whether xmllint finds the document well-formed.
inline bool WellFormed(const std::string& document) {
  static const ScratchDir dir;
  const std::string path = dir.path + "/doc.xml";
  WriteAll(path, document);
  const int status = std::system(("xmllint --noout " + path + " 2>/dev/null").c_str());
  return status == 0;
}

}  // namespace pkgtest
