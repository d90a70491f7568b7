"""The HTTP interface of the running binary, seen through curl and prometheus_client's parser: the
status page, the first and last records, the metrics, and the listener's start-up errors."""
import json
import socket
import subprocess
import time
import unittest

import pika
from prometheus_client.parser import text_string_to_metric_families

from harness import Holdvane, Publisher, ScenarioCase, base_options, free_port, stored, wait_until

LMDB_MEMBERS = ["entries", "psize", "branch-pages", "leaf-pages", "overflow-pages"]
COUNTERS = ["rabbitmq", "consumed", "rejected", "acked", "published", "stored", "loaded", "active", "inmemory"]
HELP = {
    "consumed": "The number of messages received from RabbitMQ",
    "acked": "The number of messages acked to RabbitMQ",
    "rejected": "The number of messages rejected to RabbitMQ",
    "bytes": "The number of bytes consumed from RabbitMQ",
    "published": "The number of messages stored back to RabbitMQ",
    "stored": "The number of messages sent to storage",
    "loaded": "The number of messages loaded from storage",
}


def curl(port, target, *arguments):
    """(status code, body) of one request made by curl."""
    result = subprocess.run(["curl", "-s", "-o", "-", "-w", "\n%{http_code}", *arguments,
                             f"http://127.0.0.1:{port}{target}"], capture_output=True, timeout=30, check=True)
    body, _, code = result.stdout.rpartition(b"\n")
    return int(code), body


def metrics(port):
    """The metric families in the order written: name -> (type, value, help)."""
    code, body = curl(port, "/metrics")
    assert code == 200, code
    return {f.name: (f.type, f.samples[0].value, f.documentation) for f in text_string_to_metric_families(body.decode())}


def encoded_size(properties):
    return len(b"".join(properties.encode()))


