// The window-state store's namespace: window.__SHELL__.windowState.
(function () {
  "use strict";
  const shell = window.__SHELL__;
  if (!shell) return;

  function call(name, args) {
    return shell.invoke("plugin:window-state|" + name, args);
  }

  Object.defineProperty(shell, "windowState", {
    value: Object.freeze({
      filename: function () {
        return call("filename");
      },
      saveWindowState: function (flags) {
        return call("save_window_state", { flags: flags });
      },
      restoreState: function (label, flags) {
        return call("restore_state", { label: label, flags: flags });
      },
    }),
    writable: false,
    configurable: false,
    enumerable: true,
  });
})();
