// The LSC1 decoder's loader: instantiates lsc1.wasm (built with -sSTANDALONE_WASM, so it
// needs nothing but these two imports) and wraps its exports: the decoder's five, and the
// opening of sealed records. Works in pages and in Node alike: a page gets the global Lsc1,
// Node gets module.exports.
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

  // A frame number as the two 32-bit halves that the wasm takes: a Number (an integer below
  // 2^53) or a BigInt (up to 2^64 - 1).
  function halves(n) {
    if (typeof n === 'bigint') {
      var word = BigInt(4294967296);
      return [Number(n % word), Number((n / word) % word)];
    }
    return [n % 4294967296, Math.floor(n / 4294967296)];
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
        close: function () { e.Lsc1WasmClose(); },
        // The plain bytes of a sealed record (a copy), or null when it does not authenticate
        // under this 32-byte key and binding: kind 'H' (a connection header, bound to stream,
        // 0, 0) or 'F' (a frame record).
        openRecord: function (key, stream, frame, keyFrame, kind, sealed) {
          if (key.length !== 32 || (kind !== 'H' && kind !== 'F')) return null;
          var at = e.Lsc1WasmSealedInput(sealed.length);
          if (!at) return null;
          var room = new Uint8Array(e.memory.buffer, at, 32 + sealed.length);
          room.set(key);
          room.set(sealed, 32);
          var s = halves(stream), f = halves(frame), k = halves(keyFrame);
          var plain = e.Lsc1WasmOpenRecord(kind.charCodeAt(0), s[0], s[1], f[0], f[1], k[0], k[1], sealed.length);
          if (!plain) return null;
          return new Uint8Array(e.memory.buffer, plain, sealed.length - 40).slice();
        }
      };
    });
  }

  return {
    create: create,
    resultName: function (code) { return RESULTS[code] || 'result ' + code; }
  };
})();

if (typeof module !== 'undefined') module.exports = Lsc1;
