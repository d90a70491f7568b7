"""Signals and the shutdown modes: an orderly stop settles every delivery, logs its steps in order,
and leaves the store as the mode says."""
import collections
import re
import signal
import socket
import threading
import time
import unittest

import pika

from harness import (Collector, ConfirmHold, Holdvane, Node, Publisher, ScenarioCase, base_options, stored,
                     wait_until)

STEPS = ["consumer stopped", "closing the channel", "channel closed"]


class Stop(ScenarioCase):
    def assertStepsInOrder(self, holdvane):
        lines = holdvane.lines()
        for step in STEPS:
            self.assertEqual(1, lines.count(step), f"{step!r} not logged once:\n" + "\n".join(lines))
        self.assertEqual(STEPS, [line for line in lines if line in STEPS], "\n".join(lines))

    def consumers(self, queue):
        with self.node.connect() as connection:
            return connection.channel().queue_declare(queue, passive=True).method.consumer_count

    def drain(self, queue):
        """Takes every message out of queue; returns their ids."""
        ids = []
        with self.node.connect() as connection:
            channel = connection.channel()
            while True:
                method, properties, _ = channel.basic_get(queue, auto_ack=True)
                if not method:
                    return ids
                ids.append(properties.message_id)

    def test_sigterm_with_deliveries_in_flight_settles_every_one(self):
        queue, exchange, target = self.declare()
        publisher = Publisher(self.node)
        self.addCleanup(publisher.close)
        count = 3000
        ids = {f"{self.prefix}-{i}" for i in range(count)}
        for identifier in sorted(ids):
            publisher.publish(queue, b"x" * 100, pika.BasicProperties(message_id=identifier))
        collector = Collector(self.node, target)
        self.addCleanup(collector.stop)
        # no forward is confirmed until the stop has begun: at most a prefetch of deliveries is out
        hold = ConfirmHold(self, self.node)
        holdvane = Holdvane(self, self.node, base_options(queue, exchange, **{"rabbitmq-address": hold.address}))
        holdvane.start()
        self.assertTrue(hold.holding.wait(60), "nothing was forwarded")
        wait_until(lambda: collector.snapshot(), 30, "nothing arrived")
        self.assertGreater(self.node.counts(queue)[1], 0, "no delivery in flight")
        holdvane.signal(signal.SIGTERM)
        wait_until(lambda: self.consumers(queue) == 0, 30, "the consumer was not cancelled")
        hold.release()
        self.assertEqual(0, holdvane.wait(60), "\n".join(holdvane.lines()))
        self.assertStepsInOrder(holdvane)
        # every forward that the broker confirmed was acknowledged, every other delivery rejected
        ready, unacknowledged = self.node.counts(queue)
        self.assertEqual(0, unacknowledged)
        self.assertGreater(ready, 0)
        wait_until(lambda: self.node.ready(target) == 0, 30, "arrivals not collected")
        arrived = {a.id for a in collector.snapshot()}
        self.assertEqual(ids, arrived | set(self.drain(queue)), "messages lost")

    def test_sigterm_twice_and_sigpipe(self):
        queue, exchange, target = self.declare()
        holdvane = Holdvane(self, self.node, base_options(queue, exchange, timeout=5)).start()
        holdvane.wait_consuming(queue)
        collector = Collector(self.node, target)
        self.addCleanup(collector.stop)
        publisher = Publisher(self.node)
        self.addCleanup(publisher.close)
        holdvane.signal(signal.SIGPIPE)
        publisher.publish(queue, b"", pika.BasicProperties(message_id="after-sigpipe"))
        self.assertEqual(["after-sigpipe"], [a.id for a in collector.wait(1, 30)])
        self.assertTrue(holdvane.running())
        self.assertNotIn("consumer stopped", holdvane.lines())

        # three records in the buffer, fewer than a group: the stop stores them when their time comes
        due = int(time.time()) + 3600
        for i in range(3):
            publisher.publish(queue, b"", pika.BasicProperties(message_id=f"buffered-{i}", timestamp=due))
        # taken by holdvane (buffered, or stored once their timeout passed on a slow machine)
        wait_until(lambda: holdvane.status()["consumed"] == 4, 20, "the messages were not consumed")
        holdvane.signal(signal.SIGTERM)
        # the second signal comes once the first has cancelled the consumer, not with it
        wait_until(lambda: self.consumers(queue) == 0, 30, "the consumer was not cancelled")
        holdvane.signal(signal.SIGTERM)
        self.assertEqual(0, holdvane.wait(60))
        self.assertStepsInOrder(holdvane)
        self.assertEqual([due] * 3, [d for d, _ in stored(holdvane.storage)])
        self.assertEqual((0, 0), self.node.counts(queue))

    def test_each_shutdown_mode(self):
        modes = ["none", "forward", "republish", "return", "return-with-colon", "unknown-mode"]
        count, now = 10, int(time.time())
        setups = {}
        replies = self.prefix + "-replies"
        with self.node.connect() as connection:
            connection.channel().queue_declare(replies)
        publisher = Publisher(self.node)
        self.addCleanup(publisher.close)
        for mode in modes:
            queue, exchange, target = self.declare(suffix="-" + mode)
            if mode == "return-with-colon":
                # consumed as a queue of exactly that name; "return" then acts as "none"
                queue = queue + ":key"
                with self.node.connect() as connection:
                    connection.channel().queue_declare(queue)
            options = base_options(queue, exchange, shutdown=mode.replace("-with-colon", ""), groupsize=count + 1,
                                   **{"rabbitmq-usereplyto": "true"})
            holdvane = Holdvane(self, self.node, options).start()
            holdvane.wait_consuming(queue)
            # published out of due order: the dump goes in due order
            dues = [now + 3600 + (7 * i) % count for i in range(count)]
            for i, due in enumerate(dues):
                publisher.publish(queue, f"{mode}-{i}".encode(), pika.BasicProperties(
                    message_id=f"{mode}-{due}", timestamp=due))
            publisher.publish(queue, b"reply", pika.BasicProperties(message_id=f"{mode}-reply", timestamp=now + 3600,
                                                                   reply_to=replies))
            setups[mode] = (queue, target, holdvane)
        for mode, (queue, target, holdvane) in setups.items():
            wait_until(lambda: len(stored(holdvane.storage)) == count + 1, 30, f"{mode}: not stored")
        for mode, (queue, target, holdvane) in setups.items():
            holdvane.signal(signal.SIGTERM)
        for mode, (queue, target, holdvane) in setups.items():
            with self.subTest(mode=mode):
                self.assertEqual(0, holdvane.wait(60))
                self.assertStepsInOrder(holdvane)
                records = stored(holdvane.storage)
                arrived = self.drain(target)
                back = self.drain(queue)
                if mode in ("forward", "republish"):
                    self.assertEqual([], records)
                    self.assertEqual([f"{mode}-{d}" for d in range(now + 3600, now + 3600 + count)], arrived)
                    self.assertEqual([], back)
                elif mode == "return":
                    self.assertEqual([], records)
                    self.assertEqual([], arrived)
                    self.assertEqual({f"{mode}-{d}" for d in range(now + 3600, now + 3600 + count)} | {f"{mode}-reply"},
                                     set(back))
                    temporary = {name for name in self.node.bindings(queue) if re.fullmatch("holdvane-[a-z]{8}", name)}
                    self.assertEqual(set(), temporary, "the return exchange is still bound")
                else:
                    self.assertEqual(count + 1, len(records), "the store was touched")
                    self.assertEqual([], arrived)
                    self.assertEqual([], back)
        replied = self.drain(replies)
        self.assertEqual(["forward-reply", "republish-reply"], sorted(replied))
        self.assertEqual(set(), {name for name in self.node.exchanges() if re.fullmatch("holdvane-[a-z]{8}", name)},
                         "the return exchange is left")


