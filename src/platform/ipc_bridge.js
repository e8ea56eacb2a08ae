// The script bridge object of every page of every shell window: page commands, event
// subscriptions and native dialogs, carried to the shell as POST requests on the ipc scheme.
// It runs before any script of the page, so the built-ins it keeps are the engine's own, and
// the object it installs can be neither replaced nor changed by the page.
(function () {
  "use strict";

  if (Object.prototype.hasOwnProperty.call(window, "__KV_IPC__")) {
    return;
  }

  var ENDPOINT = "ipc://localhost/";
  var fetchFn = window.fetch.bind(window);
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var isView = ArrayBuffer.isView;
  var encode = encodeURIComponent;
  var freeze = Object.freeze;
  var P = Promise;

  function isBytes(value) {
    return value instanceof ArrayBuffer || isView(value);
  }

  // Resolves with the command's JSON value; rejects with its JSON error value (a text for
  // every error of the shell), or with the text of a transport failure.
  function invoke(command, args) {
    return new P(function (resolve, reject) {
      if (typeof command !== "string" || command === "") {
        reject("invoke needs a command name");
        return;
      }
      var body;
      var type;
      if (isBytes(args)) {
        body = args;
        type = "application/octet-stream";
      } else {
        try {
          body = stringify(args === undefined ? {} : args);
        } catch (error) {
          reject(command + ": the arguments cannot be written as JSON: " + error);
          return;
        }
        if (body === undefined) {
          reject(command + ": the arguments cannot be written as JSON");
          return;
        }
        type = "application/json";
      }
      // The engine tells the shell no length: this one (of a text in UTF-16 units, so never
      // more than its bytes) lets the body, and a long byte array in a text, be read into room
      // taken at once.
      var headers = {
        "Content-Type": type,
        "Kv-Length": "" + (typeof body === "string" ? body.length : body.byteLength),
      };
      fetchFn(ENDPOINT + encode(command), {
        method: "POST",
        headers: headers,
        body: body,
        cache: "no-store",
        credentials: "omit",
      }).then(
        function (response) {
          return response.text().then(function (text) {
            var value;
            try {
              value = text === "" ? null : parse(text);
            } catch (error) {
              value = text;
            }
            if (response.ok) {
              resolve(value);
            } else {
              reject(value);
            }
          });
        },
        function (error) {
          reject(command + ": the shell did not answer: " + error);
        }
      ).then(undefined, function (error) {
        reject(command + ": the answer could not be read: " + error);
      });
    });
  }

  // Handlers by event name, for the subscriptions that the shell allowed. The map has no
  // prototype, so that no name reaches an inherited member.
  var handlers = Object.create(null);
  var nextEventId = 1;

  function listen(eventName, handler) {
    if (typeof eventName !== "string" || typeof handler !== "function") {
      return P.reject("event.listen needs an event name and a handler function");
    }
    // In place before the shell allows the subscription: an event that the shell sends as
    // soon as it has allowed it then finds the handler. A refusal takes it out again.
    var entry = { handler: handler };
    var list = handlers[eventName] || (handlers[eventName] = []);
    list[list.length] = entry;
    function unlisten() {
      var current = handlers[eventName] || [];
      var kept = [];
      for (var i = 0; i < current.length; i++) {
        if (current[i] !== entry) {
          kept[kept.length] = current[i];
        }
      }
      handlers[eventName] = kept;
    }
    return invoke("plugin:event|listen", { event: eventName }).then(
      function () {
        return unlisten;
      },
      function (error) {
        unlisten();
        return P.reject(error);
      },
    );
  }

  // Called by the shell for each event; reaches only handlers whose subscription was allowed.
  function dispatchEvent(eventName, payload) {
    var list = handlers[eventName];
    if (!list || list.length === 0) {
      return;
    }
    var targets = [];
    for (var i = 0; i < list.length; i++) {
      targets[i] = list[i].handler;
    }
    for (var j = 0; j < targets.length; j++) {
      var record = { event: eventName, id: nextEventId++, payload: payload };
      try {
        targets[j](record);
      } catch (error) {
        // One failing handler must not keep the event from the others.
        setTimeout(function (thrown) {
          throw thrown;
        }, 0, error);
      }
    }
  }

  function dialogOptions(options) {
    if (typeof options === "string") {
      return { title: options };
    }
    return options && typeof options === "object" ? options : {};
  }

  // buttons: "ok" (a message), "ok-cancel" (confirm) or "yes-no" (ask).
  function showDialog(text, options, buttons) {
    var chosen = dialogOptions(options);
    var args = {
      message: text === undefined || text === null ? "" : String(text),
      buttons: buttons,
    };
    if (chosen.title !== undefined && chosen.title !== null) {
      args.title = String(chosen.title);
    }
    if (chosen.kind !== undefined && chosen.kind !== null) {
      args.kind = String(chosen.kind);
    }
    return invoke("plugin:dialog|message", args);
  }

  var bridge = freeze({
    invoke: invoke,
    event: freeze({ listen: listen }),
    dialog: freeze({
      message: function (text, options) {
        return showDialog(text, options, "ok").then(function () {
          return undefined;
        });
      },
      confirm: function (text, options) {
        return showDialog(text, options, "ok-cancel");
      },
      ask: function (text, options) {
        return showDialog(text, options, "yes-no");
      },
    }),
    dispatchEvent: dispatchEvent,
  });

  Object.defineProperty(window, "__KV_IPC__", {
    value: bridge,
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
