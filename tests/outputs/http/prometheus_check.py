#!/usr/bin/python3
# lm75 --serve against Debian's Prometheus and promtool:
#  - promtool check metrics on both formats, in every state a scrape can find the sensor in
#    (from lm75_metrics_states) and on what two running lm75 serve;
#  - a real Prometheus scrapes them every second; its query API finds the temperature the
#    virtual sensor was set to, and lm75_up 0 with no temperature series for a missing sensor;
#  - and a run of three sensors (0x48 at 9 bits, 0x49 at 11 bits crossing its limit on a ramp,
#    0x4c at 12 bits cut off from 12 s to 18 s): a series per sensor in every family, the limits and
#    the alarm, the resolution in lm75_sensor_info, the cut sensor down and back; with the
#    service's rules file in the tree, its alerts for the sensor above its limit and the one
#    not answering.
#   prometheus_check.py LM75 LM75_METRICS_STATES
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from serve_run import Lm75  # noqa: E402
import prometheus_server  # noqa: E402
from prometheus_server import get, query, wait_for  # noqa: E402

OPEN_METRICS = "application/openmetrics-text; version=1.0.0"
COUNTERS = ("lm75_readings_total", "lm75_read_errors_total", "lm75_http_readings_dropped_total",
            "lm75_log_rows_dropped_total")




def promtool(text, open_metrics, what):
    """promtool reads the 0.0.4 format only: OpenMetrics gives a counter's HELP under the
    family's name without _total, so promtool finds the _total samples without one. That is
    the one remark allowed; any other fails the check."""
    run = subprocess.run(["promtool", "check", "metrics"], input=text, capture_output=True,
                         text=True, timeout=30)
    remarks = [line for line in (run.stdout + run.stderr).splitlines() if line.strip()]
    if open_metrics:
        remarks = [r for r in remarks if r not in [c + " no help text" for c in COUNTERS]]
    elif run.returncode != 0 and not remarks:
        remarks = ["promtool exited %d" % run.returncode]
    assert not remarks, "promtool on %s: %s" % (what, remarks)






def by_address(prometheus, expr):
    return {s["metric"]["address"]: float(s["value"][1]) for s in query(prometheus, expr)}


def check_several(prometheus, with_rules):
    """The run of three sensors, as Prometheus has it."""
    info = wait_for("three sensors", lambda: len(query(
        prometheus, 'lm75_sensor_info{job="lm75"}')) == 3 and query(
        prometheus, 'lm75_sensor_info{job="lm75"}'), 20)
    bits = {s["metric"]["address"]: s["metric"]["resolution_bits"] for s in info}
    assert bits == {"0x48": "9", "0x49": "11", "0x4c": "12"}, bits
    assert all(s["metric"]["port"] == "0x378" for s in info), info
    temperatures = wait_for("every temperature", lambda: len(by_address(
        prometheus, 'lm75_temperature_celsius{job="lm75"}')) == 3 and by_address(
        prometheus, 'lm75_temperature_celsius{job="lm75"}'), 20)
    assert temperatures["0x48"] == 21.5, temperatures
    assert temperatures["0x4c"] == -10.0625, temperatures
    highs = by_address(prometheus, 'lm75_temperature_high_celsius{job="lm75"}')
    assert highs == {"0x48": 80.0, "0x49": 30.0, "0x4c": 80.0}, highs
    hysteresis = by_address(prometheus, 'lm75_temperature_hysteresis_celsius{job="lm75"}')
    assert hysteresis["0x49"] == 28.0, hysteresis
    # 0x49 crosses its own limit: its alarm, and the temperature above the exported limit.
    wait_for("0x49 in alarm", lambda: by_address(
        prometheus, 'lm75_temperature_alarm{job="lm75"} == 1') == {"0x49": 1.0}, 20)
    above = by_address(prometheus, 'lm75_temperature_celsius{job="lm75"} '
                       '> lm75_temperature_high_celsius{job="lm75"}')
    assert list(above) == ["0x49"], above
    # 0x4c is cut off from 12 s to 18 s: down (no temperature), then back.
    wait_for("0x4c down", lambda: by_address(
        prometheus, 'lm75_up{job="lm75"}') == {"0x48": 1.0, "0x49": 1.0, "0x4c": 0.0}, 30)
    assert "0x4c" not in by_address(prometheus, 'lm75_temperature_celsius{job="lm75"}')
    wait_for("0x4c errors counted", lambda: by_address(
        prometheus, 'lm75_read_errors_total{job="lm75",address="0x4c"} > 0'), 10)
    if with_rules:
        def pending():
            alerts = json.loads(get(prometheus + "/api/v1/alerts"))["data"]["alerts"]
            return {(a["labels"]["alertname"], a["labels"].get("address")) for a in alerts}
        wait_for("the rules' alerts", lambda: {("LM75AboveLimit", "0x49"), (
            "LM75SensorNotAnswering", "0x4c")} <= pending() and pending(), 20)
    wait_for("0x4c back", lambda: by_address(
        prometheus, 'lm75_up{job="lm75",address="0x4c"}') == {"0x4c": 1.0}, 20)


