// The WebAssembly decoder against the native one: the script that lsc1_wasm_vectors wrote
// (every frame of the shared desktop recording, then the host tests' malformed frames) is
// played on one instance loaded by the page's own loader, and each step must give the native
// result, and the native picture bit for bit; a malformed frame is refused, never a trap.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

const Lsc1 = require(path.join(process.env.LUMORA_WEB, 'lsc1.js'));

function readScript() {
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'lsc1-wasm-')), 'script.bin');
  const printed = execFileSync(process.env.LUMORA_VECTORS, [file]).toString();
  const bytes = fs.readFileSync(file);
  fs.rmSync(path.dirname(file), { recursive: true });
  assert.strictEqual(bytes.subarray(0, 4).toString(), 'LWV1');
  return { bytes, frames: Number(/recording_frames=(\d+)/.exec(printed)[1]) };
}

test('every step decodes in WebAssembly exactly as natively', async () => {
  const { bytes, frames } = readScript();
  assert.ok(frames >= 141, 'the shared recording was read: ' + frames + ' frames');
  const decoder = await Lsc1.create(fs.readFileSync(process.env.LUMORA_WASM));
  let at = 4, step = 0, pictures = 0, refused = 0;
  const word = () => { const v = bytes.readUInt32LE(at); at += 4; return v; };
  while (at < bytes.length) {
    step++;
    if (word() === 0) {
      assert.ok(decoder.open(word(), word(), word()), 'step ' + step + ': open');
      continue;
    }
    const frame = bytes.subarray(at + 4, at + 4 + bytes.readUInt32LE(at));
    at += 4 + frame.length;
    const expected = word();
    const picture = bytes.subarray(at + 4, at + 4 + bytes.readUInt32LE(at));
    at += 4 + picture.length;
    // A trap would throw here and fail the test.
    const result = decoder.decode(frame);
    assert.strictEqual(Lsc1.resultName(result), Lsc1.resultName(expected), 'step ' + step);
    if (expected === 0) {
      assert.ok(Buffer.from(decoder.picture()).equals(picture), 'step ' + step + ': the picture');
      pictures++;
    } else {
      refused++;
    }
  }
  decoder.close();
  assert.ok(refused > 500, 'malformed frames were played: ' + refused);
  console.log(`steps=${step} pictures=${pictures} refused=${refused}`);
});
