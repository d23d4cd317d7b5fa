"""The HTML report: written from an analysis or a saved document, safe with any
name, and working in a real headless Chromium."""

import html.parser
import json
import re
import subprocess
import sys
import urllib.parse
from pathlib import Path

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
    proc = vantrell(str(graph_repo), "--names", "--html", str(page), "--quiet")  # graph_doc's mode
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

    # Every flow once, its steps in order from the entry point, the flows of
    # most reach first.
    flows = browser.driver.execute_script(
        "return Array.from(document.querySelectorAll('#flow-list details')).map(function (d) {"
        "  return [d.dataset.processes.split(' '), Number(d.dataset.reach),"
        "          Array.from(d.querySelectorAll('li .link')).map(function (b) { return b.textContent; })]; });")
    names = {s["id"]: s["name"] for s in graph_doc["symbols"]}
    steps = {p["id"]: [names[s] for s in p["steps"]] for p in graph_doc["processes"]}
    assert sorted(i for ids, _, _ in flows for i in ids) == sorted(steps)
    assert all(steps[i] == shown for ids, _, shown in flows for i in ids)
    reaches = [reach for _, reach, _ in flows]
    assert reaches == sorted(reaches, reverse=True) and reaches[0] > 0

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
    # No two-step flow, so nothing to hide.
    assert browser.driver.execute_script("return document.querySelector('label.toggle').offsetParent") is None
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


# ---- the report's own labels, folders and flows ----

@pytest.mark.parametrize("files, owners, expected", [
    # The folder most members live in, shortened to its last two names, and
    # the class holding most of them.
    (["src/ui/hooks/a.ts"] * 3 + ["src/ui/b.ts"], ["useA", "useA", "useB", "b"],
     ("src/ui/hooks", "ui/hooks · useA, useB", "useA, useB")),
    # Names from the folder only, however many members a class elsewhere has.
    ([f"vendor/lib/f{n}.js" for n in range(6)] + ["app/db/driver.ts"] * 4, [f"f{n}" for n in range(6)] + ["Driver"] * 4,
     ("vendor/lib", "vendor/lib · f0", "f0")),
    # A second name only with at least a quarter of the members.
    (["pkg/m.py"] * 5, ["Engine"] * 4 + ["helper"], ("pkg", "pkg · Engine", "Engine")),
    # A file named like its folder is not said twice.
    (["lib/util/util.go"] * 2, ["util", "util"], ("lib/util", "lib/util", "util")),
    # Top-level files, and equal counts broken by name.
    (["a.py", "b.py"], ["a", "b"], ("", "(top level) · a, b", "a, b")),
    ([], [], ("", "(empty)", "(empty)")),
])
def test_community_labels_name_the_folder_and_the_classes_inside(files, owners, expected):
    assert report.community_label(files, owners) == expected


def test_folder_tree_merges_folders_that_only_lead_on():
    rows, row_of = report.folder_tree(["src/main/java/app", "src/main/java/lib", "tools", "", "/abs/x"])
    assert rows == [
        ["", -1, ""],
        ["/abs/x", 0, "/abs/x"],
        ["src/main/java", 0, "src/main/java"],
        ["app", 2, "src/main/java/app"],
        ["lib", 2, "src/main/java/lib"],
        ["tools", 0, "tools"],
    ]
    assert row_of["tools"] == 5 and row_of[""] == 0
    # Parents come before their children.
    assert all(parent < n for n, (_, parent, _) in enumerate(rows))


def flows_document():
    """The small document with a process repeated under another id, and a two-step one."""
    doc = small_document()
    first, second = doc["processes"]
    doc["processes"] += [
        dict(first, id="process_2", type="intra_community", total_confidence=2.9),
        {"id": "process_3", "entry": second["steps"][1], "terminal": second["steps"][2],
         "steps": second["steps"][1:], "type": "intra_community", "total_confidence": 0.9},
    ]
    doc["stats"]["processes"] = 4
    return doc


def test_identical_flows_are_one_and_ordered_by_reach():
    summary, _ = report.build_data(flows_document())
    shown = [(f["ids"], f["types"], f["total_confidence"], f["entry_score"], f["reach"], len(f["steps"]))
             for f in summary["flows"]]
    # main calls three symbols (run, stop, helper); Service.stop one (the terminal one).
    assert shown == [
        (["process_0", "process_2"], ["cross_community", "intra_community"], 2.9, 3, 9, 4),
        (["process_1"], ["cross_community"], 1.75, 3, 6, 3),
        (["process_3"], ["intra_community"], 0.9, 1, 1, 2),
    ]
    # The document itself is as it was.
    assert [p["id"] for p in flows_document()["processes"]] == ["process_0", "process_1", "process_2", "process_3"]


def flow_boxes(browser):
    return browser.driver.execute_script(
        "return Array.from(document.querySelectorAll('#flow-list details')).map(function (d) {"
        "  return [d.dataset.processes, d.offsetParent !== null, d.open, d.classList.contains('current')]; });")