def main():
    lm75, states_tool = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="lm75-prometheus-")
    prometheus_proc = None
    try:
        subprocess.run([states_tool, work], check=True, timeout=30)
        for state in ("none", "current", "stale", "several"):
            for suffix in ("prom", "om"):
                with open(os.path.join(work, state + "." + suffix)) as f:
                    promtool(f.read(), suffix == "om", state + "." + suffix)

        with Lm75(lm75, "--temperature", "23.5") as fresh, \
                Lm75(lm75, "--fault", "no-sensor") as missing, \
                Lm75(lm75, "--sensors", "0x48,0x49:11,0x4c:12", "--temperature", "21.5",
                     "--sensor", "0x49:11=27:33:12", "--limit", "0x49=30:28",
                     "--sensor", "0x4c:12=-10.0625", "--sensor-gap", "0x4c:12:18") as several:
            # The fresh one's first reading, and the missing one's first try, made; the three
            # sensors' each read once.
            wait_for("a reading", lambda: "lm75_temperature_celsius{" in get(fresh.url + "metrics"),
                     30)
            wait_for("a failed reading", lambda: re.search(
                r"^lm75_read_errors_total\S* [1-9]", get(missing.url + "metrics"), re.M), 30)
            wait_for("three sensors' readings", lambda: len(re.findall(
                r"^lm75_readings_total\S* [1-9]", get(several.url + "metrics"), re.M)) == 3, 30)
            for run, name in ((fresh, "current"), (missing, "no sensor"),
                              (several, "three sensors")):
                promtool(get(run.url + "metrics"), False, name + " over HTTP")
                om = get(run.url + "metrics", OPEN_METRICS)
                assert om.endswith("# EOF\n"), om
                promtool(om, True, name + " over HTTP, OpenMetrics")

            rules = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                 "..", "..", "service", "prometheus",
                                                 "lm75-rules.yml"))
            config = os.path.join(work, "prometheus.yml")
            with open(config, "w") as f:
                f.write("global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
                        "  evaluation_interval: 1s\n")
                if os.path.exists(rules):
                    f.write("rule_files: ['%s']\n" % rules)
                f.write("scrape_configs:\n")
                for job, run in (("fresh", fresh), ("missing", missing), ("lm75", several)):
                    target = urllib.parse.urlsplit(run.url).netloc
                    f.write("  - job_name: %s\n    static_configs:\n      - targets: ['%s']\n"
                            % (job, target))
            prometheus_proc, prometheus = prometheus_server.start(config, work)

            series = wait_for("the temperature in Prometheus",
                              lambda: query(prometheus, 'lm75_temperature_celsius{job="fresh"}'), 30)
            assert len(series) == 1, series
            assert series[0]["metric"]["port"] == "0x378", series
            assert series[0]["metric"]["address"] == "0x48", series
            assert float(series[0]["value"][1]) == 23.5, series
            up = wait_for("lm75_up of both", lambda: len(query(
                prometheus, 'lm75_up{job!="lm75"}')) == 2 and query(prometheus, 'lm75_up{job!="lm75"}'), 20)
            values = {s["metric"]["job"]: float(s["value"][1]) for s in up}
            assert values == {"fresh": 1.0, "missing": 0.0}, values
            assert query(prometheus, 'lm75_temperature_celsius{job="missing"}') == [], \
                "a missing sensor has a temperature series"
            # Prometheus's own view: both scrapes parse, in the format it asked for (OpenMetrics).
            def targets():
                return json.loads(get(prometheus + "/api/v1/targets"))["data"]["activeTargets"]
            # Each scraped at least once: a target not yet scraped is "unknown".
            wait_for("every target scraped", lambda: all(
                t["health"] != "unknown" for t in targets()), 20)
            for t in targets():
                assert t["health"] == "up" and t["lastError"] == "", t
            counted = query(prometheus, 'lm75_readings_total{job="fresh"}')
            assert counted and float(counted[0]["value"][1]) > 0, counted
            check_several(prometheus, os.path.exists(rules))
        print("Prometheus check passed")
    finally:
        if prometheus_proc:
            prometheus_server.stop(prometheus_proc)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
