#!/usr/bin/python3
"""End-to-end benchmark: delayed messages per second through holdvane, from publish to arrival,
next to what the broker does alone, against one private RabbitMQ node in one run:

  pass-through   consume, publish with confirms, acknowledge (bench/passthrough.cpp, librabbitmq)
  ttl+dlx        a queue with a per-message expiration whose dead letters go to the target
  holdvane       the Release binary, messages due 2-5 s after their publish, LMDB under a temp folder

1 KiB bodies. Load comes from several pika publisher processes and arrivals are taken by several
consumer processes; the time of a phase runs from its first publish (pass-through: its start) to
its last arrival. Lateness is arrival minus due time (ttl+dlx: publish time plus expiration).

  cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release && cmake --build build-release -j8
  bench/e2e.py [--count 200000] [--build build-release] [--port 5740]
"""
import argparse
import multiprocessing
import os
import random
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

import pika

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NODE_SCRIPT = os.path.join(ROOT, "tests", "broker", "node.sh")
USER = os.environ.get("AMQP_DEFAULT_USER", "plorn")
PASSWORD = os.environ.get("AMQP_DEFAULT_PASSWORD", "plorn")
BODY = 1024
EXCHANGE, ARRIVED = "bench-out", "bench-arrived"
PUBLISHERS, RECEIVERS = 4, 3


def connect(port):
    return pika.BlockingConnection(pika.ConnectionParameters(
        host="127.0.0.1", port=port, credentials=pika.PlainCredentials(USER, PASSWORD), heartbeat=0,
        blocked_connection_timeout=600))


def body(expected):
    """The body carries the time by which the message is expected, for the receiver's lateness."""
    return struct.pack("=d", expected) + bytes(BODY - 8)


def publish(port, queue, count, kind, seed, started, rate):
    """One load process: count messages into queue, at most rate per second (0: no bound); kind
    says how each one is delayed."""
    rng = random.Random(seed)
    connection = connect(port)
    channel = connection.channel()
    started.wait()
    began = time.time()
    for sent in range(count):
        ahead = began + sent / rate - time.time() if rate else 0
        if ahead > 0:
            time.sleep(ahead)
        now = time.time()
        if kind == "ttl":
            ttl = rng.randint(2000, 5000)
            channel.basic_publish("", queue, body(now + ttl / 1000), pika.BasicProperties(expiration=str(ttl)))
        elif kind == "holdvane":
            due = int(now) + rng.randint(2, 5)
            channel.basic_publish("", queue, body(due), pika.BasicProperties(timestamp=due))
        else:
            channel.basic_publish("", queue, body(0), pika.BasicProperties())
    # a round trip: everything sent before it has reached the broker
    channel.queue_declare(queue, passive=True)
    connection.close()


def receive(port, total, counter, results, stop):
    """One consumer process of the target queue; sends back (last arrival, lateness values)."""
    connection = connect(port)
    channel = connection.channel()
    lateness, last = [], 0.0

    def arrived(channel, method, properties, content):
        nonlocal last
        last = time.time()
        expected = struct.unpack_from("=d", content)[0]
        if expected:
            lateness.append(last - expected)
        with counter.get_lock():
            counter.value += 1

    channel.basic_qos(prefetch_count=2000)
    channel.basic_consume(ARRIVED, arrived, auto_ack=True)
    while not stop.is_set() and counter.value < total:
        connection.process_data_events(time_limit=0.2)
    connection.close()
    results.put((last, lateness))


class Phase:
    """The receivers of one phase; wait() gives the last arrival time and every lateness."""

    def __init__(self, port, total):
        self.total, self.counter = total, multiprocessing.Value("q", 0)
        self.results, self.stop = multiprocessing.Queue(), multiprocessing.Event()
        self.processes = [multiprocessing.Process(target=receive, args=(port, total, self.counter, self.results,
                                                                          self.stop)) for _ in range(RECEIVERS)]
        for process in self.processes:
            process.start()

    def wait(self, timeout, watch=None, idle=30):
        """Waits for every arrival, at most timeout seconds and at most idle seconds without one."""
        end, seen, progress = time.time() + timeout, 0, time.time()
        while self.counter.value < self.total and time.time() < end and time.time() - progress < idle:
            if watch:
                watch()
            if self.counter.value != seen:
                seen, progress = self.counter.value, time.time()
            time.sleep(0.1)
        self.stop.set()
        results = [self.results.get(timeout=60) for _ in self.processes]
        for process in self.processes:
            process.join(30)
        lateness = sorted(value for _, values in results for value in values)
        return max(last for last, _ in results), lateness, self.counter.value


