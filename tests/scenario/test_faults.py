"""Faults with nothing lost (a message may arrive twice after a crash): holdvane or the broker
killed, the broker's memory alarm, a full LMDB map, a target exchange that is not there."""
import collections
import signal
import time
import unittest

import pika

from harness import Collector, ConfirmHold, Holdvane, Node, Publisher, ScenarioCase, base_options, stored, wait_until


def duplicates(arrivals):
    return sum(n - 1 for n in collections.Counter(a.id for a in arrivals).values())


class Faults(ScenarioCase):
    def test_kill_9_with_records_stored_and_publishes_in_flight(self):
        queue, exchange, target = self.declare()
        # a group of one stores each record as it arrives, and it falls due two seconds later;
        # through the hold no publish is confirmed, so the reviver stops at its throttle
        throttle, count, body = 100, 1000, bytes(range(256)) * 256
        options = base_options(queue, exchange, groupsize=1, batchsize=1,
                               **{"max-delay": 2, "rabbitmq-throttle": throttle})
        hold = ConfirmHold(self, self.node)
        storage = self.storage()
        first = Holdvane(self, self.node, dict(options, **{"rabbitmq-address": hold.address}), storage).start()
        first.wait_consuming(queue)
        collector = Collector(self.node, target)
        self.addCleanup(collector.stop)
        publisher = Publisher(self.node)
        self.addCleanup(publisher.close)
        ids = {f"{self.prefix}-{i}" for i in range(count)}
        for identifier in sorted(ids):
            publisher.publish(queue, body, pika.BasicProperties(message_id=identifier,
                                                               timestamp=int(time.time()) + 3600))
        wait_until(lambda: len(stored(storage)) == count, 60, lambda: f"{len(stored(storage))} of {count} stored")
        wait_until(lambda: len(collector.snapshot()) >= throttle, 60, "the reviver did not publish")
        first.signal(signal.SIGKILL)
        first.wait(30)
        self.assertEqual(throttle, len(collector.snapshot()), "published past the throttle without confirms")
        self.assertEqual(count, len(stored(storage)), "an unconfirmed record left the store")

        second = Holdvane(self, self.node, options, storage).start()
        arrivals = collector.wait_ids(ids, 120)
        self.assertEqual(ids, {a.id for a in arrivals}, "messages lost")
        self.assertTrue(all(a.body == body for a in arrivals))
        wait_until(lambda: stored(storage) == [], 30, "records left in the store")
        # what was in flight at the kill comes twice, nothing else
        self.assertEqual(throttle, duplicates(collector.wait(count + throttle, 30)))
        second.stop()
        self.assertEqual(count + throttle, len(collector.snapshot()))

    def test_kill_9_of_the_broker_then_broker_and_holdvane_restart(self):
        node = Node.own(self, "scenario-crash", 8)
        queue, exchange, target = self.declare(node, durable=True)
        options = base_options(queue, exchange)
        storage = self.storage()
        first = Holdvane(self, node, options, storage).start()
        first.wait_consuming(queue)
        collector = Collector(node, target)
        self.addCleanup(collector.stop)
        publisher = Publisher(node)
        count, now = 600, int(time.time())
        ids = [f"{self.prefix}-{i}" for i in range(count)]
        for i, identifier in enumerate(ids):
            # persistent: what the broker confirmed survives its crash
            publisher.publish(queue, identifier.encode() * 10, pika.BasicProperties(
                message_id=identifier, timestamp=now + 4 + i % 10, delivery_mode=2))
        publisher.close()
        wait_until(lambda: len(collector.snapshot()) >= 100, 60, "nothing arrived")
        node.kill()
        self.assertEqual(0, first.wait(60), "\n".join(first.lines()))
        self.assertTrue(any(line.startswith(("RabbitMQ connection error: ", "Publisher error: "))
                            for line in first.lines()), "\n".join(first.lines()))
        at_kill = len(collector.snapshot())

        node.restart()
        second = Holdvane(self, node, options, storage).start()
        arrivals = collector.wait_ids(ids, 120)
        self.assertEqual(set(ids), {a.id for a in arrivals}, "messages lost")
        wait_until(lambda: stored(storage) == [], 30, "records left in the store")
        print(f"{at_kill} of {count} arrived before the crash; {duplicates(collector.snapshot())} duplicates")
        second.stop()

    def test_memory_alarm_blocks_forwarding_until_it_clears(self):
        node = Node.own(self, "scenario-alarm", 9)
        queue, exchange, target = self.declare(node)
        staging = self.prefix + "-staging"
        with node.connect() as connection:
            # what the test rejects there the broker itself moves into the consumed queue, also
            # while the alarm is on
            connection.channel().queue_declare(staging, arguments={
                "x-dead-letter-exchange": "", "x-dead-letter-routing-key": queue})
        # a timed message falls due seven seconds after holdvane took it, so during the alarm
        holdvane = Holdvane(self, node, base_options(queue, exchange, groupsize=5, timeout=4,
                                                     **{"max-delay": 7})).start()
        holdvane.wait_consuming(queue)
        collector = Collector(node, target)
        self.addCleanup(collector.stop)
        publisher = Publisher(node)
        timed = {f"timed-{i}" for i in range(30)}
        untimed = {f"untimed-{i}" for i in range(20)}
        for identifier in sorted(timed):
            publisher.publish(staging, b"t", pika.BasicProperties(message_id=identifier,
                                                                 timestamp=int(time.time()) + 3600))
        for identifier in sorted(untimed):
            publisher.publish(staging, b"u", pika.BasicProperties(message_id=identifier))
        publisher.close()

        node.ctl("set_vm_memory_high_watermark", "0.0000001")
        with node.connect() as connection:
            channel = connection.channel()
            while (method := channel.basic_get(staging)[0]) is not None:
                channel.basic_reject(method.delivery_tag, requeue=False)
        # holdvane publishes, and learns of the block, only once the alarm is on
        holdvane.wait_log("RabbitMQ connection blocked: ", 30)
        holdvane.wait_log("Publisher blocked: ", 30)
        blocked = time.time()
        # past holdvane's buffer timeout: what it holds is stored or waits for the broker
        wait_until(lambda: time.time() > blocked + 8, 60, "")
        self.assertEqual([], [a.id for a in collector.snapshot()], "published while the broker blocked")
        self.assertEqual(0, node.ready(staging), "the dead-lettering did not happen")
        self.assertTrue(holdvane.running())

        node.ctl("set_vm_memory_high_watermark", "0.4")
        arrivals = collector.wait_ids(timed | untimed, 60)
        self.assertEqual(timed | untimed, {a.id for a in arrivals}, "messages lost")
        holdvane.wait_log("Publisher unblocked", 30)
        holdvane.wait_log("RabbitMQ connection unblocked", 30)
        wait_until(lambda: stored(holdvane.storage) == [], 30, "records left in the store")
        holdvane.stop()

    def test_full_map_pauses_consuming_and_loses_nothing(self):
        queue, exchange, target = self.declare()
        # a few groups of 20 KiB records fill a 1 MiB map
        holdvane = Holdvane(self, self.node, base_options(queue, exchange, mapsize="1MB", groupsize=10,
                                                           timeout=5)).start()
        holdvane.wait_consuming(queue)
        collector = Collector(self.node, target)
        self.addCleanup(collector.stop)
        publisher = Publisher(self.node)
        self.addCleanup(publisher.close)
        count, now = 150, int(time.time())
        ids = {f"{self.prefix}-{i}" for i in range(count)}
        for i, identifier in enumerate(sorted(ids)):
            publisher.publish(queue, bytes([i % 256]) * 20480,
                              pika.BasicProperties(message_id=identifier, timestamp=now + 5 + i % 15))
        holdvane.wait_log("Paused consuming because storage is reporting issues", 60)
        arrivals = collector.wait_ids(ids, 150)
        self.assertEqual(ids, {a.id for a in arrivals}, "messages lost")
        self.assertTrue(holdvane.running(), "\n".join(holdvane.lines()))
        for arrival in arrivals:
            self.assertGreaterEqual(arrival.at, arrival.properties.timestamp, f"{arrival.id} came early")
        wait_until(lambda: self.node.counts(queue) == (0, 0), 30, "messages left in the queue")
        holdvane.stop()

    def test_full_map_in_delayer_mode_resumes_after_the_timeout(self):
        queue, exchange, _ = self.declare()
        holdvane = Holdvane(self, self.node, base_options(queue, exchange, mode="delayer", mapsize="1MB",
                                                           groupsize=10, timeout=3)).start()
        holdvane.wait_consuming(queue)
        publisher = Publisher(self.node)
        self.addCleanup(publisher.close)
        count, due = 100, int(time.time()) + 3600
        ids = {f"{self.prefix}-{i}" for i in range(count)}
        for identifier in sorted(ids):
            publisher.publish(queue, bytes(20480), pika.BasicProperties(message_id=identifier, timestamp=due))
        pause = "Paused consuming because storage is reporting issues"
        # no reviver frees room: the consumer resumes after the timeout, finds the store full, pauses again
        wait_until(lambda: holdvane.lines().count(pause) >= 2, 60, lambda: "\n".join(holdvane.lines()))
        self.assertTrue(holdvane.running())
        holdvane.stop()
        kept = len(stored(holdvane.storage))
        self.assertGreater(kept, 0)
        self.assertEqual((count - kept, 0), self.node.counts(queue), "messages lost")

    def test_missing_target_exchange_stops_in_order(self):
        queue, _, _ = self.declare()
        missing = self.prefix + "-missing"
        forward = Holdvane(self, self.node, base_options(queue, missing)).start()
        forward.wait_consuming(queue)
        publisher = Publisher(self.node)
        self.addCleanup(publisher.close)
        publisher.publish(queue, b"now", pika.BasicProperties(message_id="now"))
        self.assertEqual(0, forward.wait(60))
        lines = forward.lines()
        errors = [line for line in lines if line.startswith("Forward channel error: ")]
        self.assertEqual(1, len(errors), "\n".join(lines))
        self.assertIn(f"NOT_FOUND - no exchange '{missing}'", errors[0])
        self.assertIn("consumer stopped", lines)
        self.assertLess(lines.index(errors[0]), lines.index("consumer stopped"))
        # not acknowledged: the broker keeps the message
        self.assertEqual((1, 0), self.node.counts(queue))

        # the same through the reviver's publisher: the record stays stored
        queue_delayed, _, _ = self.declare(suffix="-delayed")
        revive = Holdvane(self, self.node, base_options(queue_delayed, missing, groupsize=1)).start()
        revive.wait_consuming(queue_delayed)
        publisher.publish(queue_delayed, b"later", pika.BasicProperties(message_id="later",
                                                                         timestamp=int(time.time()) + 3))
        self.assertEqual(0, revive.wait(60))
        lines = revive.lines()
        self.assertTrue(any(line.startswith("Publisher error: ") for line in lines), "\n".join(lines))
        self.assertIn("consumer stopped", lines)
        self.assertEqual(1, len(stored(revive.storage)), "the unconfirmed record left the store")
        self.assertEqual((0, 0), self.node.counts(queue_delayed))


if __name__ == "__main__":
    unittest.main()
