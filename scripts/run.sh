#!/usr/bin/env bash
# Builds holdvane and runs it in the foreground with the sample configuration in config/holdvane.txt.
#
# Unless HOLDVANE_RABBITMQ_ADDRESS names a broker, it first starts a private RabbitMQ node of its own
# (data under var/rabbitmq, AMQP on 127.0.0.1:5700, login "plorn"/"plorn"; never the system's node),
# which it stops again when holdvane ends. Then it declares the queue and the exchange that the
# configuration names. Arguments go to holdvane: scripts/run.sh --min-delay 5
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHOLDVANE_TESTS=OFF -DHOLDVANE_BENCHMARKS=OFF >/dev/null
cmake --build build -j "$(nproc)" --target holdvane
mkdir -p var/lmdb

if [ -z "${HOLDVANE_RABBITMQ_ADDRESS+set}" ]; then
  # the port of the address in config/holdvane.txt
  port=5700
  echo "starting a private RabbitMQ node on 127.0.0.1:$port (data in var/rabbitmq)"
  tests/broker/node.sh start var/rabbitmq run "$port"
  trap 'echo "stopping the private RabbitMQ node"; tests/broker/node.sh stop var/rabbitmq run' EXIT
fi
/usr/bin/python3 scripts/declare.py

echo "holdvane runs; in another shell: scripts/send.py 10 hello   and   scripts/receive.py"
# not exec: the trap above stops the private node once holdvane has ended
build/service/holdvane --config-file config/holdvane.txt "$@"
