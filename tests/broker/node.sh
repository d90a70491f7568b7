#!/usr/bin/env bash
# Private RabbitMQ nodes for the tests.
#
#   node.sh start DIR NAME PORT [config lines...]   start a fresh node in DIR/NAME
#   node.sh stop DIR NAME                           stop it and wait until it has gone
#   node.sh ctl DIR NAME args...                    run rabbitmqctl against it
#   node.sh kill DIR NAME                           SIGKILL every process of it (a crash)
#   node.sh restart DIR NAME                        start it again, keeping its data
#
# A node keeps everything of its own under DIR/NAME (cookie, data, logs, configuration) and
# takes seven ports from PORT on: PORT (AMQP on 127.0.0.1), PORT+1 (Erlang distribution),
# PORT+2 (its own epmd) and PORT+3..PORT+7 (rabbitmqctl's distribution). It never talks to
# another broker's epmd, so a system broker or other test nodes on this machine are left alone.
#
# The node knows two users with full rights on "/": the library's default login
# (AMQP_DEFAULT_USER / AMQP_DEFAULT_PASSWORD, "plorn"/"plorn" when unset) and
# "holdvane-other" with the password "holdvane-other-secret", for tests of refused logins.
# Extra arguments to start are appended to rabbitmq.conf ("heartbeat = 5", "frame_max = 4096").
#
# Every process of a node carries HOLDVANE_TEST_NODE=DIR/NAME in its environment: that is how
# stop and a new start find the node's processes (also those of an earlier, aborted run)
# without touching anything else.
set -euo pipefail

readonly OTHER_USER=holdvane-other
readonly OTHER_PASSWORD=holdvane-other-secret
readonly START_TIMEOUT=180
readonly STOP_TIMEOUT=30

die() { echo "node.sh: $*" >&2; exit 1; }

usage() {
  die "usage: node.sh start DIR NAME PORT [config lines...] | stop DIR NAME | ctl DIR NAME args..." \
    "| kill DIR NAME | restart DIR NAME"
}

# The package's own scripts: the wrappers on PATH switch to the rabbitmq user and drop the
# environment when run as root.
find_bin() {
  local d
  for d in /usr/lib/rabbitmq/bin /usr/lib/rabbitmq/sbin; do
    if [ -x "$d/rabbitmq-server" ] && [ -x "$d/rabbitmqctl" ]; then
      echo "$d"
      return
    fi
  done
  d=$(dpkg -L rabbitmq-server 2>/dev/null | grep '/rabbitmq-server$' | grep -v '^/usr/sbin/' | head -n 1 || true)
  [ -n "$d" ] && [ -x "$d" ] || die "the rabbitmq-server package is not installed"
  dirname "$d"
}

