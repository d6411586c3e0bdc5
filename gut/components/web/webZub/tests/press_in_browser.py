#!/usr/bin/env python3
"""Loads each page given in headless Chromium and prints its title once the
page has settled (a title beginning with "done"), or what it was when the
time ran out. Exits 3 when Chromium cannot be driven here."""

import sys
import tempfile
import time

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service
except ImportError:
    sys.exit(3)


def main(urls):
    profile = tempfile.TemporaryDirectory(prefix="webzub-chromium-")
    options = Options()
    options.binary_location = "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--no-first-run", "--user-data-dir=" + profile.name):
        options.add_argument(argument)
    try:
        driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    except Exception as failure:  # no display, no driver: the test skips
        print("cannot start chromium:", failure, file=sys.stderr)
        return 3
    try:
        driver.set_page_load_timeout(30)
        for url in urls:
            driver.get(url)
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline and not driver.title.startswith("done"):
                time.sleep(0.05)
            print(driver.title, flush=True)
    finally:
        driver.quit()
        profile.cleanup()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
