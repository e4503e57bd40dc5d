# Debian's Prometheus for the checks that run it, and the waits and queries they share. It
# listens on a loopback port of the kernel's choosing, which it logs once it listens, so that
# no other process can take the port between its choice and its use.
import json
import os
import re
import subprocess
import time
import urllib.parse
import urllib.request


def get(url, accept=None, timeout=5):
    request = urllib.request.Request(url, headers={"Accept": accept} if accept else {})
    with urllib.request.urlopen(request, timeout=timeout) as response:
        return response.read().decode()


def query(prometheus, expr):
    url = prometheus + "/api/v1/query?" + urllib.parse.urlencode({"query": expr})
    answer = json.loads(get(url))
    assert answer["status"] == "success", (expr, answer)
    return answer["data"]["result"]


def wait_for(what, check, timeout):
    """What `check` returns once it is true, tried every half second; an error counts as not
    yet."""
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        try:
            last = check()
            if last:
                return last
        except (OSError, ValueError) as e:
            last = e
        time.sleep(0.5)
    raise AssertionError("timed out waiting for %s (last: %r)" % (what, last))


def start(config_path, work):
    """Prometheus with `config_path`, its data and log in `work`: (process, URL) once it is
    ready."""
    log_path = os.path.join(work, "prometheus.log")
    log = open(log_path, "w")
    proc = subprocess.Popen(
        ["prometheus", "--config.file=" + config_path,
         "--storage.tsdb.path=" + os.path.join(work, "data"),
         "--web.listen-address=127.0.0.1:0", "--log.level=info"],
        cwd=work, stdin=subprocess.DEVNULL, stdout=log, stderr=log)

    def listening():
        assert proc.poll() is None, "Prometheus ended: " + open(log_path).read()
        m = re.search(r'msg="Listening on" address=(127\.0\.0\.1:[1-9][0-9]*)',
                      open(log_path).read())
        return m and m.group(1)
    try:
        url = "http://" + wait_for("Prometheus to listen", listening, 30)
        wait_for("Prometheus to be ready", lambda: get(url + "/-/ready"), 30)
    except BaseException:
        stop(proc)
        raise
    return proc, url


def stop(proc):
    """Ends a process this started (or another that a check started), killed if it takes more
    than 10 s."""
    proc.terminate()
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
