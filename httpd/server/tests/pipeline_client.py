"""An HTTPS client that pipelines: connects to 127.0.0.1:PORT trusting only CA and checking the
name localhost, sends COUNT requests for TARGET in one write (the last asks to close), and copies
everything the server answers, until it closes, to the standard output.

    pipeline_client.py PORT CA COUNT TARGET
"""
import socket
import ssl
import sys

port, ca, count, target = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), sys.argv[4]
request = "GET %s HTTP/1.1\r\nHost: localhost\r\n" % target
requests = (request + "\r\n") * (count - 1) + request + "Connection: close\r\n\r\n"
context = ssl.create_default_context(cafile=ca)
with socket.create_connection((("127.0.0.1", port))) as raw:
    raw.settimeout(60)
    with context.wrap_socket(raw, server_hostname="localhost") as tls:
        # one write: records of 16 KiB each
        tls.sendall(requests.encode())
        while True:
            data = tls.recv(65536)
            if not data:
                break
            sys.stdout.buffer.write(data)
sys.stdout.flush()
