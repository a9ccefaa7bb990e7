#!/bin/sh
# Makes the certificate fixtures of the chain tests in OUT (a fresh folder): roots, intermediates and
# leaves in PEM under OUT/certs, the trusted roots again under OUT/roots, a CRL, and a leaf with a
# damaged signature. Keys are made here at every run and never kept with the sources.
# Usage: make_cert_fixtures.sh OUT
set -eu
out=$1
mkdir -p "$out/certs" "$out/roots" "$out/keys" "$out/ca/new"
cd "$out"
o=openssl
serial=100

ext() { printf '%s\n' "$2" > "keys/$1.ext"; }
ext ca 'basicConstraints=critical,CA:TRUE
keyUsage=critical,keyCertSign,cRLSign'
ext ca_pl0 'basicConstraints=critical,CA:TRUE,pathlen:0
keyUsage=critical,keyCertSign,cRLSign'
ext ca_noks 'basicConstraints=critical,CA:TRUE
keyUsage=critical,digitalSignature,cRLSign'
ext leaf 'basicConstraints=CA:FALSE
keyUsage=digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth'
ext leaf_san_wrong 'basicConstraints=CA:FALSE
keyUsage=digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=DNS:other.test'
ext leaf_san_only 'basicConstraints=CA:FALSE
keyUsage=digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=DNS:localhost,IP:127.0.0.1'
ext leaf_noke 'basicConstraints=CA:FALSE
keyUsage=digitalSignature'
ext leaf_eku 'basicConstraints=CA:FALSE
keyUsage=digitalSignature,keyEncipherment
extendedKeyUsage=clientAuth'
ext leaf_crit 'basicConstraints=CA:FALSE
keyUsage=digitalSignature,keyEncipherment
1.2.3.4=critical,ASN1:UTF8String:not understood'

key() { $o genrsa -traditional -out "keys/$1.key" 1024 2>/dev/null; }
csr() { $o req -new -key "keys/$1.key" -subj "$2" -out "keys/$1.csr"; }

# cert NAME KEY SUBJECT ISSUER DIGEST [EXTENSION]: ISSUER "self" signs with the certificate's own key.
cert() {
  name=$1 k=$2 subj=$3 issuer=$4 md=$5 extname=${6:-}
  [ -f "keys/$k.key" ] || key "$k"
  csr "$name" "$subj" 2>/dev/null || { $o req -new -key "keys/$k.key" -subj "$subj" -out "keys/$name.csr"; }
  serial=$((serial + 1))
  set -- -req -in "keys/$name.csr" -days 3650 -set_serial "$serial" "-$md" -out "certs/$name.pem"
  if [ -n "$extname" ]; then set -- "$@" -extfile "keys/$extname.ext"; fi
  if [ "$issuer" = self ]; then
    $o x509 "$@" -signkey "keys/$k.key" 2>/dev/null
  else
    $o x509 "$@" -CA "certs/$issuer.pem" -CAkey "keys/$issuer.key" 2>/dev/null
  fi
}

# Every issuing certificate gets its own key; end-entity certificates share one, since they sign
# nothing.
key leaf
mk() {
  case $1 in
    leaf*) cp keys/leaf.key "keys/$1.key" ;;
    *) key "$1" ;;
  esac
  cert "$@"
}
leafsubj='/O=Tobrel Tests/CN=www.example.test'

mk rootS rootS '/O=Tobrel Tests/CN=Tobrel Test Root S' self sha1 ca
mk rootM rootM '/O=Tobrel Tests/CN=Tobrel Test Root M' self md5 ca
mk rootV1 rootV1 '/O=Tobrel Tests/CN=Tobrel Test Root V1' self sha1
mk rootU rootU '/O=Tobrel Tests/CN=Tobrel Untrusted Root' self sha1 ca

mk intS1 intS1 '/O=Tobrel Tests/CN=Tobrel Test CA S1' rootS sha1 ca
mk intS2 intS2 '/O=Tobrel Tests/CN=Tobrel Test CA S2' intS1 sha1 ca
mk intM1 intM1 '/O=Tobrel Tests/CN=Tobrel Test CA M1' rootM md5 ca
mk intM2 intM2 '/O=Tobrel Tests/CN=Tobrel Test CA M2' intM1 md5 ca
mk intV1 intV1 '/O=Tobrel Tests/CN=Tobrel Test CA V1' rootS sha1
mk intNoKS intNoKS '/O=Tobrel Tests/CN=Tobrel Test CA NoKS' rootS sha1 ca_noks
mk intP0 intP0 '/O=Tobrel Tests/CN=Tobrel Test CA P0' rootS sha1 ca_pl0
mk intP2 intP2 '/O=Tobrel Tests/CN=Tobrel Test CA P2' intP0 sha1 ca

