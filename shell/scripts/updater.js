// The updater's namespace: window.__SHELL__.updater.
(function () {
  "use strict";
  const shell = window.__SHELL__;
  if (!shell) return;

  function call(name, args) {
    return shell.invoke("plugin:updater|" + name, args);
  }

  Object.defineProperty(shell, "updater", {
    value: Object.freeze({
      // Resolves with the release that is newer than the running version, or null.
      check: function (options) {
        return call("check", options || {});
      },
      download: function (release) {
        return call("download", { release: release });
      },
      install: function (release) {
        return call("install", { release: release });
      },
      downloadAndInstall: function (release) {
        return call("download_and_install", { release: release });
      },
    }),
    writable: false,
    configurable: false,
    enumerable: true,
  });
})();