def test_identical_flows_are_grouped_and_two_step_flows_can_be_hidden_in_chromium(browser, tmp_path):
    page = tmp_path / "report.html"
    report.write_report(flows_document(), page)
    browser.open(page)
    assert [b[:2] for b in flow_boxes(browser)] == [
        ["process_0 process_2", True], ["process_1", True], ["process_3", True]]
    assert "2 identical: process_0, process_2" in texts(browser, "#flow-list summary")[0]
    assert "4 flows" in texts(browser, "#flows-note")[0] and "3 in all" in texts(browser, "#flows-note")[0]
    assert texts(browser, "label.toggle span") == ["Hide two-step flows (1)"]
    browser.driver.execute_script("document.getElementById('hide-short').click()")
    assert [b[:2] for b in flow_boxes(browser)] == [
        ["process_0 process_2", True], ["process_1", True], ["process_3", False]]
    # A link to a hidden flow shows it, open and marked; either id of a group leads to it.
    browser.open(page, fragment="flow=process_3")
    assert flow_boxes(browser)[2] == ["process_3", True, True, True]
    browser.open(page, fragment="flow=process_2")
    assert flow_boxes(browser)[0] == ["process_0 process_2", True, True, True]


def nested_document():
    """The small document with its files one and two folders further down."""
    doc = small_document()
    moved = {"app/main.py": "src/app/main.py", "app/<!--x-->.py": "src/app/deep/<!--x-->.py",
             "lib/util.py": "src/lib/util.py"}
    for symbol in doc["symbols"]:
        symbol["file"] = moved[symbol["file"]]
    return doc


def folder_map(browser):
    """Each drawn community's box with the folders it sits in, innermost first."""
    return browser.driver.execute_script("""
        return Array.from(document.querySelectorAll('#folder-map .community-box')).map(function (box) {
          var folders = [];
          for (var p = box.parentElement; p && p.id !== 'folder-map'; p = p.parentElement) folders.push(p.dataset.folder);
          var r = box.getBoundingClientRect(), f = box.parentElement.getBoundingClientRect();
          var inside = r.left >= f.left && r.right <= f.right && r.top >= f.top && r.bottom <= f.bottom;
          return [box.dataset.community, folders, inside, r.width * r.height > 0, box.textContent];
        });""")


def test_folder_map_draws_the_folders_with_their_communities_inside_in_chromium(browser, graph_repo, graph_doc,
                                                                              tmp_path):
    page = tmp_path / "report.html"
    report.write_report(graph_doc, page)
    browser.open(page)
    assert browser.driver.execute_script("return document.getElementById('folder-map').hidden")
    browser.driver.execute_script("document.getElementById('tab-folders').click()")
    assert browser.driver.execute_script("return location.hash") == "#folders"
    assert browser.driver.execute_script("return document.getElementById('graph').hidden")
    where = {c["id"]: c["members"][0].split("/")[0] for c in graph_doc["communities"]}
    boxes = folder_map(browser)
    assert sorted(b[0] for b in boxes) == sorted(where)
    for community, folders, inside, drawn, text in boxes:
        assert folders == [where[community], ""] and inside and drawn
    assert sorted(texts(browser, "#folder-map .folder-name")) == ["billing/", "shop/"]
    assert sorted(b[4] for b in boxes) == ["invoice", "orders"]
    # A community's box opens its panel; the graph comes back with its tab.
    browser.driver.execute_script("document.querySelector('#folder-map [data-community=\"community_0\"]').click()")
    assert browser.driver.execute_script("return document.getElementById('details').dataset.community") \
        == "community_0"
    browser.driver.execute_script("document.getElementById('tab-graph').click()")
    assert browser.driver.execute_script(
        "return location.hash === '#map' && !document.getElementById('graph').hidden"
        " && document.getElementById('folder-map').hidden")


def test_folder_map_nests_folders_and_keeps_hostile_names_text_in_chromium(browser, tmp_path):
    page = tmp_path / "report.html"
    report.write_report(nested_document(), page)
    browser.open(page, fragment="folders")
    boxes = {b[0]: b for b in folder_map(browser)}
    assert boxes["community_0"][1] == ["src/app", "src", ""]
    assert boxes["community_1"][1] == ["src/app/deep", "src/app", "src", ""]
    assert boxes["community_2"][1] == ["src/lib", "src", ""]
    assert all(b[2] and b[3] for b in boxes.values())
    assert boxes["community_1"][4] == "<!--x-->"
    assert browser.driver.execute_script("return window.pwned === undefined && document.images.length === 0")