mk leafS1 leafS1 "$leafsubj" rootS sha1 leaf
mk leafS2 leafS2 "$leafsubj" intS1 sha1 leaf
mk leafS3 leafS3 "$leafsubj" intS2 sha1 leaf
mk leafM1 leafM1 "$leafsubj" rootM md5 leaf
mk leafM2 leafM2 "$leafsubj" intM1 md5 leaf
mk leafM3 leafM3 "$leafsubj" intM2 md5 leaf
mk leafV1 leafV1 "$leafsubj" rootV1 sha1
mk leafUnderV1 leafUnderV1 "$leafsubj" intV1 sha1 leaf
mk leafUnderNoKS leafUnderNoKS "$leafsubj" intNoKS sha1 leaf
mk leafNoKE leafNoKE "$leafsubj" rootS sha1 leaf_noke
mk leafEku leafEku "$leafsubj" rootS sha1 leaf_eku
mk leafP leafP "$leafsubj" intP2 sha1 leaf
mk leafWild leafWild '/O=Tobrel Tests/CN=*.example.test' rootS sha1 leaf
mk leafNoCN leafNoCN '/O=Tobrel Tests/OU=No Common Name' rootS sha1 leaf
mk leafCrit leafCrit "$leafsubj" rootS sha1 leaf_crit
mk leafU leafU "$leafsubj" rootU sha1 leaf
mk leaf256 leaf256 "$leafsubj" rootS sha256 leaf
# Host names in subjectAltName: a CN that names localhost under an alternative name that does not,
# and a leaf whose only host names are alternative names.
mk leafSanWrong leafSanWrong '/O=Tobrel Tests/CN=localhost' rootS sha1 leaf_san_wrong
mk leafSanOnly leafSanOnly '/O=Tobrel Tests/OU=Alternative names only' rootS sha1 leaf_san_only

# The CA tool for dates in the past and the future, the expired root and the CRL.
cat > ca/ca.cnf <<CNF
[ca]
default_ca = test_ca
[test_ca]
dir = $out/ca
database = \$dir/index.txt
new_certs_dir = \$dir/new
serial = \$dir/serial
default_md = sha1
default_crl_days = 30
policy = any
unique_subject = no
email_in_dn = no
[any]
organizationName = optional
commonName = optional
CNF
: > ca/index.txt
echo 1000 > ca/serial
ca() { $o ca -batch -notext -config ca/ca.cnf "$@" 2>/dev/null; }
cp keys/leaf.key keys/leafExp.key; csr leafExp "$leafsubj"
ca -cert certs/rootS.pem -keyfile keys/rootS.key -in keys/leafExp.csr -out certs/leafExp.pem \
  -startdate 200101000000Z -enddate 210101000000Z -extfile keys/leaf.ext
cp keys/leaf.key keys/leafFuture.key; csr leafFuture "$leafsubj"
ca -cert certs/rootS.pem -keyfile keys/rootS.key -in keys/leafFuture.csr -out certs/leafFuture.pem \
  -startdate 400101000000Z -enddate 410101000000Z -extfile keys/leaf.ext
# Valid to 2055: notAfter in GeneralizedTime.
cp keys/leaf.key keys/leaf2055.key; csr leaf2055 "$leafsubj"
ca -cert certs/rootS.pem -keyfile keys/rootS.key -in keys/leaf2055.csr -out certs/leaf2055.pem \
  -startdate 200101000000Z -enddate 20550101000000Z -extfile keys/leaf.ext
key rootExp; csr rootExp '/O=Tobrel Tests/CN=Tobrel Test Root Expired'
ca -selfsign -keyfile keys/rootExp.key -in keys/rootExp.csr -out certs/rootExp.pem \
  -startdate 100101000000Z -enddate 200101000000Z -extfile keys/ca.ext
mk leafUnderExp leafUnderExp "$leafsubj" rootExp sha1 leaf

ca -cert certs/rootS.pem -keyfile keys/rootS.key -revoke certs/leafS1.pem
ca -cert certs/rootS.pem -keyfile keys/rootS.key -gencrl -out crl_rootS.pem
# A newer CRL of the same issuer that also lists leafNoKE.
ca -cert certs/rootS.pem -keyfile keys/rootS.key -revoke certs/leafNoKE.pem
ca -cert certs/rootS.pem -keyfile keys/rootS.key -gencrl -out crl_rootS_2.pem

# Two CA certificates that issue each other.
mk cycB0 cycB0 '/O=Tobrel Tests/CN=Tobrel Cycle B' self sha1 ca
mk cycA cycA '/O=Tobrel Tests/CN=Tobrel Cycle A' cycB0 sha1 ca
cert cycB cycB0 '/O=Tobrel Tests/CN=Tobrel Cycle B' cycA sha1 ca

# A leaf whose signature has its last byte changed.
$o x509 -in certs/leafS1.pem -outform DER -out keys/leafS1.der
python3 - keys/leafS1.der certs/leafFlip.der <<'PY'
import sys
d = bytearray(open(sys.argv[1], 'rb').read())
d[-1] ^= 0x01
open(sys.argv[2], 'wb').write(d)
PY

for r in rootS rootM rootV1 rootExp; do cp "certs/$r.pem" roots/; done
