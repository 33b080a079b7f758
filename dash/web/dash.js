// quibodash's page: one WebSocket to the dashboard, which pushes at most ten
// updates a second, each with only what changed. The page keeps the fleet
// as it was told, draws a tile per robot, the alarms, the stations, and the
// plots of the one robot it watches. The dashboard's hello brings the words
// and colours of its rules (alarms, link states, link quality). Everything
// from the bus is shown as text (textContent), never as markup.
"use strict";

(() => {
  const DENSE_FROM = 200; // robots; smaller tiles from here on
  const MAX_ALARM_LINES = 60;
  const HISTORY_SECONDS = 60;
  const SORT_KEYS = new Set(["station", "quality", "battery", "age"]);
  const COLOURS = ["#1f5fa8", "#d1495b", "#2e933c", "#edae49", "#7b2cbf", "#00798c",
                   "#8d6a3f", "#555"];
  // Columns of a history sample: [ms, proximity 0..7, ground 0..3, x y z, battery, quality].
  const CHARTS = [
    { title: "proximity", columns: [1, 2, 3, 4, 5, 6, 7, 8], labels: "01234567".split("") },
    { title: "ground", columns: [9, 10, 11, 12], labels: ["0", "1", "2", "3"] },
    { title: "accelerometer", columns: [13, 14, 15], labels: ["x", "y", "z"] },
    { title: "battery %", columns: [16], labels: ["battery"], range: [0, 100] },
    { title: "link quality %", columns: [17], labels: ["link"], range: [0, 100] },
  ];

  const $ = (id) => document.getElementById(id);
  const tilesBox = $("tiles");

  const state = {
    socket: null,
    retryMs: 500,
    commands: false,
    version: "",
    robots: new Map(),   // address -> robot as told, with its tile element
    stations: new Map(), // name -> station as told
    serverNow: 0,
    order: [],
    orderDirty: true,
    watched: 0,
    history: [],         // the watched robot's samples
    charts: [],
    command: null,
    facts: {},
    alarmSignature: "",
    // From the hello: alarms [{bit, class, text, beforeReport}] in the alarm
    // list's order, link state names by value, quality steps [{from, class,
    // colour}] from the best down.
    terms: { alarms: [], linkStates: {}, quality: [] },
  };
  // [time, length] of the messages of the last 5 s, for the footer.
  const recent = [];

  function element(tag, className, text) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function clock(ms) {
    return new Date(ms).toTimeString().slice(0, 8);
  }

  function seconds(tenths) {
    return (tenths / 10).toFixed(1) + " s";
  }

  let noticeTimer = 0;
  function notice(text) {
    const box = $("notice");
    box.textContent = text;
    box.hidden = false;
    clearTimeout(noticeTimer);
    noticeTimer = setTimeout(() => { box.hidden = true; }, 6000);
  }

  // ---- the connection

  function setConnection(className, text) {
    const box = $("connection");
    box.className = "connection " + className;
    box.textContent = text;
  }

  function connect() {
    const url = (location.protocol === "https:" ? "wss://" : "ws://") + location.host + "/ws";
    const socket = new WebSocket(url, "quibodash");
    state.socket = socket;
    socket.onopen = () => {
      state.retryMs = 500;
      setConnection("live", "live");
    };
    socket.onmessage = (event) => onMessage(event.data);
    socket.onclose = () => {
      if (state.socket !== socket) return;
      state.socket = null;
      setConnection("lost", "no connection to quibodash; trying again");
      setTimeout(connect, state.retryMs);
      state.retryMs = Math.min(state.retryMs * 2, 5000);
    };
  }

  function send(message) {
    if (state.socket && state.socket.readyState === WebSocket.OPEN) {
      state.socket.send(JSON.stringify(message));
    }
  }

  function onMessage(text) {
    recent.push([performance.now(), text.length]);
    let message;
    try {
      message = JSON.parse(text);
    } catch (e) {
      return;
    }
    if (message.type === "hello") {
      start(message);
    } else if (message.type === "update") {
      applyUpdate(message);
    } else if (message.type === "refused") {
      notice("refused: " + message.reason);
    } else if (message.type === "stopped") {
      notice("stop sent to " + message.robots + (message.robots === 1 ? " robot" : " robots"));
    }
  }

  // A new connection: the dashboard sends the whole picture again.
  function start(hello) {
    state.commands = hello.commands === true;
    state.version = String(hello.version || "");
    state.terms = { alarms: hello.alarms || [], linkStates: hello.linkStates || {},
                    quality: hello.quality || [] };
    drawLegend();
    for (const robot of state.robots.values()) robot.tile.remove();
    state.robots.clear();
    state.stations.clear();
    state.orderDirty = true;
    const box = $("commands");
    box.replaceChildren();
    if (state.commands) {
      const stopAll = element("button", "stop", "stop all");
      stopAll.id = "stop-all";
      stopAll.type = "button";
      stopAll.title = "wheel speeds 0 for every robot shown";
      stopAll.addEventListener("click", () => send({ type: "stop-all" }));
      box.append(stopAll);
    }
    if (state.watched) {
      send({ type: "watch", address: state.watched });
      state.history = [];
    }
    renderRobotActions();
  }

  // ---- updates

  function applyUpdate(update) {
    state.serverNow = update.now;
    for (const [key, changes] of Object.entries(update.robots || {})) {
      const address = Number(key);
      let robot = state.robots.get(address);
      if (!robot) {
        robot = newRobot(address);
        state.robots.set(address, robot);
        state.orderDirty = true;
      }
      for (const name of Object.keys(changes)) {
        if (SORT_KEYS.has(name)) state.orderDirty = true;
      }
      Object.assign(robot, changes);
      drawTile(robot);
      if (address === state.watched) drawFacts();
    }
    for (const address of update.removed || []) {
      const robot = state.robots.get(address);
      if (robot) robot.tile.remove();
      state.robots.delete(address);
      state.orderDirty = true;
    }
    for (const [name, changes] of Object.entries(update.stations || {})) {
      const station = state.stations.get(name) || { name, robots: [] };
      Object.assign(station, changes);
      state.stations.set(name, station);
    }
    for (const name of update.stationsRemoved || []) state.stations.delete(name);
    if (update.watch) applyWatch(update.watch);

    drawOrder();
    drawFilter();
    drawStations();
    drawAlarms();
    drawSummary();
  }

  function newRobot(address) {
    const tile = element("div", "tile");
    tile.dataset.address = address;
    tile.append(element("span", "address", String(address)), element("span", "motion"),
                element("span", "station"), element("span", "values"));
    tile.addEventListener("click", () => watch(address));
    return { address, station: "", quality: -1, battery: -1, age: 0, reported: false,
             moving: false, alarms: 0, claims: [], at: 0, tile };
  }

  function qualityClass(robot) {
    if (!robot.reported) return "";
    const step = state.terms.quality.find((q) => robot.quality >= q.from);
    return step ? step.class : "";
  }

  // "green from 90 %, ..., red below"
  function drawLegend() {
    const steps = state.terms.quality;
    const parts = steps.slice(0, -1).map((q) => q.colour + " from " + q.from + " %");
    if (steps.length) parts.push(steps[steps.length - 1].colour + " below");
    $("quality-legend").textContent = parts.join(", ");
  }

  function activeAlarms(robot) {
    return state.terms.alarms.filter((alarm) => robot.alarms & alarm.bit);
  }

  // A term's {name} as the tile's member of that name shows.
  function shown(robot, name) {
    if (name === "claims") return robot.claims.join(" and ");
    if (name === "age") return seconds(robot.age);
    return String(robot[name]);
  }

  function alarmTexts(robot) {
    return activeAlarms(robot).map((alarm) => {
      const text = !robot.reported && alarm.beforeReport ? alarm.beforeReport : alarm.text;
      return text.replace(/\{(\w+)\}/g, (_, name) => shown(robot, name));
    });
  }

  // Writes only what differs: a tile left alone costs the browser nothing.
  function setText(node, text) {
    if (node.textContent !== text) node.textContent = text;
  }

  function drawTile(robot) {
    const tile = robot.tile;
    const classes = ["tile", qualityClass(robot)];
    if (robot.alarms) classes.push("alarm");
    for (const alarm of activeAlarms(robot)) classes.push(alarm.class);
    if (robot.moving) classes.push("moving");
    if (robot.address === state.watched) classes.push("watched");
    if (robot.age > 0) classes.push("stale");
    const className = classes.filter(Boolean).join(" ");
    if (tile.className !== className) tile.className = className;
    const [, motion, station, values] = tile.children;
    setText(motion, robot.moving ? "▶" : "");
    setText(station, robot.station);
    setText(values, robot.age > 0 ? (robot.reported ? seconds(robot.age) : "no report")
                    : robot.reported ? robot.quality + " " + robot.battery : "");
    const facts = robot.reported
      ? "link quality " + robot.quality + " %, battery " + robot.battery + " %, " +
        (robot.moving ? "moving" : "still")
      : "no report yet";
    const alarms = alarmTexts(robot);
    const title = "robot " + robot.address + " on " + robot.station + ": " + facts +
                  (robot.age > 0 ? ", last report " + seconds(robot.age) + " ago" : "") +
                  (alarms.length ? "\nalarm: " + alarms.join(", ") : "");
    if (tile.title !== title) tile.title = title;
  }

  // ---- sorting and filtering

  function comparator() {
    const byAddress = (a, b) => a.address - b.address;
    switch ($("sort").value) {
      case "station":
        return (a, b) => a.station.localeCompare(b.station) || byAddress(a, b);
      case "quality":
        return (a, b) => a.quality - b.quality || byAddress(a, b);
      case "battery":
        return (a, b) => a.battery - b.battery || byAddress(a, b);
      case "age":
        return (a, b) => b.age - a.age || byAddress(a, b);
      default:
        return byAddress;
    }
  }

  function drawOrder() {
    if (!state.orderDirty) return;
    state.orderDirty = false;
    const sorted = [...state.robots.values()].sort(comparator());
    const order = sorted.map((r) => r.address);
    if (order.length === state.order.length && order.every((a, i) => a === state.order[i])) {
      return;
    }
    state.order = order;
    const fragment = document.createDocumentFragment();
    for (const robot of sorted) fragment.append(robot.tile);
    tilesBox.append(fragment);
    tilesBox.classList.toggle("dense", state.robots.size > DENSE_FROM);
    $("fleet-empty").hidden = state.robots.size > 0;
  }

  function drawFilter() {
    const station = $("filter-station").value;
    const alarmsOnly = $("filter-alarms").checked;
    for (const robot of state.robots.values()) {
      const shown = (!station || robot.station === station || robot.claims.includes(station)) &&
                    (!alarmsOnly || robot.alarms !== 0);
      if (robot.tile.hidden === shown) robot.tile.hidden = !shown;
    }
  }

  // ---- stations, alarms, summary

  // 101-120, 140: a list of addresses in ranges.
  function ranges(addresses) {
    const sorted = [...addresses].sort((a, b) => a - b);
    const parts = [];
    for (let i = 0; i < sorted.length; i++) {
      let j = i;
      while (j + 1 < sorted.length && sorted[j + 1] === sorted[j] + 1) j++;
      parts.push(j > i ? sorted[i] + "-" + sorted[j] : String(sorted[i]));
      i = j;
    }
    return parts.join(", ");
  }

  function cell(text, className) {
    return element("td", className, String(text));
  }

  function drawStations() {
    const body = $("station-table").tBodies[0];
    const rows = [];
    for (const station of [...state.stations.values()].sort((a, b) =>
        a.name.localeCompare(b.name))) {
      const row = element("tr");
      row.dataset.station = station.name;
      if (station.gone) row.className = "gone";
      else if (!station.serving) row.className = "checking";
      const linkName = state.terms.linkStates[station.link] || String(station.link);
      const link = station.gone ? "gone" : station.serving ? linkName : "checking claims";
      const heard = station.gone ? "gone at " + clock(station.goneAt)
                  : ((state.serverNow - station.heard) / 1000).toFixed(1) + " s";
      row.title = "robots " + ranges(station.robots) + "; base station " +
                  (station.baseStation || "(first found)") + ", started " +
                  clock(station.started) + ", last good exchange " +
                  Math.floor(station.usSinceGoodExchange / 1000) + " ms ago, " +
                  station.exchanges + " exchanges, command deadline " +
                  (station.commandTimeoutMs ? station.commandTimeoutMs + " ms" : "none");
      row.append(cell(station.name), cell(station.host), cell(station.robots.length, "number"),
                 cell(link), cell(Number(station.exchangeRate || 0).toFixed(1), "number"),
                 cell(station.repliesLost, "number"),
                 cell(station.sendsFailed + " / " + station.receivesFailed, "number"),
                 cell(station.reconnects, "number"), cell(heard));
      row.addEventListener("click", () => {
        $("filter-station").value = station.name;
        drawFilter();
      });
      rows.push(row);
    }
    body.replaceChildren(...rows);

    const select = $("filter-station");
    const names = [...state.stations.keys()].sort();
    const present = [...select.options].slice(1).map((o) => o.value);
    if (names.join("\n") !== present.join("\n")) {
      const chosen = select.value;
      select.replaceChildren(element("option", "", "all"));
      select.options[0].value = "";
      for (const name of names) {
        const option = element("option", "", name);
        option.value = name;
        select.append(option);
      }
      select.value = names.includes(chosen) ? chosen : "";
    }
  }

  function drawAlarms() {
    const lines = [];
    for (const station of state.stations.values()) {
      if (station.gone) {
        lines.push({ order: 0, key: station.name, station: station.name,
                     text: "station " + station.name + " on " + station.host + " gone at " +
                           clock(station.goneAt) + " (" + station.robots.length + " robots)" });
      }
    }
    for (const robot of state.robots.values()) {
      if (!robot.alarms) continue;
      // By the first of its alarms in the hello's order; stations come first.
      const order = 1 + state.terms.alarms.findIndex((alarm) => robot.alarms & alarm.bit);
      lines.push({ order, key: robot.address, address: robot.address,
                   text: "robot " + robot.address + " (" + robot.station + "): " +
                         alarmTexts(robot).join(", ") });
    }
    lines.sort((a, b) => a.order - b.order || (a.key < b.key ? -1 : a.key > b.key ? 1 : 0));
    const signature = lines.map((l) => l.text).join("\n");
    if (signature === state.alarmSignature) return;
    state.alarmSignature = signature;

    const list = $("alarm-list");
    const items = lines.slice(0, MAX_ALARM_LINES).map((line) => {
      const item = element("li", line.station ? "station" : "", line.text);
      if (line.address) {
        item.dataset.address = line.address;
        item.addEventListener("click", () => watch(line.address));
      } else {
        item.dataset.station = line.station;
      }
      return item;
    });
    if (lines.length > MAX_ALARM_LINES) {
      items.push(element("li", "", "… and " + (lines.length - MAX_ALARM_LINES) + " more"));
    }
    list.replaceChildren(...items);
    $("alarm-count").textContent = lines.length ? String(lines.length) : "none";
    $("alarms").classList.toggle("none", lines.length === 0);
  }

  function drawSummary() {
    const live = [...state.stations.values()].filter((s) => !s.gone).length;
    const gone = state.stations.size - live;
    $("summary").textContent = state.robots.size + " robots on " + live +
                               (live === 1 ? " station" : " stations") +
                               (gone ? ", " + gone + " gone" : "");
  }

  // ---- one robot

  function watch(address) {
    const before = state.robots.get(state.watched);
    state.watched = address;
    if (before) drawTile(before);
    const robot = state.robots.get(address);
    if (robot) drawTile(robot);
    state.history = [];
    state.command = null;
    state.facts = {};
    $("robot").hidden = false;
    $("robot-title").textContent = "Robot " + address;
    drawCharts();
    drawFacts();
    drawCommand();
    renderRobotActions();
    send({ type: "watch", address });
  }

  function unwatch() {
    const before = state.robots.get(state.watched);
    state.watched = 0;
    if (before) drawTile(before);
    for (const chart of state.charts) chart.destroy();
    state.charts = [];
    $("charts").replaceChildren();
    $("robot").hidden = true;
    send({ type: "watch", address: null });
  }

  function renderRobotActions() {
    const box = $("robot-actions");
    box.replaceChildren();
    if (!state.commands || !state.watched) return;
    const address = state.watched;
    const stop = element("button", "stop", "stop robot " + address);
    stop.id = "stop-robot";
    stop.type = "button";
    stop.title = "wheel speeds 0 for this robot";
    stop.addEventListener("click", () => send({ type: "stop", address }));
    box.append(stop);
  }

  function applyWatch(update) {
    if (update.address !== state.watched) return;
    if (update.reset) state.history = [];
    for (const sample of update.samples || []) state.history.push(sample);
    const newest = state.history.length ? state.history[state.history.length - 1][0] : 0;
    const oldest = newest - HISTORY_SECONDS * 1000;
    let drop = 0;
    while (drop < state.history.length && state.history[drop][0] < oldest) drop++;
    if (drop) state.history.splice(0, drop);
    if ("command" in update) {
      state.command = update.command;
      drawCommand();
    }
    if (update.reports !== undefined) {
      state.facts = { reports: update.reports, repliesLost: update.repliesLost };
      drawFacts();
    }
    updateCharts();
  }

  function drawFacts() {
    const robot = state.robots.get(state.watched);
    const parts = [];
    if (robot) {
      parts.push("station " + robot.station);
      if (robot.reported) {
        parts.push("link quality " + robot.quality + " %", "battery " + robot.battery + " %",
                   robot.moving ? "moving" : "still");
      }
      if (robot.age > 0) parts.push("last report " + seconds(robot.age) + " ago");
    } else {
      parts.push("not served by any live station");
    }
    if (state.facts.reports !== undefined) {
      parts.push(state.facts.reports + " reports, " + state.facts.repliesLost + " replies lost");
    }
    $("robot-facts").textContent = parts.join(" · ");
  }

  function hex(n) {
    return "0x" + Number(n).toString(16).padStart(2, "0");
  }

  function drawCommand() {
    const c = state.command;
    $("robot-command").textContent = c
      ? "last command (" + c.via + ", " + clock(c.at) + "): wheels " + c.left + " / " + c.right +
        ", LED " + c.red + " " + c.green + " " + c.blue + ", small LEDs " + hex(c.smallLeds) +
        ", flags " + hex(c.flags[0]) + " " + hex(c.flags[1])
      : "no command seen since quibodash started";
  }

  function chartData(chart) {
    const data = [state.history.map((s) => s[0] / 1000)];
    for (const column of chart.columns) data.push(state.history.map((s) => s[column]));
    return data;
  }

  function drawCharts() {
    for (const chart of state.charts) chart.destroy();
    state.charts = [];
    const box = $("charts");
    box.replaceChildren();
    if (typeof uPlot === "undefined") return;
    for (const chart of CHARTS) {
      const holder = element("div", "chart");
      holder.append(element("h3", "", chart.title));
      box.append(holder);
      const series = [{}];
      chart.labels.forEach((label, i) => {
        series.push({ label, stroke: COLOURS[i % COLOURS.length], width: 1,
                      points: { show: false } });
      });
      const scales = { x: { time: true } };
      if (chart.range) scales.y = { range: chart.range };
      const plot = new uPlot({
        width: 410,
        height: 90,
        series,
        scales,
        axes: [{ size: 28 }, { size: 52 }],
        legend: { show: chart.labels.length > 1, live: false },
        cursor: { drag: { x: false, y: false } },
      }, chartData(chart), holder);
      plot.definition = chart;
      state.charts.push(plot);
    }
  }

  function updateCharts() {
    for (const plot of state.charts) plot.setData(chartData(plot.definition));
  }

  // ---- the footer's figures, once a second

  function drawStatus() {
    const now = performance.now();
    while (recent.length && recent[0][0] < now - 5000) recent.shift();
    const bytes = recent.reduce((sum, r) => sum + r[1], 0);
    $("status").textContent = (recent.length / 5).toFixed(1) + " messages/s · " +
                              (bytes / 5 / 1000).toFixed(1) + " kB/s · quibodash " +
                              state.version + (state.commands ? " · stop buttons on" : "");
    // Ages of stations keep moving between their samples.
    drawStations();
  }

  $("robot-close").addEventListener("click", unwatch);
  document.addEventListener("keydown", (event) => {
    if (event.key === "Escape" && state.watched) unwatch();
  });
  $("filter-station").addEventListener("change", drawFilter);
  $("filter-alarms").addEventListener("change", drawFilter);
  $("sort").addEventListener("change", () => {
    state.orderDirty = true;
    drawOrder();
  });
  setInterval(drawStatus, 1000);
  connect();
})();
