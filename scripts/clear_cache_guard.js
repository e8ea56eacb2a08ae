// Run in the main page by "Clear Cache & Reload". Clearing the cache also wipes the ERP's
// offline sales that have not reached the server yet, so ask first when there are any. A
// missing or broken offline sales object means there is nothing to protect.
(function () {
  "use strict";

  function question(atRisk) {
    var one = atRisk === 1;
    return (
      "There " +
      (one ? "is" : "are") +
      " " +
      atRisk +
      " unsynced offline sale" +
      (one ? "" : "s") +
      " that have not been uploaded to the server yet. Clearing the cache will permanently delete " +
      (one ? "it" : "them") +
      ". Continue anyway?"
    );
  }

  // False only when the user declined.
  async function mayClear() {
    try {
      var pos = window.__KV_OFFLINE_POS__;
      if (!pos || typeof pos.pending !== "function") {
        return true;
      }
      var pending = await pos.pending();
      var failed = typeof pos.listFailed === "function" ? (await pos.listFailed()).length : 0;
      var atRisk = pending + failed;
      if (atRisk > 0) {
        return !!(await window.confirm(question(atRisk)));
      }
      return true;
    } catch (error) {
      return true;
    }
  }

  (async function () {
    if (!(await mayClear())) {
      return;
    }
    // The clearing call is outside the protection above: without the bridge nothing is cleared.
    await window.__KV_IPC__.invoke("kv_clear_cache").catch(function () {});
  })();
})();
