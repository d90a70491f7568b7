"""A TLS server for the watcher tests that controls the records it sends (python3's ssl over a
memory BIO): after the handshake (a TLS 1.3 server sends its session tickets then) it waits for two
bytes from the client, answers with one whole record "ping", then sends half of the next record
and stalls. Prints its port first.

    tlspeer.py CERTIFICATE KEY
"""
import socket
import ssl
import sys
import time

context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(1)
print(listener.getsockname()[1], flush=True)
connection, _ = listener.accept()
incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
tls = context.wrap_bio(incoming, outgoing, server_side=True)


def flush():
    data = outgoing.read()
    if data:
        connection.sendall(data)


def pump(step):
    while True:
        try:
            return step()
        except ssl.SSLWantReadError:
            flush()
            data = connection.recv(65536)
            if not data:
                sys.exit(1)
            incoming.write(data)


pump(tls.do_handshake)
flush()
print("secured", flush=True)
pump(lambda: tls.read(2))
tls.write(b"ping")
flush()
tls.write(b"x" * 100)
record = outgoing.read()
connection.sendall(record[: len(record) // 2])
print("half sent", flush=True)
time.sleep(60)
