#!/usr/bin/python3
"""The client agent clock's pace, modelled apart from the C++: prints the client clock after each
frame for the scripted streams AgentTrackTest.cpp expects (integer arithmetic throughout)."""


def run(events):
    sync = client = drift = since = rem = prev = 0
    sent, out = [], []
    for kind, ms in events:
        if kind == "time":
            sync += ms
            drift, since = sync - client, 0
            if drift > 1000:
                client, drift = client + drift, 0
            continue
        since += ms
        if since >= 3250:
            rate = 0
        elif since < 1250:
            rate = 33 if drift > 250 else 31 if drift < -50 else 32
        else:
            rate = 32 - (since * 32 - 40000) // 2000
        n = rate * ms + rem
        client, rem = client + (n >> 5), n & 31
        if prev < 1250 <= since:
            sent.append(0x0B)
        elif prev >= 1250 > since:
            sent.append(0x0C)
        prev = since
        out.append(client)
    return out, sent


if __name__ == "__main__":
    print(run([("frame", 100)] * 40 + [("time", 0), ("frame", 100)]))
    print(run([("time", 600)] + [("frame", 100)] * 10))
