"""What the scenario tests share: RabbitMQ nodes, the holdvane process, publishing, collecting
arrivals and reading holdvane's log and store.

Run by CTest with /usr/bin/python3; the environment names the binary (HOLDVANE_PROGRAM), the
tests' node (HOLDVANE_TEST_BROKER_PORT, _SCRIPT, _DIR) and a work folder under the build tree
(HOLDVANE_SCENARIO_DIR). Each test uses names and a www-port of its own, so tests run in parallel.
"""
import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import threading
import time
import unittest
import urllib.request
import uuid

import lmdb
import pika
import pika.data
import pika.exceptions
import pika.spec

PROGRAM = os.environ["HOLDVANE_PROGRAM"]
PORT = int(os.environ["HOLDVANE_TEST_BROKER_PORT"])
SCRIPT = os.environ["HOLDVANE_TEST_BROKER_SCRIPT"]
DIR = os.environ["HOLDVANE_TEST_BROKER_DIR"]
WORK = os.environ["HOLDVANE_SCENARIO_DIR"]
USER = os.environ.get("AMQP_DEFAULT_USER", "plorn")
PASSWORD = os.environ.get("AMQP_DEFAULT_PASSWORD", "plorn")


# --- exact properties --------------------------------------------------------------------------
# pika decodes header values loosely (floats become integers, "s" and "U" look alike): the tests
# compare the property bytes as the broker delivered them, so these hooks keep them.

class Raw:
    """A header value written as its type octet and value octets, as they are."""

    def __init__(self, type_octet, payload):
        self.type_octet, self.payload = type_octet, payload

    def __repr__(self):
        return f"Raw({self.type_octet!r}, {self.payload!r})"


_encode_value = pika.data.encode_value


def _encode_raw_value(pieces, value):
    if isinstance(value, Raw):
        pieces.append(value.type_octet + value.payload)
        return 1 + len(value.payload)
    return _encode_value(pieces, value)


pika.data.encode_value = _encode_raw_value
_decode_properties = pika.spec.BasicProperties.decode


def _decode_keeping_bytes(self, encoded, offset=0):
    self.raw = bytes(encoded[offset:])
    return _decode_properties(self, encoded, offset)


pika.spec.BasicProperties.decode = _decode_keeping_bytes


def encoded(properties):
    """The property bytes (flags and values) that pika sends for properties."""
    return b"".join(properties.encode())


# --- nodes -------------------------------------------------------------------------------------

def parameters(port):
    return pika.ConnectionParameters(
        host="127.0.0.1", port=port, credentials=pika.PlainCredentials(USER, PASSWORD),
        connection_attempts=1, socket_timeout=10, blocked_connection_timeout=300,
        frame_max=131072, heartbeat=0)


class Node:
    """A RabbitMQ node of tests/broker/node.sh: the fixture's default one or a test's own."""

    def __init__(self, name, port):
        self.name, self.port = name, port

    @classmethod
    def default(cls):
        return cls("default", PORT)

    @classmethod
    def own(cls, test, name, k, *config):
        """Starts a node of test's own on the free ports PORT + 8 * k; stopped after the test."""
        node = cls(name, PORT + 8 * k)
        subprocess.run([SCRIPT, "start", DIR, name, str(node.port), *config], check=True, timeout=240)
        test.addCleanup(subprocess.run, [SCRIPT, "stop", DIR, name], timeout=180)
        return node

    @property
    def address(self):
        return f"amqp://127.0.0.1:{self.port}/"

    def connect(self):
        return pika.BlockingConnection(parameters(self.port))

    def ctl(self, *arguments):
        return subprocess.run([SCRIPT, "ctl", DIR, self.name, *arguments], check=True, timeout=120,
                              capture_output=True, text=True).stdout

    def kill(self):
        subprocess.run([SCRIPT, "kill", DIR, self.name], check=True, timeout=60)

    def restart(self):
        subprocess.run([SCRIPT, "restart", DIR, self.name], check=True, timeout=240)

    def raise_alarm(self):
        """Raises the memory alarm and waits until the node has it: from then on a connection that
        publishes is blocked before its publish is taken, and so before its confirmation."""
        self.ctl("set_vm_memory_high_watermark", "0.0000001")
        wait_until(lambda: "memory" in self.ctl("eval", "rabbit_alarm:get_alarms()."), 30,
                   f"no memory alarm on node {self.name}")

    def clear_alarm(self):
        self.ctl("set_vm_memory_high_watermark", "0.4")

    def counts(self, queue):
        """(ready, unacknowledged) messages of queue, as the broker counts them."""
        for line in self.ctl("list_queues", "--quiet", "--no-table-headers", "name", "messages_ready",
                             "messages_unacknowledged").splitlines():
            fields = line.split("\t")
            if fields[0] == queue:
                return int(fields[1]), int(fields[2])
        raise AssertionError(f"no queue {queue} on node {self.name}")

    def ready(self, queue):
        """Messages ready in queue (a passive declare; cheaper than counts)."""
        with self.connect() as connection:
            return connection.channel().queue_declare(queue, passive=True).method.message_count

    def exchanges(self):
        return set(self.ctl("list_exchanges", "--quiet", "--no-table-headers", "name").split())

    def bindings(self, queue):
        """Exchanges that bind queue (the default exchange's binding left out)."""
        sources = set()
        for line in self.ctl("list_bindings", "--quiet", "--no-table-headers", "source_name",
                             "destination_name", "destination_kind").splitlines():
            fields = line.split("\t")
            if len(fields) == 3 and fields[1] == queue and fields[2] == "queue" and fields[0]:
                sources.add(fields[0])
        return sources


