"""A TLS client for the watcher tests: connects to 127.0.0.1:PORT trusting only CA and checking the
name localhost, sends TEXT, waits a moment so that the server's writes fill the socket, then reads
until the server's close notification and prints the byte count and their SHA-256 digest.

    tlsreader.py PORT CA TEXT
"""
import hashlib
import socket
import ssl
import sys
import time

context = ssl.create_default_context(cafile=sys.argv[2])
with socket.create_connection(("127.0.0.1", int(sys.argv[1]))) as raw:
    with context.wrap_socket(raw, server_hostname="localhost") as tls:
        tls.sendall(sys.argv[3].encode())
        time.sleep(0.5)
        digest, count = hashlib.sha256(), 0
        while True:
            data = tls.recv(65536)
            if not data:
                break
            digest.update(data)
            count += len(data)
        print(count, digest.hexdigest(), flush=True)
