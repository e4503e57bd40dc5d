#!/usr/bin/python3
# The live page in a real browser (Debian's chromium through chromedriver and Selenium): it shows
# the temperature the virtual sensor was set to, its chart grows as readings come, and it says
# that lm75 has ended once lm75 is stopped, no longer showing the last value as current; with
# no sensor it says the sensor does not answer, and shows no temperature. With several sensors:
# a card each in the run's order (address, resolution, temperature at every decimal it has,
# whether it answers, its limit and alarm, its read errors) and a line each in the chart; eight
# cards fit a phone's width, two across, none cut; once lm75 ends, no card shows a temperature.
#   page_check.py LM75 ARTIFACT_DIR   (screenshots go to ARTIFACT_DIR)
import os
import re
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serve_run import Lm75  # noqa: E402

from selenium import webdriver  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402


def wait_for(what, check, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.2)
    raise AssertionError("timed out waiting for " + what)


THREE = ["--sensors", "0x48,0x49:11,0x4c:12", "--temperature", "21.5",
         "--sensor", "0x49:11=23.125", "--sensor", "0x4c:12=-10.0625", "--limit", "0x49=20:18"]
# 0x4e is listed but not on the bus: it never answers.
EIGHT = ["--sensors", "0x48,0x49:11,0x4a:10,0x4b:12,0x4c:12,0x4d,0x4e:11,0x4f",
         "--temperature", "21.5", "--sensor", "0x49:11=23.125", "--sensor", "0x4a:10=24.25",
         "--sensor", "0x4b:12=-10.0625", "--sensor", "0x4c:12=30.5625", "--sensor", "0x4d=19",
         "--sensor", "0x4f=-5.5", "--limit", "0x4c=30:28"]
MINUS = "\u2212"


def cards(driver):
    """Each card's parts as text, in the page's order."""
    return driver.execute_script("""
        return [...document.querySelectorAll('#sensors .card')].map((c) => ({
          cls: c.className,
          address: c.querySelector('.address').textContent,
          bits: c.querySelector('.bits').textContent,
          celsius: c.querySelector('.value').textContent,
          state: c.querySelector('.state').textContent,
          limit: c.querySelector('.limit').textContent,
          errors: c.querySelector('.errors').textContent,
        }));""")


def check_cards(driver, expected):
    """expected: (address, bits, celsius, state, limit) per card; the errors' count must
    parse. Waits until the page shows them, then compares and returns the cards."""
    def shown():
        now = cards(driver)
        return now if [(c["address"], c["bits"], c["celsius"], c["state"], c["limit"])
                       for c in now] == expected else None
    try:
        found = wait_for("the cards", shown, 15)
    except AssertionError:
        raise AssertionError("cards: %r, expected %r" % (cards(driver), expected))
    for c in found:
        assert re.fullmatch(r"[0-9]+ read errors?", c["errors"]), c
    return found


def layout(driver):
    return driver.execute_script("""
        const cards = [...document.querySelectorAll('#sensors .card')];
        return {
          overflow: document.documentElement.scrollWidth - window.innerWidth,
          columns: new Set(cards.map((c) => Math.round(c.getBoundingClientRect().left))).size,
          cut: cards.flatMap((c) => [...c.children]
              .filter((e) => e.scrollWidth > e.clientWidth)
              .map((e) => c.querySelector('.address').textContent + ' ' + e.className + ' ' +
                          e.scrollWidth + '>' + e.clientWidth)),
          smallest: Math.min(...cards.map((c) => parseFloat(
              getComputedStyle(c.querySelector('.celsius')).fontSize))),
        };""")