class Publisher:
    """A connection with a confirm-mode channel: each publish returns once the broker took it."""

    def __init__(self, node):
        self.connection = node.connect()
        self.channel = self.connection.channel()
        self.channel.confirm_delivery()

    def publish(self, routing_key, body=b"", properties=None, exchange=""):
        self.channel.basic_publish(exchange, routing_key, body, properties or pika.BasicProperties(),
                                   mandatory=True)

    def close(self):
        try:
            self.connection.close()
        except pika.exceptions.AMQPError:
            pass


class Arrival:
    def __init__(self, at, method, properties, body):
        self.at, self.body, self.properties = at, body, properties
        self.routing_key, self.exchange = method.routing_key, method.exchange
        self.raw = getattr(properties, "raw", None)

    @property
    def id(self):
        return self.properties.message_id


class Collector:
    """Consumes queue in a thread of its own and keeps every arrival with its arrival time.
    It reconnects after a lost connection (a broker that was killed), until stopped."""

    def __init__(self, node, queue):
        self.node, self.queue = node, queue
        self.arrivals, self.lock = [], threading.Condition()
        self.stopping, self.ready = False, threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()
        if not self.ready.wait(30):
            raise AssertionError(f"cannot consume {queue}")

    def _receive(self, channel, method, properties, body):
        with self.lock:
            self.arrivals.append(Arrival(time.time(), method, properties, body))
            self.lock.notify_all()

    def _run(self):
        while not self.stopping:
            try:
                connection = self.node.connect()
            except pika.exceptions.AMQPError:
                time.sleep(0.5)
                continue
            try:
                channel = connection.channel()
                channel.basic_consume(self.queue, self._receive, auto_ack=True)
                self.ready.set()
                while not self.stopping:
                    connection.process_data_events(time_limit=0.2)
                connection.close()
            except (pika.exceptions.AMQPError, OSError):
                time.sleep(0.5)

    def wait(self, count, timeout):
        """Waits until count messages arrived or timeout seconds passed; returns the arrivals."""
        end = time.time() + timeout
        with self.lock:
            while len(self.arrivals) < count and time.time() < end:
                self.lock.wait(min(1, end - time.time()))
            return list(self.arrivals)

    def wait_ids(self, ids, timeout):
        """Waits until a message of each id arrived; returns the arrivals."""
        end, ids = time.time() + timeout, set(ids)
        with self.lock:
            while not ids <= {a.id for a in self.arrivals} and time.time() < end:
                self.lock.wait(min(1, end - time.time()))
            return list(self.arrivals)

    def snapshot(self):
        with self.lock:
            return list(self.arrivals)

    def stop(self):
        self.stopping = True
        self.thread.join(30)


# --- a proxy that holds back confirms -------------------------------------------------------------

# basic.ack and basic.nack: class 60, methods 80 and 120
CONFIRMS = (struct.pack(">HH", 60, 80), struct.pack(">HH", 60, 120))


class ConfirmHold:
    """A TCP proxy of the test's own in front of a node. On each connection it passes what the
    broker sends up to the first publisher confirm (basic.ack or basic.nack); that frame and
    everything after it are held until release(). What goes to the broker always passes. So a
    test knows that no publish made through it is confirmed while it acts, however fast the
    machine is."""

    def __init__(self, test, node):
        self.node = node
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        self.lock = threading.Lock()
        self.released = False
        self.holding = threading.Event()
        self.links = []
        threading.Thread(target=self._accept, daemon=True).start()
        test.addCleanup(self.close)

    @property
    def address(self):
        return f"amqp://127.0.0.1:{self.port}/"

    def release(self):
        """Passes what was held, and everything from then on."""
        with self.lock:
            self.released = True
            links = list(self.links)
        for link in links:
            link.release()

    def close(self):
        self.listener.close()
        with self.lock:
            links = list(self.links)
        for link in links:
            link.close()

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            try:
                broker = socket.create_connection(("127.0.0.1", self.node.port), timeout=10)
            except OSError:
                client.close()
                continue
            broker.settimeout(None)
            link = _HeldLink(self, client, broker)
            with self.lock:
                self.links.append(link)
                released = self.released
            if released:
                link.release()
            link.start()