class ReturnNames(ScenarioCase):
    def test_two_return_stops_in_the_same_second_keep_their_records_apart(self):
        holdvanes, due = [], int(time.time()) + 3600
        publisher = Publisher(self.node)
        self.addCleanup(publisher.close)
        for side in ("left", "right"):
            queue, exchange, _ = self.declare(suffix="-" + side)
            holdvane = Holdvane(self, self.node, base_options(queue, exchange, shutdown="return", groupsize=5)).start()
            holdvane.wait_consuming(queue)
            for i in range(5):
                publisher.publish(queue, b"", pika.BasicProperties(message_id=f"{side}-{i}", timestamp=due))
            holdvanes.append((side, queue, holdvane))
        for side, queue, holdvane in holdvanes:
            wait_until(lambda: len(stored(holdvane.storage)) == 5, 30, f"{side}: not stored")
        for side, queue, holdvane in holdvanes:
            holdvane.signal(signal.SIGTERM)
        for side, queue, holdvane in holdvanes:
            self.assertEqual(0, holdvane.wait(60))
            self.assertEqual([], stored(holdvane.storage))
            with self.node.connect() as connection:
                channel = connection.channel()
                back = []
                while True:
                    method, properties, _ = channel.basic_get(queue, auto_ack=True)
                    if not method:
                        break
                    back.append(properties.message_id)
            self.assertEqual({f"{side}-{i}" for i in range(5)}, set(back), side)
            self.assertEqual(5, len(back), f"{side}: records doubled")


