// The report page: run summary, community map, flows and symbol search.
// Everything shown comes from the two embedded JSON blocks; names from the
// analysed repository are only ever set as text, never as markup.
(function () {
  "use strict";

  // Read by the tests and the benchmark.
  var api = { ready: false, readyAt: null, settled: false, cy: null, load: load, timings: { start: performance.now() } };
  window.vantrellReport = api;
  var summary = JSON.parse(document.getElementById("vantrell-summary").textContent);
  var detail = null;

  var LANGUAGE_COLOURS = {
    "Python": "#4e79a7", "TypeScript": "#f28e2b", "Rust": "#9c755f", "Go": "#76b7b2", "C": "#8c8c8c",
    "C++": "#e15759", "Java": "#edc948", "C#": "#59a14f", "VB.NET": "#b07aa1"
  };
  var OTHER_COLOUR = "#c9ced6";
  var MAP_LABEL = 30;
  var PHASES = ["structure", "parsing", "imports", "calls", "communities", "processes"];
  var LIST_LIMIT = 300;

  // Own keys only: a language named "__proto__" or "constructor" is just another language.
  function colour(language) {
    return Object.prototype.hasOwnProperty.call(LANGUAGE_COLOURS, language) ? LANGUAGE_COLOURS[language] : OTHER_COLOUR;
  }

  // Bidirectional controls in a name reorder what follows them on the screen
  // (a folder "\u202egpj.exe" reads as "exe.jpg"), so each is shown as its
  // code point in a marked box. report.py holds the same list.
  var BIDI_CONTROLS = /[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/g;

  function codePoint(ch) { return "U+" + ch.charCodeAt(0).toString(16).toUpperCase().padStart(4, "0"); }

  // For text that cannot hold markup: the labels drawn on the map.
  function plain(text) {
    return String(text).replace(BIDI_CONTROLS, function (ch) { return "[" + codePoint(ch) + "]"; });
  }

  function setText(node, text) {
    text = String(text);
    var parts = text.split(BIDI_CONTROLS);
    if (parts.length === 1) {
      node.textContent = text;
      return;
    }
    var controls = text.match(BIDI_CONTROLS);
    node.textContent = "";
    parts.forEach(function (part, i) {
      if (part) node.appendChild(document.createTextNode(part));
      if (i < controls.length) {
        var mark = document.createElement("span");
        mark.className = "control";
        mark.title = "invisible control character";
        mark.textContent = codePoint(controls[i]);
        node.appendChild(mark);
      }
    });
  }

  function el(tag, className, text) {
    var node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined && text !== null) setText(node, text);
    return node;
  }

  function append(parent) {
    for (var i = 1; i < arguments.length; i++) if (arguments[i]) parent.appendChild(arguments[i]);
    return parent;
  }

  function number(n) { return n === null || n === undefined ? "-" : Number(n).toLocaleString("en-US"); }

  function fixed(x, digits) { return x === null || x === undefined ? "-" : Number(x).toFixed(digits); }

  function link(text, onClick) {
    var button = el("button", "link", text);
    button.type = "button";
    button.addEventListener("click", onClick);
    return button;
  }

  // ---- detail data, parsed once on first use ----

  function buildIndex(keys, size) {
    var start = new Int32Array(size + 1);
    var i;
    for (i = 0; i < keys.length; i++) start[keys[i] + 1]++;
    for (i = 0; i < size; i++) start[i + 1] += start[i];
    var fill = start.slice(0, size);
    var order = new Int32Array(keys.length);
    for (i = 0; i < keys.length; i++) order[fill[keys[i]]++] = i;
    return { start: start, order: order };
  }

  function load() {
    if (detail) return detail;
    detail = JSON.parse(document.getElementById("vantrell-detail").textContent);
    var count = detail.symbols.name.length;
    detail.calleesOf = buildIndex(detail.calls.from, count);
    detail.callersOf = buildIndex(detail.calls.to, count);
    detail.communityOf = new Int32Array(count).fill(-1);
    detail.members.forEach(function (members, c) {
      members.forEach(function (s) { if (detail.communityOf[s] < 0) detail.communityOf[s] = c; });
    });
    return detail;
  }

  function symbolLabel(d, s) {
    var parent = d.symbols.parent[s];
    return parent < 0 ? d.symbols.name[s] : d.parents[parent] + "." + d.symbols.name[s];
  }

  function symbolWhere(d, s) { return d.files[d.symbols.file[s]] + ":" + d.symbols.line[s]; }

  // ---- header and run summary ----

  function renderSummary() {
    var meta = summary.metadata || {};
    var stats = summary.stats || {};
    setText(document.getElementById("repo-name"), meta.repo_name || meta.repo_path || "repository");
    var line = [meta.repo_path, meta.commit_hash ? "commit " + meta.commit_hash : "no commit",
                meta.analysed_at ? "analysed " + meta.analysed_at : null,
                meta.vantrell_version ? "vantrell " + meta.vantrell_version : null];
    setText(document.getElementById("run-line"), line.filter(Boolean).join("  ·  "));

    var counts = document.getElementById("counts");
    [["files", "files"], ["folders", "folders"], ["symbols", "symbols"], ["calls", "calls"], ["imports", "imports"],
     ["communities", "communities"], ["processes", "processes"]].forEach(function (pair) {
      append(counts, append(el("div", "count"), el("b", null, number(stats[pair[0]])), el("span", null, pair[1])));
    });
    var ms = meta.analysis_duration_ms;
    append(counts, append(el("div", "count"),
      el("b", null, ms === null || ms === undefined ? "-" : (ms / 1000).toFixed(2) + " s"), el("span", null, "analysis")));

    var languages = document.getElementById("languages");
    var entries = Object.entries(stats.languages || {}).sort(function (a, b) { return b[1] - a[1]; });
    if (!entries.length) append(languages, el("li", "note", "no source files"));
    entries.forEach(function (entry) {
      var chip = el("span", "chip");
      chip.style.background = colour(entry[0]);
      append(languages, append(el("li"), chip, el("span", null, entry[0] + " "), el("b", null, number(entry[1]))));
    });

    var table = document.getElementById("timings");
    var timings = meta.phase_timings || {};
    var keys = PHASES.filter(function (k) { return k in timings; })
      .concat(Object.keys(timings).filter(function (k) { return PHASES.indexOf(k) < 0; }));
    var longest = Math.max.apply(null, keys.map(function (k) { return timings[k]; }).concat([1e-9]));
    keys.forEach(function (k) {
      var bar = el("span", "bar");
      bar.style.width = Math.round(160 * timings[k] / longest) + "px";
      var row = el("tr");
      append(row, el("td", null, k), el("td", null, fixed(timings[k], 3) + " s"), append(el("td"), bar));
      table.appendChild(row);
    });
  }

  // ---- community map ----

  var cy = null;
  // Graphs up to this many nodes are laid out before the first paint; larger
  // ones are painted at once on a spiral and settle in slices afterwards, so
  // that the page answers clicks while the layout runs.
  var LAYOUT_BEFORE_PAINT = 400;

  function simulation(nodes, links, collide) {
    // d3's force layout: deterministic (it seeds its own jiggle) and near-linear per tick.
    var maxWeight = links.reduce(function (m, l) { return Math.max(m, l.weight); }, 1);
    var sim = d3.forceSimulation(nodes)
      .force("charge", d3.forceManyBody().strength(function (n) { return -60 - 4 * n.r; }).theta(0.9))
      .force("link", d3.forceLink(links)
        .distance(function (l) { return l.source.r + l.target.r + 30; })
        .strength(function (l) { return 0.05 + 0.5 * l.weight / maxWeight; }))
      .force("x", d3.forceX().strength(0.03))
      .force("y", d3.forceY().strength(0.03))
      .stop();
    // Keeping nodes apart doubles the cost of a tick; on a large map the
    // charge alone keeps them apart well enough.
    if (collide) sim.force("collide", d3.forceCollide(function (n) { return n.r + 4; }));
    return sim;
  }

  function spiral(nodes) {
    // Sunflower placement, largest first, spaced by the mean node size.
    var mean = nodes.reduce(function (sum, n) { return sum + n.r; }, 0) / nodes.length;
    var angle = Math.PI * (3 - Math.sqrt(5));
    nodes.forEach(function (n, i) {
      var radius = 2.2 * mean * Math.sqrt(0.5 + i);
      n.x = radius * Math.cos(i * angle);
      n.y = radius * Math.sin(i * angle);
    });
  }

  function settle(sim, nodes, ticks, onDone) {
    // Ticks run in short slices so that clicks are answered in between; the
    // nodes move once, at the end, as redrawing a large map is what costs.
    var done = 0;
    function slice() {
      var until = performance.now() + 40;
      while (done < ticks && performance.now() < until) { sim.tick(); done++; }
      if (done < ticks) {
        setTimeout(slice, 0);
        return;
      }
      cy.batch(function () {
        nodes.forEach(function (n) { cy.getElementById("c" + n.id).position({ x: n.x, y: n.y }); });
      });
      onDone();
    }
    setTimeout(slice, 0);
  }

  function renderGraph(onPainted) {
    var container = document.getElementById("graph");
    var communities = summary.communities;
    var note = document.getElementById("graph-note");
    if (!communities.length) {
      container.classList.add("empty");
      container.textContent = "No communities: no group of symbols that call each other was found.";
      return null;
    }
    var drawn = summary.drawn;
    note.textContent = (drawn.length < communities.length
        ? "The " + number(drawn.length) + " largest of " + number(communities.length) + " communities"
        : number(communities.length) + " communities") +
      ", sized by their symbols and coloured by primary language; " +
      (summary.edges.length < summary.edge_total
        ? "the " + number(summary.edges.length) + " heaviest of " + number(summary.edge_total) + " links between them are drawn."
        : summary.edge_total ? number(summary.edge_total) + " links weighted by the calls between them."
        : "no calls between them.");

    var started = performance.now();
    var nodes = drawn.map(function (c) { return { id: c, r: 10 + 4 * Math.sqrt(communities[c][2]) }; });
    var byId = {};
    nodes.forEach(function (n) { byId[n.id] = n; });
    var links = summary.edges.map(function (e) { return { source: byId[e[0]], target: byId[e[1]], weight: e[2] }; });
    spiral(nodes);
    var early = nodes.length <= LAYOUT_BEFORE_PAINT;
    var sim = simulation(nodes, links, early);
    var ticks = early ? 300 : 120;
    if (early) for (var i = 0; i < ticks; i++) sim.tick();
    api.timings.layout = performance.now() - started;

    var maxWeight = links.reduce(function (m, l) { return Math.max(m, l.weight); }, 1);
    var elements = nodes.map(function (n) {
      var c = communities[n.id];
      var name = plain(c[1]);
      var label = name.length > MAP_LABEL ? name.slice(0, MAP_LABEL - 1) + "…" : name;
      return { group: "nodes", data: { id: "c" + n.id, index: n.id, label: label, d: 2 * n.r, colour: colour(c[3]) },
               position: { x: n.x, y: n.y } };
    }).concat(links.map(function (l, i) {
      return { group: "edges", data: { id: "e" + i, source: "c" + l.source.id, target: "c" + l.target.id,
               w: 1 + 7 * Math.log(1 + l.weight) / Math.log(1 + maxWeight) } };
    }));
    var large = nodes.length > 800;
    started = performance.now();
    cy = cytoscape({
      container: container,
      elements: elements,
      layout: { name: "preset", fit: true, padding: 20 },
      minZoom: 0.02,
      maxZoom: 4,
      boxSelectionEnabled: false,
      autoungrabify: large,
      textureOnViewport: large,
      hideEdgesOnViewport: large,
      style: [
        { selector: "node", style: {
          "width": "data(d)", "height": "data(d)", "background-color": "data(colour)", "label": "data(label)",
          "font-size": 11, "min-zoomed-font-size": 8, "color": "#1d2330", "text-valign": "bottom", "text-margin-y": 3,
          "text-outline-color": "#ffffff", "text-outline-width": 2, "border-width": 1, "border-color": "#ffffff" } },
        { selector: "node:selected", style: { "border-width": 5, "border-color": "#1d2330" } },
        { selector: "edge", style: { "width": "data(w)", "line-color": "#8894a8", "opacity": 0.45, "curve-style": "haystack" } },
        { selector: "edge.near", style: { "line-color": "#e0563f", "opacity": 0.9 } }
      ]
    });
    fitView();
    cy.on("tap", "node", function (event) { showCommunity(event.target.data("index"), false); });
    var moved = false;
    cy.on("zoom pan", function (event) { if (event.originalEvent) moved = true; });
    container.dataset.communityNodes = String(cy.nodes().length);
    api.timings.graph = performance.now() - started;
    // Ready once the first frame with the graph has been painted; a large
    // graph then settles in slices.
    cy.one("render", function () {
      requestAnimationFrame(function () {
        onPainted();
        if (early) {
          api.settled = true;
          return;
        }
        var settling = performance.now();
        settle(sim, nodes, ticks, function () {
          if (!moved) fitView();
          api.timings.settle = performance.now() - settling;
          api.settled = true;
        });
      });
    });
    return cy;
  }

  function fitView() {
    cy.fit(undefined, 20);
    // A few communities would otherwise be blown up to fill the whole frame.
    if (cy.zoom() > 1.25) {
      cy.zoom(1.25);
      cy.center();
    }
  }

  function markCommunity(c, centre) {
    if (!cy) return;
    var node = cy.getElementById("c" + c);
    cy.batch(function () {
      cy.elements().unselect();
      cy.edges(".near").removeClass("near");
      node.select();
      node.connectedEdges().addClass("near");
    });
    if (centre && node.length) cy.center(node);
  }

  // ---- side panel: a community, a symbol ----

  function details() {
    var panel = document.getElementById("details");
    panel.textContent = "";
    panel.scrollTop = 0;
    return panel;
  }

  function symbolItem(d, s, extra) {
    var item = el("li");
    append(item, link(symbolLabel(d, s), function () { showSymbol(s); }), el("span", "tag", d.kinds[d.symbols.kind[s]]));
    append(item, el("br"), el("span", "where", symbolWhere(d, s) + (extra ? "  ·  " + extra : "")));
    return item;
  }

  function limited(list, total) {
    if (total > LIST_LIMIT) append(list, el("li", "note", "… and " + number(total - LIST_LIMIT) + " more"));
  }

  function showCommunity(c, centre) {
    var d = load();
    var info = summary.communities[c];
    markCommunity(c, centre);
    var panel = details();
    panel.dataset.community = info[0];
    append(panel, el("h3", null, info[1]));
    append(panel, el("p", "facts", info[0] + "  ·  " + (info[3] || "no language") + "  ·  " + number(info[2]) +
      " members  ·  cohesion " + fixed(info[4], 3) + "  ·  " + number(info[5]) + " calls inside" +
      (cy && !cy.getElementById("c" + c).length ? "  ·  not drawn on the map" : "")));

    var members = d.members[c].slice().sort(function (a, b) {
      return d.symbols.file[a] - d.symbols.file[b] || d.symbols.line[a] - d.symbols.line[b];
    });
    append(panel, el("h4", null, "Members"));
    var list = panel.appendChild(el("ul", "list members"));
    members.slice(0, LIST_LIMIT).forEach(function (s) { list.appendChild(symbolItem(d, s)); });
    limited(list, members.length);

    // Calls from and to other communities, counted over the members' calls.
    var weights = new Map();
    d.members[c].forEach(function (s) {
      [d.calleesOf, d.callersOf].forEach(function (index, outgoing) {
        var other = outgoing ? d.calls.from : d.calls.to;
        for (var k = index.start[s]; k < index.start[s + 1]; k++) {
          var o = d.communityOf[other[index.order[k]]];
          if (o >= 0 && o !== c) weights.set(o, (weights.get(o) || 0) + 1);
        }
      });
    });
    if (weights.size) {
      append(panel, el("h4", null, "Linked communities (calls either way)"));
      var linked = panel.appendChild(el("ul", "list"));
      Array.from(weights.entries()).sort(function (a, b) { return b[1] - a[1] || a[0] - b[0]; }).slice(0, 20)
        .forEach(function (entry) {
          append(linked, append(el("li"), link(summary.communities[entry[0]][1], function () { showCommunity(entry[0], true); }),
            el("span", "tag", number(entry[1]) + " calls")));
        });
    }
  }

  function callList(panel, d, s, title, index, otherEnd) {
    var total = index.start[s + 1] - index.start[s];
    append(panel, el("h4", null, title + " (" + number(total) + ")"));
    var list = panel.appendChild(el("ul", "list " + title.toLowerCase()));
    if (!total) { append(list, el("li", "note", "none found")); return; }
    var calls = [];
    for (var k = index.start[s]; k < index.start[s + 1]; k++) calls.push(index.order[k]);
    var confidence = d.calls.confidence;
    calls.sort(function (a, b) { return (confidence[b] || 0) - (confidence[a] || 0) || a - b; });
    calls.slice(0, LIST_LIMIT).forEach(function (call) {
      var item = symbolItem(d, otherEnd[call], "line " + d.calls.line[call] + " · " + d.reasons[d.calls.reason[call]]);
      append(item, el("span", "tag", "tier " + d.tiers[d.calls.tier[call]]), el("span", "tag", fixed(confidence[call], 2)));
      list.appendChild(item);
    });
    limited(list, total);
  }

  function showSymbol(s) {
    var d = load();
    var panel = details();
    panel.dataset.symbol = symbolLabel(d, s);
    append(panel, el("h3", null, symbolLabel(d, s)));
    append(panel, el("p", "facts", d.kinds[d.symbols.kind[s]] + "  ·  " + symbolWhere(d, s)));
    var c = d.communityOf[s];
    if (c >= 0) {
      markCommunity(c, true);
      append(panel, append(el("p", "facts", "community "),
        link(summary.communities[c][1], function () { showCommunity(c, true); })));
    }
    callList(panel, d, s, "Callers", d.callersOf, d.calls.from);
    callList(panel, d, s, "Callees", d.calleesOf, d.calls.to);
  }

  // ---- search ----

  var lowered = null;

  function search(query) {
    var d = load();
    var names = d.symbols.name;
    if (!lowered) lowered = names.map(function (n, s) { return symbolLabel(d, s).toLowerCase(); });
    var q = query.toLowerCase();
    var ranked = [[], [], []];
    for (var s = 0; s < names.length; s++) {
      var name = names[s].toLowerCase();
      if (name === q || lowered[s] === q) ranked[0].push(s);
      else if (name.lastIndexOf(q, 0) === 0) ranked[1].push(s);
      else if (lowered[s].indexOf(q) >= 0) ranked[2].push(s);
      if (ranked[0].length >= 50) break;
    }
    return ranked[0].concat(ranked[1], ranked[2]).slice(0, 50);
  }

  function setupSearch() {
    var input = document.getElementById("search");
    var results = document.getElementById("search-results");
    var timer = null;
    function run() {
      results.textContent = "";
      var query = input.value.trim();
      if (!query) return;
      var d = load();
      var found = search(query);
      if (!found.length) { append(results, el("li", "note", "no symbol matches")); return; }
      found.forEach(function (s) {
        var button = link("", function () { showSymbol(s); });
        append(button, el("span", null, symbolLabel(d, s) + " "), el("span", "where", symbolWhere(d, s)));
        append(results, append(el("li"), button));
      });
    }
    input.addEventListener("input", function () { clearTimeout(timer); timer = setTimeout(run, 120); });
    input.addEventListener("keydown", function (event) {
      if (event.key !== "Enter") return;
      clearTimeout(timer);
      run();
      var first = results.querySelector("button");
      if (first) first.click();
    });
  }

  // ---- execution flows ----

  function renderFlows() {
    var processes = summary.processes;
    var note = document.getElementById("flows-note");
    note.textContent = processes.length
      ? number(processes.length) + " flows, each from its entry point along the calls it makes."
      : "No execution flows were found.";
    var holder = document.getElementById("flow-list");
    processes.forEach(function (p, n) {
      var steps = p.steps;
      var box = el("details");
      box.open = n < 3;
      box.dataset.process = p.id;
      var head = steps.length ? steps[0][1] + "  →  " + steps[steps.length - 1][1] : "(no steps)";
      append(box, el("summary", null, p.id + "  ·  " + head + "  ·  " + steps.length + " steps  ·  " + p.type +
        "  ·  total confidence " + fixed(p.total_confidence, 2)));
      var list = el("ol");
      list.start = 0;
      steps.forEach(function (step) {
        var item = el("li");
        if (step[0] >= 0) append(item, link(step[1], function () { showSymbol(step[0]); }));
        else append(item, el("span", null, step[1]));
        append(item, el("span", "tag", step[2]), el("span", "where", step[3] ? "  " + step[3] + ":" + step[4] : ""));
        list.appendChild(item);
      });
      holder.appendChild(append(box, list));
    });
  }

  // ---- start ----


  function ready() {
    api.ready = true;
    api.readyAt = performance.now();
    document.documentElement.setAttribute("data-ready", "true");
  }

  renderSummary();
  renderFlows();
  setupSearch();
  api.cy = renderGraph(ready);
  if (!api.cy) {
    api.settled = true;
    ready();
  }
})();