# Pids of every process whose environment marks it as part of node $1.
node_pids() {
  local marker="HOLDVANE_TEST_NODE=$1" p kv
  for p in /proc/[0-9]*; do
    p=${p#/proc/}
    [ "$p" = "$$" ] && continue
    while IFS= read -r -d '' kv; do
      if [ "$kv" = "$marker" ]; then
        echo "$p"
        break
      fi
    done 2>/dev/null <"/proc/$p/environ" || true
  done
}

# Waits up to $2 seconds until node $1 has no process left; fails when some remain.
wait_gone() {
  local i
  for ((i = 0; i < $2 * 10; i++)); do
    [ -z "$(node_pids "$1")" ] && return 0
    sleep 0.1
  done
  return 1
}

# Ends every process of node $1: a polite TERM first (RabbitMQ shuts down in order on it),
# then KILL for whatever is still there.
kill_node() {
  local node=$1 pids
  pids=$(node_pids "$node")
  [ -z "$pids" ] && return 0
  # shellcheck disable=SC2086
  kill -TERM $pids 2>/dev/null || true
  wait_gone "$node" "$STOP_TIMEOUT" && return 0
  pids=$(node_pids "$node")
  # shellcheck disable=SC2086
  [ -n "$pids" ] && kill -KILL $pids 2>/dev/null || true
  wait_gone "$node" 10 || die "processes of $node survive SIGKILL: $(node_pids "$node" | tr '\n' ' ')"
}

port_busy() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# Sets up the environment that both the server and rabbitmqctl see for node $1 with base port $2.
node_env() {
  local node=$1 port=$2 v
  # nothing of the caller's broker settings may leak into the private node
  for v in $(compgen -e); do
    case $v in RABBITMQ_* | ERL_* | HOLDVANE_TEST_NODE) unset "$v" ;; esac
  done
  export HOME="$node/home"
  export RABBITMQ_NODENAME="holdvane-test-$NAME@localhost"
  export RABBITMQ_USE_LONGNAME=false
  export RABBITMQ_CONF_ENV_FILE="$node/rabbitmq-env.conf"
  export RABBITMQ_CONFIG_FILE="$node/rabbitmq.conf"
  export RABBITMQ_ADVANCED_CONFIG_FILE="$node/advanced.config"
  export RABBITMQ_ENABLED_PLUGINS_FILE="$node/enabled_plugins"
  export RABBITMQ_MNESIA_BASE="$node/mnesia"
  export RABBITMQ_LOG_BASE="$node/log"
  export RABBITMQ_PID_FILE="$node/pid"
  export RABBITMQ_DIST_PORT=$((port + 1))
  export ERL_EPMD_PORT=$((port + 2))
  export ERL_EPMD_ADDRESS=127.0.0.1
  export RABBITMQ_CTL_DIST_PORT_MIN=$((port + 3))
  export RABBITMQ_CTL_DIST_PORT_MAX=$((port + 7))
  # the node and rabbitmqctl use only the epmd started below, never one on the standard port
  export RABBITMQ_CTL_ERL_ARGS="-start_epmd false"
  export RABBITMQ_SERVER_ADDITIONAL_ERL_ARGS="-start_epmd false -kernel inet_dist_use_interface {127,0,0,1} +S 4:4"
}

# The users as boot-time definitions, so that they exist before the node accepts connections.
write_definitions() {
  /usr/bin/python3 - "$1" "${AMQP_DEFAULT_USER-plorn}" "${AMQP_DEFAULT_PASSWORD-plorn}" \
    "$OTHER_USER" "$OTHER_PASSWORD" <<'EOF'
import base64, hashlib, json, os, sys
path, pairs = sys.argv[1], list(zip(sys.argv[2::2], sys.argv[3::2]))
def hashed(password):
    salt = os.urandom(4)
    return base64.b64encode(salt + hashlib.sha256(salt + password.encode()).digest()).decode()
users = [{"name": u, "password_hash": hashed(p), "tags": ["administrator"],
          "hashing_algorithm": "rabbit_password_hashing_sha256"} for u, p in pairs]
permissions = [{"user": u, "vhost": "/", "configure": ".*", "write": ".*", "read": ".*"}
               for u, _ in pairs]
with open(path, "w") as f:
    json.dump({"users": users, "vhosts": [{"name": "/"}], "permissions": permissions}, f)
EOF
}

