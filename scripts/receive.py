#!/usr/bin/python3
"""Waits for messages that holdvane published and prints each one as it arrives:
scripts/receive.py [--count N] (the queue named like "rabbitmq-exchange", which declare.py binds)."""
import argparse
import time

import holdvaneclient


def main():
    parser = argparse.ArgumentParser(description="Print the messages that holdvane published.")
    parser.add_argument("--count", type=int, default=0, help="stop after this many messages (0: never)")
    parser.add_argument("--queue", help="the queue to read (default: the name of rabbitmq-exchange)")
    arguments = parser.parse_args()
    values = holdvaneclient.options()
    queue = arguments.queue or values.get("rabbitmq-exchange", "")
    received = 0
    with holdvaneclient.connect(values) as connection:
        channel = connection.channel()
        print(f"waiting for messages in queue {queue!r} (Ctrl-C ends)", flush=True)
        try:
            for method, properties, body in channel.consume(queue, auto_ack=True):
                now = time.time()
                due = properties.timestamp
                when = time.strftime("%H:%M:%S", time.localtime(now))
                late = ""
                if due:
                    late = f", due {time.strftime('%H:%M:%S', time.localtime(due))}, {now - due:.1f} s after"
                print(f"{when} arrived {body.decode(errors='replace')!r}{late}", flush=True)
                received += 1
                if arguments.count and received >= arguments.count:
                    break
        except KeyboardInterrupt:
            pass


if __name__ == "__main__":
    main()