def main():
    lm75, artifacts = sys.argv[1], sys.argv[2]
    os.makedirs(artifacts, exist_ok=True)
    profile = tempfile.mkdtemp(prefix="lm75-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                "--user-data-dir=" + profile, "--window-size=900,760", "--no-first-run",
                "--disable-extensions", "--disable-background-networking"):
        options.add_argument(arg)
    driver = None
    try:
        with Lm75(lm75, "--temperature", "23.5") as run:
            driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
            driver.set_page_load_timeout(20)
            driver.get(run.url)
            text = lambda id: driver.find_element(By.ID, id).text  # noqa: E731
            wait_for("the temperature", lambda: "23.5" in text("temperature"), 15)
            assert "answers" in text("status"), text("status")
            points = lambda: int(driver.find_element(By.ID, "chart").get_attribute("data-points"))  # noqa: E731
            first = wait_for("the first points of the chart", points, 10)
            wait_for("the chart to grow", lambda: points() >= first + 10, 10)
            assert "23.5" in text("range"), text("range")
            time.sleep(1.5)
            driver.save_screenshot(os.path.join(artifacts, "page.png"))
            driver.set_window_size(412, 860)
            time.sleep(1.2)
            driver.save_screenshot(os.path.join(artifacts, "page-phone.png"))
            driver.set_window_size(900, 760)
            status = run.stop()
            assert status == 0, "lm75 ended with %d" % status
            wait_for("the page to say lm75 has ended", lambda: "ended" in text("status"), 10)
            assert "23.5" not in text("temperature"), text("temperature")
            driver.save_screenshot(os.path.join(artifacts, "page-ended.png"))
        with Lm75(lm75, *THREE) as run:
            driver.get(run.url)
            found = check_cards(driver, [
                ("0x48", "9 bits", "21.5", "answers", "limit 80.0 \u00B0C"),
                ("0x49", "11 bits", "23.125", "answers", "above limit 20.0 \u00B0C"),
                ("0x4c", "12 bits", MINUS + "10.0625", "answers", "limit 80.0 \u00B0C")])
            assert "alarm" in found[1]["cls"] and "alarm" not in found[0]["cls"], found
            assert text("status") == "All 3 sensors answer, 1 above its limit", text("status")
            assert "3 sensors" in text("where"), text("where")
            # The big single reading gives way to the cards.
            assert not driver.find_element(By.ID, "temperature").is_displayed()
            lines = lambda: int(driver.find_element(By.ID, "chart").get_attribute("data-lines"))  # noqa: E731
            wait_for("a line per sensor", lambda: lines() == 3 and points() >= 30, 15)
            assert text("range") == ("min %s10.0625 \u00B0C (0x4c) \u00B7 max 23.125 \u00B0C (0x49)"
                                     % MINUS), text("range")
            assert layout(driver)["overflow"] <= 0, layout(driver)
            time.sleep(1.5)
            driver.save_screenshot(os.path.join(artifacts, "page-three.png"))
            assert run.stop() == 0
            wait_for("every card to say lm75 has ended", lambda: all(
                c["state"] == "lm75 has ended" and not any(d.isdigit() for d in c["celsius"])
                for c in cards(driver)), 10)
            assert "ended" in text("status"), text("status")
            driver.save_screenshot(os.path.join(artifacts, "page-three-ended.png"))
        driver.set_window_size(412, 915)  # a phone's, in CSS pixels
        with Lm75(lm75, *EIGHT) as run:
            driver.get(run.url)
            found = check_cards(driver, [
                ("0x48", "9 bits", "21.5", "answers", "limit 80.0 \u00B0C"),
                ("0x49", "11 bits", "23.125", "answers", "limit 80.0 \u00B0C"),
                ("0x4a", "10 bits", "24.25", "answers", "limit 80.0 \u00B0C"),
                ("0x4b", "12 bits", MINUS + "10.0625", "answers", "limit 80.0 \u00B0C"),
                ("0x4c", "12 bits", "30.5625", "answers", "above limit 30.0 \u00B0C"),
                ("0x4d", "9 bits", "19.0", "answers", "limit 80.0 \u00B0C"),
                ("0x4e", "11 bits", "\u2013\u2013.\u2013", "does not answer", ""),
                ("0x4f", "9 bits", MINUS + "5.5", "answers", "limit 80.0 \u00B0C")])
            assert "down" in found[6]["cls"], found[6]
            wait_for("its read errors counted", lambda: cards(driver)[6]["errors"] not in (
                "0 read errors",), 10)
            assert text("status") == "7 of 8 sensors answer, 1 above its limit", text("status")
            wait_for("a line per answering sensor", lambda: lines() == 7, 15)
            shape = layout(driver)
            assert shape["overflow"] <= 0, shape
            assert shape["columns"] == 2, shape
            assert shape["cut"] == [], shape
            assert shape["smallest"] >= 24, shape
            time.sleep(1.5)
            driver.save_screenshot(os.path.join(artifacts, "page-phone-eight.png"))
            driver.execute_script("document.getElementById('chart').scrollIntoView(false)")
            driver.save_screenshot(os.path.join(artifacts, "page-phone-eight-chart.png"))
        driver.set_window_size(900, 760)
        with Lm75(lm75, "--fault", "no-sensor") as run:
            driver.get(run.url)
            wait_for("the page to say the sensor does not answer",
                     lambda: "does not answer" in text("status"), 15)
            assert not any(c.isdigit() for c in text("temperature")), text("temperature")
            driver.save_screenshot(os.path.join(artifacts, "page-no-sensor.png"))
        print("page check passed; screenshots in", artifacts)
    finally:
        if driver:
            driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    main()