def load(port, queue, count, kind, rate=0):
    """Starts the publisher processes, all at once, with rate messages per second between them
    (0: as fast as they can); returns them and the time they started."""
    started = multiprocessing.Event()
    share = [count // PUBLISHERS + (1 if i < count % PUBLISHERS else 0) for i in range(PUBLISHERS)]
    processes = [multiprocessing.Process(target=publish, args=(port, queue, n, kind, i, started, rate / PUBLISHERS))
                 for i, n in enumerate(share)]
    for process in processes:
        process.start()
    time.sleep(1)
    began = time.time()
    started.set()
    return processes, began


def finish(processes):
    for process in processes:
        process.join()
    return time.time()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def percentile(ordered, fraction):
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))] if ordered else float("nan")


def rss(pid):
    """(current, peak) resident set of pid in MiB."""
    values = {}
    if not os.path.exists(f"/proc/{pid}/status"):
        return 0, 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                values[key] = int(value.split()[0]) / 1024
    return values.get("VmRSS", 0), values.get("VmHWM", 0)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--count", type=int, default=200000, help="messages per phase")
    parser.add_argument("--build", default=os.path.join(ROOT, "build-release"), help="Release build folder")
    parser.add_argument("--port", type=int, default=5740, help="base port of the private node (takes 8)")
    parser.add_argument("--option", action="append", default=[], metavar="NAME=VALUE",
                        help="a further holdvane option (repeatable), e.g. rabbitmq-throttle=5000")
    parser.add_argument("--rate", type=int, default=0,
                        help="offered load of the delayed phases in messages per second (0: as fast as possible)")
    parser.add_argument("--only-holdvane", action="store_true", help="skip the broker's baselines")
    parser.add_argument("--trace", action="store_true",
                        help="print holdvane's queue depth, store size and arrivals every second")
    arguments = parser.parse_args()
    program = os.path.join(arguments.build, "service", "holdvane")
    passthrough = os.path.join(arguments.build, "bench", "e2e_passthrough")
    for path in (program, passthrough):
        if not os.access(path, os.X_OK):
            sys.exit(f"{path} is missing: build the Release tree first (see --help)")
    count, port = arguments.count, arguments.port

    folder = tempfile.mkdtemp(prefix="holdvane-e2e-")
    nodes = os.path.join(folder, "nodes")
    print(f"starting a private RabbitMQ node on 127.0.0.1:{port}", flush=True)
    subprocess.run([NODE_SCRIPT, "start", nodes, "bench", str(port)], check=True)
    rows = []
    try:
        with connect(port) as connection:
            channel = connection.channel()
            channel.exchange_declare(EXCHANGE, "fanout")
            channel.queue_declare(ARRIVED)
            channel.queue_bind(ARRIVED, EXCHANGE)
            channel.queue_declare("bench-pass")
            channel.queue_declare("bench-ttl", arguments={"x-dead-letter-exchange": EXCHANGE})
            channel.queue_declare("bench-in")

        if not arguments.only_holdvane:
            baselines(port, count, passthrough, arguments.rate, rows)
        holdvane_phase(port, count, program, folder, arguments, rows)
    finally:
        subprocess.run([NODE_SCRIPT, "stop", nodes, "bench"])
        shutil.rmtree(folder, ignore_errors=True)
    report(count, arguments, rows)


def baselines(port, count, passthrough, rate, rows):
    # pass-through: the queue is filled first, so that only the forwarding is timed
    print(f"pass-through: filling a queue with {count} messages", flush=True)
    finish(load(port, "bench-pass", count, "plain")[0])
    phase = Phase(port, count)
    began = time.time()
    forwarded = subprocess.run([passthrough, str(port), "bench-pass", EXCHANGE, str(count)], check=True,
                               capture_output=True, text=True)
    last, _, arrived = phase.wait(120)
    rows.append(("broker pass-through", arrived, arrived / (last - began), None, None, None))
    print(f"  {forwarded.stdout.strip()} (seconds, confirmed, nacked)", flush=True)

    print("ttl+dlx", flush=True)
    phase = Phase(port, count)
    publishers, began = load(port, "bench-ttl", count, "ttl", rate)
    published = finish(publishers)
    last, lateness, arrived = phase.wait(300)
    rows.append(("broker ttl+dlx", arrived, arrived / (last - began), count / (published - began), lateness, None))



