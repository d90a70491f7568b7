#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing holdvane need.
# Only missing packages are installed; apt-get update runs first when there are any.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libev-dev liblmdb-dev libfastjson-dev libmongoc-dev libbson-dev zlib1g
  libgtest-dev libgmock-dev libbenchmark-dev
  curl python3 python3-pika python3-lmdb python3-mockupdb libmongoc-doc python3-prometheus-client
  python3-websockets libmagic1 libmagic-mgc
  nginx wrk openssl valgrind
  clang libclang-rt-14-dev
  rabbitmq-server librabbitmq-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "installing: ${missing[*]}"
$sudo apt-get update -q
# the distribution's broker and web server services are not needed: tests and the run script start
# broker nodes of their own, and the benchmark starts its own nginx
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
