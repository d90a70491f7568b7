#!/usr/bin/python3
"""Sends a message to holdvane's queue that is due in SECONDS: scripts/send.py SECONDS [TEXT]"""
import argparse
import time
import uuid

import pika

import holdvaneclient


def main():
    parser = argparse.ArgumentParser(description="Send a message to holdvane, due in SECONDS.")
    parser.add_argument("seconds", type=int, help="delay in seconds (the timestamp property is now + SECONDS)")
    parser.add_argument("text", nargs="?", default="hello from holdvane", help="the message body")
    arguments = parser.parse_args()
    values = holdvaneclient.options()
    due = int(time.time()) + arguments.seconds
    with holdvaneclient.connect(values) as connection:
        channel = connection.channel()
        channel.confirm_delivery()
        # mandatory: a queue that is not there is an error, not a silently dropped message
        channel.basic_publish("", values.get("rabbitmq-queue", ""), arguments.text.encode(), pika.BasicProperties(
            timestamp=due, delivery_mode=2, message_id=uuid.uuid4().hex), mandatory=True)
    print(f"sent {arguments.text!r}, due at {time.strftime('%H:%M:%S', time.localtime(due))}")


if __name__ == "__main__":
    main()