def holdvane_phase(port, count, program, folder, arguments, rows):
    print("holdvane", flush=True)
    storage = os.path.join(folder, "lmdb")
    os.makedirs(storage)
    config = os.path.join(folder, "holdvane.txt")
    with open(config, "w") as f:
        f.write(f"rabbitmq-address: amqp://127.0.0.1:{port}/\nrabbitmq-queue: bench-in\n"
                f"rabbitmq-exchange: {EXCHANGE}\nstorage: {storage}\nwww-ip: 127.0.0.1\nwww-port: {free_port()}\n")
        for option in arguments.option:
            name, _, value = option.partition("=")
            f.write(f"{name}: {value}\n")
    log = open(os.path.join(folder, "holdvane.log"), "w")
    holdvane = subprocess.Popen([program, "--config-file", config], stdout=log, stderr=log)
    time.sleep(2)
    peak = [0.0]

    traced = [0.0]

    def watch():
        peak[0] = max(peak[0], rss(holdvane.pid)[0])
        if arguments.trace and time.time() - traced[0] >= 1:
            traced[0] = time.time()
            with connect(port) as connection:
                depth = connection.channel().queue_declare("bench-in", passive=True).method.message_count
            print(f"  {traced[0] - began:6.1f} s: queue {depth:>7}, stored {stored(storage):>7}, "
                  f"arrived {phase.counter.value:>7}", flush=True)

    phase = Phase(port, count)
    publishers, began = load(port, "bench-in", count, "holdvane", arguments.rate)
    published = finish(publishers)
    last, lateness, arrived = phase.wait(300, watch)
    if holdvane.poll() is not None:
        log.flush()
        with open(log.name) as f:
            tail = f.readlines()[-20:]
        print(f"  holdvane ended during the run with status {holdvane.returncode}:\n" + "".join(tail), flush=True)
    resident, high = rss(holdvane.pid)
    holdvane.terminate()
    holdvane.wait(60)
    rows.append(("holdvane", arrived, arrived / (last - began), count / (published - began), lateness,
                 (resident, max(high, peak[0]))))


def stored(storage):
    import lmdb

    env = lmdb.open(storage, readonly=True, lock=True, create=False)
    try:
        return env.stat()["entries"]
    finally:
        env.close()


def report(count, arguments, rows):
    print()
    print(f"{count} messages of {BODY} B per phase, {PUBLISHERS} publishers"
          + (f" offering {arguments.rate} msg/s" if arguments.rate else "") + f", {RECEIVERS} receivers"
          + (f"; holdvane with {', '.join(arguments.option)}" if arguments.option else ""))
    print(f"{'phase':<22}{'arrived':>9}{'msg/s':>10}{'load msg/s':>12}{'late p50':>10}{'late p99':>10}"
          f"{'late max':>10}{'RSS MiB (now/peak)':>20}")
    for name, arrived, rate, offered, lateness, memory in rows:
        offered = f"{offered:.0f}" if offered else "-"
        p50 = f"{percentile(lateness, 0.5):.3f}" if lateness else "-"
        p99 = f"{percentile(lateness, 0.99):.3f}" if lateness else "-"
        worst = f"{lateness[-1]:.3f}" if lateness else "-"
        memory = f"{memory[0]:.0f}/{memory[1]:.0f}" if memory else "-"
        print(f"{name:<22}{arrived:>9}{rate:>10.0f}{offered:>12}{p50:>10}{p99:>10}{worst:>10}{memory:>20}")
    rates = {name: rate for name, _, rate, *_ in rows}
    if len(rates) == 3:
        print(f"holdvane / pass-through {rates['holdvane'] / rates['broker pass-through']:.2f}, "
              f"holdvane / ttl+dlx {rates['holdvane'] / rates['broker ttl+dlx']:.2f}")


if __name__ == "__main__":
    main()
