// quibodash's page: one WebSocket to the dashboard, which pushes at most ten
// updates a second, each with only what changed, and one a second at least.
// The page keeps the fleet as it was told and draws a tile per robot (or the
// map), the alarms, the stations, and the plots of the robots it watches.
// Lines, rows and tiles are made once and changed in place, so that what a
// person presses stays where it is. When no update came for 2 s the page
// says so and greys what it shows. The dashboard's hello brings the words
// and colours of its rules (alarms, link states, link quality). Everything
// from the bus is shown as text (textContent), never as markup.
"use strict";

(() => {
  const DENSE_FROM = 200;  // robots; smaller tiles from here on
  const MAX_ALARM_LINES = 60;
  const HISTORY_SECONDS = 60;
  const STALE_AFTER_MS = 2000;
  const MAX_COMPARED = 5;
  const SORT_KEYS = new Set(["station", "quality", "battery", "age"]);

  const $ = (id) => document.getElementById(id);
  const tilesBox = $("tiles");

  const state = {
    socket: null,
    retryMs: 500,
    connected: false,
    lastMessageAt: 0,    // performance.now() of the last message; 0: none yet
    lastMessageWall: 0,  // Date.now() of it
    stale: true,
    commands: false,
    version: "",
    robots: new Map(),   // address -> robot as told, with its tile element
    stations: new Map(), // name -> station as told
    serverNow: 0,
    order: [],
    orderDirty: true,
    view: "tiles",
    focused: 0,          // the tile that Tab reaches
    watched: 0,
    compared: [],        // more robots on the compare chart
    histories: new Map(), // address -> samples of the robots watched
    command: null,
    facts: {},
    alarmItems: new Map(), // key -> {item, ...} of the alarm list
    stationRows: new Map(), // name -> row
    // From the hello: alarms [{bit, class, text, beforeReport}] in the alarm
    // list's order, station alarms [{bit, text}], link state names by value,
    // quality steps [{from, class, colour}] from the best down.
    terms: { alarms: [], stationAlarms: [], linkStates: {}, quality: [] },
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

  // Writes only what differs: an element left alone costs the browser nothing.
  function setText(node, text) {
    if (node.textContent !== text) node.textContent = text;
  }

  function setClass(node, className) {
    if (node.className !== className) node.className = className;
  }

  // Puts items into box in this order, moving only those out of place: a
  // moved element loses the click that is under way on it.
  function placeInOrder(box, items, first = 0) {
    items.forEach((item, i) => {
      const at = box.children[first + i];
      if (at !== item) box.insertBefore(item, at || null);
    });
    while (box.children.length > first + items.length) box.lastChild.remove();
  }

  // Enter or Space on an element does what a click does.
  function pressable(node, action) {
    node.tabIndex = 0;
    node.addEventListener("click", action);
    node.addEventListener("keydown", (event) => {
      if (event.key !== "Enter" && event.key !== " ") return;
      event.preventDefault();
      action(event);
    });
  }

  let noticeTimer = 0;
  function notice(text) {
    const box = $("notice");
    box.textContent = text;
    box.hidden = false;
    clearTimeout(noticeTimer);
    noticeTimer = setTimeout(() => { box.hidden = true; }, 6000);
  }

  function robotsWord(n) {
    return n + (n === 1 ? " robot" : " robots");
  }

  // ---- the connection, and whether what the page shows is current

  function setConnection(className, text) {
    const box = $("connection");
    setClass(box, "connection " + className);
    setText(box, text);
  }

  function connect() {
    const url = (location.protocol === "https:" ? "wss://" : "ws://") + location.host + "/ws";
    const socket = new WebSocket(url, "quibodash");
    state.socket = socket;
    socket.onopen = () => {
      state.retryMs = 500;
      state.connected = true;
      setConnection("live", "live");
    };
    socket.onmessage = (event) => onMessage(event.data);
    socket.onclose = () => {
      if (state.socket !== socket) return;
      state.socket = null;
      state.connected = false;
      setConnection("lost", "no connection to quibodash; trying again");
      checkStale();
      setTimeout(connect, state.retryMs);
      state.retryMs = Math.min(state.retryMs * 2, 5000);
    };
  }

  function send(message) {
    if (state.socket && state.socket.readyState === WebSocket.OPEN) {
      state.socket.send(JSON.stringify(message));
    }
  }

  // Stale: no connection, or no message for STALE_AFTER_MS (the dashboard
  // sends one a second at least). The fleet is greyed, the banner says
  // since when, and the alarms are not known: never "none".
  function checkStale() {
    const now = performance.now();
    const stale = !state.connected || !state.lastMessageAt ||
                  now - state.lastMessageAt > STALE_AFTER_MS;
    document.body.classList.toggle("stale", stale);
    const banner = $("stale");
    if (stale) {
      let text;
      if (!state.lastMessageAt) {
        text = "Not connected to quibodash yet: nothing here is known.";
      } else {
        const ago = Math.round((now - state.lastMessageAt) / 1000);
        text = "No update from quibodash since " + clock(state.lastMessageWall) + " (" + ago +
               " s ago)" + (state.connected ? "" : ": no connection, trying again") +
               ". What is shown is as it was then.";
      }
      setText(banner, text);
      banner.hidden = false;
    } else {
      banner.hidden = true;
    }
    if (stale !== state.stale) {
      state.stale = stale;
      drawAlarmCount();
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
    state.lastMessageAt = performance.now();
    state.lastMessageWall = Date.now();
    if (message.type === "hello") {
      start(message);
    } else if (message.type === "update") {
      applyUpdate(message);
    } else if (message.type === "refused") {
      notice("refused: " + message.reason);
    } else if (message.type === "stopped") {
      notice("stop sent to " + robotsWord(message.robots));
    } else if (message.type === "released") {
      notice("release sent to " + robotsWord(message.robots));
    }
    if (state.stale) checkStale();
  }

  function commandButton(id, text, title, message) {
    const button = element("button", id.startsWith("stop") ? "stop" : "release", text);
    button.id = id;
    button.type = "button";
    button.title = title;
    button.addEventListener("click", () => send(message));
    return button;
  }

  // A new connection: the dashboard sends the whole picture again.
  function start(hello) {
    state.commands = hello.commands === true;
    state.version = String(hello.version || "");
    state.terms = { alarms: hello.alarms || [], stationAlarms: hello.stationAlarms || [],
                    linkStates: hello.linkStates || {}, quality: hello.quality || [] };
    drawLegend();
    for (const robot of state.robots.values()) robot.tile.remove();
    state.robots.clear();
    state.stations.clear();
    state.orderDirty = true;
    const box = $("commands");
    box.replaceChildren();
    if (state.commands) {
      box.append(commandButton("stop-all", "stop all",
                               "hold every robot shown at wheels 0 until released",
                               { type: "stop-all" }),
                 commandButton("release-all", "release all",
                               "release every robot shown; each stands until its next command",
                               { type: "release-all" }));
    }
    if (state.watched) sendWatch();
    if (state.view === "map") send({ type: "map", on: true });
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
    }
    for (const address of update.removed || []) {
      const robot = state.robots.get(address);
      if (robot) robot.tile.remove();
      state.robots.delete(address);
      state.orderDirty = true;
    }
    for (const [name, changes] of Object.entries(update.stations || {})) {
      const station = state.stations.get(name) || { name, robots: [], held: [] };
      Object.assign(station, changes);
      state.stations.set(name, station);
    }
    for (const name of update.stationsRemoved || []) state.stations.delete(name);
    for (const watch of update.watch || []) applyWatch(watch);

    drawOrder();
    drawFilter();
    drawStations();
    drawAlarms();
    drawSummary();
    if (state.view === "map") drawMap();
    if (state.watched) {
      drawFacts();
      plots.update(state.histories, state.watched);
    }
  }

  function newRobot(address) {
    const tile = element("div", "tile");
    tile.dataset.address = address;
    tile.tabIndex = -1;
    tile.setAttribute("role", "button");
    tile.append(element("span", "address", String(address)), element("span", "motion"),
                element("span", "station"), element("span", "values"));
    tile.addEventListener("click", (event) => pick(address, event.shiftKey));
    tile.addEventListener("focus", () => { state.focused = address; });
    return { address, station: "", quality: -1, battery: -1, age: 0, reported: false,
             moving: false, held: false, alarms: 0, claims: [], at: 0, pose: null, tile };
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

  // The classes a robot's tile and its mark on the map share.
  function stateClasses(robot) {
    const classes = [qualityClass(robot)];
    if (robot.alarms) classes.push("alarm");
    for (const alarm of activeAlarms(robot)) classes.push(alarm.class);
    if (robot.moving) classes.push("moving");
    if (robot.held) classes.push("held");
    if (robot.address === state.watched) classes.push("watched");
    return classes.filter(Boolean).join(" ");
  }

  function tileValues(robot) {
    if (robot.age > 0) return robot.reported ? seconds(robot.age) : "no report";
    if (!robot.reported) return "";
    return robot.quality + " " + (robot.battery >= 0 ? robot.battery : "–");
  }

  function drawTile(robot) {
    const tile = robot.tile;
    let className = "tile " + stateClasses(robot);
    if (robot.age > 0) className += " stale";
    if (state.compared.includes(robot.address)) className += " compared";
    setClass(tile, className.trim());
    const [, motion, station, values] = tile.children;
    setText(motion, robot.held ? "■" : robot.moving ? "▶" : "");
    setText(station, robot.station);
    setText(values, tileValues(robot));
    const facts = robot.reported
      ? "link quality " + robot.quality + " %, battery " +
        (robot.battery >= 0 ? robot.battery + " %" : "not reported yet") + ", " +
        (robot.moving ? "moving" : "still")
      : "no report yet";
    const alarms = alarmTexts(robot);
    const title = "robot " + robot.address + " on " + robot.station + ": " + facts +
                  (robot.age > 0 ? ", last report " + seconds(robot.age) + " ago" : "") +
                  (robot.held ? "; held at wheels 0" : "") +
                  (alarms.length ? "\nalarm: " + alarms.join(", ") : "");
    if (tile.title !== title) {
      tile.title = title;
      tile.setAttribute("aria-label", title.replace("\n", "; "));
    }
  }

  // ---- sorting, filtering, keyboard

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
    tilesBox.classList.toggle("dense", state.robots.size > DENSE_FROM);
    $("fleet-empty").hidden = state.robots.size > 0;
    if (order.length === state.order.length && order.every((a, i) => a === state.order[i])) {
      return;
    }
    state.order = order;
    placeInOrder(tilesBox, sorted.map((r) => r.tile));
    drawFocus();
  }

  function filtered(robot) {
    const station = $("filter-station").value;
    const alarmsOnly = $("filter-alarms").checked;
    return (!station || robot.station === station || robot.claims.includes(station)) &&
           (!alarmsOnly || robot.alarms !== 0);
  }

  function drawFilter() {
    let changed = false;
    for (const robot of state.robots.values()) {
      const show = filtered(robot);
      if (robot.tile.hidden === show) {
        robot.tile.hidden = !show;
        changed = true;
      }
    }
    if (changed) drawFocus();
  }

  function visibleTiles() {
    return state.order.map((a) => state.robots.get(a).tile).filter((t) => !t.hidden);
  }

  // One tile is reached by Tab; the arrows move among the others.
  function drawFocus() {
    const tiles = visibleTiles();
    const current = state.robots.get(state.focused);
    const target = current && !current.tile.hidden ? current.tile : tiles[0];
    for (const tile of tiles) {
      const index = tile === target ? 0 : -1;
      if (tile.tabIndex !== index) tile.tabIndex = index;
    }
  }

  function moveFocus(tile, key) {
    const tiles = visibleTiles();
    const i = tiles.indexOf(tile);
    if (i < 0) return false;
    const top = tiles[0].offsetTop;
    let columns = tiles.findIndex((t) => t.offsetTop !== top);
    if (columns <= 0) columns = tiles.length;
    const steps = { ArrowRight: 1, ArrowLeft: -1, ArrowDown: columns, ArrowUp: -columns,
                    Home: -i, End: tiles.length - 1 - i };
    if (!(key in steps)) return false;
    const next = tiles[Math.max(0, Math.min(tiles.length - 1, i + steps[key]))];
    tile.tabIndex = -1;
    next.tabIndex = 0;
    next.focus();
    return true;
  }

  tilesBox.addEventListener("keydown", (event) => {
    const tile = event.target.closest(".tile");
    if (!tile) return;
    const address = Number(tile.dataset.address);
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      pick(address, event.shiftKey);
    } else if (moveFocus(tile, event.key)) {
      event.preventDefault();
    }
  });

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

  function filterStation(name) {
    $("filter-station").value = name;
    drawFilter();
    if (state.view === "map") drawMap();
  }

  const STATION_CELLS = ["name", "host wide", "robots number", "link", "rate number",
                         "lost number", "failed number wide", "reconnects number wide",
                         "held number", "heard"];

  function stationRow(name) {
    let row = state.stationRows.get(name);
    if (!row) {
      row = element("tr");
      row.dataset.station = name;
      for (const className of STATION_CELLS) row.append(element("td", className));
      pressable(row, () => filterStation(name));
      state.stationRows.set(name, row);
    }
    return row;
  }

  function drawStations() {
    const body = $("station-table").tBodies[0];
    const stations = [...state.stations.values()].sort((a, b) => a.name.localeCompare(b.name));
    const rows = stations.map((station) => {
      const row = stationRow(station.name);
      setClass(row, station.gone ? "gone" : !station.serving ? "checking"
                    : station.alarms ? "alarm" : "");
      const linkName = state.terms.linkStates[station.link] || String(station.link);
      const link = station.gone ? "gone" : station.serving ? linkName : "checking claims";
      const heard = station.gone ? "gone at " + clock(station.goneAt)
                  : ((state.serverNow - station.heard) / 1000).toFixed(1) + " s";
      const held = station.held || [];
      const values = [station.name, station.host, station.robots.length, link,
                      Number(station.exchangeRate || 0).toFixed(1), station.repliesLost,
                      station.sendsFailed + " / " + station.receivesFailed, station.reconnects,
                      held.length, heard];
      values.forEach((value, i) => setText(row.cells[i], String(value)));
      const title = "robots " + ranges(station.robots) + "; base station " +
                    (station.baseStation || "(first found)") + ", started " +
                    clock(station.started) + ", last good exchange " +
                    Math.floor(station.usSinceGoodExchange / 1000) + " ms ago, " +
                    station.exchanges + " exchanges, command deadline " +
                    (station.commandTimeoutMs ? station.commandTimeoutMs + " ms" : "none") +
                    (held.length ? "; held at wheels 0: " + ranges(held) : "");
      if (row.title !== title) row.title = title;
      return row;
    });
    for (const [name, row] of state.stationRows) {
      if (!state.stations.has(name)) state.stationRows.delete(name);
    }
    placeInOrder(body, rows);

    const select = $("filter-station");
    const names = stations.map((s) => s.name);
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

  function stationAlarmText(station) {
    const term = state.terms.stationAlarms.find((a) => station.alarms & a.bit);
    if (!term) return "";
    const linkName = state.terms.linkStates[station.link] || String(station.link);
    const words = { name: station.name, host: station.host, link: linkName,
                    since: clock(station.alarmSince) };
    return term.text.replace(/\{(\w+)\}/g, (_, name) => words[name] ?? "");
  }

  function robotAlarmText(robot) {
    return "robot " + robot.address + " (" + robot.station + "): " + alarmTexts(robot).join(", ");
  }

  // An alarm line, made once for its key and changed in place.
  function alarmItem(key, make) {
    let entry = state.alarmItems.get(key);
    if (!entry) {
      entry = make();
      state.alarmItems.set(key, entry);
    }
    return entry;
  }

  function robotItem(address) {
    return alarmItem("r" + address, () => {
      const item = element("li", "robot-alarm");
      item.dataset.address = address;
      pressable(item, (event) => {
        event.stopPropagation();
        watch(address);
      });
      return { item };
    });
  }

  function stationItem(name) {
    return alarmItem("s" + name, () => {
      const item = element("li", "station");
      item.dataset.station = name;
      const text = element("span", "text");
      pressable(text, () => filterStation(name));
      const group = element("details", "robots");
      const summary = element("summary");
      const members = element("ul");
      group.append(summary, members);
      item.append(text, group);
      return { item, text, group, summary, members };
    });
  }

  function drawAlarms() {
    // Stations with an alarm first, each with its robots' alarms under it;
    // then the robots of the others, by their first alarm in the hello's
    // order.
    const lines = [];
    const grouped = new Map();  // station name -> its robots with alarms
    for (const station of state.stations.values()) {
      if (station.alarms) grouped.set(station.name, []);
    }
    const robots = [];
    for (const robot of state.robots.values()) {
      if (!robot.alarms) continue;
      if (grouped.has(robot.station)) {
        grouped.get(robot.station).push(robot);
      } else {
        robots.push(robot);
      }
    }
    for (const name of [...grouped.keys()].sort()) {
      const station = state.stations.get(name);
      const entry = stationItem(name);
      setText(entry.text, stationAlarmText(station));
      const members = grouped.get(name).sort((a, b) => a.address - b.address);
      entry.group.hidden = members.length === 0;
      setText(entry.summary, robotsWord(members.length) + " with alarms: " +
                             ranges(members.map((r) => r.address)));
      const items = members.map((robot) => {
        const item = robotItem(robot.address).item;
        setText(item, robotAlarmText(robot));
        return item;
      });
      placeInOrder(entry.members, items);
      lines.push(entry.item);
    }
    const order = (robot) => state.terms.alarms.findIndex((alarm) => robot.alarms & alarm.bit);
    robots.sort((a, b) => order(a) - order(b) || a.address - b.address);
    for (const robot of robots) {
      const item = robotItem(robot.address).item;
      setText(item, robotAlarmText(robot));
      lines.push(item);
    }
    state.alarmLines = lines.length;
    const shownLines = lines.slice(0, MAX_ALARM_LINES);
    if (lines.length > MAX_ALARM_LINES) {
      const more = alarmItem("more", () => ({ item: element("li", "more") })).item;
      setText(more, "… and " + (lines.length - MAX_ALARM_LINES) + " more");
      shownLines.push(more);
    }
    placeInOrder($("alarm-list"), shownLines);
    // Lines no longer shown anywhere are forgotten.
    for (const [key, entry] of state.alarmItems) {
      if (!entry.item.isConnected) state.alarmItems.delete(key);
    }
    drawAlarmCount();
  }

  function drawAlarmCount() {
    const count = $("alarm-count");
    const box = $("alarms");
    if (state.stale) {
      setText(count, "not known: no current update");
      setClass(box, "alarms unknown");
      return;
    }
    const n = state.alarmLines || 0;
    setText(count, n ? String(n) : "none");
    setClass(box, n ? "alarms" : "alarms none");
  }

  function drawSummary() {
    const live = [...state.stations.values()].filter((s) => !s.gone).length;
    const gone = state.stations.size - live;
    setText($("summary"), state.robots.size + " robots on " + live +
                          (live === 1 ? " station" : " stations") + (gone ? ", " + gone + " gone" : ""));
  }

  // ---- the map

  const fleetMap = window.quiboMap.create($("map-stations"), {
    onPick: (address) => watch(address),
    classOf: stateClasses,
  });

  function drawMap() {
    const shownRobots = new Map();
    for (const [address, robot] of state.robots) {
      if (filtered(robot)) shownRobots.set(address, robot);
    }
    fleetMap.sync(shownRobots, "");
  }

  function showView(view) {
    state.view = view;
    $("view-tiles").setAttribute("aria-pressed", String(view === "tiles"));
    $("view-map").setAttribute("aria-pressed", String(view === "map"));
    tilesBox.hidden = view !== "tiles";
    $("tiles-legend").hidden = view !== "tiles";
    $("map").hidden = view !== "map";
    send({ type: "map", on: view === "map" });
    if (view === "map") drawMap();
  }

  // ---- the robots watched

  const plots = window.quiboPlots.create($("charts"), $("compare-chart"));

  function sendWatch() {
    send({ type: "watch", addresses: state.watched ? [state.watched, ...state.compared] : [] });
  }

  // A tile's click: its robot's panel, or (with shift, a panel open) one
  // more robot to compare.
  function pick(address, compare) {
    if (compare && state.watched && address !== state.watched) {
      setCompared(state.compared.includes(address)
        ? state.compared.filter((a) => a !== address)
        : [...state.compared, address].slice(0, MAX_COMPARED));
      return;
    }
    watch(address);
  }

  function redrawTile(address) {
    const robot = state.robots.get(address);
    if (robot) drawTile(robot);
  }

  function watch(address) {
    const before = state.watched;
    state.watched = address;
    redrawTile(before);
    redrawTile(address);
    for (const a of state.compared) if (a === address) setCompared([]);
    state.histories.clear();
    state.command = null;
    state.facts = {};
    $("robot").hidden = false;
    $("robot-title").textContent = "Robot " + address;
    plots.showRobot();
    showCompare();
    drawFacts();
    drawCommand();
    renderRobotActions();
    sendWatch();
  }

  function unwatch() {
    const before = state.watched;
    state.watched = 0;
    redrawTile(before);
    const compared = state.compared;
    state.compared = [];
    for (const a of compared) redrawTile(a);
    $("compare-input").value = "";
    plots.destroy();
    state.histories.clear();
    $("robot").hidden = true;
    sendWatch();
  }

  function setCompared(addresses) {
    const before = state.compared;
    state.compared = addresses.filter((a) => a !== state.watched);
    $("compare-input").value = state.compared.join(", ");
    for (const a of new Set([...before, ...state.compared])) redrawTile(a);
    for (const a of before) if (!state.compared.includes(a)) state.histories.delete(a);
    showCompare();
    sendWatch();
  }

  function showCompare() {
    plots.showCompare([state.watched, ...state.compared], Number($("compare-quantity").value));
    plots.update(state.histories, state.watched);
  }

  function renderRobotActions() {
    const box = $("robot-actions");
    box.replaceChildren();
    if (!state.commands || !state.watched) return;
    const address = state.watched;
    box.append(commandButton("stop-robot", "stop robot " + address,
                             "hold this robot at wheels 0 until released",
                             { type: "stop", address }),
               commandButton("release-robot", "release robot " + address,
                             "release this robot; it stands until its next command",
                             { type: "release", address }));
  }

  function applyWatch(update) {
    const address = update.address;
    if (address !== state.watched && !state.compared.includes(address)) return;
    if (update.reset || !state.histories.has(address)) state.histories.set(address, []);
    const history = state.histories.get(address);
    for (const sample of update.samples || []) history.push(sample);
    const newest = history.length ? history[history.length - 1][0] : 0;
    const oldest = newest - HISTORY_SECONDS * 1000;
    let drop = 0;
    while (drop < history.length && history[drop][0] < oldest) drop++;
    if (drop) history.splice(0, drop);
    if (address !== state.watched) return;
    if ("command" in update) {
      state.command = update.command;
      drawCommand();
    }
    if (update.reports !== undefined) {
      state.facts = { reports: update.reports, repliesLost: update.repliesLost };
    }
  }

  function drawFacts() {
    const robot = state.robots.get(state.watched);
    const parts = [];
    if (robot) {
      parts.push("station " + robot.station);
      if (robot.reported) {
        parts.push("link quality " + robot.quality + " %",
                   "battery " + (robot.battery >= 0 ? robot.battery + " %" : "not reported yet"),
                   robot.moving ? "moving" : "still");
      }
      if (robot.age > 0) parts.push("last report " + seconds(robot.age) + " ago");
    } else {
      parts.push("not served by any live station");
    }
    if (state.facts.reports !== undefined) {
      parts.push(state.facts.reports + " reports, " + state.facts.repliesLost + " replies lost");
    }
    setText($("robot-facts"), parts.join(" · "));
    const hold = $("robot-hold");
    hold.hidden = !(robot && robot.held);
    setText(hold, "Held at wheels 0 by its station: commands for it are dropped until a " +
                  "release.");
  }

  function hex(n) {
    return "0x" + Number(n).toString(16).padStart(2, "0");
  }

  function drawCommand() {
    const c = state.command;
    setText($("robot-command"), c
      ? "last command (" + c.via + ", " + clock(c.at) + "): wheels " + c.left + " / " + c.right +
        ", LED " + c.red + " " + c.green + " " + c.blue + ", small LEDs " + hex(c.smallLeds) +
        ", flags " + hex(c.flags[0]) + " " + hex(c.flags[1])
      : "no command seen since quibodash started");
  }

  // ---- the footer's figures, once a second

  function drawStatus() {
    const now = performance.now();
    while (recent.length && recent[0][0] < now - 5000) recent.shift();
    const bytes = recent.reduce((sum, r) => sum + r[1], 0);
    setText($("status"), (recent.length / 5).toFixed(1) + " messages/s · " +
                         (bytes / 5 / 1000).toFixed(1) + " kB/s · quibodash " + state.version +
                         (state.commands ? " · stop buttons on" : ""));
    // Ages of stations keep moving between their samples.
    drawStations();
  }

  for (const [i, q] of window.quiboPlots.QUANTITIES.entries()) {
    const option = element("option", "", q.name);
    option.value = String(i);
    if (q.name === "link quality") option.selected = true;
    $("compare-quantity").append(option);
  }
  $("compare-quantity").addEventListener("change", showCompare);
  $("compare-input").addEventListener("change", (event) => {
    const addresses = [...new Set(event.target.value.split(/[\s,;]+/).filter(Boolean)
      .map(Number).filter((a) => Number.isInteger(a) && a >= 1 && a <= 65535))];
    setCompared(addresses.slice(0, MAX_COMPARED));
  });
  $("robot-close").addEventListener("click", unwatch);
  document.addEventListener("keydown", (event) => {
    if (event.key === "Escape" && state.watched) unwatch();
  });
  $("view-tiles").addEventListener("click", () => showView("tiles"));
  $("view-map").addEventListener("click", () => showView("map"));
  $("filter-station").addEventListener("change", () => filterStation($("filter-station").value));
  $("filter-alarms").addEventListener("change", () => filterStation($("filter-station").value));
  $("sort").addEventListener("change", () => {
    state.orderDirty = true;
    drawOrder();
  });
  window.addEventListener("resize", () => plots.resize());
  setInterval(drawStatus, 1000);
  setInterval(checkStale, 250);
  checkStale();
  connect();
})();
