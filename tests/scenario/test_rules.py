"""The rules of message handling, seen from outside the binary: expiry, forwarding at once,
the threshold, the delay bounds, reply-to and routing key, the buffer's flushes, the modes."""
import fcntl
import os
import struct
import time
import unittest

import pika

from harness import (Collector, Holdvane, Publisher, Raw, ScenarioCase, base_options, encoded, stored,
                     wait_until)


def message(identifier, due=None, **properties):
    return pika.BasicProperties(message_id=identifier, timestamp=due, **properties)


class Rules(ScenarioCase):
    def start(self, suffix="", **options):
        queue, exchange, target = self.declare(suffix=suffix)
        holdvane = Holdvane(self, self.node, base_options(queue, exchange, **options)).start()
        holdvane.wait_consuming(queue)
        collector = Collector(self.node, target)
        self.addCleanup(collector.stop)
        publisher = Publisher(self.node)
        self.addCleanup(publisher.close)
        return queue, holdvane, collector, publisher

    def test_expires_in_the_past_drops_and_other_expiries_keep(self):
        queue, holdvane, collector, publisher = self.start()
        now = int(time.time())
        cases = {
            "past": {"expires": now - 10},
            "past-delayed": {"expires": now - 10, "due": now + 2},
            "zero": {"expires": 0},
            # after 2038: read as 32 bits it would wrap negative and drop the message
            "after-2038": {"expires": 4102444800},
            "future": {"expires": now + 3600},
            "absent": {},
        }
        for name, case in cases.items():
            headers = {"expires": case["expires"]} if "expires" in case else None
            publisher.publish(queue, name.encode(), message(name, case.get("due"), headers=headers))
        kept = {"zero", "after-2038", "future", "absent"}
        arrivals = collector.wait_ids(kept, 30)
        # the dropped ones were acknowledged, neither forwarded nor stored
        wait_until(lambda: holdvane.status()["acked"] == len(cases), 30, lambda: f"status {holdvane.status()}")
        self.assertEqual((len(kept), 0), (holdvane.status()["published"], holdvane.status()["stored"]))
        self.assertEqual(sorted(kept), sorted(a.id for a in collector.snapshot()))
        wait_until(lambda: self.node.counts(queue) == (0, 0), 30, lambda: f"queue {self.node.counts(queue)}")
        self.assertEqual([], stored(holdvane.storage))
        holdvane.stop()

    def test_without_timestamp_forwarded_at_once_and_acked_only_after_the_confirm(self):
        # a target that holds one message and nacks every publish beyond it
        queue, exchange, target = self.declare(target_arguments={"x-max-length": 1, "x-overflow": "reject-publish"})
        holdvane = Holdvane(self, self.node, base_options(queue, exchange)).start()
        holdvane.wait_consuming(queue)
        publisher = Publisher(self.node)
        self.addCleanup(publisher.close)
        with self.node.connect() as connection:
            channel = connection.channel()

            def get():
                method, properties, body = channel.basic_get(target, auto_ack=True)
                return body if method else None

            sent = time.time()
            publisher.publish(queue, b"first", message("first"))
            self.assertEqual(b"first", wait_until(get, 20, "the first message was not forwarded"))
            self.assertLess(time.time() - sent, 15)
            publisher.publish(queue, b"filler", message("filler"))
            wait_until(lambda: channel.queue_declare(target, passive=True).method.message_count == 1, 20,
                       "the filler did not arrive")
            publisher.publish(queue, b"second", message("second"))
            # each forward of "second" is nacked: its delivery is rejected, never acknowledged
            time.sleep(3)
            self.assertEqual(1, sum(self.node.counts(queue)), "the nacked message left the queue")
            self.assertEqual(b"filler", get())
            self.assertEqual(b"second", wait_until(get, 20, "the nacked message was lost"))
        wait_until(lambda: self.node.counts(queue) == (0, 0), 30, lambda: f"queue {self.node.counts(queue)}")
        holdvane.stop()

    def test_treshold_forwards_messages_due_soon_at_once(self):
        queue, holdvane, collector, publisher = self.start(treshold=10)
        now = int(time.time())
        publisher.publish(queue, b"soon", message("soon", now + 9))
        publisher.publish(queue, b"later", message("later", now + 16))
        arrivals = {a.id: a for a in collector.wait_ids({"soon", "later"}, 60)}
        # held back, it would come at its due second
        self.assertLess(arrivals["soon"].at, now + 9, "a message due within the threshold was held back")
        self.assertGreaterEqual(arrivals["later"].at, now + 16, "a message due after the threshold came early")
        holdvane.stop()

    def test_short_integer_headers_pass_unchanged(self):
        queue, holdvane, collector, publisher = self.start()
        headers = {"array": [Raw(b"s", struct.pack(">h", -2)), "x"], "short": Raw(b"s", b"\xff\xfe"),
                   "table": {"inner": Raw(b"s", b"\x00\x07")}}
        sent = {}
        for name, due in (("at-once", None), ("delayed", int(time.time()) + 2)):
            properties = message(name, due, headers=headers)
            publisher.publish(queue, name.encode(), properties)
            sent[name] = encoded(properties)
        arrivals = collector.wait_ids(set(sent), 30)
        self.assertEqual(sent, {a.id: a.raw for a in arrivals})
        self.assertTrue(holdvane.running())
        holdvane.stop()

    def test_min_and_max_delay_with_max_winning(self):
        queue, low, low_collector, publisher = self.start("-min", **{"min-delay": 10})
        queue_both, both, both_collector, _ = self.start("-both", **{"min-delay": 100, "max-delay": 8})
        sent = time.time()
        now = int(sent)
        # due seconds ahead, not one: a message that reaches holdvane once it is due goes out at
        # once, before any bound applies
        publisher.publish(queue, b"", message("raised", now + 4))
        publisher.publish(queue, b"", message("untimed"))
        publisher.publish(queue_both, b"", message("lowered", now + 3600))
        publisher.publish(queue_both, b"", message("conflict", now + 4))
        low_arrivals = {a.id: a for a in low_collector.wait_ids({"raised", "untimed"}, 60)}
        both_arrivals = {a.id: a for a in both_collector.wait_ids({"lowered", "conflict"}, 60)}
        # a message without timestamp is forwarded before any bound applies
        self.assertLess(low_arrivals["untimed"].at - sent, 9)
        self.assertGreaterEqual(low_arrivals["raised"].at, now + 10)
        for name in ("lowered", "conflict"):
            self.assertGreaterEqual(both_arrivals[name].at, now + 8, name)
            self.assertLess(both_arrivals[name].at, now + 25, name)
        low.stop()
        both.stop()

    def test_negative_bounds_count_as_zero(self):
        queue, holdvane, collector, publisher = self.start(treshold=-5, **{"min-delay": -5, "max-delay": -5})
        sent = time.time()
        now = int(sent)
        publisher.publish(queue, b"", message("timed", now + 4))
        publisher.publish(queue, b"", message("untimed"))
        arrivals = {a.id: a for a in collector.wait_ids({"timed", "untimed"}, 60)}
        self.assertLess(arrivals["untimed"].at - sent, 5)
        self.assertGreaterEqual(arrivals["timed"].at, now + 4)
        self.assertLess(arrivals["timed"].at, now + 20)
        holdvane.stop()

    def test_startup_errors_are_bare_messages_with_status_255(self):
        queue, exchange, _ = self.declare()
        never = "the reviver needs room for one unconfirmed publish at least"
        cases = [("bad address", {"rabbitmq-address": "nonsense://127.0.0.1/"}, None),
                 ("missing storage", {"storage": "/nonexistent/holdvane/store"}, None),
                 # limits under which the reviver would never publish
                 ("negative throttle", {"rabbitmq-throttle": "-5"}, f"Invalid rabbitmq-throttle -5: {never}"),
                 ("throttle of none", {"rabbitmq-throttle": "0", "mode": "reviver"},
                  f"Invalid rabbitmq-throttle 0: {never}"),
                 ("throttle wrapping negative", {"rabbitmq-throttle": "4294967295"},
                  f"Invalid rabbitmq-throttle -1: {never}"),
                 ("batch above the throttle", {"rabbitmq-throttle": "10", "batchsize": "11"},
                  "Invalid batchsize 11: larger than rabbitmq-throttle 10, the reviver would never publish")]
        for name, options, message in cases:
            with self.subTest(name):
                holdvane = Holdvane(self, self.node, base_options(queue, exchange, **options)).start()
                self.assertEqual(255, holdvane.wait(30))
                lines = holdvane.lines()
                self.assertEqual(1, len(lines), lines)
                self.assertFalse(lines[0].startswith("["), "a start-up error is no log line")
                if message:
                    self.assertEqual(message, lines[0])
        # a delayer has no reviver and takes no throttle
        holdvane = Holdvane(self, self.node, base_options(queue, exchange, mode="delayer",
                                                           **{"rabbitmq-throttle": "-5"})).start()
        holdvane.wait_consuming(queue)
        holdvane.stop()

    def test_deleted_queue_is_a_consumer_error(self):
        queue, holdvane, collector, publisher = self.start()
        with self.node.connect() as connection:
            connection.channel().queue_delete(queue)
        self.assertEqual(0, holdvane.wait(30))
        self.assertTrue(any(line.startswith("RabbitMQ consumer error: ") for line in holdvane.lines()),
                        "\n".join(holdvane.lines()))

    def test_usereplyto_sends_to_the_reply_queue_without_the_property(self):
        queue, holdvane, collector, publisher = self.start(**{"rabbitmq-usereplyto": "true",
                                                              "rabbitmq-routingkey": "ignored"})
        replies = self.prefix + "-replies"
        with self.node.connect() as connection:
            connection.channel().queue_declare(replies)
        reply_collector = Collector(self.node, replies)
        self.addCleanup(reply_collector.stop)
        now = int(time.time())
        publisher.publish(queue, b"a", message("direct", reply_to=replies, correlation_id="c1"))
        publisher.publish(queue, b"b", message("delayed", now + 3, reply_to=replies, correlation_id="c2"))
        publisher.publish(queue, b"c", message("plain", now + 3))
        answers = {a.id: a for a in reply_collector.wait_ids({"direct", "delayed"}, 60)}
        plain = collector.wait_ids({"plain"}, 60)
        for name, correlation in (("direct", "c1"), ("delayed", "c2")):
            self.assertIsNone(answers[name].properties.reply_to, name)
            self.assertEqual(correlation, answers[name].properties.correlation_id)
            self.assertEqual(("", replies), (answers[name].exchange, answers[name].routing_key))
        self.assertGreaterEqual(answers["delayed"].at, now + 3)
        self.assertEqual(["plain"], [a.id for a in plain])
        self.assertEqual("ignored", plain[0].routing_key)
        holdvane.stop()

    def test_routingkey_replaces_the_messages_own_key(self):
        source, exchange = self.prefix + "-source", self.prefix + "-out"
        with self.node.connect() as connection:
            channel = connection.channel()
            channel.exchange_declare(source, "direct")
            channel.exchange_declare(exchange, "direct")
            for key in ("custom", "own"):
                channel.queue_declare(f"{self.prefix}-{key}")
                channel.queue_bind(f"{self.prefix}-{key}", exchange, routing_key=key)
        holdvanes = []
        for key, options in (("custom", {"rabbitmq-routingkey": "custom"}), ("own", {})):
            queue = f"{self.prefix}-in-{key}"
            with self.node.connect() as connection:
                connection.channel().queue_declare(queue)
                connection.channel().queue_bind(queue, source, routing_key="own")
            holdvanes.append(Holdvane(self, self.node, base_options(queue, exchange, **options)).start())
            holdvanes[-1].wait_consuming(queue)
        collectors = {key: Collector(self.node, f"{self.prefix}-{key}") for key in ("custom", "own")}
        for collector in collectors.values():
            self.addCleanup(collector.stop)
        publisher = Publisher(self.node)
        self.addCleanup(publisher.close)
        now = int(time.time())
        publisher.publish("own", b"", message("at-once"), exchange=source)
        publisher.publish("own", b"", message("delayed", now + 3), exchange=source)
        for key, collector in collectors.items():
            arrivals = collector.wait_ids({"at-once", "delayed"}, 60)
            self.assertEqual([key, key], [a.routing_key for a in arrivals])
            self.assertEqual({"at-once", "delayed"}, {a.id for a in arrivals})
        for holdvane in holdvanes:
            holdvane.stop()

    def test_group_size_and_timeout_flush_the_buffer(self):
        queue, grouped, collector, publisher = self.start("-group", groupsize=5, timeout=300)
        queue_timed, timed, _, _ = self.start("-timed", timeout=8)
        now = int(time.time())
        started = time.time()
        for i in range(4):
            publisher.publish(queue, b"", message(f"g{i}", now + 3600 + i))
        for i in range(2):
            publisher.publish(queue_timed, b"", message(f"t{i}", now + 3600))
        # buffered deliveries stay unacknowledged until they are stored
        wait_until(lambda: self.node.counts(queue) == (0, 4), 20, lambda: f"group {self.node.counts(queue)}")
        self.assertEqual([], stored(grouped.storage))
        timed_counts, timed_stored = self.node.counts(queue_timed), stored(timed.storage)
        # only what was seen before the timeout can have passed says anything
        if time.time() - started < 6:
            self.assertEqual((0, 2), timed_counts)
            self.assertEqual([], timed_stored, "stored before the timeout")
        publisher.publish(queue, b"", message("g4", now + 3604))
        wait_until(lambda: len(stored(grouped.storage)) == 5, 20, "the full group was not stored")
        self.assertEqual([now + 3600 + i for i in range(5)], [due for due, _ in stored(grouped.storage)])
        wait_until(lambda: self.node.counts(queue) == (0, 0), 20, "stored deliveries not acknowledged")
        wait_until(lambda: len(stored(timed.storage)) == 2, 30, "the timeout did not store the buffer")
        wait_until(lambda: self.node.counts(queue_timed) == (0, 0), 20, "stored deliveries not acknowledged")
        # a partly filled buffer goes out when its first record falls due, long before the timeout
        soon = int(time.time()) + 3
        publisher.publish(queue, b"", message("soon", soon))
        self.assertEqual(["soon"], [a.id for a in collector.wait_ids({"soon"}, 60)])
        self.assertGreaterEqual(collector.snapshot()[0].at, soon)
        grouped.stop()
        timed.stop()

    def test_reviver_goes_on_past_the_throttle(self):
        # each record is stored as it arrives (a group of one) and falls due three seconds later
        queue, holdvane, collector, publisher = self.start(groupsize=1, **{"rabbitmq-throttle": 20, "batchsize": 5,
                                                                           "max-delay": 3})
        count = 300
        ids = {f"{self.prefix}-{i}" for i in range(count)}
        for identifier in sorted(ids):
            publisher.publish(queue, b"", message(identifier, int(time.time()) + 3600))
        # at most twenty unconfirmed at a time: fifteen passes or more
        arrivals = collector.wait_ids(ids, 90)
        self.assertEqual(ids, {a.id for a in arrivals}, f"{len(ids - {a.id for a in arrivals})} not revived")
        wait_until(lambda: stored(holdvane.storage) == [], 30, "revived records stayed stored")
        self.assertEqual((count, count), (holdvane.status()["stored"], holdvane.status()["loaded"]))
        holdvane.stop()

    def test_delayer_stores_and_reviver_publishes(self):
        queue, exchange, target = self.declare()
        storage = self.storage()
        delayer = Holdvane(self, self.node, base_options(queue, exchange, mode="delayer", groupsize=1),
                           storage).start()
        delayer.wait_consuming(queue)
        collector = Collector(self.node, target)
        self.addCleanup(collector.stop)
        publisher = Publisher(self.node)
        self.addCleanup(publisher.close)
        due = int(time.time()) + 4
        ids = {f"m{i}" for i in range(5)}
        for identifier in sorted(ids):
            publisher.publish(queue, b"", message(identifier, due))
        wait_until(lambda: len(stored(storage)) == 5, 20, "the delayer did not store")
        wait_until(lambda: time.time() > due + 3, 30, "")
        self.assertEqual([], collector.snapshot(), "the delayer published")
        self.assertEqual(5, len(stored(storage)))
        delayer.stop()

        reviver = Holdvane(self, self.node, base_options(queue, exchange, mode="reviver"), storage).start()
        publisher.publish(queue, b"", message("unconsumed"))
        arrivals = collector.wait_ids(ids, 30)
        self.assertEqual(ids, {a.id for a in arrivals})
        wait_until(lambda: stored(storage) == [], 20, "revived records stayed stored")
        time.sleep(2)
        # the reviver does not consume the named queue
        self.assertEqual((1, 0), self.node.counts(queue))
        self.assertNotIn("unconsumed", {a.id for a in collector.snapshot()})
        reviver.stop()

    def test_one_reviver_per_store_beside_delayers(self):
        queue, exchange, target = self.declare()
        storage = self.storage()
        reviver = Holdvane(self, self.node, base_options(queue, exchange, mode="reviver"), storage).start()

        def claimed():
            with open(os.path.join(storage, "reviver.lock"), "a") as f:
                try:
                    fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
                except BlockingIOError:
                    return True
                fcntl.flock(f, fcntl.LOCK_UN)
                return False
        wait_until(lambda: os.path.exists(os.path.join(storage, "reviver.lock")) and claimed(), 30,
                   "the reviver did not claim the store")
        for mode in ("both", "reviver"):
            with self.subTest(mode):
                second = Holdvane(self, self.node, base_options(queue, exchange, mode=mode), storage).start()
                self.assertEqual(255, second.wait(30))
                self.assertEqual([f"Another process revives the store in {storage}: a store has one reviving "
                                  "process at most"], second.lines())

        # delayers take no lock: two of them store, the one reviver publishes
        delayers = [Holdvane(self, self.node, base_options(queue, exchange, mode="delayer", groupsize=1),
                             storage).start() for _ in range(2)]
        wait_until(lambda: self.consumers(queue) == 2, 30,
                   "the delayers do not both consume")
        collector = Collector(self.node, target)
        self.addCleanup(collector.stop)
        publisher = Publisher(self.node)
        self.addCleanup(publisher.close)
        due = int(time.time()) + 3
        ids = {f"m{i}" for i in range(40)}
        for identifier in sorted(ids):
            publisher.publish(queue, b"", message(identifier, due))
        arrivals = collector.wait_ids(ids, 60)
        self.assertEqual(ids, {a.id for a in arrivals}, "messages lost")
        wait_until(lambda: stored(storage) == [], 20, "revived records stayed stored")
        time.sleep(1)
        self.assertEqual(len(ids), len(collector.snapshot()), "a message arrived twice")
        self.assertTrue(all(a.at >= due for a in arrivals), "a message arrived early")
        for holdvane in delayers + [reviver]:
            holdvane.stop()

        # the lock goes with its process
        after = Holdvane(self, self.node, base_options(queue, exchange), storage).start()
        after.wait_consuming(queue)
        after.stop()

    def consumers(self, queue):
        with self.node.connect() as connection:
            return connection.channel().queue_declare(queue, passive=True).method.consumer_count


if __name__ == "__main__":
    unittest.main()
