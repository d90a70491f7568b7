"""The tests' RabbitMQ nodes, seen by an independent client (Debian's python3-pika).

Run by CTest with /usr/bin/python3; HOLDVANE_TEST_BROKER_PORT, HOLDVANE_TEST_BROKER_SCRIPT and
HOLDVANE_TEST_BROKER_DIR come from the environment.
"""
import os
import subprocess
import unittest
import uuid

import pika
import pika.exceptions

PORT = int(os.environ["HOLDVANE_TEST_BROKER_PORT"])
SCRIPT = os.environ["HOLDVANE_TEST_BROKER_SCRIPT"]
DIR = os.environ["HOLDVANE_TEST_BROKER_DIR"]
DEFAULT_USER = os.environ.get("AMQP_DEFAULT_USER", "plorn")
DEFAULT_PASSWORD = os.environ.get("AMQP_DEFAULT_PASSWORD", "plorn")
OTHER_USER, OTHER_PASSWORD = "holdvane-other", "holdvane-other-secret"


def connect(user, password, port=PORT):
    return pika.BlockingConnection(pika.ConnectionParameters(
        host="127.0.0.1", port=port, credentials=pika.PlainCredentials(user, password),
        connection_attempts=1, socket_timeout=10, blocked_connection_timeout=10))


def node_processes(node_dir):
    """Pids of the processes that node.sh marked as part of the node in node_dir."""
    marker = ("HOLDVANE_TEST_NODE=" + node_dir).encode()
    pids = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if marker in f.read().split(b"\0"):
                    pids.append(int(pid))
        except OSError:
            pass
    return pids


class DefaultNode(unittest.TestCase):
    def test_publish_with_confirm_and_consume(self):
        with connect(DEFAULT_USER, DEFAULT_PASSWORD) as connection:
            channel = connection.channel()
            queue = "holdvane-smoke-" + uuid.uuid4().hex
            channel.queue_declare(queue, exclusive=True)
            channel.confirm_delivery()
            # with confirms on, a nack or an unroutable message raises here
            channel.basic_publish("", queue, b"hello \x00 world", pika.BasicProperties(
                timestamp=1700000000, headers={"expires": 0}), mandatory=True)
            method, properties, body = next(channel.consume(queue, inactivity_timeout=10))
            self.assertIsNotNone(method, "nothing delivered")
            self.assertEqual(b"hello \x00 world", body)
            self.assertEqual(1700000000, properties.timestamp)
            self.assertEqual({"expires": 0}, properties.headers)
            channel.basic_ack(method.delivery_tag)
            channel.cancel()
            self.assertEqual(0, channel.queue_declare(queue, passive=True).method.message_count)

    def test_wrong_password_is_refused(self):
        with self.assertRaises(pika.exceptions.ProbableAuthenticationError) as refused:
            connect(OTHER_USER, OTHER_PASSWORD + "x")
        self.assertIn("ACCESS_REFUSED", str(refused.exception))
        # the user exists: only the password was wrong
        connect(OTHER_USER, OTHER_PASSWORD).close()


class OwnNode(unittest.TestCase):
    """A test that needs special settings starts a node of its own next to the default one."""

    def test_extra_configuration_and_clean_stop(self):
        name, port = "smoke-own", PORT + 8
        node_dir = os.path.join(os.path.realpath(DIR), name)
        subprocess.run([SCRIPT, "start", DIR, name, str(port), "channel_max = 2", "heartbeat = 7"],
                       check=True, timeout=240)
        try:
            connect(DEFAULT_USER, DEFAULT_PASSWORD, port).close()
            ctl = [SCRIPT, "ctl", DIR, name]
            settings = subprocess.run(ctl + ["eval", "{application:get_env(rabbit, channel_max), "
                                             "application:get_env(rabbit, heartbeat)}."],
                                      check=True, timeout=60, capture_output=True, text=True).stdout
            self.assertEqual("{{ok,2},{ok,7}}", settings.strip())
            users = subprocess.run(ctl + ["list_users", "--quiet"], check=True, timeout=60,
                                   capture_output=True, text=True).stdout.split()
            self.assertIn(DEFAULT_USER, users)
            self.assertIn(OTHER_USER, users)
            self.assertNotIn("guest", users)
            self.assertTrue(node_processes(node_dir))
        finally:
            subprocess.run([SCRIPT, "stop", DIR, name], check=True, timeout=120)
        self.assertEqual([], node_processes(node_dir))
        with self.assertRaises(pika.exceptions.AMQPConnectionError):
            connect(DEFAULT_USER, DEFAULT_PASSWORD, port)


if __name__ == "__main__":
    unittest.main()
