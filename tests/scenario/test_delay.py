"""Delay fidelity: many messages with due times over the next 20 seconds, every property set and
binary bodies up to 1 MB; each arrives once, none before its due second, nothing changed."""
import datetime
import decimal
import random
import struct
import time
import unittest

import pika

from harness import USER, Collector, Holdvane, Publisher, Raw, ScenarioCase, base_options, encoded

COUNT = 2000
SPREAD = 20
MIB = 1024 * 1024


def headers(index):
    """Every header type RabbitMQ knows, nested tables and arrays included; keys in octet order,
    the order in which a re-encoded table comes out, so that the bytes can be compared."""
    return {
        "a-bool": index % 2 == 0,
        "b-int8": Raw(b"b", struct.pack(">b", -100)),
        "c-uint8": Raw(b"B", b"\xfe"),
        # "s" is what RabbitMQ and Java clients send for a 16-bit integer
        "d-int16": Raw(b"s", struct.pack(">h", -2)),
        "e-uint16": Raw(b"u", struct.pack(">H", 65000)),
        "f-int32": -7 - index,
        "g-uint32": Raw(b"i", struct.pack(">I", 4000000000)),
        "h-int64": 2**40 + index,
        "i-float": Raw(b"f", struct.pack(">f", 1.5)),
        "j-double": Raw(b"d", struct.pack(">d", -2.25)),
        "k-decimal": decimal.Decimal("3.14"),
        "l-string": "caf\u00e9 \x00 zero",
        # pika writes bytes as the byte array type "x"
        "m-bytes": bytes([0, 1, 255]) + index.to_bytes(2, "big"),
        "n-time": datetime.datetime(2040, 1, 1),
        "o-table": {"bytes": b"\x00x", "nested": {"deeper": [b"\x00", Raw(b"s", b"\x80\x00")]},
                    "short": Raw(b"s", b"\x00\x07")},
        "p-array": [1, "two", b"\x00three", Raw(b"s", b"\x00\x05"), {"k": None},
                    [True, Raw(b"d", struct.pack(">d", 2.5))]],
        "q-void": None,
    }


def body(index, rng):
    if index % 200 == 0:
        size = MIB
    elif index % 200 == 1:
        size = 0
    else:
        size = int(2 ** rng.uniform(0, 16))
    data = bytearray(rng.randbytes(size))
    if size:
        data[size // 2] = 0
    return bytes(data)


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


class DelayFidelity(ScenarioCase):
    def test_every_message_arrives_unchanged_and_never_early(self):
        queue, exchange, target = self.declare()
        holdvane = Holdvane(self, self.node, base_options(queue, exchange)).start()
        holdvane.wait_consuming(queue)
        collector = Collector(self.node, target)
        self.addCleanup(collector.stop)

        rng = random.Random(9)
        start = int(time.time()) + 5
        order = list(range(COUNT))
        rng.shuffle(order)
        sent = {}
        publisher = Publisher(self.node)
        self.addCleanup(publisher.close)
        for index in order:
            due = start + index * SPREAD // COUNT
            properties = pika.BasicProperties(
                content_type="application/octet-stream", content_encoding="binary", headers=headers(index),
                delivery_mode=1 + index % 2, priority=index % 10, correlation_id=f"correlation-{index}",
                reply_to=f"reply-{index}", expiration="3600000", message_id=f"{self.prefix}-{index}",
                timestamp=due, type="scenario", user_id=USER, app_id="holdvane-scenario", cluster_id="cluster")
            content = body(index, rng)
            publisher.publish(queue, content, properties)
            sent[properties.message_id] = (due, time.time(), content, encoded(properties))

        arrivals = collector.wait(COUNT, SPREAD + 120)
        ids = [a.id for a in arrivals]
        self.assertEqual(len(ids), len(set(ids)), "a message arrived twice")
        self.assertEqual(set(sent), set(ids), f"{len(set(sent) - set(ids))} messages did not arrive")
        lateness = []
        for arrival in arrivals:
            due, published, content, raw = sent[arrival.id]
            self.assertGreaterEqual(arrival.at, due, f"{arrival.id} arrived before its due second")
            self.assertEqual(content, arrival.body, f"{arrival.id}: body changed")
            self.assertEqual(raw, arrival.raw, f"{arrival.id}: properties changed")
            self.assertEqual(exchange, arrival.exchange)
            self.assertEqual(queue, arrival.routing_key)
            lateness.append(arrival.at - max(due, published))
        print(f"lateness of {COUNT} messages after max(due second, publish): p50 {percentile(lateness, 0.5):.3f} s, "
              f"p99 {percentile(lateness, 0.99):.3f} s, max {max(lateness):.3f} s")
        holdvane.stop()


if __name__ == "__main__":
    unittest.main()
