#!/usr/bin/env bash
# Generates the local certificate authority of development builds and a certificate for
# localhost signed by it (kept in .dev/, never committed). Safe to run again.
set -euo pipefail
dir="$(cd "$(dirname "$0")/.." && pwd)/.dev"
mkdir -p "$dir"
cd "$dir"
if [ ! -s ca.pem ] || [ ! -s ca.key ]; then
  openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650 -subj "/CN=Velmor development CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -keyout ca.key -out ca.pem 2>/dev/null
  rm -f localhost.pem localhost.key
fi
if [ ! -s localhost.pem ] || [ ! -s localhost.key ]; then
  openssl req -newkey rsa:2048 -nodes -sha256 -subj "/CN=localhost" -keyout localhost.key -out localhost.csr 2>/dev/null
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > localhost.ext
  openssl x509 -req -in localhost.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 825 -sha256 \
    -extfile localhost.ext -out localhost.pem 2>/dev/null
  rm -f localhost.csr localhost.ext
fi
chmod 600 ca.key localhost.key

# The key that signs the updates of the tests' program variant, and its raw public half in base64.
if [ ! -s update-test.key ] || [ ! -s update-test.pub ]; then
  openssl genpkey -algorithm ed25519 -out update-test.key 2>/dev/null
  openssl pkey -in update-test.key -pubout -outform DER | tail -c 32 | base64 > update-test.pub
fi
chmod 600 update-test.key
