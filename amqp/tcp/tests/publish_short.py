#!/usr/bin/python3
"""Publishes one message through python3-pika with "s" header fields (a signed
16-bit integer, as Java clients write a Short), in the table and in an array.

Usage: /usr/bin/python3 publish_short.py PORT QUEUE
pika reads "s" but never writes it: its encoder is given a type that does.
The login is the library's default one, as the test node knows it.
"""

import os
import struct
import sys

import pika
import pika.data


class Short(int):
    """An int that pika writes as "s"."""


_encode_value = pika.data.encode_value


def encode_value(pieces, value):
    if isinstance(value, Short):
        pieces.append(b"s" + struct.pack(">h", value))
        return 3
    return _encode_value(pieces, value)


pika.data.encode_value = encode_value


def main():
    port, queue = int(sys.argv[1]), sys.argv[2]
    credentials = pika.PlainCredentials(os.environ.get("AMQP_DEFAULT_USER", "plorn"),
                                        os.environ.get("AMQP_DEFAULT_PASSWORD", "plorn"))
    connection = pika.BlockingConnection(pika.ConnectionParameters(
        host="127.0.0.1", port=port, credentials=credentials))
    channel = connection.channel()
    channel.confirm_delivery()
    # in ascending key order, as the protocol writes a table
    headers = {"after": "text", "short": Short(-2), "shorts": [Short(-32768), Short(32767)]}
    channel.basic_publish("", queue, b"short headers", pika.BasicProperties(headers=headers))
    connection.close()


if __name__ == "__main__":
    main()
