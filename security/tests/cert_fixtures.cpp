#include "security/tests/cert_fixtures.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string_view>

#include "security/cert_roots.h"

namespace {

std::string g_path;

void TakeFirst(void* context, const uint8_t* der, int32_t length) {
  auto* out = static_cast<Bytes*>(context);
  if (out->empty() && der != nullptr) out->assign(der, der + length);
}

}  // namespace

// The fixtures are made once for all test programs of a run: in a folder named after the script's
// content, made under another name and renamed into place, so that programs running side by side
// either make them or find them whole.
const std::string& CertFixtureDir() {
  if (!g_path.empty()) return g_path;
  const std::string script = std::string(TOBREL_SOURCE_DIR) + "/security/tests/make_cert_fixtures.sh";
  const Bytes text = ReadFile(script);
  const size_t hash = std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
  namespace fs = std::filesystem;
  const fs::path target =
      fs::temp_directory_path() / ("tobrel-cert-fixtures-" + std::to_string(getuid()) + "-" + std::to_string(hash));
  std::error_code ec;
  if (!fs::exists(target / "done", ec)) {
    TempDir made;
    const std::string out = made.File("fixtures");
    bool ok;
    RunProgram("/bin/sh", {script, out}, {}, &ok);
    EXPECT_TRUE(ok) << "the certificate fixtures could not be made";
    if (!ok) return g_path;
    WriteFile(out + "/done", {});
    fs::rename(out, target, ec);  // fails harmlessly when another program was first
  }
  if (fs::exists(target / "done", ec)) g_path = target.string();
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
