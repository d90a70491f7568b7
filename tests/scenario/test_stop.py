"""Signals and the shutdown modes: an orderly stop settles every delivery, logs its steps in order,
and leaves the store as the mode says."""
import re
import signal
import time
import unittest

import pika

from harness import Collector, ConfirmHold, Holdvane, Publisher, ScenarioCase, base_options, stored, wait_until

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


if __name__ == "__main__":
    unittest.main()
