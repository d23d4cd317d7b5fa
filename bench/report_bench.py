"""Benchmark of the HTML report and the SQLite store on a large synthetic document.

Writes the report and the store for a synthetic document (200,000 symbols and
1,000,000 calls by default), opens the report in headless Chromium and prints
how long the page takes to become interactive (its graph laid out and painted),
and how long the first community click and the first symbol search take, which
parse the embedded detail on demand.

    python bench/report_bench.py [--symbols N] [--calls N] [--keep DIR]

Needs Debian's chromium and chromium-driver (./dev test installs them).
"""

from __future__ import annotations

import argparse
import os
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "tests" / "python"))

from synthetic_document import make_document  # noqa: E402
from headless import Browser, available  # noqa: E402

from vantrell.report import write_report  # noqa: E402
from vantrell.store import write_store  # noqa: E402


def timed(label: str, fn, *args):
    start = time.perf_counter()
    result = fn(*args)
    print(f"{label:<44} {time.perf_counter() - start:8.2f} s", flush=True)
    return result


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--symbols", type=int, default=200_000)
    parser.add_argument("--calls", type=int, default=1_000_000)
    parser.add_argument("--runs", type=int, default=3, help="page loads to time (default 3)")
    parser.add_argument("--keep", metavar="DIR", help="leave report.html, graph.sqlite and a screenshot here")
    args = parser.parse_args()
    if not available():
        print("report_bench: needs /usr/bin/chromium and /usr/bin/chromedriver (run ./dev test once)", file=sys.stderr)
        return 1

    with tempfile.TemporaryDirectory() as scratch:
        out = Path(args.keep or scratch)
        out.mkdir(parents=True, exist_ok=True)
        doc = timed(f"synthetic document ({args.symbols:,} symbols, {args.calls:,} calls)", make_document,
                    args.symbols, args.calls)
        print(f"{'communities / processes':<44} {len(doc['communities']):8,} / {len(doc['processes'])}")
        page = out / "report.html"
        timed("write report", write_report, doc, page)
        print(f"{'report size':<44} {page.stat().st_size / 1e6:8.1f} MB")
        database = out / "graph.sqlite"
        timed("write store", write_store, doc, database)
        print(f"{'store size':<44} {database.stat().st_size / 1e6:8.1f} MB")
        del doc

        browser = Browser()
        try:
            for run in range(args.runs):
                start = time.perf_counter()
                browser.open(page, timeout=300)
                wall = time.perf_counter() - start
                ready_ms, nodes, edges = browser.driver.execute_script(
                    "var r = window.vantrellReport; return [r.readyAt, r.cy.nodes().length, r.cy.edges().length];")
                print(f"{f'load {run + 1}: interactive after (page clock)':<44} {ready_ms / 1000:8.2f} s"
                      f"   (driver wall {wall:.2f} s; {nodes:,} nodes, {edges:,} links drawn)", flush=True)
                while not browser.driver.execute_script("return window.vantrellReport.settled"):
                    time.sleep(0.05)
                timings = browser.driver.execute_script("return window.vantrellReport.timings")
                print(f"{'  of which: HTML and libraries parsed':<44} {timings['start'] / 1000:8.2f} s")
                print(f"{'  of which: map built (cytoscape)':<44} {timings['graph'] / 1000:8.2f} s")
                print(f"{'  layout settled, after interactive':<44} {timings['settle'] / 1000:8.2f} s", flush=True)
            click = browser.driver.execute_script("""
                var t = performance.now();
                var node = window.vantrellReport.cy.nodes()[0];
                node.emit('tap');
                return performance.now() - t;""")
            print(f"{'first community click (parses the detail)':<44} {click / 1000:8.2f} s")
            searched = browser.driver.execute_script("""
                var t = performance.now();
                var input = document.getElementById('search');
                input.value = 'fn12345';
                input.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter'}));
                return performance.now() - t;""")
            print(f"{'search and show a symbol':<44} {searched / 1000:8.2f} s")
            if args.keep:
                browser.driver.save_screenshot(str(out / "report.png"))
        finally:
            browser.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
