#!/usr/bin/env python3
"""A web-socket client of the remote, in Debian's python3-websockets: connects
to the URI offering the one protocol given (and the cookie, when given),
prints "open <protocol>", then sends each line of its input as one text
message and prints "sent" after it, and "recv <text>" for each message that
comes. The line "close" or the end of the input closes; "closed" follows."""

import asyncio
import sys

import websockets


async def main(uri, protocol, cookie):
    headers = {"Cookie": cookie} if cookie else None
    async with websockets.connect(uri, subprotocols=[protocol], extra_headers=headers, open_timeout=10,
                                  ping_interval=None) as ws:
        print("open", ws.subprotocol, flush=True)

        async def receive():
            try:
                async for message in ws:
                    print("recv", message, flush=True)
            except websockets.ConnectionClosed:
                pass

        reader = asyncio.create_task(receive())
        loop = asyncio.get_running_loop()
        while True:
            line = await loop.run_in_executor(None, sys.stdin.readline)
            if not line or line.strip() == "close":
                break
            await ws.send(line.rstrip("\n"))
            print("sent", flush=True)
        await ws.close()
        await reader
    print("closed", flush=True)


if __name__ == "__main__":
    asyncio.run(main(sys.argv[1], sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else ""))
