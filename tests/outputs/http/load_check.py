#!/usr/bin/python3
# lm75 --serve under load and abuse while the program measures in real time: 200 idle
# connections, 100 clients that send their headers a byte a second, 50 scrapes a second and a
# stream of malformed and oversized requests. The measurement must not notice: the readings
# keep coming every 90.37 ms of the host's clock (within 2 ms over the run), none is missing
# from the CSV log, and the process's memory stays flat. Also prints the figures it measured.
#   load_check.py LM75 [SECONDS]   (10 by default)
import http.client
import os
import random
import re
import socket
import statistics
import subprocess
import sys
import threading
import time
from datetime import datetime

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serve_run import Lm75, rss_kib  # noqa: E402

CYCLE_MS = 90.37
IDLE, SLOW, SCRAPES_PER_S, SCRAPERS = 200, 100, 50, 5
MALFORMED = [
    b"GARBAGE\r\n\r\n",
    b"GET\r\n\r\n",
    b"GET /metrics HTTP/9.9\r\nHost: x\r\n\r\n",
    b"GET /metrics HTTP/1.1\r\nNo colon here\r\n\r\n",
    b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03",
    b"GET /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n",
    b"GET /metrics HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
    b"POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n" + b"x" * 1000,
    b"GET /" + b"a" * 40000 + b" HTTP/1.1\r\nHost: x\r\n\r\n",
    b"GET /metrics HTTP/1.1\r\nHost: x\r\nX-Big: " + b"b" * 40000 + b"\r\n\r\n",
    b"GET /api/readings?seconds=-1 HTTP/1.1\r\nHost: x\r\n\r\n",
    b"\x00\xff\xfe\r\n\r\n",
]


class Load:
    def __init__(self, host, port, seconds):
        self.host, self.port, self.seconds = host, port, seconds
        self.stop = threading.Event()
        self.latencies = []
        self.scrape_failures = 0
        self.malformed_sent = 0
        self.lock = threading.Lock()
        self.threads = []

    def connect(self):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.settimeout(2)
        s.connect((self.host, self.port))
        return s

    def held(self, count, slow):
        """Idle connections, or slow ones that send a header a byte a second; each one the
        server closes is opened again."""
        conns = []
        while not self.stop.is_set():
            conns = [c for c in conns if c is not None]
            while len(conns) < count and not self.stop.is_set():
                try:
                    c = self.connect()
                    if slow:
                        c.sendall(b"GET /metrics HTTP/1.1\r\nHost: x\r\nX-Slow: ")
                    conns.append(c)
                except OSError:
                    time.sleep(0.05)
            for i, c in enumerate(conns):
                try:
                    if slow:
                        c.sendall(b"s")
                    else:
                        c.setblocking(False)
                        if c.recv(1) == b"":
                            raise OSError("closed")
                except BlockingIOError:
                    pass
                except OSError:
                    c.close()
                    conns[i] = None
            self.stop.wait(1.0)
        for c in conns:
            if c:
                c.close()

    def scraper(self, rate):
        conn = None
        next_at = time.monotonic()
        while not self.stop.is_set():
            next_at += 1.0 / rate
            try:
                if conn is None:
                    conn = http.client.HTTPConnection(self.host, self.port, timeout=5)
                start = time.monotonic()
                conn.request("GET", "/metrics")
                response = conn.getresponse()
                body = response.read()
                took = time.monotonic() - start
                ok = response.status == 200 and b"lm75_up" in body
                with self.lock:
                    self.latencies.append(took)
                    self.scrape_failures += 0 if ok else 1
            except (OSError, http.client.HTTPException):
                with self.lock:
                    self.scrape_failures += 1
                if conn:
                    conn.close()
                conn = None
            delay = next_at - time.monotonic()
            if delay > 0:
                self.stop.wait(delay)
        if conn:
            conn.close()

    def malformed(self):
        while not self.stop.is_set():
            try:
                c = self.connect()
                c.sendall(random.choice(MALFORMED))
                c.settimeout(0.5)
                try:
                    c.recv(256)
                except OSError:
                    pass
                c.close()
                self.malformed_sent += 1
            except OSError:
                pass
            self.stop.wait(0.02)

    def start(self):
        jobs = [(self.held, (IDLE, False)), (self.held, (SLOW, True)), (self.malformed, ())]
        jobs += [(self.scraper, (SCRAPES_PER_S / SCRAPERS,))] * SCRAPERS
        for target, args in jobs:
            t = threading.Thread(target=target, args=args, daemon=True)
            t.start()
            self.threads.append(t)

    def finish(self):
        self.stop.set()
        for t in self.threads:
            t.join(timeout=10)