class _HeldLink:
    """One connection through a ConfirmHold."""

    def __init__(self, hold, client, broker):
        self.hold, self.client, self.broker = hold, client, broker
        self.lock = threading.Lock()
        self.pending = b""  # the broker's bytes not yet a whole frame
        self.held = None  # bytes held from the first confirm on; None while passing
        self.released = False

    def start(self):
        threading.Thread(target=self._up, daemon=True).start()
        threading.Thread(target=self._down, daemon=True).start()

    def _up(self):
        try:
            while data := self.client.recv(65536):
                self.broker.sendall(data)
        except OSError:
            pass
        self.close()

    def _down(self):
        try:
            while data := self.broker.recv(65536):
                with self.lock:
                    self._pass(data)
        except OSError:
            pass
        self.close()

    def _pass(self, data):
        if self.held is not None:
            self.held += data
            return
        if self.released:
            return self.client.sendall(data)
        self.pending += data
        frames = 0
        while len(self.pending) - frames >= 7:
            kind, size = self.pending[frames], struct.unpack(">I", self.pending[frames + 3:frames + 7])[0]
            if len(self.pending) - frames < 8 + size:
                break
            if kind == 1 and self.pending[frames + 7:frames + 11] in CONFIRMS:
                self.held = self.pending[frames:]
                self.hold.holding.set()
                break
            frames += 8 + size
        self.client.sendall(self.pending[:frames])
        self.pending = b"" if self.held is not None else self.pending[frames:]

    def release(self):
        with self.lock:
            data = self.pending if self.held is None else self.held
            self.held, self.pending, self.released = None, b"", True
            try:
                self.client.sendall(data)
            except OSError:
                pass

    def close(self):
        for s in (self.client, self.broker):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            s.close()


# --- holdvane ----------------------------------------------------------------------------------

LOG_LINE = re.compile(r"^\[(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)\] (.*)$")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Holdvane:
    """One holdvane process with a configuration file of its own; started by start()."""

    def __init__(self, test, node, options, storage=None):
        self.test, self.node = test, node
        self.folder = test.folder
        self.number = len(test.holdvanes)
        test.holdvanes.append(self)
        self.storage = storage or test.storage()
        self.options = {"rabbitmq-address": node.address, "storage": self.storage,
                        "www-ip": "127.0.0.1", "www-port": str(free_port())}
        self.options.update(options)
        self.config = os.path.join(self.folder, f"holdvane-{self.number}.txt")
        with open(self.config, "w") as f:
            for name, value in self.options.items():
                f.write(f"{name}: {value}\n")
        self.log = os.path.join(self.folder, f"holdvane-{self.number}.log")
        self.process = None

    def start(self):
        environment = {k: v for k, v in os.environ.items() if not k.startswith("HOLDVANE_")}
        with open(self.log, "ab") as log:
            self.process = subprocess.Popen([PROGRAM, "--config-file", self.config], stdin=subprocess.DEVNULL,
                                            stdout=log, stderr=log, env=environment)
        self.test.addCleanup(self._end)
        return self

    def _end(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait(30)

    def lines(self):
        """holdvane's log messages so far, without their time stamps (other lines as they are)."""
        with open(self.log, errors="replace") as f:
            return [m.group(2) if (m := LOG_LINE.match(line.rstrip("\n"))) else line.rstrip("\n") for line in f]

    def wait_log(self, text, timeout=30):
        """Waits until a log message starts with text; returns that message."""
        end = time.time() + timeout
        while True:
            for line in self.lines():
                if line.startswith(text):
                    return line
            if time.time() > end:
                raise AssertionError(f"no log line {text!r} within {timeout}s; log:\n" + "\n".join(self.lines()))
            if self.process.poll() is not None:
                raise AssertionError(f"holdvane ended ({self.process.returncode}) without log line {text!r}; "
                                     "log:\n" + "\n".join(self.lines()))
            time.sleep(0.1)

    def wait_consuming(self, queue, timeout=30):
        """Waits until the broker shows a consumer on queue (holdvane has started consuming)."""
        end = time.time() + timeout
        while time.time() < end:
            self.test.assertIsNone(self.process.poll(), "holdvane ended:\n" + "\n".join(self.lines()))
            with self.node.connect() as connection:
                if connection.channel().queue_declare(queue, passive=True).method.consumer_count:
                    return
            time.sleep(0.2)
        raise AssertionError("holdvane does not consume; log:\n" + "\n".join(self.lines()))

    def status(self):
        """holdvane's status page (its counters) as a dict."""
        port = self.options["www-port"]
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/", timeout=30) as response:
            return json.load(response)

    def signal(self, number):
        self.process.send_signal(number)

    def kill(self):
        self.process.kill()
        self.process.wait(30)

    def wait(self, timeout=60):
        """Waits for the process to end; returns its exit status."""
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"holdvane still runs after {timeout}s; log:\n" + "\n".join(self.lines()))

    def stop(self, timeout=60):
        """SIGTERM, then asserts an orderly end with status 0."""
        self.signal(signal.SIGTERM)
        self.test.assertEqual(0, self.wait(timeout), "\n".join(self.lines()))

    def running(self):
        return self.process.poll() is None

    def metric(self, name):
        """The value of the metric holdvane_<name> (a counter or gauge without labels)."""
        with urllib.request.urlopen(f"http://127.0.0.1:{self.options['www-port']}/metrics", timeout=30) as response:
            text = response.read().decode()
        found = re.search(rf"^holdvane_{name} (\S+)$", text, re.MULTILINE)
        if not found:
            raise AssertionError(f"no metric holdvane_{name}:\n{text}")
        return int(float(found.group(1)))


