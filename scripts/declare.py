#!/usr/bin/python3
"""Declares what the sample configuration needs: the queue holdvane consumes, the exchange it publishes
due messages to, and a queue of the same name bound to that exchange, where they arrive."""
import sys

import holdvaneclient


def main():
    values = holdvaneclient.options(sys.argv[1] if len(sys.argv) > 1 else None)
    queue, exchange = values.get("rabbitmq-queue", ""), values.get("rabbitmq-exchange", "")
    with holdvaneclient.connect(values) as connection:
        channel = connection.channel()
        if queue and ":" not in queue:
            channel.queue_declare(queue, durable=True)
        if exchange:
            channel.exchange_declare(exchange, "fanout", durable=True)
            channel.queue_declare(exchange, durable=True)
            channel.queue_bind(exchange, exchange)
    print(f"declared queue {queue!r}; due messages arrive through exchange {exchange!r} in queue {exchange!r}")


if __name__ == "__main__":
    main()
