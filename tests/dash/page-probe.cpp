// The probe's script: it wraps the page's WebSocket and uPlot before the
// page's own scripts run.
#include "page-probe.h"

namespace dashtest {

// Records what a page receives and draws in window.pageProbe. A subclass replaces WebSocket, and
// its listener counts messages and times each update at the next animation frame: an at of 1000
// and a frame at 1040 give 40. A setter on uPlot wraps the class as it is assigned, so that each
// new chart is kept. An observer follows the alarm list; a line that was only moved is connected
// again when the records arrive and is not noted as removed. The script must run before the page's
// own, or they would take the unwrapped WebSocket.
const char *const kPageProbe = R"js(
(() => {
  const probe = { messages: 0, bytes: 0, latencies: [], plots: [], alarmTexts: [],
                  alarmLinesRemoved: [], errors: [] };
  window.pageProbe = probe;
  window.addEventListener("error", (event) => probe.errors.push(String(event.message)));

  // The alarm list as a person watching it would have seen it.
  document.addEventListener("DOMContentLoaded", () => {
    const list = document.getElementById("alarm-list");
    if (!list) return;
    const texts = new Set();
    new MutationObserver((records) => {
      for (const record of records) {
        for (const node of record.removedNodes) {
          if (node.nodeType === 1 && node.tagName === "LI" && !node.isConnected) {
            probe.alarmLinesRemoved.push(node.dataset.address || node.dataset.station || "");
          }
        }
      }
      for (const item of list.querySelectorAll("li")) {
        const text = item.dataset.address ? item.textContent
                   : (item.querySelector(".text") || item).textContent;
        if (!texts.has(text)) {
          texts.add(text);
          probe.alarmTexts.push(text);
        }
      }
    }).observe(list, { childList: true, subtree: true, characterData: true });
  });

  // Its listener, added first, runs before the page's own handler of the
  // same message; the frame it waits for comes after both.
  const PageSocket = window.WebSocket;
  window.WebSocket = class extends PageSocket {
    constructor(...args) {
      super(...args);
      this.addEventListener("message", (event) => {
        probe.messages++;
        probe.bytes += event.data.length;
        const message = JSON.parse(event.data);
        if (message.type !== "update") return;
        const reported = Object.values(message.robots || {})
          .map((changes) => changes.at).filter((at) => at !== undefined);
        if (!reported.length) return;
        requestAnimationFrame(() => {
          const shown = Date.now();
          for (const at of reported) {
            if (probe.latencies.length >= 20000) probe.latencies.shift();
            probe.latencies.push(shown - at);
          }
        });
      });
    }
  };

  // uPlot's script assigns the global uPlot: each chart made with it is kept.
  let plotClass;
  Object.defineProperty(window, "uPlot", {
    configurable: true,
    get: () => plotClass,
    set: (PagePlot) => {
      plotClass = class extends PagePlot {
        constructor(...args) {
          super(...args);
          probe.plots.push(this);
        }
      };
    },
  });
})();
)js";

}  // namespace dashtest
