// A recording stand-in for what style calls of the document store, and the browser's scheme
// registry that URL values resolve against.
#pragma once

#include <string>
#include <vector>

#include "style/style_host.h"

struct FakeImport {
  int32_t offset;
  std::string url;
  uint32_t media;
};

struct FakeHost {
  std::vector<FakeImport> imports;
  std::vector<std::string> ancestors;  // URLs answered with -8
};

// The host the fake functions record into (reset by each test that uses it).
FakeHost& Fake_Host();
// One scheme registry with the built-in schemes, made on first use and kept (for CssDocContext::schemes).
SchemeRegistry* Fake_HostSchemes();
