"""A broker over TLS that speaks a script, for the TLS states' tests: it answers the client's
handshake with a frame maximum of the test's choice, then plays one scenario:

  records   one TLS record that holds open-ok, 600 heartbeats, a frame of an unknown type and
            1200 heartbeats more; then waits for the client to end
  stream    opens channel 1, answers basic.consume with the tag "t", and waits for a line on
            its standard input; then sends COUNT deliveries of one byte at once, prints
            "preloaded", and reads until the client ends
  sink      opens channel 1, then reads until the client ends and prints "received N", the
            bytes it got after the handshake

usage: tlsbroker.py PORT CERTIFICATE KEY FRAME_MAX SCENARIO [COUNT]

It prints "listening" once clients can connect.
"""
import socket
import ssl
import struct
import sys


def frame(kind, channel, payload):
    return struct.pack(">BHI", kind, channel, len(payload)) + payload + b"\xce"


def method(channel, klass, number, arguments=b""):
    return frame(1, channel, struct.pack(">HH", klass, number) + arguments)


def short(text):
    return bytes([len(text)]) + text


def long(text):
    return struct.pack(">I", len(text)) + text


def read_exactly(connection, size):
    data = b""
    while len(data) < size:
        chunk = connection.recv(size - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def read_method(connection):
    """The class and method of the next method frame; other frames are skipped."""
    while True:
        kind, _, size = struct.unpack(">BHI", read_exactly(connection, 7))
        payload = read_exactly(connection, size + 1)
        if kind == 1:
            return struct.unpack(">HH", payload[:4])


def expect(connection, klass, number):
    got = read_method(connection)
    if got != (klass, number):
        raise RuntimeError("expected %d.%d, got %d.%d" % (klass, number, got[0], got[1]))


def drain(connection):
    total = 0
    try:
        while True:
            chunk = connection.recv(65536)
            if not chunk:
                break
            total += len(chunk)
    except (OSError, ssl.SSLError):
        pass
    return total


def delivery(tag):
    deliver = method(1, 60, 60, short(b"t") + struct.pack(">QB", tag, 0) + short(b"") + short(b"q"))
    header = frame(2, 1, struct.pack(">HHQH", 60, 0, 1, 0))
    return deliver + header + frame(3, 1, b"x")


def main():
    port, certificate, key, frame_max, scenario = sys.argv[1:6]
    count = int(sys.argv[6]) if len(sys.argv) > 6 else 0
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, key)
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", int(port)))
    listener.listen(1)
    print("listening", flush=True)
    plain, _ = listener.accept()
    connection = context.wrap_socket(plain, server_side=True)

    read_exactly(connection, 8)
    start = struct.pack(">BB", 0, 9) + struct.pack(">I", 0) + long(b"PLAIN") + long(b"en_US")
    connection.sendall(method(0, 10, 10, start))
    expect(connection, 10, 11)
    connection.sendall(method(0, 10, 30, struct.pack(">HIH", 0, int(frame_max), 0)))
    expect(connection, 10, 31)
    expect(connection, 10, 40)
    opened = method(0, 10, 41, short(b""))

    if scenario == "records":
        heartbeat = frame(8, 0, b"")
        record = opened + heartbeat * 600 + frame(9, 0, b"") + heartbeat * 1200
        assert len(record) <= 16384
        connection.sendall(record)
        drain(connection)
        return
    connection.sendall(opened)
    expect(connection, 20, 10)
    connection.sendall(method(1, 20, 11, long(b"")))
    if scenario == "stream":
        expect(connection, 60, 20)
        connection.sendall(method(1, 60, 21, short(b"t")))
        sys.stdin.readline()
        connection.sendall(b"".join(delivery(tag) for tag in range(1, count + 1)))
        print("preloaded", flush=True)
        drain(connection)
    elif scenario == "sink":
        print("received %d" % drain(connection), flush=True)


if __name__ == "__main__":
    main()
