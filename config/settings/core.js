// The core bridge script: creates the page's __HOST_BRIDGE__. Everything it
// needs is taken at document start, before any page script runs, and kept in
// this closure: the run's key, the message channel and the JSON functions. A
// page script can neither read the key nor catch it on the way by replacing
// those globals. The build fills in the names between at signs and puts the
// core's namespaces (core_namespaces.js) in at the include mark.
(function () {
  'use strict';
  if (window.__HOST_BRIDGE__) return;
  const KEY = '@BRIDGE_KEY_PLACEHOLDER@';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers['@BRIDGE_MESSAGE_HANDLER@'];
  const post = channel ? channel.postMessage.bind(channel) : null;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const fromCharCode = String.fromCharCode;
  const encode = window.btoa.bind(window);
  const isView = ArrayBuffer.isView;
  const own = Object.prototype.hasOwnProperty;

  function base64(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000)
      text += fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return encode(text);
  }

  // Each message gets its own reply, so the promise of its postMessage is the
  // call's answer: the result's JSON text, or an object {err: value}.
  // WebKit's own undefined comes for a message the host ignored, which this
  // script never sends.
  function settle(answer) {
    if (typeof answer === 'string') return parse(answer);
    if (answer !== null && typeof answer === 'object' && own.call(answer, 'err')) throw answer.err;
    throw 'the host sent no answer';
  }
  function failed(e) { throw String(e && e.message || e); }

  function send(cmd, args) {
    if (!post) return Promise.reject('the host bridge is not available');
    let sent;
    try {
      const message = Object.create(null);
      message.key = KEY;
      message.cmd = String(cmd);
      if (args instanceof ArrayBuffer) message.bytes = base64(new Uint8Array(args));
      else if (isView(args)) message.bytes = base64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
      else message.payload = args === undefined ? {} : args;
      sent = post(stringify(message));
    } catch (e) {
      return Promise.reject(String(e && e.message || e));
    }
    return sent.then(settle, failed);
  }

  // With a mock in place (mocks.mockIPC), calls go to it instead of the host,
  // so that a page can run in a plain browser or in its own tests.
  let mock = null;
  function invoke(cmd, args) {
    if (!mock) return send(cmd, args);
    const fn = mock;
    return new Promise(function (resolve) { resolve(fn(String(cmd), args === undefined ? {} : args)); });
  }

  const bridge = {};
  for (const name of ['app', 'core', 'dpi', 'event', 'image', 'menu', 'mocks', 'path', 'tray',
                      'webview', 'webviewWindow', 'window'])
    bridge[name] = {};
  Object.defineProperty(bridge.core, 'invoke', { value: invoke, enumerable: true });
/*@include core_namespaces.js@*/
  bridge.mocks.mockIPC = function (fn) {
    if (typeof fn !== 'function') throw new TypeError('mockIPC takes a function (cmd, args) that answers a call');
    mock = fn;
  };
  bridge.mocks.clearMocks = function () { mock = null; };
  Object.freeze(bridge.core);
  Object.defineProperty(window, '__HOST_BRIDGE__', { value: bridge, enumerable: false });
})();