def csv_time(line):
    stamp = line.split(",", 1)[0]
    return datetime.fromisoformat(stamp).timestamp()


def main():
    lm75 = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    arrivals = []  # (host monotonic seconds, CSV line)

    with Lm75(lm75, "--temperature", "23.5", "--log", "-", stdout=subprocess.PIPE) as run:
        def read_log():
            for raw in run.proc.stdout:
                arrivals.append((time.monotonic(), raw.decode().rstrip("\n")))
        reader = threading.Thread(target=read_log, daemon=True)
        reader.start()
        m = re.match(r"http://([^/]+):(\d+)/", run.url)
        load = Load(m.group(1), int(m.group(2)), seconds)
        time.sleep(1.0)  # past the power-on and the first readings
        load.start()
        load_started = time.monotonic()
        time.sleep(2.0)  # every held connection open
        memory = []
        started = time.monotonic()
        while time.monotonic() - started < seconds:
            memory.append(rss_kib(run.proc.pid))
            time.sleep(0.5)
        load.finish()
        load_seconds = time.monotonic() - load_started
        memory.append(rss_kib(run.proc.pid))
        status = run.stop()
        reader.join(timeout=10)

    assert status == 0, "lm75 ended with %d" % status
    lines = [a for a in arrivals if a[1] and not a[1].startswith("time,")]
    times = [csv_time(line) for _, line in lines]
    steps_ms = [(b - a) * 1000 for a, b in zip(times, times[1:])]
    lost = [s for s in steps_ms if s > CYCLE_MS * 1.5]
    wall = [t for t, _ in lines]
    wall_cycle = (wall[-1] - wall[0]) * 1000 / (len(wall) - 1)
    gaps = sorted((b - a) * 1000 for a, b in zip(wall, wall[1:]))
    lat = sorted(load.latencies)

    def pct(values, p):
        return values[min(len(values) - 1, int(len(values) * p))]

    print("load for %.0f s: %d scrapes (%.1f/s), %d failed; %d malformed requests; "
          "%d idle and %d slow-header connections held"
          % (load_seconds, len(lat), len(lat) / load_seconds, load.scrape_failures, load.malformed_sent,
             IDLE, SLOW))
    print("/metrics latency under load: p50 %.2f ms, p99 %.2f ms"
          % (pct(lat, 0.5) * 1000, pct(lat, 0.99) * 1000))
    print("readings: %d in the CSV log, %d missing; cycle on the host's clock %.3f ms "
          "(between lines: median %.2f ms, p99 %.2f ms)"
          % (len(lines), len(lost), wall_cycle, statistics.median(gaps), pct(gaps, 0.99)))
    print("memory (VmRSS): %d KiB at the start of the load window, %d KiB at its end, "
          "%d KiB at most" % (memory[0], memory[-1], max(memory)))

    assert not lost, "readings missing from the log: steps of %s ms" % lost[:5]
    assert abs(wall_cycle - CYCLE_MS) <= 2.0, "cycle %.3f ms" % wall_cycle
    assert load.scrape_failures == 0, "%d scrapes failed" % load.scrape_failures
    assert len(lat) >= SCRAPES_PER_S * load_seconds * 0.8, "only %d scrapes" % len(lat)
    growth = max(memory) - memory[0]
    assert growth < 4096, "memory grew by %d KiB under load" % growth
    print("load check passed")


if __name__ == "__main__":
    main()
