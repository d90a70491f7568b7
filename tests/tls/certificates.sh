#!/usr/bin/env bash
# Makes the certificates that the TLS tests use, in DIR (inside the build tree; nothing here is
# ever committed):
#
#   certificates.sh DIR
#
#   ca.pem            the test CA, the trust store of the tests (SSL_CERT_FILE)
#   other-ca.pem      a CA that nobody trusts
#   localhost.pem     localhost, signed by the test CA (localhost-chain.pem: with the CA)
#   wrong.pem         wrong.example, signed by the test CA
#   expired.pem       localhost, signed by the test CA, valid only in January 2020
#   self.pem          localhost, self-signed
#   untrusted.pem     localhost, signed by other-ca
#   wildcard.pem      *.holdvane.test, signed by the test CA
#   partial.pem       w*.holdvane.test (a partial wildcard), signed by the test CA
#
# Each NAME.pem has its key in NAME.key (mode 0600). The files are made in a fresh folder beside
# DIR that replaces DIR at the end, so a reader never sees half of them.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: certificates.sh DIR" >&2; exit 2; }
dir=$1
work="$dir.new.$$"
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
cd "$work"
umask 077

key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1.key" 2>/dev/null; }

ca() {
  key "$1"
  openssl req -x509 -new -key "$1.key" -subj "/CN=$2" -days 3650 -sha256 \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -out "$1.pem" 2>/dev/null
}

# leaf NAME CA HOST: a server certificate for HOST signed by CA
leaf() {
  key "$1"
  openssl req -new -key "$1.key" -subj "/CN=$3" -out "$1.csr" 2>/dev/null
  printf 'subjectAltName=DNS:%s\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n' "$3" >"$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -days 3650 -sha256 \
    -extfile "$1.ext" -out "$1.pem" 2>/dev/null
  rm -f "$1.csr" "$1.ext"
}

ca ca "holdvane test CA"
ca other-ca "holdvane other CA"
leaf localhost ca localhost
cat localhost.pem ca.pem >localhost-chain.pem
leaf wrong ca wrong.example
leaf untrusted other-ca localhost
leaf wildcard ca '*.holdvane.test'
leaf partial ca 'w*.holdvane.test'

# self-signed
key self
openssl req -x509 -new -key self.key -subj "/CN=localhost" -days 3650 -sha256 \
  -addext "subjectAltName=DNS:localhost" -out self.pem 2>/dev/null

# expired: only "openssl ca" takes a validity period in the past
key expired
openssl req -new -key expired.key -subj "/CN=localhost" -out expired.csr 2>/dev/null
mkdir -p ca-db
: >ca-db/index.txt
echo 1000 >ca-db/serial
cat >ca-db/ca.cnf <<CNF
[ca]
default_ca = test
[test]
database = ca-db/index.txt
serial = ca-db/serial
new_certs_dir = ca-db
default_md = sha256
policy = any
copy_extensions = none
x509_extensions = leaf
[any]
commonName = supplied
[leaf]
subjectAltName = DNS:localhost
basicConstraints = CA:FALSE
CNF
openssl ca -batch -config ca-db/ca.cnf -cert ca.pem -keyfile ca.key -in expired.csr -out expired.pem \
  -startdate 20200101000000Z -enddate 20200102000000Z -notext 2>/dev/null
rm -rf ca-db expired.csr ./*.srl

chmod 0600 ./*.key
chmod 0644 ./*.pem
cd - >/dev/null
rm -rf "$dir"
mv "$work" "$dir"
trap - EXIT
