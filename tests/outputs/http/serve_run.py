# A running `lm75 --serve` for the checks against real parts: started on a free loopback port,
# found by the line it prints, stopped (and its temporary directory removed) on the way out.
import os
import re
import select
import shutil
import signal
import subprocess
import tempfile
import time


# The resident memory of a process, in KiB (VmRSS).
def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class Lm75:
    def __init__(self, lm75, *args, start_timeout=10, stdout=subprocess.DEVNULL):
        self.dir = tempfile.mkdtemp(prefix="lm75-serve-")
        self.err_path = os.path.join(self.dir, "stderr")
        self.proc = subprocess.Popen(
            [lm75, "--serve", "127.0.0.1:0", "--headless", *args],
            stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE)
        self.url = None
        seen = b""
        deadline = time.monotonic() + start_timeout
        while self.url is None and time.monotonic() < deadline:
            ready, _, _ = select.select([self.proc.stderr], [], [], 0.2)
            if not ready:
                continue
            chunk = os.read(self.proc.stderr.fileno(), 4096)
            if not chunk:
                break
            seen += chunk
            m = re.search(rb"lm75: serving (http://\S+/)\n", seen)
            if m:
                self.url = m.group(1).decode()
        if self.url is None:
            self.close()
            raise RuntimeError("lm75 did not say where it serves: %r" % seen)

    def stop(self, sig=signal.SIGTERM):
        """Ends lm75 its normal way; returns its exit status."""
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        return self.proc.returncode

    def close(self):
        self.stop()
        for pipe in (self.proc.stdout, self.proc.stderr):
            if pipe:
                pipe.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
