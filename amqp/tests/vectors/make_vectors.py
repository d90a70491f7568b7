#!/usr/bin/python3
"""Writes vectors.txt: golden octets of the AMQP wire format, made with
python3-pika as an independent encoder and checked with its decoder.

Run with Debian's python (/usr/bin/python3 make_vectors.py > vectors.txt).
Each line is "<group> <name> <hex>"; the C++ tests look vectors up by group
and name, so a new group only needs a function below and an entry in GROUPS.

Where pika does not follow the protocol, the octets are written by hand from
the protocol's layout with struct, and pika is not asked:
  - it reads "b" as unsigned and "B" as signed (the other way round);
  - it cannot write "f" or "d", and reads them truncated to integers;
  - it cannot write "U", "u", "i", "L" or "s" (those it decodes correctly,
    and is asked to);
  - it reads bit 0 of the second flag octet of basic properties as a
    continuation flag.
pika writes table entries in the order of its dict; the protocol writes them
in ascending key order, so every dict below is given in that order.
"""

import collections
import datetime
import decimal
import struct
import sys

import pika.data
import pika


def table(pairs):
    return collections.OrderedDict(sorted(pairs, key=lambda kv: kv[0].encode()))


def pika_table(value):
    pieces = []
    pika.data.encode_table(pieces, value)
    octets = b"".join(pieces)
    decoded, end = pika.data.decode_table(octets, 0)
    assert end == len(octets), "pika did not read its own table whole"
    assert decoded == dict(value), (decoded, value)
    return octets


def short_string(text):
    return struct.pack(">B", len(text)) + text


def hand_table(entries):
    """entries: (key bytes, type octet, value bytes) in ascending key order."""
    body = b"".join(short_string(k) + t + v for k, t, v in entries)
    return struct.pack(">I", len(body)) + body


def hand_array(elements):
    """elements: (type octet, value bytes) in order."""
    body = b"".join(t + v for t, v in elements)
    return struct.pack(">I", len(body)) + body


def pika_decodes(octets, expected):
    decoded, end = pika.data.decode_table(octets, 0)
    assert end == len(octets) and decoded == expected, (decoded, expected)
    return octets


RICH = table([
    ("array", [1, "two", [3], {"four": 4}, None, True]),
    ("binary", b"\x00\x01\xfe\xff"),
    ("decimal", decimal.Decimal("3.14")),
    ("empty", {}),
    ("false", False),
    ("int32", -2147483648),
    ("int64", 1 << 40),
    ("nested", table([("deeper", table([("text", "inner")])), ("list", [])])),
    ("stamp", datetime.datetime(2026, 12, 18, 12, 0, 0)),
    ("text", "caf\u00e9 \u2615"),
    ("true", True),
    ("void", None),
])


def tables():
    yield "empty", pika_table({})
    yield "sorted", pika_table(table([("product", "holdvane"), ("version", "0.1")]))
    yield "prefix", pika_table(table([("a", 1), ("ab", 2), ("b", 3)]))
    yield "rich", pika_table(RICH)
    yield "binary", pika_table({"x-binary": b"\x00\xffbinary\x01"})
    yield "longstring", pika_table({"long": "x" * 300})
    # types pika cannot write but reads correctly
    yield "unsigned", pika_decodes(hand_table([
        (b"i", b"i", struct.pack(">I", 4294967295)),
        (b"l", b"l", struct.pack(">Q", 18446744073709551615)),
        (b"u", b"u", struct.pack(">H", 65535)),
    ]), {"i": 4294967295, "l": 18446744073709551615, "u": 65535})
    yield "signed", pika_decodes(hand_table([
        (b"I", b"I", struct.pack(">i", -5)),
        (b"L", b"L", struct.pack(">q", -(1 << 62))),
        (b"U", b"U", struct.pack(">h", -32768)),
    ]), {"I": -5, "L": -(1 << 62), "U": -32768})
    # types pika gets wrong: by hand only
    yield "octets", hand_table([
        (b"B", b"B", struct.pack(">B", 65)),
        (b"b", b"b", struct.pack(">b", -2)),
    ])
    yield "floats", hand_table([
        (b"d", b"d", struct.pack(">d", -2.5)),
        (b"f", b"f", struct.pack(">f", 1.0)),
    ])
    # "s" is a signed 16-bit integer, as the broker and its clients write it
    yield "short", pika_decodes(hand_table([
        (b"a", b"A", hand_array([(b"s", struct.pack(">h", -32768)), (b"s", struct.pack(">h", 1))])),
        (b"n", b"s", struct.pack(">h", -2)),
        (b"p", b"s", struct.pack(">h", 32767)),
    ]), {"a": [-32768, 1], "n": -2, "p": 32767})
    # a short string put into a table is written as a long string
    yield "shortstring", pika_table({"s": "short"})
    yield "booleans", hand_table([(b"t", b"t", b"\xa5")])


def properties_block(props):
    octets = b"".join(props.encode())
    decoded = pika.BasicProperties()
    decoded.decode(octets)
    assert decoded.__dict__ == props.__dict__, (decoded.__dict__, props.__dict__)
    return octets


ALL_PROPERTIES = dict(
    content_type="application/json",
    content_encoding="gzip",
    headers=table([("expires", 1766059200), ("x-binary", b"\x01\x02"),
                   ("x-death", [table([("count", 2), ("queue", "q")])])]),
    delivery_mode=2,
    priority=9,
    correlation_id="corr-1",
    reply_to="replies",
    expiration="60000",
    message_id="msg-1",
    timestamp=1766059200,
    type="kind",
    user_id="guest",
    app_id="holdvane",
    cluster_id="cluster",
)


def properties():
    yield "none", properties_block(pika.BasicProperties())
    yield "timestamp", properties_block(pika.BasicProperties(timestamp=100))
    yield "textpersistent", properties_block(
        pika.BasicProperties(content_type="text/plain", delivery_mode=2))
    yield "all", properties_block(pika.BasicProperties(**ALL_PROPERTIES))
    yield "replyto", properties_block(pika.BasicProperties(reply_to="back", priority=1))
    # bits 1 and 0 of the second flag octet carry nothing and come back as they
    # went (pika takes bit 0 for a continuation flag): by hand
    yield "spareflags", b"\x00\x43" + struct.pack(">Q", 7)


GROUPS = [
    ("table", tables),
    ("properties", properties),
]


def main():
    out = sys.stdout
    out.write("# generated by make_vectors.py with python3-pika %s; do not edit\n" % pika.__version__)
    for group, make in GROUPS:
        for name, octets in make():
            out.write("%s %s %s\n" % (group, name, octets.hex()))


if __name__ == "__main__":
    main()
