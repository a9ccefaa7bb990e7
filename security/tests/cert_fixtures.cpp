#include "security/tests/cert_fixtures.h"

#include <gtest/gtest.h>

#include <memory>

#include "security/cert_roots.h"

namespace {

std::unique_ptr<TempDir> g_dir;
std::string g_path;

void TakeFirst(void* context, const uint8_t* der, int32_t length) {
  auto* out = static_cast<Bytes*>(context);
  if (out->empty() && der != nullptr) out->assign(der, der + length);
}

}  // namespace

const std::string& CertFixtureDir() {
  if (g_path.empty()) {
    g_dir = std::make_unique<TempDir>();
    bool ok;
    RunProgram("/bin/sh", {std::string(TOBREL_SOURCE_DIR) + "/security/tests/make_cert_fixtures.sh", g_dir->path()},
               {}, &ok);
    EXPECT_TRUE(ok) << "the certificate fixtures could not be made";
    if (ok) g_path = g_dir->path();
  }
  return g_path;
}

Bytes FixturePem(const std::string& file, const std::string& label) {
  Bytes text = ReadFile(CertFixtureDir() + "/" + file);
  Bytes der;
  Cert_ForEachInFile(text.data(), static_cast<int32_t>(text.size()), label.c_str(), TakeFirst, &der);
  EXPECT_FALSE(der.empty()) << file;
  return der;
}

Bytes FixtureCert(const std::string& name) {
  if (name.find('.') != std::string::npos) return FixturePem("certs/" + name, "CERTIFICATE");
  return FixturePem("certs/" + name + ".pem", "CERTIFICATE");
}
