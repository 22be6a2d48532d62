// The file-system facility's script: the `fs` namespace.
(function () {
  'use strict';
  if (!window.__HOST_BRIDGE__) return;
  const bridge = window.__HOST_BRIDGE__;
  const invoke = bridge.core.invoke;
  function call(name, path, options) {
    const args = { path: String(path) };
    if (options !== undefined) args.options = options;
    return invoke('plugin:fs|' + name, args);
  }
  bridge.fs = {
    exists: function (path, o) { return call('exists', path, o); },
    mkdir: function (path, o) { return call('mkdir', path, o); },
    readDir: function (path, o) { return call('read_dir', path, o); },
    readFile: function (path, o) {
      return call('read_file', path, o).then(function (bytes) { return new Uint8Array(bytes); });
    },
    readTextFile: function (path, o) { return call('read_text_file', path, o); },
    readTextFileLines: function (path, o) {
      return call('read_text_file_lines', path, o).then(function (rid) {
        return {
          [Symbol.asyncIterator]: function () { return this; },
          next: function () {
            return invoke('plugin:fs|read_text_file_lines_next', { rid: rid }).then(function (line) {
              return line === null ? { value: undefined, done: true } : { value: line, done: false };
            });
          },
        };
      });
    },
  };
})();
