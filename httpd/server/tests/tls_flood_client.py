"""An HTTPS client that pipelines requests and never reads: connects to 127.0.0.1:PORT trusting
only CA and checking the name localhost, then sends GET requests for TARGET back to back for at
most SECONDS, and prints "dropped" when the server ends the connection meanwhile, else "kept".

    tls_flood_client.py PORT CA TARGET SECONDS
"""
import socket
import ssl
import sys
import time

port, ca, target, seconds = int(sys.argv[1]), sys.argv[2], sys.argv[3], float(sys.argv[4])
requests = ("GET %s HTTP/1.1\r\nHost: localhost\r\n\r\n" % target).encode() * 400
context = ssl.create_default_context(cafile=ca)
end = time.monotonic() + seconds
with socket.create_connection(("127.0.0.1", port)) as raw:
    with context.wrap_socket(raw, server_hostname="localhost") as tls:
        tls.settimeout(0.5)
        while time.monotonic() < end:
            try:
                tls.sendall(requests)
            except socket.timeout:
                continue
            except (OSError, ssl.SSLError):
                print("dropped", flush=True)
                sys.exit(0)
print("kept", flush=True)
