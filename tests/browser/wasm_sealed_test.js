// Sealed records in WebAssembly: what sealed_wasm_vectors sealed natively (the fixed vector and
// records sealed by the server's own code) opens in the wasm, through the page's own loader, to
// the plain bytes bit for bit; a flipped byte, another binding, another key or a record cut
// short opens to null, never a trap.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

const Lsc1 = require(path.join(process.env.LUMORA_WEB, 'lsc1.js'));

function readRecords() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'sealed-wasm-'));
  const file = path.join(dir, 'records.bin');
  const printed = execFileSync(process.env.LUMORA_SEALED_VECTORS, [file]).toString();
  const bytes = fs.readFileSync(file);
  fs.rmSync(dir, { recursive: true });
  assert.strictEqual(bytes.subarray(0, 4).toString(), 'LSR1');
  const records = [];
  let at = 4;
  const take = (n) => { const b = bytes.subarray(at, at + n); at += n; return b; };
  // A Number where it is exact, so that both of the loader's forms are used.
  const number = () => {
    const n = take(8).readBigUInt64LE();
    return n <= BigInt(Number.MAX_SAFE_INTEGER) ? Number(n) : n;
  };
  while (at < bytes.length) {
    const key = take(32);
    const kind = String.fromCharCode(take(1)[0]);
    const stream = number(), frame = number(), keyFrame = number();
    const plain = take(take(4).readUInt32LE());
    const sealed = take(take(4).readUInt32LE());
    records.push({ key, kind, stream, frame, keyFrame, plain, sealed });
  }
  assert.strictEqual(records.length, Number(/records=(\d+)/.exec(printed)[1]));
  return records;
}

function open(sealer, r, changes) {
  const c = Object.assign({}, r, changes);
  return sealer.openRecord(c.key, c.stream, c.frame, c.keyFrame, c.kind, c.sealed);
}

test('records sealed natively open in WebAssembly bit for bit, and altered ones do not', async () => {
  const records = readRecords();
  const instance = await Lsc1.create(fs.readFileSync(process.env.LUMORA_WASM));
  for (const [i, r] of records.entries()) {
    const name = 'record ' + i + ' (' + r.kind + ', ' + r.plain.length + ' bytes)';
    const plain = open(instance, r, {});
    assert.ok(plain, name + ' opens');
    assert.ok(Buffer.from(plain).equals(r.plain), name + ': the plain bytes');

    // Every byte flipped in a small record; in a large one, a byte of every part.
    const positions = r.sealed.length <= 4096 ? [...Array(r.sealed.length).keys()]
      : [0, 23, 24, 1000, r.sealed.length - 17, r.sealed.length - 16, r.sealed.length - 1];
    for (const p of positions) {
      const flipped = Buffer.from(r.sealed);
      flipped[p] ^= 0x01;
      assert.strictEqual(open(instance, r, { sealed: flipped }), null, name + ': byte ' + p + ' flipped');
    }
    const next = (n) => n + (typeof n === 'bigint' ? 1n : 1);
    const otherKey = Buffer.from(r.key);
    otherKey[31] ^= 0x80;
    const others = [
      { key: otherKey },
      { kind: r.kind === 'H' ? 'F' : 'H' },
      { stream: next(r.stream) },
      { frame: next(r.frame) },
      { keyFrame: next(r.keyFrame) },
      { sealed: r.sealed.subarray(0, r.sealed.length - 1) },
      { sealed: r.sealed.subarray(0, 39) },
      { sealed: r.sealed.subarray(0, 0) },
    ];
    for (const changes of others)
      assert.strictEqual(open(instance, r, changes), null, name + ': ' + Object.keys(changes).join());
  }

  // The decoder beside it still works: opening never touches its buffers.
  assert.ok(instance.open(320, 240, 24));
  instance.close();

  const large = records.find((r) => r.plain.length === 230400);
  const started = process.hrtime.bigint();
  const rounds = 50;
  for (let i = 0; i < rounds; i++) open(instance, large, {});
  const each = Number(process.hrtime.bigint() - started) / rounds / 1e6;
  console.log(`records=${records.length} open_230400_ms=${each.toFixed(3)}`);
});
