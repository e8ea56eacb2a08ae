// Stand-in for the shell's script bridge object, injected at document start in the top frame.
// It records what the page subscribes to and invokes, lets the test fire events and settle
// calls, and keeps a log of the page's errors and DOM mutations on window.__kvProbe.
//
// The test wraps this file as `(function (config) { ... })(<config>)`, where config may say:
//   bridge: false               no bridge object at all (reads of it are still counted)
//   events: false               a bridge without the event group
//   listenNotAFunction: true    an event group whose `listen` is no function
//   refuseSubscriptions: true   `listen` records the handler but its promise rejects
//   commands: false             a bridge without `invoke`
//   invokeThrows: true          `invoke` throws instead of returning a promise
"use strict";

var probe = {
  errors: [],
  rejections: [],
  mutations: [],
  listeners: [],
  invocations: [],
  dialogs: [],
  pending: [],
  settledAt: null,
  bridgeReads: 0,
  samples: {},
};
Object.defineProperty(window, "__kvProbe", { value: probe });

window.addEventListener("error", function (event) {
  probe.errors.push(String(event.message));
});
window.addEventListener("unhandledrejection", function (event) {
  probe.rejections.push(String(event.reason));
});

probe.now = function () {
  return performance.now();
};

// Every change of the document, stamped with the time its observer saw it (a microtask after
// the change itself).
function label(node) {
  var element = node.nodeType === Node.ELEMENT_NODE ? node : node.parentElement;
  if (!element) return "#document";
  return element.id || element.tagName.toLowerCase();
}
new MutationObserver(function (records) {
  var now = performance.now();
  records.forEach(function (record) {
    var target = record.target;
    var element = target.nodeType === Node.ELEMENT_NODE ? target : target.parentElement;
    var entry = { t: now, type: record.type, target: label(target) };
    if (record.type === "attributes") {
      entry.attribute = record.attributeName;
      entry.value = element.getAttribute(record.attributeName);
    } else {
      entry.text = element ? element.textContent : null;
    }
    probe.mutations.push(entry);
  });
}).observe(document, { subtree: true, childList: true, attributes: true, characterData: true });

probe.changes = function (since, target, attribute) {
  return probe.mutations.filter(function (m) {
    return (
      m.t >= since &&
      (target === undefined || m.target === target) &&
      (attribute === undefined || m.attribute === attribute)
    );
  });
};

// Reads `read()` every few milliseconds for `duration` ms and keeps the distinct values (and
// for numbers the smallest and largest) under probe.samples[name].
probe.sample = function (name, read, duration) {
  var record = { min: Infinity, max: -Infinity, values: [], done: false };
  probe.samples[name] = record;
  var start = performance.now();
  var take = function () {
    var value = read();
    if (typeof value === "number") {
      record.min = Math.min(record.min, value);
      record.max = Math.max(record.max, value);
    }
    if (record.values.indexOf(value) < 0) record.values.push(value);
  };
  take();
  var timer = setInterval(function () {
    take();
    if (performance.now() - start >= duration) {
      clearInterval(timer);
      record.done = true;
    }
  }, 4);
};

// What the splash page shows, in one object.
probe.state = function () {
  var status = document.getElementById("status");
  var retry = document.getElementById("retry");
  var progress = document.querySelector(".progress");
  return {
    status: status.textContent,
    updating: status.classList.contains("updating"),
    retryHidden: retry.hidden,
    retryShown: getComputedStyle(retry).display !== "none",
    retryDisabled: retry.disabled,
    error: document.body.classList.contains("kv-error"),
    progressShown: getComputedStyle(progress).display !== "none",
    listeners: probe.listeners.map(function (l) {
      return l.name;
    }),
    invocations: probe.invocations.length,
    errors: probe.errors.slice(),
    rejections: probe.rejections.slice(),
  };
};

var eventIds = 0;
// Delivers an event record to every handler subscribed to `name`; without `payload` the record
// carries none. Answers how many handlers got it.
probe.fire = function (name, payload) {
  var record = { event: name, id: ++eventIds };
  if (arguments.length > 1) record.payload = payload;
  var delivered = 0;
  probe.listeners.slice().forEach(function (listener) {
    if (listener.name === name) {
      listener.handler(record);
      delivered++;
    }
  });
  return delivered;
};

// Settles the oldest pending call: resolves it with `value`, or rejects it with `value`.
probe.settle = function (resolved, value) {
  var call = probe.pending.shift();
  if (!call) return false;
  probe.settledAt = performance.now();
  (resolved ? call.resolve : call.reject)(value);
  return true;
};

var bridge;
if (config.bridge !== false) {
  bridge = {};
  if (config.events !== false) {
    bridge.event = {
      listen: config.listenNotAFunction
        ? "listen"
        : function (name, handler) {
            var listener = { name: name, handler: handler, argc: arguments.length };
            probe.listeners.push(listener);
            if (config.refuseSubscriptions) {
              return Promise.reject(new Error("event.listen not allowed on this window"));
            }
            return Promise.resolve(function unlisten() {
              probe.listeners = probe.listeners.filter(function (other) {
                return other !== listener;
              });
            });
          },
    };
  }
  if (config.commands !== false) {
    bridge.invoke = function (command, args) {
      probe.invocations.push({
        command: command,
        argc: arguments.length,
        argsUndefined: args === undefined,
        at: performance.now(),
      });
      if (config.invokeThrows) throw new Error("the bridge is gone");
      return new Promise(function (resolve, reject) {
        probe.pending.push({ resolve: resolve, reject: reject });
      });
    };
  }
  bridge.dialog = {};
  ["message", "confirm", "ask"].forEach(function (kind) {
    bridge.dialog[kind] = function (text) {
      probe.dialogs.push({ kind: kind, text: text });
      return Promise.resolve(kind !== "message");
    };
  });
}

Object.defineProperty(window, "__KV_IPC__", {
  configurable: true,
  get: function () {
    probe.bridgeReads++;
    return bridge;
  },
});
