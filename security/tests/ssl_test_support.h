// Shared pieces of the secure-connection tests: a context with its connection, and the Python
// references beside the tests.
#pragma once
#include <string>
#include <vector>

#include "security/ssl_connection.h"
#include "security/tests/test_support.h"

// A fresh context (destroyed with the object).
class TestSslContext {
 public:
  TestSslContext();
  ~TestSslContext();
  SslContext* get() { return &context_; }
  SslContext* operator->() { return &context_; }

 private:
  SslContext context_;
};

// Runs security/tests/<script> with the lines as standard input; one answer line per input line.
std::vector<std::string> RunPythonReference(const std::string& script, const std::vector<std::string>& lines);
std::string HexOrDash(const uint8_t* p, int32_t n);
