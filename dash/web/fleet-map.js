// quibodash's map: for each station shown, every robot at its odometry
// position and heading, coloured as its tile, with its path of the last
// seconds. Odometry starts at 0 where each robot joined (or was last
// restarted), so the robots share no origin: each is drawn from a home point
// of its own, on a grid in address order, wide enough for the farthest any
// of them went. SVG, so that each robot is an element to click.
"use strict";

window.quiboMap = (() => {
  const SVG = "http://www.w3.org/2000/svg";
  const TRAIL_MS = 20000;
  const TRAIL_POINTS = 400;
  const BODY_MM = 35;       // radius of a robot's body
  const MIN_CELL_MM = 300;  // a home's square, at the least
  const CELL_STEP_MM = 200;

  function svg(tag, attributes, className) {
    const e = document.createElementNS(SVG, tag);
    if (className) e.setAttribute("class", className);
    for (const [name, value] of Object.entries(attributes || {})) e.setAttribute(name, value);
    return e;
  }

  function setAttr(e, name, value) {
    const text = String(value);
    if (e.getAttribute(name) !== text) e.setAttribute(name, text);
  }

  // onPick(address): a robot was clicked; classOf(robot): its tile's
  // colour and state classes.
  function create(box, { onPick, classOf }) {
    const stations = new Map();  // name -> drawn station
    let gridSerial = 0;

    function newStation(name) {
      const figure = document.createElement("figure");
      figure.className = "map-station";
      figure.dataset.station = name;
      const caption = document.createElement("figcaption");
      caption.textContent = name;
      const picture = svg("svg", { role: "img", "aria-label": "map of station " + name,
                                   preserveAspectRatio: "xMidYMid meet" });
      const id = "map-grid-" + ++gridSerial;
      const defs = svg("defs");
      const pattern = svg("pattern", { id, width: 100, height: 100, patternUnits: "userSpaceOnUse" });
      pattern.append(svg("path", { d: "M 100 0 H 0 V 100" }, "grid-line"));
      defs.append(pattern);
      const ground = svg("rect", { fill: "url(#" + id + ")" }, "ground");
      const trails = svg("g", {}, "trails");
      const bodies = svg("g", {}, "bodies");
      picture.append(defs, ground, trails, bodies);
      figure.append(caption, picture);
      box.append(figure);
      return { name, figure, picture, ground, trails, bodies, cell: MIN_CELL_MM, columns: 0,
               order: "", robots: new Map() };
    }

    function newRobot(station, address) {
      const trail = svg("polyline", {}, "trail");
      const group = svg("g", { "data-address": address }, "robot");
      const body = svg("circle", { r: BODY_MM });
      const nose = svg("path", { d: "M 0 0 L " + BODY_MM + " 0" }, "nose");
      const label = svg("text", { "text-anchor": "middle" }, "label");
      label.textContent = String(address);
      const title = svg("title");
      group.append(title, body, nose);
      group.addEventListener("click", () => onPick(address));
      station.trails.append(trail);
      station.bodies.append(group, label);
      return { address, trail, group, label, title, points: [], home: [0, 0], extent: 0 };
    }

    // The station's homes: a grid wide enough for the farthest any robot
    // went from its own, in steps so that it seldom changes.
    function layOut(station, addresses) {
      let extent = 0;
      for (const drawn of station.robots.values()) extent = Math.max(extent, drawn.extent);
      const cell = Math.max(MIN_CELL_MM, Math.ceil((2 * extent + 2 * BODY_MM + 100) / CELL_STEP_MM) *
                                         CELL_STEP_MM);
      const columns = Math.max(1, Math.ceil(Math.sqrt(addresses.length)));
      const order = addresses.join(",");
      if (cell === station.cell && columns === station.columns && order === station.order) return;
      station.cell = cell;
      station.columns = columns;
      station.order = order;
      addresses.forEach((address, i) => {
        const drawn = station.robots.get(address);
        drawn.home = [(i % columns) * cell, Math.floor(i / columns) * cell];
        drawn.points = [];  // a path drawn from the old home would mislead
      });
      const rows = Math.ceil(addresses.length / columns);
      const view = [-cell / 2, -cell / 2, columns * cell, rows * cell];
      setAttr(station.picture, "viewBox", view.join(" "));
      for (const [name, value] of [["x", view[0]], ["y", view[1]], ["width", view[2]],
                                   ["height", view[3]]]) {
        setAttr(station.ground, name, value);
      }
    }

    function draw(station, drawn, robot, now) {
      const pose = robot.pose || [0, 0, 0];
      // SVG's y runs down, odometry's y to the robot's left (up).
      const x = drawn.home[0] + pose[0];
      const y = drawn.home[1] - pose[1];
      setAttr(drawn.group, "transform", "translate(" + x + " " + y + ") rotate(" + -pose[2] + ")");
      setAttr(drawn.group, "class", "robot " + classOf(robot) + (robot.pose ? "" : " unlocated"));
      setAttr(drawn.label, "x", x);
      setAttr(drawn.label, "y", y - BODY_MM - 14);
      const words = "robot " + robot.address + (robot.pose ? " at x " + pose[0] + " mm, y " +
                    pose[1] + " mm, heading " + pose[2] + "°" : ": no odometry yet");
      if (drawn.title.textContent !== words) drawn.title.textContent = words;
      if (!robot.pose) return;
      drawn.extent = Math.max(drawn.extent, Math.abs(pose[0]), Math.abs(pose[1]));
      const last = drawn.points[drawn.points.length - 1];
      if (!last || last[1] !== x || last[2] !== y) drawn.points.push([now, x, y]);
      while (drawn.points.length > TRAIL_POINTS ||
             (drawn.points.length && drawn.points[0][0] < now - TRAIL_MS)) {
        drawn.points.shift();
      }
      setAttr(drawn.trail, "points", drawn.points.map((p) => p[1] + "," + p[2]).join(" "));
      setAttr(drawn.trail, "class", "trail " + classOf(robot));
    }

    // robots: address -> robot as the page was told; shownStation: "" for all.
    function sync(robots, shownStation) {
      const now = performance.now();
      const byStation = new Map();
      for (const robot of robots.values()) {
        if (shownStation && robot.station !== shownStation) continue;
        if (!byStation.has(robot.station)) byStation.set(robot.station, []);
        byStation.get(robot.station).push(robot);
      }
      for (const [name, station] of stations) {
        if (byStation.has(name)) continue;
        station.figure.remove();
        stations.delete(name);
      }
      const names = [...byStation.keys()].sort();
      names.forEach((name, i) => {
        let station = stations.get(name);
        if (!station) {
          station = newStation(name);
          stations.set(name, station);
        }
        // In the order of their names, moved only when out of it: a moved
        // element loses the click that is under way on it.
        if (box.children[i] !== station.figure) box.insertBefore(station.figure, box.children[i] || null);
        const shown = byStation.get(name).sort((a, b) => a.address - b.address);
        const addresses = shown.map((r) => r.address);
        const present = new Set(addresses);
        for (const [address, drawn] of station.robots) {
          if (present.has(address)) continue;
          drawn.group.remove();
          drawn.label.remove();
          drawn.trail.remove();
          station.robots.delete(address);
        }
        for (const robot of shown) {
          if (!station.robots.has(robot.address)) {
            station.robots.set(robot.address, newRobot(station, robot.address));
          }
        }
        for (const robot of shown) {
          const drawn = station.robots.get(robot.address);
          if (robot.pose) {
            drawn.extent = Math.max(drawn.extent, Math.abs(robot.pose[0]), Math.abs(robot.pose[1]));
          }
        }
        layOut(station, addresses);
        for (const robot of shown) draw(station, station.robots.get(robot.address), robot, now);
      });
    }

    return { sync };
  }

  return { create };
})();
