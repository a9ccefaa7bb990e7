// The certificates of the chain and store tests, made once per test program by
// make_cert_fixtures.sh with the openssl command line.
#pragma once

#include <string>

#include "security/tests/test_support.h"

// The fixture folder (certs/, roots/, keys/, CRLs); fails the calling test when it cannot be made.
const std::string& CertFixtureDir();
// The DER of a certificate by name (certs/NAME.pem, or a file name with its extension).
Bytes FixtureCert(const std::string& name);
// The DER of the first PEM block with the label in a fixture file, e.g. ("crl_rootS.pem", "X509 CRL").
Bytes FixturePem(const std::string& file, const std::string& label);