def stored(path):
    """The (due, sequence) keys of the records in the LMDB store at path, in due order."""
    if not os.path.exists(os.path.join(path, "data.mdb")):
        return []
    # mapped larger than any test's store: the store may grow while it is read, and a map made
    # to the size it had at the open would refuse that (MDB_MAP_RESIZED)
    env = lmdb.open(path, readonly=True, lock=True, subdir=True, create=False, max_dbs=0, map_size=16 << 30)
    try:
        with env.begin() as transaction:
            return sorted(struct.unpack("=qQ", key[:16]) for key, _ in transaction.cursor())
    finally:
        env.close()


def wait_until(predicate, timeout, message, interval=0.2):
    end = time.time() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.time() > end:
            raise AssertionError(message() if callable(message) else message)
        time.sleep(interval)


class ScenarioCase(unittest.TestCase):
    """A test with a work folder, names of its own, and holdvane's log shown when it fails."""

    def setUp(self):
        short = self.id().split(".")[-1].replace("test_", "")[:24]
        self.prefix = f"sc-{short}-{uuid.uuid4().hex[:6]}"
        self.folder = os.path.join(WORK, self.prefix)
        os.makedirs(self.folder)
        self.holdvanes = []
        self.node = Node.default()
        self._stores = 0

    def storage(self):
        path = os.path.join(self.folder, f"lmdb-{self._stores}")
        self._stores += 1
        os.makedirs(path)
        return path

    def names(self, suffix=""):
        """Queue, exchange and target queue names of this test."""
        base = self.prefix + suffix
        return base, base + "-out", base + "-arrived"

    def declare(self, node=None, suffix="", exchange_type="fanout", durable=False, target_arguments=None):
        """Declares the consumed queue, the target exchange and a target queue bound to it."""
        queue, exchange, target = self.names(suffix)
        with (node or self.node).connect() as connection:
            channel = connection.channel()
            channel.queue_declare(queue, durable=durable)
            channel.exchange_declare(exchange, exchange_type, durable=durable)
            channel.queue_declare(target, durable=durable, arguments=target_arguments)
            channel.queue_bind(target, exchange, routing_key="#" if exchange_type == "topic" else "")
        return queue, exchange, target

    def run(self, result=None):
        result = result or self.defaultTestResult()
        before = len(result.failures) + len(result.errors)
        super().run(result)
        if len(result.failures) + len(result.errors) == before:
            # the stores of a passed test are of no further use
            shutil.rmtree(self.folder, ignore_errors=True)
        else:
            for holdvane in self.holdvanes:
                print(f"--- {holdvane.log}")
                try:
                    print("\n".join(holdvane.lines()[-60:]))
                except OSError:
                    pass
        return result


def base_options(queue, exchange, **extra):
    options = {"rabbitmq-queue": queue, "rabbitmq-exchange": exchange}
    options.update({k.replace("_", "-"): str(v) for k, v in extra.items()})
    return options

