"""The HTML report: written from an analysis or a saved document, safe with any
name, and working in a real headless Chromium."""

import html.parser
import json
import re
import subprocess
import sys

import pytest

import _vantrell_native as vn
from documents import EVIL, LINE_SEPARATORS, small_document
from vantrell import report


def vantrell(*args):
    return subprocess.run([sys.executable, "-m", "vantrell", *args], capture_output=True, text=True, timeout=120)


def embedded(page, element_id):
    match = re.search(rf'<script type="application/json" id="{element_id}">(.*?)</script>', page, flags=re.S)
    return json.loads(match.group(1))


class _Tags(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.tags = []

    def handle_starttag(self, tag, attrs):
        self.tags.append((tag, dict(attrs)))


def test_hostile_names_cannot_leave_the_data(tmp_path):
    doc = small_document()
    page = report.render_report(doc)
    # Every script element ends where it should: the names add no closing tag.
    assert len(re.findall(r"<script", page, flags=re.I)) == len(re.findall(r"</script", page, flags=re.I))
    assert EVIL not in page and "<!--x-->" not in page and LINE_SEPARATORS not in page
    summary, detail = report.build_data(doc)
    assert embedded(page, "vantrell-summary") == summary
    assert embedded(page, "vantrell-detail") == detail
    tags = _Tags()
    tags.feed(page)
    assert [t for t, _ in tags.tags if t == "img"] == []
    title = re.search(r"<title>(.*?)</title>", page, flags=re.S).group(1)
    assert "<" not in title


def test_page_loads_nothing_from_anywhere():
    tags = _Tags()
    tags.feed(report.render_report(small_document()))
    assert all("src" not in attrs and "href" not in attrs for _, attrs in tags.tags)
    policy = next(a["content"] for t, a in tags.tags if t == "meta" and a.get("http-equiv") == "Content-Security-Policy")
    assert "default-src 'none'" in policy


def test_large_maps_draw_the_largest_communities_and_their_heaviest_links(monkeypatch):
    doc = small_document()
    monkeypatch.setattr(report, "DRAWN_COMMUNITIES", 2)
    summary, _ = report.build_data(doc)
    # The two three-member communities, not the two-member one, and the four
    # calls between them as one link.
    assert summary["drawn"] == [0, 2]
    assert summary["edges"] == [[0, 2, 4]]
    assert summary["edge_total"] == 3
    monkeypatch.setattr(report, "DRAWN_COMMUNITIES", 10)
    monkeypatch.setattr(report, "EDGE_LIMIT", 0)
    monkeypatch.setattr(report, "EDGES_PER_COMMUNITY", 1)
    summary, _ = report.build_data(doc)
    # Each community keeps its heaviest link; 1-2 is nobody's first.
    assert summary["edges"] == [[0, 2, 4], [0, 1, 1]]


def test_cli_writes_report_and_store_and_report_command_matches(graph_repo, tmp_path):
    page, db, saved = tmp_path / "r.html", tmp_path / "g.sqlite", tmp_path / "doc.json"
    proc = vantrell(str(graph_repo), "--html", str(page), "--db", str(db), "-o", str(saved))
    assert proc.returncode == 0, proc.stderr
    assert f"report written to {page}" in proc.stderr and f"store written to {db}" in proc.stderr
    proc = vantrell("report", str(saved))
    assert proc.returncode == 0, proc.stderr
    assert (tmp_path / "doc.html").read_text(encoding="utf-8") == page.read_text(encoding="utf-8")
    proc = vantrell("store", str(saved), str(tmp_path / "again.sqlite"))
    assert proc.returncode == 0, proc.stderr


@pytest.mark.parametrize("content, message", [
    ("not json", "is not a JSON document"),
    ('{"version": "1.0"}', "not a result document: missing 'symbols'"),
])
def test_report_of_something_else_is_a_one_line_error(tmp_path, content, message):
    bad = tmp_path / "bad.json"
    bad.write_text(content, encoding="utf-8")
    proc = vantrell("report", str(bad), "-o", str(tmp_path / "out.html"))
    assert proc.returncode == 1
    assert message in proc.stderr and len(proc.stderr.strip().splitlines()) == 1
    assert not (tmp_path / "out.html").exists()


def test_missing_libraries_are_a_clear_error(monkeypatch, tmp_path):
    monkeypatch.setattr(report, "_INSTALLED_LIBRARIES", tmp_path / "a")
    monkeypatch.setattr(report, "_SOURCE_LIBRARIES", tmp_path / "b")
    with pytest.raises(report.ReportError, match="JavaScript libraries"):
        report.write_report(small_document(), tmp_path / "r.html")
    assert not (tmp_path / "r.html").exists()


# ---- in headless Chromium ----

def click_community(browser, index):
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By

    graph = browser.driver.find_element(By.ID, "graph")
    # The driver aims from the centre of the element's visible part: show all of it.
    browser.driver.execute_script("arguments[0].scrollIntoView({block: 'center'});", graph)
    x, y, width, height = browser.driver.execute_script(
        "var cy = window.vantrellReport.cy, p = cy.getElementById('c' + arguments[0]).renderedPosition();"
        "var r = cy.container().getBoundingClientRect(); return [p.x, p.y, r.width, r.height];", index)
    ActionChains(browser.driver).move_to_element_with_offset(graph, int(x - width / 2), int(y - height / 2)) \
        .click().perform()


def wait_for(browser, script, *args):
    from selenium.webdriver.support.ui import WebDriverWait

    return WebDriverWait(browser.driver, 20, poll_frequency=0.05).until(
        lambda d: d.execute_script(script, *args))


def texts(browser, selector):
    return browser.driver.execute_script(
        "return Array.from(document.querySelectorAll(arguments[0])).map(function (e) { return e.textContent; });",
        selector)


def painted_pixels(browser):
    return browser.driver.execute_script("""
        var total = 0;
        document.querySelectorAll('#graph canvas').forEach(function (c) {
          var data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
          for (var i = 3; i < data.length; i += 4) if (data[i]) total++;
        });
        return total;""")


def search(browser, text):
    from selenium.webdriver.common.by import By

    box = browser.driver.find_element(By.ID, "search")
    box.clear()
    browser.driver.execute_script("document.getElementById('search-results').textContent = '';")
    box.send_keys(text)
    wait_for(browser, "return document.querySelector('#search-results button') !== null")
    return texts(browser, "#search-results button")


def test_report_of_an_analysis_in_chromium(browser, graph_repo, graph_doc, tmp_path):
    page = tmp_path / "report.html"
    proc = vantrell(str(graph_repo), "--html", str(page), "--quiet")
    assert proc.returncode == 0, proc.stderr
    browser.open(page)
    communities = graph_doc["communities"]

    # The map drew one node per community, on a canvas.
    assert browser.driver.execute_script("return window.vantrellReport.cy.nodes().length") == len(communities)
    assert browser.driver.execute_script("return document.getElementById('graph').dataset.communityNodes") \
        == str(len(communities))
    assert painted_pixels(browser) > 1000
    counts = dict(zip(texts(browser, ".count span"), texts(browser, ".count b")))
    assert counts["symbols"] == str(len(graph_doc["symbols"])) and counts["communities"] == str(len(communities))

    # Clicking a community lists its members with their files and lines.
    index = next(i for i, c in enumerate(communities) if "billing/invoice.py:round_cents" in c["members"])
    click_community(browser, index)
    wait_for(browser, "return document.getElementById('details').dataset.community === arguments[0]",
             communities[index]["id"])
    members = texts(browser, "#details .members li")
    assert len(members) == len(communities[index]["members"])
    assert any(m.startswith("round_cents") and "billing/invoice.py:13" in m for m in members)

    # Searching a symbol and picking it shows its callers, with tier and confidence.
    found = search(browser, "round_c")
    assert found[0].startswith("round_cents")
    browser.driver.execute_script("document.querySelector('#search-results button').click()")
    wait_for(browser, "return document.getElementById('details').dataset.symbol === 'round_cents'")
    callers = texts(browser, "#details .callers li")
    assert sorted(c.split("Function")[0] for c in callers) == ["add_tax", "total"]
    assert all("tier B" in c and "0.85" in c for c in callers)
    assert texts(browser, "#details .callees li")[0].startswith("tax_rate")

    # Every flow, its steps in order from the entry point.
    flows = browser.driver.execute_script(
        "return Array.from(document.querySelectorAll('#flow-list details')).map(function (d) {"
        "  return [d.dataset.process, Array.from(d.querySelectorAll('li .link')).map(function (b) {"
        "    return b.textContent; })]; });")
    names = {s["id"]: s["name"] for s in graph_doc["symbols"]}
    assert flows == [[p["id"], [names[s] for s in p["steps"]]] for p in graph_doc["processes"]]

    shot = tmp_path / "report.png"
    assert browser.driver.save_screenshot(str(shot))
    assert shot.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_hostile_names_stay_text_in_chromium(browser, tmp_path):
    page = tmp_path / "report.html"
    report.write_report(small_document(), page)
    browser.open(page)
    assert browser.driver.execute_script("return window.pwned === undefined && document.images.length === 0")
    assert browser.driver.title.startswith(EVIL)
    assert browser.driver.execute_script("return document.getElementById('repo-name').textContent") == EVIL
    click_community(browser, 1)
    wait_for(browser, "return document.getElementById('details').dataset.community === 'community_1'")
    # The page's own label comes from the hostile file name, the document's is shown beside it.
    assert texts(browser, "#details h3") == ["app · <!--x-->"]
    assert texts(browser, "#details .doc-label-text") == [EVIL]
    assert any(m.startswith(EVIL) and "app/<!--x-->.py:1" in m for m in texts(browser, "#details .members li"))
    found = search(browser, "<img")
    assert found[0].startswith(EVIL)
    found = search(browser, "fmt")
    assert found[0].startswith(LINE_SEPARATORS)
    assert browser.driver.execute_script("return window.pwned === undefined && document.images.length === 0")
    # Links between communities are drawn, and the lone uncertain call is in the right panel.
    assert browser.driver.execute_script("return window.vantrellReport.cy.edges().length") == 3


def test_empty_repository_report_in_chromium(browser, make_repo, tmp_path):
    page = tmp_path / "report.html"
    report.write_report(vn.analyze(str(make_repo({}, name="empty"))), page)
    browser.open(page)
    assert browser.driver.execute_script("return window.vantrellReport.cy") is None
    assert "No communities" in texts(browser, "#graph")[0]
    assert texts(browser, "#flows-note") == ["No execution flows were found."]


def odd_document():
    """Languages named like JavaScript's own object keys, and names holding
    bidirectional controls: a folder whose name reverses what follows it."""
    doc = small_document()
    doc["metadata"]["repo_name"] = "repo\u2067x"
    doc["stats"]["languages"] = {"Python": 1, "__proto__": 2, "constructor": 1}
    doc["communities"][0]["primary_language"] = "__proto__"
    doc["communities"][2]["primary_language"] = "constructor"
    doc["communities"][0]["label"] = "app\u202egpj.exe"
    for symbol in doc["symbols"][:3]:
        symbol["file"] = "app/\u202ecod.exe/main.py"
    return doc


def test_bidirectional_controls_are_spelt_out_in_the_title():
    page = report.render_report(odd_document())
    title = re.search(r"<title>(.*?)</title>", page, flags=re.S).group(1)
    assert title == "repo[U+2067]x - vantrell report"
    assert not re.search("[\u202a-\u202e\u2066-\u2069]", page)


def test_odd_languages_and_bidirectional_controls_in_chromium(browser, tmp_path):
    page = tmp_path / "report.html"
    report.write_report(odd_document(), page)
    browser.open(page)
    # The page drew, and the odd languages took the colour of any other language.
    assert browser.driver.execute_script(
        "return window.vantrellReport.ready && window.vantrellReport.cy.nodes().length") == 3
    colours = browser.driver.execute_script(
        "return [0, 1, 2].map(function (c) { return window.vantrellReport.cy.getElementById('c' + c).data('colour'); })")
    assert colours == ["#c9ced6", "#4e79a7", "#c9ced6"]
    assert "__proto__ 2" in texts(browser, "#languages li")
    # No control reaches the screen; each is shown as its code point, marked.
    click_community(browser, 0)
    wait_for(browser, "return document.getElementById('details').dataset.community === 'community_0'")
    visible = browser.driver.execute_script("return document.body.innerText")
    assert not re.search("[\u202a-\u202e\u2066-\u2069]", visible)
    assert texts(browser, "#repo-name") == ["repoU+2067x"]
    assert texts(browser, "#details .doc-label-text") == ["appU+202Egpj.exe"]
    assert texts(browser, "#details .doc-label-text .control") == ["U+202E"]
    # The page's own label names the folder, whose control is marked the same way.
    assert texts(browser, "#details h3") == ["app/U+202Ecod.exe · Service, main"]
    assert texts(browser, "#details h3 .control") == ["U+202E"]
    assert all("app/U+202Ecod.exe/main.py:" in m for m in texts(browser, "#details .members li"))
    assert browser.driver.execute_script(
        "return window.vantrellReport.cy.getElementById('c0').data('label')") == "app/[U+202E]cod.exe · Service, main"
