// The LSC1 decoder's loader: instantiates lsc1.wasm (built with -sSTANDALONE_WASM, so it
// needs nothing but these two imports) and wraps its five exports. Works in pages and in
// Node alike: a page gets the global Lsc1, Node gets module.exports.
'use strict';

var Lsc1 = (function () {
  var RESULTS = ['ok', 'truncated', 'bad header', 'wrong geometry', 'wrong reference', 'corrupt'];

  function imports() {
    return {
      wasi_snapshot_preview1: {
        // Only an allocation that cannot be satisfied ends the instance; the caller sees an exception.
        proc_exit: function (code) { throw new Error('lsc1: the decoder stopped (' + code + ')'); }
      },
      env: { emscripten_notify_memory_growth: function () {} }
    };
  }

  // A decoder over one instance; bytes are the wasm file's.
  function create(bytes) {
    return WebAssembly.instantiate(bytes, imports()).then(function (result) {
      var e = result.instance.exports;
      if (e._initialize) e._initialize();
      var width = 0, height = 0, bitCount = 0;
      return {
        // False when the decoder cannot take pictures of this geometry.
        open: function (w, h, bits) {
          width = w; height = h; bitCount = bits;
          return e.Lsc1WasmOpen(w, h, bits) === 1;
        },
        // A result code: 0 when the picture is this frame's (see resultName).
        decode: function (frame) {
          var at = e.Lsc1WasmInput(frame.length);
          if (!at) return 1;
          new Uint8Array(e.memory.buffer, at, frame.length).set(frame);
          return e.Lsc1WasmDecode(frame.length);
        },
        // The held picture as a DIB holds it (bottom-up, rows padded to four bytes), as a view
        // into the instance's memory that the next decode may move.
        picture: function () {
          var stride = ((width * bitCount + 31) >>> 5) * 4;
          return new Uint8Array(e.memory.buffer, e.Lsc1WasmPicture(), stride * height);
        },
        close: function () { e.Lsc1WasmClose(); }
      };
    });
  }

  return {
    create: create,
    resultName: function (code) { return RESULTS[code] || 'result ' + code; }
  };
})();

if (typeof module !== 'undefined') module.exports = Lsc1;
