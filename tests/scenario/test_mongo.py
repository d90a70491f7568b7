"""The binary on the MongoDB store (the stand-in server of the engine's tests): postponed messages
arrive when due and none early, and a kill -9 with records stored loses none."""
import os
import subprocess
import sys
import time
import unittest

import pika

from harness import Collector, Holdvane, Publisher, ScenarioCase, base_options, wait_until

MOCK = os.path.join(os.path.dirname(__file__), "..", "..", "service", "mongo", "tests", "mockmongo.py")


def message(identifier, due):
    return pika.BasicProperties(message_id=identifier, timestamp=due)


class Mongo(ScenarioCase):
    def server(self):
        """A stand-in server of this test's own; it serves until its standard input ends."""
        process = subprocess.Popen([sys.executable, MOCK, "0"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.addCleanup(process.wait, 30)
        self.addCleanup(process.stdin.close)
        port = int(process.stdout.readline())
        return f"mongodb://127.0.0.1:{port}/holdvane/{self.prefix}"

    def test_records_arrive_when_due_and_survive_a_kill(self):
        queue, exchange, target = self.declare()
        address = self.server()
        options = base_options(queue, exchange, groupsize=10, timeout=2)
        first = Holdvane(self, self.node, options, storage=address).start()
        first.wait_consuming(queue)
        collector = Collector(self.node, target)
        self.addCleanup(collector.stop)
        publisher = Publisher(self.node)
        self.addCleanup(publisher.close)

        now = int(time.time())
        soon = {f"soon-{i}": now + 4 + i % 3 for i in range(30)}
        later = {f"later-{i}": now + 25 for i in range(30)}
        for identifier, due in {**soon, **later}.items():
            publisher.publish(queue, b"body of " + identifier.encode(), message(identifier, due))

        arrivals = collector.wait_ids(soon, 60)
        self.assertLessEqual(set(soon), {a.id for a in arrivals})
        for arrival in arrivals:
            self.assertGreaterEqual(arrival.at, {**soon, **later}[arrival.id], f"{arrival.id} came early")
            self.assertEqual(b"body of " + arrival.id.encode(), arrival.body)
        # every delivery settled: the later ones are stored in MongoDB, not held unacknowledged
        wait_until(lambda: self.node.counts(queue) == (0, 0), 30, lambda: f"queue {self.node.counts(queue)}")

        first.kill()
        second = Holdvane(self, self.node, options, storage=address).start()
        arrivals = collector.wait_ids(set(soon) | set(later), 90)
        self.assertLessEqual(set(later), {a.id for a in arrivals}, "\n".join(second.lines()))
        for arrival in arrivals:
            self.assertGreaterEqual(arrival.at, {**soon, **later}[arrival.id], f"{arrival.id} came early")
        second.stop()


if __name__ == "__main__":
    unittest.main()
