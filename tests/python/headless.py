"""Headless Chromium through selenium, for the report tests and the report benchmark.

Uses Debian's chromium and chromium-driver (``./dev test`` installs them); the
driver is named explicitly so that selenium never tries to fetch one.
"""

from __future__ import annotations

import os
import shutil
import tempfile
from pathlib import Path

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"

# Without the flags that stop background connections Chromium's start-up
# requests are refused here and slow every page down.
FLAGS = (
    "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--disable-dev-shm-usage", "--hide-scrollbars",
)


def available() -> bool:
    return os.access(CHROMIUM, os.X_OK) and os.access(CHROMEDRIVER, os.X_OK)


class Browser:
    """One Chromium with a fresh, empty profile; close() removes the profile."""

    def __init__(self, width: int = 1400, height: int = 1000) -> None:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service

        self.profile = tempfile.mkdtemp(prefix="vantrell-chromium-")
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for flag in FLAGS:
            options.add_argument(flag)
        options.add_argument(f"--user-data-dir={self.profile}")
        options.add_argument(f"--window-size={width},{height}")
        try:
            self.driver = webdriver.Chrome(options=options, service=Service(executable_path=CHROMEDRIVER))
        except BaseException:
            shutil.rmtree(self.profile, ignore_errors=True)
            raise

    def open(self, page: Path, timeout: float = 60.0, fragment: str = "") -> None:
        """Loads the page, at the view FRAGMENT names if any, and waits until it says it is ready."""
        from selenium.webdriver.support.ui import WebDriverWait

        if fragment:
            # Otherwise a page already open at another fragment would only scroll.
            self.driver.get("about:blank")
        self.driver.get(page.resolve().as_uri() + (f"#{fragment}" if fragment else ""))
        WebDriverWait(self.driver, timeout, poll_frequency=0.05).until(
            lambda d: d.execute_script("return !!(window.vantrellReport && window.vantrellReport.ready)"))

    def close(self) -> None:
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)
