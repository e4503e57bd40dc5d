#!/usr/bin/python3
# The live page in a real browser (Debian's chromium through chromedriver and Selenium): it shows
# the temperature the virtual sensor was set to, its chart grows as readings come, and it says
# that lm75 has ended once lm75 is stopped, no longer showing the last value as current; with
# no sensor it says the sensor does not answer, and shows no temperature.
#   page_check.py LM75 ARTIFACT_DIR   (screenshots go to ARTIFACT_DIR)
import os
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
