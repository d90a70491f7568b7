"""Delay fidelity: many messages with due times over the next 20 seconds, every property set and
binary bodies up to 1 MB; each is stored and revived, arrives once, none before its due second,
nothing changed. Records due in each of the next few seconds arrive within their second."""
import datetime
import decimal
import random
import struct
import time
import unittest

import pika

from harness import USER, Collector, Holdvane, Publisher, Raw, ScenarioCase, base_options, encoded, stored, wait_until

COUNT = 2000
SPREAD = 20
MIB = 1024 * 1024
# a stored record reaches its target within this many seconds after its due second has begun
ON_TIME = 0.3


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
        # stored a second after arrival: what arrives is what the reviver published
        holdvane = Holdvane(self, self.node, base_options(queue, exchange, timeout=1)).start()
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
            # never due within three seconds of its publish, however long publishing takes
            due = max(start + index * SPREAD // COUNT, int(time.time()) + 3)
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
            lateness.append(arrival.at - due)
        revived = holdvane.metric("loaded")
        self.assertGreater(revived, COUNT // 2, "the reviver published too few of the messages for this test")
        # generous for 1 MiB bodies on a busy machine, and a second below a pass that misses its second
        self.assertLess(percentile(lateness, 0.5), 0.5, "revived messages come a second late")
        print(f"{revived} of {COUNT} revived; lateness after the due second: p50 {percentile(lateness, 0.5):.3f} s, "
              f"p99 {percentile(lateness, 0.99):.3f} s, max {max(lateness):.3f} s")
        holdvane.stop()


class RevivedOnTime(ScenarioCase):
    def test_stored_records_arrive_within_their_second(self):
        queue, exchange, target = self.declare()
        holdvane = Holdvane(self, self.node, base_options(queue, exchange, timeout=1)).start()
        holdvane.wait_consuming(queue)
        collector = Collector(self.node, target)
        self.addCleanup(collector.stop)
        publisher = Publisher(self.node)
        self.addCleanup(publisher.close)

        seconds, per_second = 4, 30
        first = int(time.time()) + 6
        dues = {}
        for index in range(seconds * per_second):
            identifier, due = f"{self.prefix}-{index}", first + index % seconds
            publisher.publish(queue, b"x" * 100, pika.BasicProperties(message_id=identifier, timestamp=due))
            dues[identifier] = due
        # every one is stored long before the first falls due: none is forwarded from the buffer
        wait_until(lambda: len(stored(holdvane.storage)) == len(dues), max(1.0, first - time.time() - 1),
                   lambda: f"{len(stored(holdvane.storage))} of {len(dues)} stored before the first due second")
        self.assertEqual(0, holdvane.metric("loaded"))

        arrivals = collector.wait(len(dues), seconds + 60)
        self.assertEqual(sorted(dues), sorted(a.id for a in arrivals), "lost or doubled")
        late = {a.id: round(a.at - dues[a.id], 3) for a in arrivals if not 0 <= a.at - dues[a.id] <= ON_TIME}
        self.assertEqual({}, late, f"not within {ON_TIME} s after the due second (seconds after it)")
        self.assertEqual(len(dues), holdvane.metric("loaded"))
        holdvane.stop()


if __name__ == "__main__":
    unittest.main()
