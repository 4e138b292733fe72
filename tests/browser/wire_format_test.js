// The page's copy of the stream's wire format against wire/streamwire.h: every number the
// page reads the stream by must be the header's.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');

// #define NAME value, where the value is a number or a sum of names defined before it.
function headerDefines(text) {
  const defines = {};
  for (const [, name, value] of text.matchAll(/^#define\s+(\w+)\s+(.+?)\s*$/gm)) {
    const terms = value.replace(/[()]/g, '').split('+').map((term) => term.trim());
    if (terms.every((term) => /^\d+$/.test(term) || term in defines))
      defines[name] = terms.reduce((sum, term) => sum + (/^\d+$/.test(term) ? Number(term) : defines[term]), 0);
  }
  return defines;
}

function pageWire(text) {
  const block = /var WIRE = \{([^}]*)\}/.exec(text);
  assert.ok(block, 'the page has its WIRE block');
  const wire = {};
  for (const [, name, value] of block[1].matchAll(/(\w+):\s*(\d+)/g))
    wire[name] = Number(value);
  return wire;
}

test('the page reads the stream by the numbers of the wire header', () => {
  const defines = headerDefines(fs.readFileSync(process.env.LUMORA_WIRE_HEADER, 'utf8'));
  const wire = pageWire(fs.readFileSync(path.join(process.env.LUMORA_WEB, 'viewer.js'), 'utf8'));
  assert.ok(Object.keys(wire).length >= 8, 'the page names the numbers it uses');
  for (const [name, value] of Object.entries(wire)) {
    const header = name in defines ? name : 'WIRE_' + name;
    assert.ok(header in defines, `${name} is not in the wire header`);
    assert.strictEqual(value, defines[header], name);
  }
});
