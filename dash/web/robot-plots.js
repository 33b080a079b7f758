// quibodash's plots (uPlot): the last minute of one robot, a chart per
// quantity with its unit on the axis, a fixed scale where the quantity has
// one, values under the cursor; and one quantity of several robots on one
// chart. The page hands over each robot's samples; nothing here talks to
// the dashboard.
"use strict";

window.quiboPlots = (() => {
  const COLOURS = ["#1f5fa8", "#d1495b", "#2e933c", "#edae49", "#7b2cbf", "#00798c",
                   "#8d6a3f", "#555"];
  // Columns of a history sample: [ms, proximity 0..7, ground 0..3, x y z, battery, quality];
  // a reading is null before a report of its kind came.
  const CHARTS = [
    { title: "proximity", unit: "raw", columns: [1, 2, 3, 4, 5, 6, 7, 8],
      labels: "01234567".split(""), range: [0, 3200] },
    { title: "ground", unit: "raw", columns: [9, 10, 11, 12], labels: ["0", "1", "2", "3"],
      range: [0, 1024] },
    { title: "accelerometer", unit: "1/64 g", columns: [13, 14, 15], labels: ["x", "y", "z"] },
    { title: "battery", unit: "%", columns: [16], labels: ["battery"], range: [0, 100] },
    { title: "link quality", unit: "%", columns: [17], labels: ["link"], range: [0, 100] },
  ];
  // One column of several robots.
  const QUANTITIES = [];
  for (const chart of CHARTS) {
    chart.columns.forEach((column, i) => {
      QUANTITIES.push({ name: chart.title + (chart.columns.length > 1 ? " " + chart.labels[i] : ""),
                        column, unit: chart.unit, range: chart.range });
    });
  }

  function element(tag, className, text) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function clock(seconds) {
    return seconds == null ? "–" : new Date(seconds * 1000).toTimeString().slice(0, 8);
  }

  function reading(unit) {
    return (u, v) => (v == null ? "–" : (Number.isInteger(v) ? v : v.toFixed(1)) + " " + unit);
  }

  function options(title, unit, range, series, width) {
    const scales = { x: { time: true } };
    if (range) scales.y = { range };
    return {
      title,
      width,
      height: 120,
      series: [{ label: "time", value: (u, v) => clock(v) }, ...series],
      scales,
      axes: [
        { size: 30, space: 60 },
        { label: unit, labelSize: 14, size: 48, space: 24 },
      ],
      legend: { show: true, live: true },
      cursor: { drag: { x: false, y: false } },
    };
  }

  function create(chartsBox, compareBox) {
    let plots = [];      // [{plot, definition}] of the robot shown
    let compare = null;  // {plot, addresses, quantity}
    const width = () => Math.max(240, chartsBox.clientWidth || 410);

    function destroy() {
      for (const p of plots) p.plot.destroy();
      plots = [];
      chartsBox.replaceChildren();
      dropCompare();
    }

    function dropCompare() {
      if (compare) compare.plot.destroy();
      compare = null;
      compareBox.replaceChildren();
    }

    function dataOf(definition, samples) {
      const data = [samples.map((s) => s[0] / 1000)];
      for (const column of definition.columns) data.push(samples.map((s) => s[column]));
      return data;
    }

    // The charts of one robot, empty until its samples come.
    function showRobot() {
      destroy();
      if (typeof uPlot === "undefined") return;
      for (const definition of CHARTS) {
        const holder = element("div", "chart");
        holder.dataset.chart = definition.title;
        chartsBox.append(holder);
        const series = definition.labels.map((label, i) => ({
          label, stroke: COLOURS[i % COLOURS.length], width: 1, points: { show: false },
          value: reading(definition.unit),
        }));
        const plot = new uPlot(options(definition.title + " (" + definition.unit + ")",
                                       definition.unit, definition.range, series, width()),
                               dataOf(definition, []), holder);
        plots.push({ plot, definition });
      }
    }

    // One quantity of several robots: robots are [address, ...], the first
    // the robot shown.
    function showCompare(addresses, quantity) {
      dropCompare();
      if (typeof uPlot === "undefined" || addresses.length < 2) return;
      const q = QUANTITIES[quantity] || QUANTITIES[0];
      const holder = element("div", "chart");
      holder.dataset.chart = "compare";
      compareBox.append(holder);
      const series = addresses.map((address, i) => ({
        label: String(address), stroke: COLOURS[i % COLOURS.length], width: 1,
        points: { show: false }, spanGaps: true, value: reading(q.unit),
      }));
      const plot = new uPlot(options(q.name + " (" + q.unit + ") of robots " +
                                     addresses.join(", "), q.unit, q.range, series, width()),
                             [[]].concat(addresses.map(() => [])), holder);
      compare = { plot, addresses, quantity: q };
    }

    // histories: address -> samples, oldest first.
    function update(histories, shown) {
      const samples = histories.get(shown) || [];
      for (const p of plots) p.plot.setData(dataOf(p.definition, samples));
      if (compare) {
        const tables = compare.addresses.map((address) => {
          const own = histories.get(address) || [];
          return [own.map((s) => s[0] / 1000), own.map((s) => s[compare.quantity.column])];
        });
        compare.plot.setData(uPlot.join(tables));
      }
    }

    function resize() {
      const w = width();
      for (const p of plots) p.plot.setSize({ width: w, height: 120 });
      if (compare) compare.plot.setSize({ width: w, height: 120 });
    }

    return { showRobot, showCompare, update, destroy, resize };
  }

  return { create, QUANTITIES };
})();
