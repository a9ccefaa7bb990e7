#include "security/tests/ssl_test_support.h"

#include <gtest/gtest.h>

#include <sstream>

TestSslContext::TestSslContext() { EXPECT_EQ(Ssl_InitContext(&context_, 1234), 1); }
TestSslContext::~TestSslContext() { Ssl_DestroyContext(&context_); }

std::vector<std::string> RunPythonReference(const std::string& script, const std::vector<std::string>& lines) {
  std::string input;
  for (const std::string& l : lines) input += l + "\n";
  bool ok = false;
  Bytes out = RunProgram("/usr/bin/python3", {std::string(TOBREL_SOURCE_DIR) + "/security/tests/" + script},
                         Bytes(input.begin(), input.end()), &ok);
  EXPECT_TRUE(ok) << script;
  std::vector<std::string> answers;
  std::istringstream stream(std::string(out.begin(), out.end()));
  for (std::string line; std::getline(stream, line);) answers.push_back(line);
  EXPECT_EQ(answers.size(), lines.size());
  answers.resize(lines.size());
  return answers;
}

std::string HexOrDash(const uint8_t* p, int32_t n) { return n > 0 ? ToHex(p, static_cast<size_t>(n)) : "-"; }