def test_default_view_labels_the_largest_communities_in_chromium(browser, tmp_path):
    sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "bench"))
    from synthetic_document import make_document

    doc = make_document(6000, 24000, processes=5)
    page = tmp_path / "report.html"
    report.write_report(doc, page)
    browser.open(page)
    wait_for(browser, "return window.vantrellReport.settled")
    labels = browser.driver.execute_script("""
        var cy = window.vantrellReport.cy, zoom = cy.zoom();
        return cy.nodes('.major').map(function (n) {
          var b = n.renderedBoundingBox({includeNodes: false, includeEdges: false, includeLabels: true});
          return [n.data('index'), n.data('label'), parseFloat(n.style('font-size')) * zoom,
                  [b.x1, b.y1, b.x2, b.y2], parseFloat(n.style('min-zoomed-font-size'))];
        });""")
    summary, _ = report.build_data(doc)
    largest = summary["drawn"][0]
    # Sixteen labels drawn at a readable size, the largest community's among
    # them, each the page's own label, none over another.
    assert len(labels) == 16 and largest in [index for index, *_ in labels]
    for index, label, size, _, hidden_below in labels:
        assert label == summary["communities"][index][6] and label.startswith("pkg")
        assert size >= 12 and size >= hidden_below
    boxes = [box for *_, box, _ in labels]
    for n, a in enumerate(boxes):
        for b in boxes[n + 1:]:
            assert a[2] <= b[0] or b[2] <= a[0] or a[3] <= b[1] or b[3] <= a[1], (a, b)


def test_fixture_map_labels_every_community_in_chromium(browser, graph_repo, graph_doc, tmp_path):
    page = tmp_path / "report.html"
    report.write_report(graph_doc, page)
    browser.open(page)
    shown = browser.driver.execute_script("""
        var cy = window.vantrellReport.cy, zoom = cy.zoom();
        return cy.nodes().map(function (n) {
          return [n.data('label'), parseFloat(n.style('font-size')) * zoom >= parseFloat(n.style('min-zoomed-font-size'))];
        });""")
    assert sorted(shown) == [["billing · invoice", True], ["shop · orders", True]]


@pytest.mark.parametrize("fragment, script, expected", [
    ("symbol=billing/invoice.py:round_cents", "return document.getElementById('details').dataset.symbol", "round_cents"),
    ("community=community_1", "return document.getElementById('details').dataset.community", "community_1"),
    ("search=add_t", "return [document.getElementById('search').value,"
     " document.querySelector('#search-results button').textContent.split(' ')[0]]", ["add_t", "add_tax"]),
    ("flow=process_2", "return document.querySelector('#flow-list details.current').dataset.processes", "process_2"),
    ("folders", "return document.getElementById('folder-map').hidden === false"
     " && document.querySelectorAll('#folder-map .community-box').length", 2),
    ("symbol=no/such.py:thing", "return document.getElementById('details').textContent",
     "No symbol has the id no/such.py:thing in this report."),
])
def test_a_fragment_reopens_its_view_in_chromium(browser, graph_repo, graph_doc, tmp_path, fragment, script, expected):
    page = tmp_path / "report.html"
    report.write_report(graph_doc, page)
    browser.open(page, fragment=fragment)
    assert wait_for(browser, f"var v = (function () {{ {script} }})(); return JSON.stringify(v) === arguments[0] && v",
                    json.dumps(expected, separators=(",", ":"))) is not None


def test_views_set_the_fragment_and_a_symbol_link_reopens_in_chromium(browser, graph_repo, graph_doc, tmp_path):
    page = tmp_path / "report.html"
    report.write_report(graph_doc, page)
    browser.open(page)
    search(browser, "round_c")
    assert browser.driver.execute_script("return location.hash") == "#search=round_c"
    browser.driver.execute_script("document.querySelector('#search-results button').click()")
    assert browser.driver.execute_script("return location.hash") == "#symbol=billing%2Finvoice.py%3Around_cents"
    callers = texts(browser, "#details .callers li")
    # The address alone brings the same view back in a fresh page.
    link = browser.driver.current_url
    browser.driver.get("about:blank")
    browser.driver.get(link)
    wait_for(browser, "return window.vantrellReport && window.vantrellReport.ready")
    assert browser.driver.execute_script("return document.getElementById('details').dataset.symbol") == "round_cents"
    assert texts(browser, "#details .callers li") == callers
    # Going back follows the address to the view before.
    click_community(browser, 0)
    wait_for(browser, "return location.hash === '#community=community_0'")
    browser.driver.back()
    wait_for(browser, "return document.getElementById('details').dataset.symbol === 'round_cents'")


def test_a_hostile_symbol_id_reopens_and_stays_text_in_chromium(browser, tmp_path):
    doc = small_document()
    # An id not of the usual "file:Parent.name" form, which the page is told of.
    evil = doc["symbols"][3]
    old = evil["id"]
    evil["id"] = old + "#2 </script>"
    for call in doc["calls"]:
        for end in ("from", "to"):
            if call[end] == old:
                call[end] = evil["id"]
    doc["communities"][1]["members"][0] = evil["id"]
    # A flow id with a space and markup in it.
    doc["processes"][1]["id"] = "second flow " + EVIL
    page = tmp_path / "report.html"
    report.write_report(doc, page)
    browser.open(page, fragment="symbol=" + urllib.parse.quote(evil["id"], safe=""))
    assert browser.driver.execute_script("return document.getElementById('details').dataset.symbol") == EVIL
    assert texts(browser, "#details h3") == [EVIL]
    browser.open(page, fragment="flow=" + urllib.parse.quote(doc["processes"][1]["id"], safe=""))
    assert [b[0] for b in flow_boxes(browser) if b[3]] == ["second flow " + EVIL]
    assert browser.driver.execute_script("return window.pwned === undefined && document.images.length === 0")