class Http(ScenarioCase):
    def start(self, **options):
        queue, exchange, target = self.declare()
        holdvane = Holdvane(self, self.node, base_options(queue, exchange, **options)).start()
        holdvane.wait_consuming(queue)
        return queue, holdvane, int(holdvane.options["www-port"])

    def test_status_records_and_metrics_as_messages_flow(self):
        queue, holdvane, port = self.start(groupsize=1)

        # an empty store: the store's figures first, then the service's counters, in this order
        code, body = curl(port, "/")
        self.assertEqual(200, code)
        status = json.loads(body)
        self.assertEqual(LMDB_MEMBERS + COUNTERS, list(status))
        self.assertEqual(0, sum(status[name] for name in COUNTERS))
        for target in ("/anything/else", "/metrics?x=1", "/first?x"):
            code, body = curl(port, target)
            self.assertEqual((200, LMDB_MEMBERS + COUNTERS), (code, list(json.loads(body))), target)
        for target in ("/first", "/last"):
            self.assertEqual((404, b""), curl(port, target), target)
        self.assertEqual(501, curl(port, "/", "-I")[0])
        # a body larger than the library takes is refused
        self.assertEqual(404, curl(port, "/", "-X", "POST", "-H", "content-length: 20000000")[0])

        families = metrics(port)
        self.assertEqual(["consumed", "acked", "rejected", "bytes", "published", "stored", "loaded", "unacked",
                          "buffer", "lmdb_entries", "lmdb_size", "lmdb_branches", "lmdb_leaves", "lmdb_overflow",
                          "rabbitmq"], [name.replace("holdvane_", "") for name in families])
        for name, text in HELP.items():
            self.assertEqual(("counter", 0.0, text), families["holdvane_" + name], name)
        self.assertEqual("gauge", families["holdvane_rabbitmq"][0])

        # three postponed messages and one due now: the figures follow
        publisher = Publisher(self.node)
        self.addCleanup(publisher.close)
        due = int(time.time()) + 300
        sent = 0
        for index, body in enumerate([b"", b"one", b"\x00two\x00", b"three" * 100]):
            properties = pika.BasicProperties(message_id=f"m{index}", timestamp=due + index if index else None,
                                              headers={"k": index})
            publisher.publish(queue, body, properties)
            sent += encoded_size(properties) + len(body) + 8
        wait_until(lambda: len(stored(holdvane.storage)) == 3, 30, "not stored")

        # the forward's delivery is acknowledged once the broker has confirmed it
        status = wait_until(lambda: (page := json.loads(curl(port, "/")[1]))["acked"] == 4 and page, 30,
                            "not every delivery acknowledged")
        self.assertEqual(LMDB_MEMBERS + ["firstmessage", "lastmessage"] + COUNTERS, list(status))
        self.assertEqual((4, 4, 3, 1, 3), tuple(status[k] for k in ("consumed", "acked", "stored", "published",
                                                                      "entries")))
        self.assertEqual(due + 1, status["firstmessage"]["key"])
        code, body = curl(port, "/first")
        self.assertEqual(200, code)
        first = json.loads(body)
        self.assertEqual(("one", "m1"), (first["body"], first["header"]["message-id"]))
        self.assertEqual("three" * 100, json.loads(curl(port, "/last")[1])["body"])

        families = metrics(port)
        # seconds until the first and the last record fall due, as they stood at the scrape
        elapsed = int(time.time()) - (due - 300)
        self.assertEqual(sent, families["holdvane_bytes"][1])
        self.assertEqual(3, families["holdvane_lmdb_entries"][1])
        self.assertTrue(301 - elapsed <= families["holdvane_lmdb_first"][1] <= 301, families["holdvane_lmdb_first"])
        self.assertTrue(303 - elapsed <= families["holdvane_lmdb_last"][1] <= 303, families["holdvane_lmdb_last"])
        self.assertEqual("holdvane_rabbitmq", list(families)[-1])
        holdvane.stop()

    def test_missing_queue_shows_the_store_alone(self):
        queue, exchange, _ = self.declare()
        # the reviver consumes no named queue, so only the status page asks for this one
        holdvane = Holdvane(self, self.node, base_options(queue + "-missing", exchange, mode="reviver")).start()
        port = int(holdvane.options["www-port"])
        wait_until(lambda: self.reachable(port), 30, "no web interface")
        code, body = curl(port, "/")
        self.assertEqual(200, code)
        self.assertEqual(LMDB_MEMBERS, list(json.loads(body)))
        self.assertIn("NOT_FOUND", holdvane.wait_log("Declare queue failure: "))
        # the metrics end without the queue's count
        self.assertNotIn("holdvane_rabbitmq", metrics(port))
        holdvane.stop()

    def test_listener_errors_stop_the_start(self):
        queue, exchange, _ = self.declare()
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen(1)
            used = taken.getsockname()[1]
            for options, message in (({"www-port": str(used)},
                                      "failed to open web interface (is the port already in use?)"),
                                     ({"www-ip": "localhost"}, None)):
                holdvane = Holdvane(self, self.node, base_options(queue, exchange, **options)).start()
                self.assertEqual(255, holdvane.wait(60), "\n".join(holdvane.lines()))
                lines = holdvane.lines()
                # a bare message, no log line, no usage text
                self.assertEqual(1, len(lines), lines)
                self.assertFalse(lines[0].startswith("["), lines)
                if message:
                    self.assertEqual(message, lines[0])

    def test_port_above_16_bits_is_cut(self):
        queue, exchange, _ = self.declare()
        with socket.socket() as probe:
            if probe.connect_ex(("127.0.0.1", 4464)) == 0:
                self.skipTest("port 4464 is taken on this machine")
        holdvane = Holdvane(self, self.node, base_options(queue, exchange, **{"www-port": "70000"})).start()
        holdvane.wait_consuming(queue)
        self.assertEqual(200, curl(4464, "/")[0])
        holdvane.stop()

    @staticmethod
    def reachable(port):
        with socket.socket() as probe:
            return probe.connect_ex(("127.0.0.1", port)) == 0


if __name__ == "__main__":
    unittest.main()
