#!/usr/bin/env python3
"""Concurrent GET load on one address: CLIENTS threads, each sending REQUESTS
requests one after another on a fresh connection each.  Prints requests per
second, the median and 99th-percentile latency in ms, and the failures (any
answer but 200, or a body other than the first one's length).
    bench/load.py URL [CLIENTS] [REQUESTS]"""
import http.client
import sys
import threading
import time
import urllib.parse

url = urllib.parse.urlsplit(sys.argv[1])
clients = int(sys.argv[2]) if len(sys.argv) > 2 else 200
requests = int(sys.argv[3]) if len(sys.argv) > 3 else 20
path = url.path + ("?" + url.query if url.query else "")
latencies, failures, lengths = [], [0], set()
lock = threading.Lock()
start_gate = threading.Barrier(clients + 1)


def client():
    mine, bad = [], 0
    start_gate.wait()
    for _ in range(requests):
        t = time.perf_counter()
        try:
            c = http.client.HTTPConnection(url.hostname, url.port, timeout=60)
            c.request("GET", path)
            r = c.getresponse()
            body = r.read()
            c.close()
            if r.status != 200:
                bad += 1
            else:
                with lock:
                    lengths.add(len(body))
        except OSError:
            bad += 1
        mine.append(time.perf_counter() - t)
    with lock:
        latencies.extend(mine)
        failures[0] += bad


threads = [threading.Thread(target=client) for _ in range(clients)]
for t in threads:
    t.start()
start_gate.wait()
began = time.perf_counter()
for t in threads:
    t.join()
elapsed = time.perf_counter() - began
latencies.sort()
p99 = latencies[int(len(latencies) * 0.99) - 1] * 1000
median = latencies[len(latencies) // 2] * 1000
print(f"{len(latencies) / elapsed:.1f} {median:.1f} {p99:.1f} {failures[0] + max(0, len(lengths) - 1)}")
