#!/usr/bin/python3
"""Writes the seed inputs of every fuzz target into its corpus folder, as files named seed-*.

The seeds are valid inputs of each parser, written here by hand from the protocols (not by the
code under test), and some are longer than every fixed buffer they pass through, so that a run
starts at the deep paths rather than having to find them. Inputs the fuzzers found (crash-*,
leak-*, timeout-*) are kept beside them and never written here.

    scripts/fuzzseeds.py          rewrites every seed
"""
import gzip as gzipmodule
import os
import struct
import zlib

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


class gzip:
    """the gzip format without a time stamp, so that the seeds come out the same every time"""

    @staticmethod
    def compress(data, compresslevel=9):
        return gzipmodule.compress(data, compresslevel, mtime=0)


def write(folder, seeds):
    path = os.path.join(root, folder)
    os.makedirs(path, exist_ok=True)
    for name in os.listdir(path):
        if name.startswith("seed-"):
            os.remove(os.path.join(path, name))
    for name, data in seeds.items():
        if isinstance(data, str):
            data = data.encode("latin-1")
        with open(os.path.join(path, "seed-" + name), "wb") as f:
            f.write(data)


def text(size, salt=0):
    """printable bytes that compress, but not to nothing"""
    return bytes(97 + (i * 7 + i // 13 + salt) % 26 for i in range(size))


# --- addresses ---------------------------------------------------------------------------------

write("base/dns/fuzz/ipaddress", {
    "v4": "192.0.2.7\n192.0.2.0\n24",
    "v4-edges": "255.255.255.255\n0.0.0.0\n0",
    "v4-step": "10.0.0.255\n10.0.1.0\n32",
    "v6": "2001:db8::ff00:42:8329\n2001:db8::\n32",
    "v6-loopback": "::1\n::\n128",
    "v6-mapped": "::ffff:192.0.2.7\n192.0.2.7\n16",
    "v6-step": "::fffe:ffff:ffff\n::ffff:0:0\n65",
    "v6-scope": "fe80::1%1\nfe80::\n10",
    "v6-high": "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff\n::\n127",
})

write("amqp/fuzz/address", {
    "plain": "amqp://broker",
    "full": "amqps://user:pass:word@broker:5999/vh?connectTimeout=2&connectionOrder=random",
    "vhost": "amqp://broker//",
    "query": "amqp://broker/vh?a&b=c&A=1&a=2",
    "port": "amqp://broker:99999",
    "empty": "amqp://",
    "long": "amqp://" + "u" * 300 + ":" + "p" * 300 + "@" + "h" * 300 + ":5672/" + "v" * 300 + "?" +
            "&".join("k%d=%s" % (i, "v" * 40) for i in range(40)),
})

write("service/mongo/fuzz/address", {
    "plain": "mongodb://localhost/holdvane/records",
    "options": "mongodb://u:p@h1:27017,h2:27018/db?replicaSet=rs&w=majority/coll/sub",
    "srv": "mongodb+srv://cluster.example.com/db/coll",
    "empty": ":///",
    "long": "mongodb://" + ",".join("host%d:27017" % i for i in range(200)) + "/" + "d" * 500 + "/" + "c" * 500,
})

# --- MIME content types ------------------------------------------------------------------------

write("httpd/mime/fuzz/contenttype", {
    "plain": "text/plain; charset=utf-8",
    "multipart": "multipart/form-data; boundary=----abc123",
    "quoted": 'text/plain; name="a \\"quoted\\" (value)"; b=2',
    "comment": "text/html (the page); charset=(set) iso-8859-1",
    "extended": "application/x-stuff; title*=us-ascii'en-us'This%20is%20%2A%2A%2Afun%2A%2A%2A",
    "latin1": "text/plain; title*=iso-8859-1''%E9t%E9",
    "sections": "text/plain; title*0*=utf-8''%E2%82; title*1*=%AC; name*0=ab; name*1=cd; name*3=x",
    "mixed": "message/external-body; access-type=URL; URL*0=\"ftp://\"; URL*1=\"cs.utk.edu/pub/moore/"
             "bulk-mailer/bulk-mailer.tar\"",
    "bad": "text/plain; a=1; =x; b=; c=\"open; d=4",
    # more than the converter's 1024-byte block, in one value and across sections
    "long": "text/plain; title*=utf-8''" + "%E2%82%AC" * 700 + "; " +
            "; ".join("part*%d*=%s" % (i, "%C3%A9" * 60) for i in range(20)) + "; part*0*=utf-8''x",
})

# --- PROXY protocol headers --------------------------------------------------------------------

signature = b"\r\n\r\n\x00\r\nQUIT\n"


def proxy(command, family, block, tlvs=b""):
    return signature + bytes([0x20 | command, family]) + struct.pack(">H", len(block) + len(tlvs)) + block + tlvs


def tlv(kind, value):
    return bytes([kind]) + struct.pack(">H", len(value)) + value


v4 = bytes([192, 0, 2, 1, 198, 51, 100, 2]) + struct.pack(">HH", 56324, 443)
v6 = bytes(range(16)) + bytes(range(16, 32)) + struct.pack(">HH", 1, 2)
unix = b"/run/source".ljust(108, b"\0") + b"/run/destination".ljust(108, b"\0")
ssl = tlv(0x20, b"\x07" + struct.pack(">I", 0) + tlv(0x21, b"TLSv1.3") + tlv(0x23, b"TLS_AES_128_GCM_SHA256"))
write("httpd/network/fuzz/proxyheader", {
    "v4": proxy(1, 0x11, v4),
    "v4-tls": proxy(1, 0x11, v4, tlv(0x01, b"h2") + tlv(0x02, b"example.com") + ssl + tlv(0x04, b"\0" * 4)),
    "v6": proxy(1, 0x21, v6, ssl),
    "unix": proxy(1, 0x31, unix),
    "local": proxy(0, 0x00, b""),
    "rest": proxy(1, 0x11, v4) + b"GET / HTTP/1.1\r\nHost: x\r\n\r\n",
    # the largest TLV a length field allows, after an IPv4 block
    "long": proxy(1, 0x11, v4, tlv(0x30, bytes(i % 251 for i in range(65535 - 12 - 3)))),
})

# --- HTTP requests -----------------------------------------------------------------------------

get = "GET / HTTP/1.1\r\nHost: x\r\n\r\n"
form = "a=1&b=%41%2b+y&a=3&c&=e&%zz=%4"


def chunked(*chunks, extension=""):
    body = "".join("%x%s\r\n%s\r\n" % (len(c), extension, c) for c in chunks)
    return body + "0\r\n\r\n"


def post(body, *headers):
    return "POST /submit HTTP/1.1\r\nHost: x\r\n" + "".join(h + "\r\n" for h in headers) + "\r\n" + body


write("httpd/server/fuzz/connection", {
    "get": get,
    "get-1.0": "GET /a?b=c HTTP/1.0\r\nConnection: keep-alive\r\n\r\n",
    "head": "HEAD /x HTTP/1.1\r\nIf-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n",
    "echo": "GET /e?x=1 HTTP/1.1\r\nX-Echo: one\r\nx-echo: two\r\nCookie: a=b; c=d\r\n"
            "If-None-Match: W/\"a\", \"b\", *\r\nIf-Modified-Since: 2020-01-02 03:04:05.75\r\n\r\n",
    "chunked-answer": "GET /chunked?q HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
    "pipelined": get + "GET /second HTTP/1.1\r\nHost: x\r\n\r\n" + "HEAD / HTTP/1.1\r\n\r\n",
    "post-length": post("hello world!", "Content-Length: 12", "Content-Type: text/plain; charset=utf-8"),
    "post-form": post(form, "Content-Length: %d" % len(form), "Content-Type: application/x-www-form-urlencoded"),
    "post-empty": post("", "Content-Length: 0"),
    "post-continue": post("abc", "Content-Length: 3", "Expect: 100-continue"),
    "post-chunked": post(chunked("hello", " world"), "Transfer-Encoding: chunked"),
    "post-chunked-form": post(chunked("a=1&b", "=2"), "Transfer-Encoding: chunked",
                              "Content-Type: application/x-www-form-urlencoded; charset=utf-8"),
    "post-extension": post(chunked("x" * 26, extension=";name=value"), "Transfer-Encoding: chunked"),
    "later": "GET /later HTTP/1.1\r\nHost: x\r\n\r\n" + get + "extra bytes while the answer waits",
    "late": "GET /late HTTP/1.1\r\nHost: x\r\n\r\n",
    "late-pipelined": "GET /late?a HTTP/1.1\r\n\r\n" + get,
    "put-then-get": "PUT /p HTTP/1.1\r\nContent-Length: 2\r\n\r\nok" + get,
    "methods": "".join("%s / HTTP/1.1\r\nContent-Length: 0\r\n\r\n" % m
                       for m in ("DELETE", "OPTIONS", "TRACE", "PATCH", "CONNECT")),
    "upgrade-refused": "GET /ws HTTP/1.1\r\nUpgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n"
                       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n",
    # longer than the 2048-byte output buffer, the 1 KiB chunk-size line and the 4096-byte pieces
    "long-echo": "GET /%s HTTP/1.1\r\nX-Echo: %s\r\nX-Echo: %s\r\n\r\n" % ("p" * 3000, "v" * 5000, "w" * 1500),
    "long-chunks": post(chunked(text(20000).decode(), text(3000, 1).decode(), "tail"),
                        "Transfer-Encoding: chunked"),
    "long-extension": post(chunked("abc", extension=";" + "e" * 1000) + get, "Transfer-Encoding: chunked"),
    "long-body": post(text(70000).decode(), "Content-Length: 70000") + get,
    "long-form": post("&".join("n%d=%s" % (i, "v%20" * 30) for i in range(300)),
                      "Content-Type: application/x-www-form-urlencoded",
                      "Content-Length: %d" % len("&".join("n%d=%s" % (i, "v%20" * 30) for i in range(300)))),
    "long-head": "GET / HTTP/1.1\r\n" + "".join("X-H%d: %s\r\n" % (i, "h" * 1000) for i in range(62)) + "\r\n",
    "huge-head": "GET / HTTP/1.1\r\n" + "".join("X-H%d: %s\r\n" % (i, "h" * 1000) for i in range(70)) + "\r\n",
})


# --- WebSocket frames --------------------------------------------------------------------------

def frame(opcode, payload, final=True, key=b"\x37\xfa\x21\x3d"):
    head = bytes([(0x80 if final else 0) | opcode])
    if len(payload) < 126:
        head += bytes([0x80 | len(payload)])
    elif len(payload) < 65536:
        head += bytes([0x80 | 126]) + struct.pack(">H", len(payload))
    else:
        head += bytes([0x80 | 127]) + struct.pack(">Q", len(payload))
    return head + key + bytes(b ^ key[i % 4] for i, b in enumerate(payload))


write("httpd/server/fuzz/websocket", {
    "text": frame(1, b"Hello"),
    "fragments": frame(1, b"Hel", final=False) + frame(0, b"lo"),
    "ping": frame(9, b"abc") + frame(10, b"") + frame(1, b"after"),
    "close": frame(8, struct.pack(">H", 1000)),
    "close-asked": frame(1, b"close") + frame(8, b""),
    "binary": frame(2, bytes(range(256))),
    "unmasked": frame(1, b"masked") + b"\x81\x05hello",
    "many": b"".join(frame(1, b"m%d" % i, final=(i % 3 == 2)) for i in range(30)),
    # a 16-bit and a 64-bit length, past every block the reader and the socket use
    "long-16": frame(2, text(65000)),
    "long-64": frame(1, text(70000), final=False) + frame(0, text(1000)),
})

# --- stored records ----------------------------------------------------------------------------


def shortstr(s):
    return bytes([len(s)]) + s


def longstr(s):
    return struct.pack(">I", len(s)) + s


def table(fields):
    body = b"".join(shortstr(k) + v for k, v in fields)
    return struct.pack(">I", len(body)) + body


every_field = table([
    (b"bool", b"t\x01"), (b"i8", b"b\xff"), (b"u8", b"B\xfe"), (b"i16", b"U\x80\x00"), (b"s16", b"s\x7f\xff"),
    (b"u16", b"u\xff\xff"), (b"i32", b"I" + struct.pack(">i", -5)), (b"u32", b"i" + struct.pack(">I", 7)),
    (b"i64", b"L" + struct.pack(">q", -1)), (b"u64", b"l" + struct.pack(">Q", 2 ** 63)),
    (b"float", b"f" + struct.pack(">f", 1.5)), (b"double", b"d" + struct.pack(">d", -0.25)),
    (b"decimal", b"D\x02" + struct.pack(">I", 12345)), (b"long", b"S" + longstr(b"long string")),
    (b"stamp", b"T" + struct.pack(">Q", 1700000000)), (b"void", b"V"), (b"bytes", b"x" + longstr(b"\0\1\2")),
    (b"array", b"A" + longstr(b"I" + struct.pack(">i", 1) + b"S" + longstr(b"") + b"A" + longstr(b"t\x01"))),
    (b"table", b"F" + table([(b"nested", b"F" + table([(b"deep", b"t\x00")]))])),
])


def properties(**p):
    """the basic properties in content-header order: flag octets, then the present values"""
    order = [("content_type", 15, shortstr), ("content_encoding", 14, shortstr), ("headers", 13, None),
             ("delivery_mode", 12, lambda v: bytes([v])), ("priority", 11, lambda v: bytes([v])),
             ("correlation_id", 10, shortstr), ("reply_to", 9, shortstr), ("expiration", 8, shortstr),
             ("message_id", 7, shortstr), ("timestamp", 6, lambda v: struct.pack(">Q", v)),
             ("type", 5, shortstr), ("user_id", 4, shortstr), ("app_id", 3, shortstr), ("cluster_id", 2, shortstr)]
    flags, values = 0, b""
    for name, bit, encode in order:
        if name in p:
            flags |= 1 << bit
            values += p[name] if encode is None else encode(p[name])
    return struct.pack(">H", flags) + values


every_property = dict(content_type=b"text/plain", content_encoding=b"identity", headers=every_field,
                      delivery_mode=2, priority=9, correlation_id=b"corr", reply_to=b"replies",
                      expiration=b"60000", message_id=b"id-1", timestamp=1700000000, type=b"kind",
                      user_id=b"guest", app_id=b"app", cluster_id=b"cluster")


def record(props, body, key):
    return props + struct.pack(">Q", len(body)) + body + struct.pack(">Q", len(key)) + key


inflating = gzip.compress(text(300000))
write("service/record/fuzz/restored", {
    "bare": record(properties(), b"abc", b"k"),
    "timestamp": record(properties(timestamp=1000), b"", b""),
    "every": record(properties(**every_property), b"{\"a\": 1}", b"routing.key"),
    "cut-key": record(properties(content_type=b"a/b"), b"body", b"key")[:-2],
    "gzip": record(properties(content_encoding=b"gzip"), gzip.compress(b"hello, gzip"), b"z"),
    "gzip-bad": record(properties(content_encoding=b"gzip"), gzip.compress(b"hello")[:-6] + b"xxxxxx", b"z"),
    # past the inflater's 4096-byte slices; not up to the view's 10 MiB limit, whose JSON text
    # takes seconds to print under the fuzzer's instrumentation
    "gzip-long": record(properties(content_encoding=b"gzip", headers=every_field), inflating, b"big"),
    "gzip-zeros": record(properties(content_encoding=b"gzip"), gzip.compress(b"\0" * 100000), b"zeros"),
    "long-body": record(properties(**every_property), text(70000), b"r" * 255),
})

# --- gzip and raw deflate ----------------------------------------------------------------------


def raw(data, level=6):
    c = zlib.compressobj(level, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def gzip_with_fields(data):
    # FTEXT, FHCRC, FEXTRA, FNAME and FCOMMENT all set
    head = b"\x1f\x8b\x08\x1f" + struct.pack("<I", 0) + b"\x00\x03"
    head += struct.pack("<H", 4) + b"ab\x00\x00" + b"name.txt\0" + b"a comment\0"
    head += struct.pack("<H", zlib.crc32(head) & 0xffff)
    return head + raw(data) + struct.pack("<II", zlib.crc32(data), len(data))


write("base/filter/fuzz/gunzip", {
    "hello": gzip.compress(b"hello"),
    "empty": gzip.compress(b""),
    "raw": raw(b"raw deflate data, raw deflate data"),
    "fields": gzip_with_fields(b"with every header field"),
    "members": gzip.compress(b"first") + gzip.compress(b"second"),
    "trailing": gzip.compress(b"data") + b"garbage after the end",
    # more than one 4096-byte block out, stored blocks and a long match distance
    "long": gzip.compress(text(100000)),
    "stored": gzip.compress(text(70000), compresslevel=0),
    "raw-long": raw(text(50000) + bytes(50000), 9),
})

# --- AMQP: what a broker sends -----------------------------------------------------------------


def amqp_frame(kind, channel, payload):
    return struct.pack(">BHI", kind, channel, len(payload)) + payload + b"\xce"


def method(channel, klass, meth, args=b""):
    return amqp_frame(1, channel, struct.pack(">HH", klass, meth) + args)


def content(channel, props, body, pieces=1):
    out = amqp_frame(2, channel, struct.pack(">HHQ", 60, 0, len(body)) + props)
    step = max(1, -(-len(body) // pieces))
    for i in range(0, len(body), step):
        out += amqp_frame(3, channel, body[i:i + step])
    return out


server = table([(b"product", b"S" + longstr(b"broker")), (b"version", b"S" + longstr(b"3.12")),
                (b"capabilities", b"F" + table([(b"publisher_confirms", b"t\x01"), (b"basic.nack", b"t\x01"),
                                                (b"consumer_cancel_notify", b"t\x01"),
                                                (b"connection.blocked", b"t\x01")])),
                (b"every", b"F" + every_field)])


def handshake(frame_max=131072, heartbeat=0):
    return (method(0, 10, 10, b"\x00\x09" + server + longstr(b"PLAIN AMQPLAIN") + longstr(b"en_US")) +
            method(0, 10, 30, struct.pack(">HIH", 0, frame_max, heartbeat)) +
            method(0, 10, 41, shortstr(b"")))


def opened():
    """every channel the target opens, and the answers to what it asked before any byte came"""
    return (method(1, 20, 11, longstr(b"")) + method(2, 20, 11, longstr(b"")) + method(3, 20, 11, longstr(b"")) +
            method(1, 60, 11) + method(1, 60, 21, shortstr(b"tag")) + method(2, 85, 11) +
            method(3, 50, 11, shortstr(b"q") + struct.pack(">II", 5, 1)) + method(3, 40, 11) +
            method(3, 50, 21) + method(3, 50, 31, struct.pack(">I", 5)) + method(3, 50, 41, struct.pack(">I", 0)) +
            method(3, 50, 51) + method(3, 40, 21))


def deliver(tag, body, props=None, pieces=1, redelivered=False):
    args = shortstr(b"tag") + struct.pack(">QB", tag, int(redelivered)) + shortstr(b"amq.direct") + shortstr(b"rk")
    return method(1, 60, 60, args) + content(1, props or properties(), body, pieces)


get_ok = (method(1, 60, 71, struct.pack(">QB", 7, 0) + shortstr(b"ex") + shortstr(b"rk") + struct.pack(">I", 3)) +
          content(1, properties(content_type=b"text/plain"), b"fetched"))
returned = (method(1, 60, 50, struct.pack(">H", 312) + shortstr(b"NO_ROUTE") + shortstr(b"ex") + shortstr(b"rk")) +
            content(1, properties(), b"returned"))
confirms = (method(2, 60, 80, struct.pack(">QB", 1, 0)) + method(2, 60, 120, struct.pack(">QB", 2, 2)) +
            method(2, 60, 80, struct.pack(">QB", 3, 1)))
heartbeat = amqp_frame(8, 0, b"")

write("amqp/fuzz/connection", {
    "handshake": handshake(),
    "handshake-heartbeat": handshake(4096, 60) + heartbeat,
    "secure": method(0, 10, 10, b"\x00\x09" + server + longstr(b"PLAIN") + longstr(b"en_US")) +
              method(0, 10, 20, longstr(b"challenge")) + method(0, 10, 30, struct.pack(">HIH", 2047, 0, 0)) +
              method(0, 10, 41, shortstr(b"")),
    "deliver": handshake() + opened() + deliver(1, b"hello", properties(**every_property)),
    "deliver-pieces": handshake(4096) + opened() + deliver(2, text(10000), properties(content_type=b"a/b"), 3, True),
    "deliver-empty": handshake() + opened() + deliver(3, b""),
    "get": handshake() + opened() + get_ok,
    "get-empty": handshake() + opened() + method(1, 60, 72, shortstr(b"")),
    "returned": handshake() + opened() + returned,
    "confirms": handshake() + opened() + confirms,
    "cancel": handshake() + opened() + deliver(1, b"x") + method(1, 60, 30, shortstr(b"tag") + b"\x00"),
    "cancel-ok": handshake() + opened() + method(1, 60, 72, shortstr(b"")) + method(1, 60, 31, shortstr(b"tag")),
    "channel-close": handshake() + opened() + method(2, 20, 40, struct.pack(">H", 406) + shortstr(b"PRECONDITION") +
                                                     struct.pack(">HH", 60, 40)),
    "flow": handshake() + opened() + method(1, 20, 20, b"\x00") + method(1, 20, 20, b"\x01"),
    "blocked": handshake() + opened() + method(0, 10, 60, shortstr(b"low on memory")) + method(0, 10, 61) +
               heartbeat,
    "close": handshake() + opened() + method(0, 10, 50, struct.pack(">H", 320) + shortstr(b"CONNECTION_FORCED") +
                                             struct.pack(">HH", 0, 0)),
    "everything": handshake() + opened() + deliver(1, b"one") + get_ok + returned + confirms +
                  deliver(2, text(5000), properties(**every_property), 2) + heartbeat + method(3, 20, 41),
    # bodies in frames larger than any block the reader uses, and many of them
    "long-bodies": handshake() + opened() + deliver(1, text(90000), properties(**every_property), 3) +
                   b"".join(deliver(10 + i, text(100 + i)) for i in range(50)),
    "long-table": handshake() + opened() +
                  deliver(1, b"h", properties(headers=table([(b"k%d" % i, b"S" + longstr(text(300)))
                                                             for i in range(200)]))),
})