class StopEdges(ScenarioCase):
    """Stops whose confirmations do not come in time, and a stop before the broker has answered. The
    memory alarm withholds confirmations: a connection that publishes while it is raised is blocked
    before the broker takes the publish."""

    def store(self, node, queue, exchange, count=10, **options):
        """count records due in an hour (or sooner by the options), stored by a delayer that has stopped
        again; returns the store and the ids."""
        storage = self.storage()
        due = int(time.time()) + 3600
        delayer = Holdvane(self, node, base_options(queue, exchange, mode="delayer", groupsize=count, **options),
                           storage).start()
        delayer.wait_consuming(queue)
        publisher = Publisher(node)
        ids = [f"{self.prefix}-{i}" for i in range(count)]
        for identifier in ids:
            publisher.publish(queue, identifier.encode(), pika.BasicProperties(message_id=identifier, timestamp=due))
        publisher.close()
        wait_until(lambda: len(stored(storage)) == count, 30, "the records were not stored")
        delayer.stop()
        return storage, ids

    def test_dump_that_gives_up_still_removes_what_the_close_confirmed(self):
        node = Node.own(self, "scenario-dump-alarm", 13)
        queue, exchange, target = self.declare(node)
        storage, ids = self.store(node, queue, exchange)
        collector = Collector(node, target)
        self.addCleanup(collector.stop)
        holdvane = Holdvane(self, node, base_options(queue, exchange, mode="delayer", shutdown="forward"),
                            storage).start()
        holdvane.wait_consuming(queue)

        node.raise_alarm()
        self.addCleanup(node.clear_alarm)
        holdvane.signal(signal.SIGTERM)
        holdvane.wait_log("RabbitMQ connection blocked: ", 30)
        # the wait for the dump's confirmations has run out while the broker reads nothing
        holdvane.wait_log(f"Waiting for the broker to unblock the connection: {len(ids)} records unconfirmed", 120)
        self.assertTrue(holdvane.running())
        self.assertNotIn("channel closed", holdvane.lines())
        self.assertEqual(len(ids), len(stored(storage)))
        self.assertEqual([], collector.snapshot())

        node.clear_alarm()
        self.assertEqual(0, holdvane.wait(60), "\n".join(holdvane.lines()))
        arrivals = collector.wait(len(ids), 30)
        self.assertEqual(sorted(ids), sorted(a.id for a in arrivals))
        self.assertEqual([], stored(storage), "records the broker confirmed before the close stayed stored")

    def test_dump_after_the_reviver_leaves_its_unconfirmed_records_stored(self):
        node = Node.own(self, "scenario-revive-alarm", 14)
        queue, exchange, target = self.declare(node)
        # due a few seconds after they were stored, however long that took
        storage, ids = self.store(node, queue, exchange, max_delay=4)
        collector = Collector(node, target)
        self.addCleanup(collector.stop)

        node.raise_alarm()
        self.addCleanup(node.clear_alarm)
        options = base_options(queue, exchange, mode="reviver", shutdown="forward")
        reviver = Holdvane(self, node, options, storage).start()
        # one pass published every record, and the broker took none of them
        reviver.wait_log("Publisher blocked: ", 60)
        self.assertEqual(len(ids), len(stored(storage)))

        reviver.signal(signal.SIGTERM)
        # the reviver's wait for its confirmations and for its close, then a dump of nothing
        self.assertEqual(0, reviver.wait(50), "\n".join(reviver.lines()))
        self.assertIn("consumer stopped", reviver.lines())
        self.assertIn("channel closed", reviver.lines())
        self.assertEqual(len(ids), len(stored(storage)), "the dump handed out what the reviver had in flight")

        node.clear_alarm()
        # what the broker took from the reviver's connection arrives once at most
        time.sleep(3)
        counts = collections.Counter(a.id for a in collector.snapshot())
        self.assertEqual([], [identifier for identifier, n in counts.items() if n > 1], "published twice")
        # the next start publishes them: none lost
        after = Holdvane(self, node, base_options(queue, exchange), storage).start()
        arrivals = collector.wait_ids(ids, 60)
        self.assertEqual(set(ids), {a.id for a in arrivals})
        wait_until(lambda: stored(storage) == [], 30, "records left in the store")
        after.stop()

    def test_delayer_stop_leaves_a_revived_store_to_its_reviver(self):
        queue, exchange, target = self.declare()
        storage, count = self.storage(), 10
        # the delayer stores the records, due a few seconds after they arrive, and holds them at its stop
        delayer = Holdvane(self, self.node, base_options(queue, exchange, mode="delayer", shutdown="forward",
                                                         groupsize=count, max_delay=4), storage).start()
        delayer.wait_consuming(queue)
        collector = Collector(self.node, target)
        self.addCleanup(collector.stop)
        publisher = Publisher(self.node)
        self.addCleanup(publisher.close)
        ids = [f"{self.prefix}-{i}" for i in range(count)]
        for identifier in ids:
            publisher.publish(queue, identifier.encode(), pika.BasicProperties(
                message_id=identifier, timestamp=int(time.time()) + 3600))
        wait_until(lambda: len(stored(storage)) == count, 30, "the records were not stored")

        # the reviver publishes every record, and through the hold none of them is confirmed
        hold = ConfirmHold(self, self.node)
        reviver = Holdvane(self, self.node, base_options(queue, exchange, mode="reviver",
                                                         **{"rabbitmq-address": hold.address}), storage).start()

        def published():
            try:
                return reviver.status()["loaded"] == count
            except OSError:
                # not listening yet
                return False
        wait_until(published, 60, "the reviver did not publish every record")
        self.assertTrue(hold.holding.wait(30), "no confirmation was held")
        self.assertEqual(set(ids), {a.id for a in collector.wait(count, 30)})
        self.assertEqual(count, len(stored(storage)), "an unconfirmed record left the store")

        delayer.stop()
        left = len(stored(storage))

        hold.release()
        wait_until(lambda: stored(storage) == [], 30, "the confirmed records stayed stored")
        wait_until(lambda: self.node.ready(target) == 0, 30, "arrivals not collected")
        time.sleep(1)
        counts = collections.Counter(a.id for a in collector.snapshot())
        self.assertEqual({identifier: 1 for identifier in ids}, dict(counts), "not each message once")
        self.assertEqual(count, left, "the delayer's stop touched the revived store")
        # between the consumer's stop and the close, as a stop with "none" goes
        kept = f"Records stay stored: another process revives the store in {storage}"
        lines = delayer.lines()
        self.assertEqual([STEPS[0], kept] + STEPS[1:], [line for line in lines if line in STEPS + [kept]],
                         "\n".join(lines))
        reviver.stop()

    def test_short_store_during_a_stop_logs_the_pause(self):
        queue, exchange, _ = self.declare()
        # more than the map holds, in fewer than a group: stored only when the timeout comes, and refused;
        # the timeout leaves the signal time to come first
        holdvane = Holdvane(self, self.node, base_options(queue, exchange, mapsize="1MB", groupsize=20,
                                                           timeout=10)).start()
        holdvane.wait_consuming(queue)
        publisher = Publisher(self.node)
        self.addCleanup(publisher.close)
        due = int(time.time()) + 3600
        for i in range(10):
            publisher.publish(queue, bytes(200 * 1024), pika.BasicProperties(message_id=f"big-{i}", timestamp=due))
        # buffered: the status page says so at once, where each look at the broker's counts takes seconds
        wait_until(lambda: holdvane.status()["consumed"] == 10, 30, "the messages were not buffered")
        holdvane.signal(signal.SIGTERM)
        self.assertEqual(0, holdvane.wait(60))
        lines = holdvane.lines()
        pause = "Paused consuming because storage is reporting issues"
        self.assertEqual(1, lines.count(pause), "\n".join(lines))
        self.assertLess(lines.index(pause), lines.index("consumer stopped"))
        self.assertEqual([], stored(holdvane.storage))
        self.assertEqual((10, 0), self.node.counts(queue), "messages lost")

    def test_sigterm_during_a_handshake_that_never_answers(self):
        queue, exchange, _ = self.declare()
        silent = socket.socket()
        silent.bind(("127.0.0.1", 0))
        silent.listen(4)
        self.addCleanup(silent.close)
        greeted, held = [], []

        def accept():
            while True:
                try:
                    connection, _ = silent.accept()
                except OSError:
                    return
                held.append(connection)
                # the client's protocol header, then nothing from this side
                header = b""
                while len(header) < 8:
                    data = connection.recv(8 - len(header))
                    if not data:
                        break
                    header += data
                greeted.append(header)
        threading.Thread(target=accept, daemon=True).start()
        self.addCleanup(lambda: [c.close() for c in held])

        address = f"amqp://127.0.0.1:{silent.getsockname()[1]}/"
        holdvane = Holdvane(self, self.node, base_options(queue, exchange, **{"rabbitmq-address": address})).start()
        # the consumer's connection and the reviver's both wait for the broker's answer
        wait_until(lambda: len(greeted) == 2, 30, "holdvane did not open both connections")
        self.assertEqual([b"AMQP\x00\x00\x09\x01"] * 2, greeted)
        signalled = time.time()
        holdvane.signal(signal.SIGTERM)
        self.assertEqual(0, holdvane.wait(30))
        self.assertLess(time.time() - signalled, 8, "the stop waited for the start-up guard or the close")


if __name__ == "__main__":
    unittest.main()
