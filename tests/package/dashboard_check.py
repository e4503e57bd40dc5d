#!/usr/bin/python3
# The shipped Grafana dashboard and Prometheus files against a real Prometheus scraping a
# running lm75 --serve with three sensors: the job of service/prometheus/prometheus.yml (its
# target and interval pointed at this run) with its rules file as it is. Each of the
# dashboard's variables, from its own query, finds this run's instance and sensors; each
# panel's PromQL expression, with the variables set to what they found, returns data, a series
# for each sensor where its series are per sensor; every rule evaluates without error and the
# recording rules return data. An expression that returns nothing is a panel that shows
# nothing.
#   dashboard_check.py LM75 SOURCE_DIR
import json
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

import yaml

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import prometheus_server  # noqa: E402
from prometheus_server import get, query, wait_for  # noqa: E402

# A run of three sensors at three resolutions, so that each expression that is per sensor must
# return a series for every one of them.
SENSOR_ARGS = ["--sensors", "0x48,0x49:11,0x4c:12", "--temperature", "21.5",
               "--sensor", "0x49:11=23.125", "--sensor", "0x4c:12=-10.0625"]
ADDRESSES = ["0x48", "0x49", "0x4c"]










def start_lm75(lm75, work):
    args = [lm75, "--serve", "127.0.0.1:0", "--headless"] + SENSOR_ARGS
    proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    seen = b""
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        ready, _, _ = select.select([proc.stderr], [], [], 0.2)
        if ready:
            chunk = os.read(proc.stderr.fileno(), 4096)
            if not chunk:
                break
            seen += chunk
            m = re.search(rb"lm75: serving http://(\S+)/\n", seen)
            if m:
                return proc, m.group(1).decode()
    proc.kill()
    raise AssertionError("lm75 did not say where it serves: %r" % seen)


def panels_of(container):
    for panel in container.get("panels", []):
        yield panel
        yield from panels_of(panel)


def check_structure(dashboard):
    """What Grafana's import needs of the file itself."""
    names = [v["name"] for v in dashboard["templating"]["list"]]
    assert names[0] == "datasource" and dashboard["templating"]["list"][0]["type"] == "datasource"
    assert {"instance", "address"} <= set(names), names
    ids = [p["id"] for p in panels_of(dashboard)]
    assert len(ids) == len(set(ids)), "panel ids twice: %s" % ids
    for panel in panels_of(dashboard):
        for t in panel.get("targets", []):
            assert t["datasource"]["uid"] == "${datasource}", (panel["title"], t)
    assert "__inputs" not in dashboard and "id" not in dashboard


def main():
    lm75, source = sys.argv[1], sys.argv[2]
    service = os.path.join(source, "service")
    with open(os.path.join(service, "grafana", "lm75-dashboard.json")) as f:
        dashboard = json.load(f)
    check_structure(dashboard)
    with open(os.path.join(service, "prometheus", "prometheus.yml")) as f:
        config = yaml.safe_load(f)
    rules_file = os.path.join(service, "prometheus", "lm75-rules.yml")
    with open(rules_file) as f:
        rules = yaml.safe_load(f)

    work = tempfile.mkdtemp(prefix="lm75-dashboard-")
    procs = []
    try:
        lm75_proc, target = start_lm75(lm75, work)
        procs.append(lm75_proc)
        # The shipped job, scraping this run once a second; the rules file by its path.
        jobs = [j for j in config["scrape_configs"] if j["job_name"] == "lm75"]
        assert len(jobs) == 1, config
        jobs[0]["scrape_interval"] = "1s"
        jobs[0]["scrape_timeout"] = "1s"
        jobs[0]["static_configs"] = [{"targets": [target]}]
        assert config["rule_files"] == ["lm75-rules.yml"], config["rule_files"]
        config["rule_files"] = [rules_file]
        config["global"] = {"evaluation_interval": "1s"}
        config_path = os.path.join(work, "prometheus.yml")
        with open(config_path, "w") as f:
            yaml.safe_dump(config, f)
        prometheus_proc, prometheus = prometheus_server.start(config_path, work)
        procs.append(prometheus_proc)

        # The variables in their order, each query with the ones before it filled in.
        values = {}

        def fill(expr):
            expr = expr.replace("$__rate_interval", "5s")
            for name, found in values.items():
                # As Grafana puts a multi-value variable into a regex in a PromQL string.
                regex = "|".join(re.escape(v) for v in found).replace("\\", "\\\\")
                expr = expr.replace("$" + name, regex)
            assert "$" not in expr, "a variable the dashboard does not define: " + expr
            return expr

        for var in dashboard["templating"]["list"]:
            if var["type"] != "query":
                continue
            m = re.fullmatch(r"label_values\((.*), *(\w+)\)", var["query"]["query"])
            assert m, var["query"]
            series = wait_for("variable %s (%s)" % (var["name"], m.group(1)),
                              lambda: query(prometheus, fill(m.group(1))), 30)
            values[var["name"]] = sorted({s["metric"][m.group(2)] for s in series})
        assert values["instance"] == [target], values
        assert values["address"] == ADDRESSES, values

        expressions = [(p["title"], t["expr"]) for p in panels_of(dashboard)
                       for t in p.get("targets", [])]
        expressions += [("rule " + r["record"], r["expr"]) for g in rules["groups"]
                        for r in g["rules"] if "record" in r]
        failed = []

        def every_sensor(expr):
            """Its data, with a series for each sensor where its series are per sensor."""
            series = query(prometheus, fill(expr))
            addresses = sorted({s["metric"]["address"] for s in series
                                if "address" in s["metric"]})
            return series if addresses in ([], ADDRESSES) else None
        for where, expr in expressions:
            try:
                wait_for("data", lambda: every_sensor(expr), 20)
                print("returns data: %s: %s" % (where, expr))
            except AssertionError:
                failed.append((where, expr))

        # Every rule evaluates: a rule that errs shows "err" and its reason.
        def rules_evaluated():
            groups = json.loads(get(prometheus + "/api/v1/rules"))["data"]["groups"]
            seen = [r for g in groups for r in g["rules"]]
            return len(seen) == sum(len(g["rules"]) for g in rules["groups"]) and \
                all(r.get("lastEvaluation", "").startswith("2") and
                    not r["lastEvaluation"].startswith("0001") for r in seen) and seen
        for rule in wait_for("every rule evaluated", rules_evaluated, 20):
            if rule["health"] != "ok":
                failed.append(("rule " + rule["name"], rule.get("lastError")))
        firing = query(prometheus, 'ALERTS{alertstate="firing"}')
        assert not firing, "alerts firing for a sensor that answers: %s" % firing
        assert not failed, "no data (or an error) from: %s" % failed
        print("dashboard check passed (%d expressions, %d sensors)"
              % (len(expressions), len(ADDRESSES)))
    finally:
        for proc in reversed(procs):
            prometheus_server.stop(proc)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
