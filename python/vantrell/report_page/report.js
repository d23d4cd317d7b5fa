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
    "C++": "#e15759", "Java": "#edc948", "C#": "#59a14f", "VB.NET": "#b07aa1",
    "JavaScript": "#ff9da7"
  };
  var OTHER_COLOUR = "#c9ced6";
  var MAP_LABEL = 48;
  // The largest communities keep a readable label at any zoom; the others
  // show theirs once zoomed in far enough to read them.
  var MAJOR_LABELS = 16;
  var MAJOR_FONT = 13;
  // Rows of summary.communities.
  var C_ID = 0, C_DOC_LABEL = 1, C_SIZE = 2, C_LANGUAGE = 3, C_COHESION = 4, C_INSIDE = 5, C_LABEL = 6, C_FOLDER = 7, C_NAMES = 8;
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

  // The symbol's id in the document, which names it in a view's address.
  function symbolId(d, s) {
    var odd = d.symbols.odd_ids;
    return Object.prototype.hasOwnProperty.call(odd, s) ? odd[s] : d.files[d.symbols.file[s]] + ":" + symbolLabel(d, s);
  }

  var symbolById = null;

  function findSymbol(id) {
    var d = load();
    if (!symbolById) {
      symbolById = new Map();
      // Backwards, so that the first of two symbols with one id wins, as in the document's reading.
      for (var s = d.symbols.name.length - 1; s >= 0; s--) symbolById.set(symbolId(d, s), s);
    }
    return symbolById.has(id) ? symbolById.get(id) : -1;
  }

  var communityById = null;

  function findCommunity(id) {
    if (!communityById) {
      communityById = new Map();
      for (var c = summary.communities.length - 1; c >= 0; c--) communityById.set(summary.communities[c][C_ID], c);
    }
    return communityById.has(id) ? communityById.get(id) : -1;
  }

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
      .force("charge", d3.forceManyBody().strength(function (n) { return -90 - 6 * n.r; }).theta(0.9))
      .force("link", d3.forceLink(links)
        .distance(function (l) { return l.source.r + l.target.r + 30; })
        .strength(function (l) { return 0.05 + 0.5 * l.weight / maxWeight; }))
      // Each node is held loosely near its home, where the communities of its
      // folder start out: links then pull related communities together while
      // unrelated folders keep their own neighbourhoods.
      .force("x", d3.forceX(function (n) { return n.hx; }).strength(0.08))
      .force("y", d3.forceY(function (n) { return n.hy; }).strength(0.08))
      .stop();
    // Keeping nodes apart doubles the cost of a tick; on a large map the
    // charge alone keeps them apart well enough.
    if (collide) sim.force("collide", d3.forceCollide(function (n) { return n.r + 4; }));
    return sim;
  }

  function spiral(nodes) {
    // An Archimedean spiral with even spacing along it, in folder order, so
    // that one folder's communities start side by side; they are homes too.
    var mean = nodes.reduce(function (sum, n) { return sum + n.r; }, 0) / nodes.length;
    var gap = 2.2 * mean;
    var turn = 0;
    nodes.forEach(function (n, i) {
      if (i) turn += gap / Math.max(gap, gap * turn / (2 * Math.PI));
      var radius = gap * turn / (2 * Math.PI);
      n.x = n.hx = radius * Math.cos(turn);
      n.y = n.hy = radius * Math.sin(turn);
    });
  }

  function shelf(nodes, left, top, width) {
    // Communities that call no drawn community, in rows under the rest:
    // pushed out by the others they would otherwise ring the picture.
    var x = left, y = top, row = 0;
    nodes.forEach(function (n) {
      var d = 2 * n.r + 10;
      if (x > left && x + d > left + width) { x = left; y += row; row = 0; }
      n.x = x + n.r;
      n.y = y + n.r;
      x += d;
      row = Math.max(row, d + 14);
    });
  }

  function bounds(nodes) {
    var b = { left: Infinity, right: -Infinity, top: Infinity, bottom: -Infinity };
    nodes.forEach(function (n) {
      b.left = Math.min(b.left, n.x - n.r); b.right = Math.max(b.right, n.x + n.r);
      b.top = Math.min(b.top, n.y - n.r); b.bottom = Math.max(b.bottom, n.y + n.r);
    });
    return b;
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
    var nodes = drawn.map(function (c, rank) { return { id: c, rank: rank, r: 10 + 4 * Math.sqrt(communities[c][C_SIZE]) }; });
    var byId = {};
    nodes.forEach(function (n) { byId[n.id] = n; });
    var links = summary.edges.map(function (e) { return { source: byId[e[0]], target: byId[e[1]], weight: e[2] }; });
    var linked = new Set();
    links.forEach(function (l) { linked.add(l.source.id); linked.add(l.target.id); });
    var moving = nodes.filter(function (n) { return linked.has(n.id); }).sort(function (a, b) {
      return communities[a.id][C_FOLDER] - communities[b.id][C_FOLDER] || a.rank - b.rank;
    });
    var alone = nodes.filter(function (n) { return !linked.has(n.id); });
    var early = moving.length <= LAYOUT_BEFORE_PAINT;
    var sim = null, ticks = early ? 300 : 120;
    function placeAlone() {
      var b = moving.length ? bounds(moving) : { left: 0, right: 600, bottom: 0 };
      shelf(alone, b.left, b.bottom + 60, Math.max(600, b.right - b.left));
    }
    if (moving.length) {
      spiral(moving);
      sim = simulation(moving, links, early);
      if (early) for (var i = 0; i < ticks; i++) sim.tick();
    }
    placeAlone();
    api.timings.layout = performance.now() - started;

    var maxWeight = links.reduce(function (m, l) { return Math.max(m, l.weight); }, 1);
    var elements = nodes.map(function (n) {
      var c = communities[n.id];
      var name = plain(c[C_LABEL]);
      var label = name.length > MAP_LABEL ? name.slice(0, MAP_LABEL - 1) + "…" : name;
      return { group: "nodes",
               data: { id: "c" + n.id, index: n.id, rank: n.rank, label: label, d: 2 * n.r, colour: colour(c[C_LANGUAGE]) },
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
        { selector: "node.major", style: { "font-weight": "bold", "z-index": 10, "text-outline-width": 3 } },
        { selector: "node:selected", style: { "border-width": 5, "border-color": "#1d2330" } },
        { selector: "edge", style: { "width": "data(w)", "line-color": "#8894a8", "opacity": 0.45, "curve-style": "haystack" } },
        { selector: "edge.near", style: { "line-color": "#e0563f", "opacity": 0.9 } }
      ]
    });
    fitView();
    cy.on("tap", "node", function (event) {
      var c = event.target.data("index");
      setView("community", communities[c][C_ID]);
      showCommunity(c, false);
    });
    var moved = false;
    cy.on("zoom pan", function (event) { if (event.originalEvent) moved = true; });
    cy.on("zoom", majorLabels);
    container.dataset.communityNodes = String(cy.nodes().length);
    api.timings.graph = performance.now() - started;
    // Ready once the first frame with the graph has been painted; a large
    // graph then settles in slices.
    cy.one("render", function () {
      requestAnimationFrame(function () {
        onPainted();
        if (early || !sim) {
          api.settled = true;
          return;
        }
        var settling = performance.now();
        settle(sim, moving, ticks, function () {
          placeAlone();
          cy.batch(function () {
            nodes.forEach(function (n) { cy.getElementById("c" + n.id).position({ x: n.x, y: n.y }); });
          });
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
    majorLabels();
  }

  var candidates = null;

  function majorLabels() {
    // The largest communities whose labels do not cover a larger one's, sized
    // against the zoom so that they read the same at any zoom.
    if (!candidates) {
      candidates = cy.nodes().filter(function (n) { return n.data("rank") < 3 * MAJOR_LABELS; })
        .sort(function (a, b) { return a.data("rank") - b.data("rank"); });
    }
    var zoom = cy.zoom(), size = Math.max(11, MAJOR_FONT / zoom), shown = size * zoom;
    var placed = [];
    cy.batch(function () {
      candidates.forEach(function (node) {
        var p = node.renderedPosition(), below = p.y + node.data("d") * zoom / 2 + 3;
        // Bold system fonts run about 0.62 of their size per character.
        var half = node.data("label").length * shown * 0.31 + 4;
        var box = { left: p.x - half, right: p.x + half, top: below, bottom: below + shown * 1.3 };
        var free = placed.length < MAJOR_LABELS && placed.every(function (o) {
          return box.right < o.left || o.right < box.left || box.bottom < o.top || o.bottom < box.top;
        });
        if (free) {
          placed.push(box);
          node.addClass("major").style("font-size", size);
        } else if (node.hasClass("major")) {
          node.removeClass("major").removeStyle("font-size");
        }
      });
    });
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
    append(item, link(symbolLabel(d, s), function () { openSymbol(s); }), el("span", "tag", d.kinds[d.symbols.kind[s]]));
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
    markFolderBox(c);
    var panel = details();
    panel.dataset.community = info[C_ID];
    append(panel, el("h3", null, info[C_LABEL]));
    // The document's own label, beside the one the page made from the members.
    append(panel, append(el("p", "facts doc-label"), el("span", null, "labelled in the document "),
      el("b", "doc-label-text", info[C_DOC_LABEL])));
    append(panel, el("p", "facts", info[C_ID] + "  ·  " + (info[C_LANGUAGE] || "no language") + "  ·  " +
      number(info[C_SIZE]) + " members  ·  cohesion " + fixed(info[C_COHESION], 3) + "  ·  " +
      number(info[C_INSIDE]) + " calls inside" +
      (cy && !cy.getElementById("c" + c).length ? "  ·  not drawn on the map" : "")));
    if (info[C_FOLDER] >= 0) {
      append(panel, el("p", "facts", "most members in " + (summary.folders[info[C_FOLDER]][2] || "the top folder")));
    }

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
          append(linked, append(el("li"), link(summary.communities[entry[0]][C_LABEL], function () {
            openView("community", summary.communities[entry[0]][C_ID]);
          }),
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
        link(summary.communities[c][C_LABEL], function () { openView("community", summary.communities[c][C_ID]); })));
    }
    callList(panel, d, s, "Callers", d.callersOf, d.calls.from);
    callList(panel, d, s, "Callees", d.calleesOf, d.calls.to);
  }

  // ---- search ----

  var lowered = null;
  var showSearch = null;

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
      var query = input.value.trim();
      if (query) setView("search", query, currentKind() === "search");
      showSearch(query);
    }
    showSearch = function (query) {
      results.textContent = "";
      if (input.value.trim() !== query) input.value = query;
      if (!query) return;
      var d = load();
      var found = search(query);
      if (!found.length) { append(results, el("li", "note", "no symbol matches")); return; }
      found.forEach(function (s) {
        var button = link("", function () { openSymbol(s); });
        append(button, el("span", null, symbolLabel(d, s) + " "), el("span", "where", symbolWhere(d, s)));
        append(results, append(el("li"), button));
      });
    };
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

  // Each shown flow's box under every id of its group: ids are the document's
  // and may hold any character, spaces too.
  var flowBoxes = new Map();

  function renderFlows() {
    var flows = summary.flows;
    var processes = flows.reduce(function (sum, f) { return sum + f.ids.length; }, 0);
    var twoStep = flows.filter(function (f) { return f.steps.length <= 2; }).length;
    var note = document.getElementById("flows-note");
    note.textContent = processes
      ? number(processes) + " flows, each from its entry point along the calls it makes" +
        (flows.length < processes ? "; those with the same steps are shown once, " + number(flows.length) + " in all" : "") +
        ". Ordered by reach: the distinct symbols the entry point calls times the calls the flow follows."
      : "No execution flows were found.";
    var hide = document.getElementById("hide-short");
    var holder = document.getElementById("flow-list");
    hide.parentNode.hidden = !twoStep;
    setText(hide.parentNode.querySelector("span"), "Hide two-step flows (" + number(twoStep) + ")");
    hide.addEventListener("change", function () { holder.classList.toggle("hide-short", hide.checked); });
    flows.forEach(function (f, n) {
      var steps = f.steps;
      var box = el("details", steps.length <= 2 ? "two-step" : null);
      box.open = n < 3;
      box.dataset.process = f.ids[0];
      box.dataset.processes = f.ids.join(" ");
      box.dataset.reach = String(f.reach);
      f.ids.forEach(function (id) { if (!flowBoxes.has(id)) flowBoxes.set(id, box); });
      var head = steps.length ? steps[0][1] + "  →  " + steps[steps.length - 1][1] : "(no steps)";
      var summaryLine = el("summary", null, head + "  ·  " + steps.length + " steps  ·  reach " + number(f.reach) +
        "  ·  " + f.types.join(", ") + "  ·  total confidence " + fixed(f.total_confidence, 2));
      summaryLine.appendChild(el("span", "tag flow-ids", f.ids.length > 1
        ? number(f.ids.length) + " identical: " + f.ids.join(", ") : f.ids[0]));
      summaryLine.addEventListener("click", function () {
        // Opening a flow makes it the view; closing it leaves the view as it is.
        if (!box.open) setView("flow", f.ids[0]);
      });
      append(box, summaryLine);
      var list = el("ol");
      list.start = 0;
      steps.forEach(function (step) {
        var item = el("li");
        if (step[0] >= 0) append(item, link(step[1], function () { openSymbol(step[0]); }));
        else append(item, el("span", null, step[1]));
        append(item, el("span", "tag", step[2]), el("span", "where", step[3] ? "  " + step[3] + ":" + step[4] : ""));
        list.appendChild(item);
      });
      holder.appendChild(append(box, list));
    });
  }

  function showFlow(id) {
    var found = flowBoxes.has(id) ? flowBoxes.get(id) : null;
    document.querySelectorAll("#flow-list details.current").forEach(function (box) { box.classList.remove("current"); });
    if (!found) return false;
    found.classList.add("current");
    if (found.classList.contains("two-step")) {
      // A link to a hidden flow shows it.
      var hide = document.getElementById("hide-short");
      hide.checked = false;
      document.getElementById("flow-list").classList.remove("hide-short");
    }
    found.open = true;
    found.scrollIntoView({ block: "start" });
    return true;
  }

  // ---- folder map ----

  // Squarified treemap: ITEMS (with .size, largest first) laid in the
  // rectangle, each getting .x .y .w .h, in rows as close to square as can be.
  function squarify(items, x, y, w, h) {
    var total = items.reduce(function (sum, it) { return sum + it.size; }, 0);
    if (!total || w <= 0 || h <= 0) { items.forEach(function (it) { it.w = it.h = 0; }); return; }
    var scale = w * h / total;
    var i = 0;
    while (i < items.length) {
      var side = Math.min(w, h);
      var row = [], rowArea = 0, worst = Infinity;
      while (i < items.length) {
        var area = items[i].size * scale;
        var next = rowArea + area;
        var min = Math.min(area, row.length ? row[row.length - 1].size * scale : area);
        var max = row.length ? row[0].size * scale : area;
        var ratio = Math.max(side * side * max / (next * next), next * next / (side * side * min));
        if (row.length && ratio > worst) break;
        row.push(items[i]); rowArea = next; worst = ratio; i++;
      }
      var thick = rowArea / side, along = 0;
      row.forEach(function (it) {
        var length = it.size * scale / thick;
        if (w >= h) { it.x = x; it.y = y + along; it.w = thick; it.h = length; }
        else { it.x = x + along; it.y = y; it.w = length; it.h = thick; }
        along += length;
      });
      if (w >= h) { x += thick; w -= thick; } else { y += thick; h -= thick; }
    }
  }

  // Regions smaller than these are drawn without what is inside them, cells
  // smaller than the last two without text: a few letters say nothing.
  var FOLDER_HEAD = 17, FOLDER_PAD = 3, SMALLEST = 4, NESTED_WIDTH = 60, NESTED_HEIGHT = 44, TEXT_WIDTH = 34, TEXT_HEIGHT = 15;
  var foldersDrawn = false;

  function renderFolders() {
    if (foldersDrawn) return;
    foldersDrawn = true;
    var view = document.getElementById("folder-map");
    var communities = summary.communities;
    var rows = summary.folders.map(function (f) { return { name: f[0], path: f[2], size: 0, folders: [], communities: [] }; });
    summary.drawn.forEach(function (c) {
      var folder = communities[c][C_FOLDER];
      if (folder >= 0) rows[folder].communities.push({ community: c, size: communities[c][C_SIZE] });
    });
    // Sizes add up from the leaves: children come after their parents.
    for (var f = rows.length - 1; f >= 0; f--) {
      var row = rows[f];
      row.size += row.communities.reduce(function (sum, it) { return sum + it.size; }, 0);
      var parent = summary.folders[f][1];
      if (parent >= 0) { rows[parent].folders.push(row); rows[parent].size += row.size; }
    }
    view.textContent = "";
    if (!rows.length || !rows[0].size) {
      view.appendChild(el("p", "note", "No communities to place in folders."));
      return;
    }
    var width = view.clientWidth, height = view.clientHeight;
    drawFolder(view, rows[0], 0, 0, width, height, true);
    markFolderBox(markedCommunity);
  }

  function drawFolder(parent, folder, x, y, w, h, top) {
    var box = el("div", "folder-box");
    box.dataset.folder = folder.path;
    box.style.left = x + "px"; box.style.top = y + "px";
    box.style.width = w + "px"; box.style.height = h + "px";
    var head = top ? 0 : FOLDER_HEAD;
    if (!top) {
      var title = append(el("div", "folder-name"), el("span", null, folder.name + "/"));
      title.title = plain(folder.path);
      box.appendChild(title);
      box.title = plain(folder.path);
    }
    parent.appendChild(box);
    var items = folder.folders.map(function (sub) { return { folder: sub, size: sub.size }; })
      .concat(folder.communities).sort(function (a, b) { return b.size - a.size; });
    var pad = top ? 0 : FOLDER_PAD;
    squarify(items, pad, head, w - 2 * pad, h - head - pad);
    items.forEach(function (it) {
      if (it.w < SMALLEST || it.h < SMALLEST) return;
      if (it.folder) {
        if (it.w < NESTED_WIDTH || it.h < NESTED_HEIGHT) {
          // Too small to show what is inside: a plain region with the folder's name.
          var small = el("div", "folder-box small");
          small.dataset.folder = it.folder.path;
          small.title = plain(it.folder.path);
          small.style.left = it.x + "px"; small.style.top = it.y + "px";
          small.style.width = it.w + "px"; small.style.height = it.h + "px";
          box.appendChild(append(small, el("div", "folder-name", it.folder.name + "/")));
          return;
        }
        drawFolder(box, it.folder, it.x, it.y, it.w, it.h, false);
        return;
      }
      var info = summary.communities[it.community];
      // The folder is drawn around it: the names say the rest.
      var cell = el("div", "community-box", it.w >= TEXT_WIDTH && it.h >= TEXT_HEIGHT ? info[C_NAMES] : null);
      cell.tabIndex = 0;
      cell.setAttribute("role", "button");
      cell.addEventListener("keydown", function (event) { if (event.key === "Enter") cell.click(); });
      cell.dataset.community = info[C_ID];
      cell.title = plain(info[C_LABEL] + " (" + number(info[C_SIZE]) + " symbols)");
      cell.style.left = (it.x + 1) + "px"; cell.style.top = (it.y + 1) + "px";
      cell.style.width = Math.max(0, it.w - 2) + "px"; cell.style.height = Math.max(0, it.h - 2) + "px";
      cell.style.background = colour(info[C_LANGUAGE]);
      cell.addEventListener("click", function () { openView("community", info[C_ID]); });
      box.appendChild(cell);
    });
  }

  function redrawFolders() {
    // The regions are laid out for the size the map had when drawn.
    if (!foldersDrawn) return;
    foldersDrawn = false;
    if (!document.getElementById("folder-map").hidden) renderFolders();
  }

  var markedCommunity = -1;

  function markFolderBox(c) {
    markedCommunity = c;
    if (!foldersDrawn || c < 0) return;
    var id = summary.communities[c][C_ID];
    document.querySelectorAll("#folder-map .community-box").forEach(function (b) {
      b.classList.toggle("selected", b.dataset.community === id);
    });
  }

  function showTab(name) {
    var folders = name === "folders";
    document.getElementById("graph").hidden = folders;
    document.getElementById("folder-map").hidden = !folders;
    document.getElementById("tab-graph").setAttribute("aria-selected", String(!folders));
    document.getElementById("tab-folders").setAttribute("aria-selected", String(folders));
    if (folders) renderFolders();
    else if (cy) cy.resize();
  }

  // ---- views and their addresses ----

  // The address's fragment names the view: #map, #folders, #search=TEXT,
  // #community=ID, #symbol=ID or #flow=ID, so a view can be linked to and
  // reopened. The page sets it on each change and follows it when it changes.
  var shownHash = null;

  function currentKind() {
    var hash = location.hash.slice(1);
    var cut = hash.indexOf("=");
    return cut < 0 ? hash : hash.slice(0, cut);
  }

  function setView(kind, value, replace) {
    var hash = "#" + kind + (value === undefined ? "" : "=" + encodeURIComponent(value));
    if (location.hash === hash) return;
    shownHash = hash;
    if (replace) location.replace(hash);
    else location.hash = hash;
  }

  function openView(kind, value) {
    setView(kind, value);
    applyView(kind, value);
  }

  function openSymbol(s) {
    // Shown by its index: looking its id up would index every symbol's id first.
    setView("symbol", symbolId(load(), s));
    showSymbol(s);
  }

  function applyView(kind, value) {
    if (kind === "folders" || kind === "map") {
      showTab(kind);
    } else if (kind === "community") {
      var c = findCommunity(value);
      if (c >= 0) showCommunity(c, true);
    } else if (kind === "symbol") {
      var s = findSymbol(value);
      if (s >= 0) showSymbol(s);
      else setText(details(), "No symbol has the id " + value + " in this report.");
    } else if (kind === "search") {
      var box = document.getElementById("search");
      box.scrollIntoView({ block: "nearest" });
      showSearch(value);
    } else if (kind === "flow") {
      showFlow(value);
    }
  }

  function followAddress() {
    var hash = location.hash;
    if (hash === shownHash) return;
    shownHash = hash;
    var body = hash.slice(1), cut = body.indexOf("="), kind = cut < 0 ? body : body.slice(0, cut), value;
    if (cut >= 0) {
      try { value = decodeURIComponent(body.slice(cut + 1)); } catch (e) { return; }
    }
    // A linked view is shown where it is, not at the top of the page.
    if (kind !== "flow" && kind !== "") document.getElementById("map").scrollIntoView({ block: "start" });
    applyView(kind, value);
  }

  function setupTabs() {
    document.getElementById("tab-graph").addEventListener("click", function () { openView("map"); });
    document.getElementById("tab-folders").addEventListener("click", function () { openView("folders"); });
    window.addEventListener("hashchange", followAddress);
    var resizing = null;
    window.addEventListener("resize", function () { clearTimeout(resizing); resizing = setTimeout(redrawFolders, 150); });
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
  setupTabs();
  api.cy = renderGraph(ready);
  // The view named in the address, once the map it may point into exists.
  followAddress();
  if (!api.cy) {
    api.settled = true;
    ready();
  }
})();
