"""A WebSocket peer for the library's tests: talks to the echo endpoint on the port it is given
and exits 0 when every exchange went as it should."""
import asyncio
import sys

import websockets


async def main(port):
    uri = f"ws://127.0.0.1:{port}/chat"
    async with websockets.connect(uri, max_size=None, compression=None) as ws:
        await ws.send("text")
        assert await ws.recv() == "text"
        await ws.send(b"\x00\x01binary")
        # the server does not tell text from binary: its echo is a text frame
        assert await ws.recv() == "\x00\x01binary"
        await ws.send(["frag", "men", "ted"])
        assert await ws.recv() == "fragmented"
        big = "b" * 70000
        await ws.send(big)
        assert await ws.recv() == big
        await ws.send("split")
        assert await ws.recv() == "split"
        pong = await ws.ping(b"abc")
        await asyncio.wait_for(pong, 5)
        # the server pings, and the client's automatic pong reaches it
        await ws.send("ping")
        await ws.send("text")
        assert await ws.recv() == "text"
        await ws.close(code=1000)
        assert ws.close_code == 1000, ws.close_code

    async with websockets.connect(uri) as ws:
        await ws.send("bye")
        try:
            await ws.recv()
            raise AssertionError("no close from the server")
        except websockets.ConnectionClosed as closed:
            assert closed.rcvd.code == 4000, closed


asyncio.run(main(int(sys.argv[1])))