start() {
  [ $# -ge 3 ] || usage
  local dir=$1 port=$3
  NAME=$2
  shift 3
  [[ $NAME =~ ^[A-Za-z0-9_-]+$ ]] || die "bad node name: $NAME"
  [[ $port =~ ^[0-9]+$ ]] && [ "$port" -ge 1024 ] && [ "$port" -le 65528 ] || die "bad port: $port"
  mkdir -p "$dir"
  local node
  node="$(cd "$dir" && pwd)/$NAME"

  kill_node "$node"
  local p
  for ((p = port; p <= port + 2; p++)); do
    port_busy "$p" && die "port $p is already in use: choose another port for node $NAME"
  done

  rm -rf "$node"
  mkdir -p "$node/home" "$node/mnesia" "$node/log"
  : >"$node/rabbitmq-env.conf"
  echo '[].' >"$node/enabled_plugins"
  (umask 077 && od -An -N16 -tx1 /dev/urandom | tr -d ' \n' >"$node/home/.erlang.cookie")
  chmod 400 "$node/home/.erlang.cookie"
  write_definitions "$node/definitions.json"
  {
    echo "listeners.tcp.default = 127.0.0.1:$port"
    echo "load_definitions = $node/definitions.json"
    echo "log.console = false"
    echo "log.file.level = info"
    # a nearly full disk must not block publishing in the tests
    echo "disk_free_limit.absolute = 1MB"
    local line
    for line in "$@"; do
      echo "$line"
    done
  } >"$node/rabbitmq.conf"
  # the listeners the configuration adds (TLS, say): the start waits for them too
  : >"$node/listeners"
  for line in "$@"; do
    if [[ $line =~ ^listeners\.[a-z_.]+[[:space:]]*=[[:space:]]*127\.0\.0\.1:([0-9]+)$ ]]; then
      echo "${BASH_REMATCH[1]}" >>"$node/listeners"
    fi
  done
  echo "$port" >"$node/port"
  launch "$node" "$port"
}

# Starts the node prepared in $1 on base port $2 and waits until it accepts connections.
launch() {
  local node=$1 port=$2 bin
  bin=$(find_bin)
  node_env "$node" "$port"
  # from here on a failed or interrupted start leaves nothing behind
  STARTING=$node
  trap 'kill_node "$STARTING" >/dev/null 2>&1 || true' EXIT
  trap 'exit 1' TERM INT HUP

  HOLDVANE_TEST_NODE="$node" setsid epmd -port "$ERL_EPMD_PORT" -address 127.0.0.1 \
    </dev/null >"$node/log/epmd.log" 2>&1 &
  local i
  for ((i = 0; i < 50; i++)); do
    epmd -port "$ERL_EPMD_PORT" -names >/dev/null 2>&1 && break
    sleep 0.1
  done
  epmd -port "$ERL_EPMD_PORT" -names >/dev/null 2>&1 || die "epmd of node $NAME did not start"

  HOLDVANE_TEST_NODE="$node" setsid "$bin/rabbitmq-server" \
    </dev/null >"$node/log/server.out" 2>&1 &
  local server=$!

  # the listeners open only after the boot steps, the definitions included, have run, and one
  # after the other
  local ports=("$port") p waiting
  if [ -f "$node/listeners" ]; then
    while read -r p; do ports+=("$p"); done <"$node/listeners"
  fi
  for ((i = 0; i < START_TIMEOUT * 10; i++)); do
    if ! kill -0 "$server" 2>/dev/null; then
      tail -n 30 "$node/log/server.out" >&2 || true
      die "node $NAME ended during start (logs in $node/log)"
    fi
    waiting=
    for p in "${ports[@]}"; do
      port_busy "$p" || { waiting=$p; break; }
    done
    [ -z "$waiting" ] && break
    sleep 0.1
  done
  for p in "${ports[@]}"; do
    port_busy "$p" || die "node $NAME did not open port $p within ${START_TIMEOUT}s (logs in $node/log)"
  done
  trap - EXIT TERM INT HUP
}

stop() {
  [ $# -eq 2 ] || usage
  local dir=$1
  NAME=$2
  [ -d "$dir" ] || return 0
  kill_node "$(cd "$dir" && pwd)/$NAME"
}

# The node's own directory for DIR $1 and NAME (already set); fails when it was never started.
existing_node() {
  local node
  node="$(cd "$1" && pwd)/$NAME"
  [ -f "$node/port" ] || die "no node $NAME in $1"
  echo "$node"
}

crash() {
  [ $# -eq 2 ] || usage
  NAME=$2
  local node pids
  node=$(existing_node "$1")
  pids=$(node_pids "$node")
  # shellcheck disable=SC2086
  [ -n "$pids" ] && kill -KILL $pids 2>/dev/null || true
  wait_gone "$node" 10 || die "processes of $node survive SIGKILL"
}

restart() {
  [ $# -eq 2 ] || usage
  NAME=$2
  local node port p
  node=$(existing_node "$1")
  port=$(cat "$node/port")
  kill_node "$node"
  for ((p = port; p <= port + 2; p++)); do
    port_busy "$p" && die "port $p is already in use: choose another port for node $NAME"
  done
  launch "$node" "$port"
}

ctl() {
  [ $# -ge 2 ] || usage
  local dir=$1 node bin
  NAME=$2
  shift 2
  node="$(cd "$dir" && pwd)/$NAME"
  [ -f "$node/port" ] || die "no node $NAME in $dir"
  bin=$(find_bin)
  node_env "$node" "$(cat "$node/port")"
  exec "$bin/rabbitmqctl" -n "$RABBITMQ_NODENAME" "$@"
}

[ $# -ge 1 ] || usage
command=$1
shift
case $command in
  start) start "$@" ;;
  stop) stop "$@" ;;
  ctl) ctl "$@" ;;
  kill) crash "$@" ;;
  restart) restart "$@" ;;
  *) usage ;;
esac
