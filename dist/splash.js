// Splash page: turns the shell's progress messages into status texts and offers Retry once
// the shell reports waiting for the network or an error.
(function () {
  "use strict";

  var bridge = window.__KV_IPC__;
  if (!bridge || !bridge.event || typeof bridge.event.listen !== "function") {
    return;
  }

  var statusLine = document.getElementById("status");
  var retry = document.getElementById("retry");

  // The swap lands just before the 200 ms fade-out completes, so the line never blinks empty.
  var SWAP_DELAY_MS = 180;
  var RETRY_COOLDOWN_MS = 1500;

  function updateStatus(text) {
    if (!statusLine || typeof text !== "string" || text === "") {
      return;
    }
    if (statusLine.textContent === text) {
      return;
    }
    statusLine.classList.add("updating");
    setTimeout(function () {
      statusLine.textContent = text;
      statusLine.classList.remove("updating");
    }, SWAP_DELAY_MS);
  }

  function showRetry() {
    if (retry) {
      retry.hidden = false;
    }
  }

  function showErrorState() {
    document.body.classList.add("kv-error");
    showRetry();
  }

  if (retry && typeof bridge.invoke === "function") {
    retry.addEventListener("click", function () {
      retry.disabled = true;
      updateStatus("Retrying…");
      var settled = function () {
        setTimeout(function () {
          retry.disabled = false;
        }, RETRY_COOLDOWN_MS);
      };
      var call;
      try {
        call = Promise.resolve(bridge.invoke("kv_reload_main"));
      } catch (error) {
        call = Promise.reject(error);
      }
      call.then(settled, settled);
    });
  }

  // A refused subscription rejects; the static page then simply stays as it is.
  function subscribe(name, handler) {
    var subscription = bridge.event.listen(name, handler);
    if (subscription && typeof subscription.catch === "function") {
      subscription.catch(function () {});
    }
  }

  subscribe("kv://splash-progress", function (event) {
    var payload = event && event.payload;
    if (!payload) {
      return;
    }
    if (typeof payload === "string") {
      updateStatus(payload);
      return;
    }
    updateStatus(payload.message);
    if (payload.stage === "waiting_offline") {
      showRetry();
    } else if (payload.stage === "error") {
      showErrorState();
    }
  });

  // Sent before the "waiting_offline" stage can be reached, so Retry shows at once offline.
  subscribe("kv://network-offline", function () {
    showRetry();
  });
})();
