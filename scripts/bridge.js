// Installed in the top frame of every document of the main window before the page's own
// scripts: native dialogs, deep links, the back signal, shell events as DOM events, the
// shell's context menu, and the ERP's desktop add-on assets.
(function () {
  "use strict";

  if (window.__KV_SHELL_INIT__) {
    return;
  }
  window.__KV_SHELL_INIT__ = true;

  // The command group is the bridge object's `invoke` member: without it the page is outside
  // the shell. A member that is no function only costs the steps that invoke commands.
  var bridge = window.__KV_IPC__;
  if (!bridge || !("invoke" in Object(bridge))) {
    return;
  }

  var LOG = "[kv-shell]";
  var MARKER = "data-kv-desktop-app-assets";
  var PRODUCT_NAME = "Kovarune";
  var events = bridge.event;
  var canListen = !!events && typeof events.listen === "function";
  var canInvoke = typeof bridge.invoke === "function";

  function listen(name, handler) {
    Promise.resolve()
      .then(function () {
        return events.listen(name, handler);
      })
      .catch(function () {});
  }

  function installNativeDialogs() {
    var dialogs = bridge.dialog;
    if (!dialogs) {
      return;
    }
    var pageAlert = window.alert;
    var pageConfirm = window.confirm;
    var warnedPrompt = false;

    window.alert = function (message) {
      var text = message === null || message === undefined ? "" : String(message);
      try {
        return dialogs.message(text, { title: PRODUCT_NAME, kind: "info" });
      } catch (error) {
        return pageAlert.call(window, message);
      }
    };
    window.confirm = function (message) {
      var text = message === null || message === undefined ? "" : String(message);
      try {
        return dialogs.confirm(text, { title: PRODUCT_NAME, kind: "warning" });
      } catch (error) {
        return pageConfirm.call(window, message);
      }
    };
    window.prompt = function () {
      if (!warnedPrompt) {
        warnedPrompt = true;
        console.warn(
          "[kovarune] window.prompt() is not supported inside the desktop shell \u2014 build an in-page input instead."
        );
      }
      return null;
    };
  }

  function installDeepLinkBridge() {
    if (!canListen) {
      return;
    }
    listen("kv://deep-link", function (event) {
      var path = event && event.payload;
      if (typeof path !== "string" || path === "") {
        return;
      }
      if (path.charAt(0) !== "/") {
        path = "/" + path;
      }
      var target;
      try {
        target = new URL(path, window.location.origin);
      } catch (error) {
        return;
      }
      if (target.origin === window.location.origin) {
        window.location.assign(target.href);
      }
    });
  }

  function installAndroidBackBridge() {
    if (!canListen) {
      return;
    }
    listen("kv://android-back", function () {
      if (window.history.length > 1) {
        window.history.back();
        return;
      }
      try {
        bridge.invoke("kv_request_exit");
      } catch (error) {}
    });
  }

  function installShellEventBridge() {
    if (!canListen) {
      return;
    }
    var bridges = [
      ["kv://theme-change", "kv:theme"],
      ["kv://file-drop", "kv:file-drop"],
      ["kv://network-online", "kv:network-online"],
      ["kv://network-offline", "kv:network-offline"],
    ];
    bridges.forEach(function (pair) {
      listen(pair[0], function (event) {
        window.dispatchEvent(new CustomEvent(pair[1], { detail: event ? event.payload : null }));
      });
    });
  }

  function installContextMenu() {
    if (!canInvoke) {
      return;
    }
    window.addEventListener(
      "contextmenu",
      function (event) {
        var target = event.target;
        if (target instanceof Element && target.closest('[data-kv-context-menu="off"]')) {
          return;
        }
        event.preventDefault();
        Promise.resolve()
          .then(function () {
            return bridge.invoke("kv_show_context_menu");
          })
          .catch(function () {});
      },
      true
    );
  }

  function installDesktopAppAssets() {
    function boot() {
      if (document.querySelector("[" + MARKER + "]")) {
        console.info(LOG, "Desktop App addon: server-side injection detected \u2713");
        return;
      }
      console.info(
        LOG,
        "Desktop App addon: no server-side injection found \u2014 fetching config to inject client-side"
      );
      fetch("/api/desktop/config", {
        method: "GET",
        credentials: "same-origin",
        headers: { Accept: "application/json", "X-Kovarune-Client": "Kovarune-Desktop/0.1.0" },
      })
        .then(function (response) {
          if (!response.ok) {
            throw new Error("config endpoint returned " + response.status);
          }
          return response.json();
        })
        .then(function (config) {
          if (!config || !config.is_desktop_client) {
            console.warn(
              LOG,
              "Desktop App addon: server reports is_desktop_client=false. Check that the addon is enabled in Super Admin \u2192 Add-Ons and attached to the current tenant's plan."
            );
            return;
          }
          var urls = config.asset_urls || {};
          var css = urls.css ? urls.css : "/desktop-app/assets/native.css";
          var js = urls.js ? urls.js : "/desktop-app/assets/native.js";
          var link = document.createElement("link");
          link.rel = "stylesheet";
          link.href = css;
          link.setAttribute(MARKER, "");
          (document.head || document.documentElement).appendChild(link);
          var script = document.createElement("script");
          script.src = js;
          script.defer = true;
          script.setAttribute(MARKER, "");
          (document.body || document.documentElement).appendChild(script);
          console.info(LOG, "Desktop App addon: client-side injection complete", { css: css, js: js });
        })
        .catch(function (error) {
          console.warn(LOG, "Desktop App addon: injection failed \u2014 ERP remains fully functional", error);
        });
    }
    if (document.readyState === "loading") {
      document.addEventListener("DOMContentLoaded", function onReady() {
        document.removeEventListener("DOMContentLoaded", onReady);
        boot();
      });
    } else {
      boot();
    }
  }

  installNativeDialogs();
  installDeepLinkBridge();
  installAndroidBackBridge();
  installShellEventBridge();
  installContextMenu();
  installDesktopAppAssets();
})();
