#!/usr/bin/python3
# Figures of --serve: /metrics latency and requests per second with lm75 on one core; the CPU
# share of a real-time run with --serve and a scrape every 15 s against one without, side by
# side; the memory of a run whose history holds a full hour; the time the server takes to stop.
#   serve_figures.py LM75 LM75_HTTP_BENCH [SECONDS]   (the real-time runs' length, 60 s)
import json
import os
import subprocess
import sys
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "outputs", "http"))
from serve_run import Lm75, rss_kib  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def get(url):
    with urllib.request.urlopen(url, timeout=30) as r:
        return r.read()


def counted(url):
    for line in get(url + "metrics").decode().splitlines():
        if line.startswith("lm75_readings_total"):
            return int(line.split()[-1])
    return 0


def throughput(lm75, bench):
    # lm75 on CPU 0 alone, the scrapers elsewhere.
    cores = sorted(os.sched_getaffinity(0))
    one, rest = str(cores[0]), ",".join(str(c) for c in cores[1:]) or str(cores[0])
    with Lm75(lm75, "--temperature", "23.5") as run:
        subprocess.run(["taskset", "-a", "-c", "-p", one, str(run.proc.pid)], check=True,
                       stdout=subprocess.DEVNULL)
        time.sleep(1)
        port = run.url.rsplit(":", 1)[1].strip("/")
        out = subprocess.run(["taskset", "-c", rest, bench, port, "50", "10"],
                             capture_output=True, text=True, timeout=60)
        print("lm75 on one core (%s): %s" % (one, out.stdout.strip() or out.stderr.strip()))


def cpu_share(lm75, seconds):
    plain = subprocess.Popen([lm75, "--headless", "--temperature", "23.5"],
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    with Lm75(lm75, "--temperature", "23.5") as served:
        time.sleep(1)
        start = time.monotonic()
        c_plain, c_served = cpu_seconds(plain.pid), cpu_seconds(served.proc.pid)
        scrapes = 0
        while time.monotonic() - start < seconds:
            get(served.url + "metrics")
            scrapes += 1
            time.sleep(min(15, max(0, seconds - (time.monotonic() - start))))
        took = time.monotonic() - start
        d_plain = cpu_seconds(plain.pid) - c_plain
        d_served = cpu_seconds(served.proc.pid) - c_served
    plain.terminate()
    plain.wait()
    a, b = d_plain / took * 100, d_served / took * 100
    print("CPU share of a real-time run over %.0f s: %.2f %% without --serve, %.2f %% with "
          "--serve and %d scrapes (one every 15 s): %+.2f points" % (took, a, b, scrapes, b - a))


def full_hour(lm75):
    with Lm75(lm75, "--virtual-time", "--temperature", "23.5") as run:
        before = rss_kib(run.proc.pid)
        start = time.monotonic()
        while counted(run.url) < 45000 and time.monotonic() - start < 120:
            time.sleep(0.2)
        full = rss_kib(run.proc.pid)
        t = time.monotonic()
        body = get(run.url + "api/readings?seconds=3600")
        took = time.monotonic() - t
        n = len(json.loads(body)["readings"])
        after = rss_kib(run.proc.pid)
    print("memory (VmRSS): %d KiB at the start, %d KiB with a full hour of history (%d readings "
          "put), %d KiB after serving it: /api/readings?seconds=3600 gave %d readings, %d bytes, "
          "in %.0f ms" % (before, full, 45000, after, n, len(body), took * 1000))
    plain = subprocess.Popen([lm75, "--headless", "--virtual-time", "--temperature", "23.5"],
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    time.sleep(3)
    print("memory (VmRSS) of the same run without --serve: %d KiB" % rss_kib(plain.pid))
    plain.terminate()
    plain.wait()


def main():
    lm75, bench = sys.argv[1], sys.argv[2]
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 60
    throughput(lm75, bench)
    print(subprocess.run([bench, "--stop-time"], capture_output=True, text=True,
                         timeout=60).stdout.strip())
    full_hour(lm75)
    cpu_share(lm75, seconds)


if __name__ == "__main__":
    main()
