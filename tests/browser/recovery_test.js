// The broadcast's recovery, in headless chromium through a real mid-tier and edge in front of
// a real Lumora.exe under Wine: each fault that a viewer meets (Lumora.exe killed and started
// again at once, or after 15 s; the mid-tier stopped for 21 s; the edge stopped and started),
// one after the other on the same page. Each time the picture moves again within 2 s of the
// service's return, every picture painted meanwhile is the scene to the pixel, and while it
// waits the page says how old its picture is without moving it.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');

const { startWindowsSide, openPage, waitInPage, paintedDigest, sceneFile } = require('./session.js');
const { startNginx, SHIELD_ADDRESS } = require('./nginx.js');
const { delay } = require('./wait.js');

const SCREEN_CODEC = 'Lumora Screen Codec';
const SHIELD_PORT = 18856, EDGE_PORT = 18090;
const BACK_MS = 2000;
// Long enough for the page's longest wait, however many faults came before.
const LONG_OUTAGE_MS = 15000, SHIELD_OUTAGE_MS = 21000;
const MOVING_WAIT_MS = 60000;

// Every picture the page paints is kept as its digest and the moment it was painted.
function recordPaints() {
  window.lumoraPaints = [];
  const paint = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (image, ...rest) {
    const painted = { at: Date.now(), digest: null };
    window.lumoraPaints.push(painted);
    crypto.subtle.digest('SHA-256', image.data).then((d) => {
      painted.digest = Array.from(new Uint8Array(d), (b) => b.toString(16).padStart(2, '0')).join('');
    });
    return paint.call(this, image, ...rest);
  };
}

async function paints(page) {
  return page.evaluate(() => window.lumoraPaints.map((p) => ({ at: p.at, digest: p.digest })));
}

async function pictureBox(page) {
  return page.locator('#picture').boundingBox();
}

test('the page comes back within two seconds of every fault', async (t) => {
  const windows = startWindowsSide();
  const sceneAt = sceneFile();
  let shield = null, edge = null, browser = null;
  const startShield = async () => {
    shield = await startNginx({ file: 'lumora-shield.conf', port: SHIELD_PORT, upstream: '127.0.0.1:8845',
      bind: SHIELD_ADDRESS });
  };
  const startEdge = async () => {
    edge = await startNginx({ file: 'lumora-edge.conf', port: EDGE_PORT, upstream: `127.0.0.1:${SHIELD_PORT}` });
  };
  try {
    await windows.command('scene ' + sceneAt.file);
    const expected = paintedDigest(fs.readFileSync(sceneAt.file));
    await windows.command('caches ' + SHIELD_ADDRESS);
    await windows.command('server ' + SCREEN_CODEC);
    await startShield();
    await startEdge();
    const opened = await openPage(undefined, `http://127.0.0.1:${EDGE_PORT}/live/`, { initScript: recordPaints });
    browser = opened.browser;
    const page = opened.page;
    await waitInPage(page, () => window.lumoraViewer.framesPainted >= 2, undefined, MOVING_WAIT_MS);
    const box = await pictureBox(page);

    // One fault: `fail` takes the service away, `restore` brings it back; then the picture
    // must move within BACK_MS, with nothing but the scene painted.
    async function survive(t, name, fail, restore) {
      await waitInPage(page, () => window.lumoraViewer.framesPainted >= 2, undefined, MOVING_WAIT_MS);
      await fail();
      await waitInPage(page, () => /^Picture from \d+ s ago – /.test(document.getElementById('status').textContent),
        undefined, MOVING_WAIT_MS);
      assert.deepStrictEqual(await pictureBox(page), box, `${name}: the status line moved the picture`);
      await restore();
      const back = Date.now();
      await waitInPage(page, (since) => window.lumoraPaints.filter((p) => p.at >= since).length >= 2, back,
        MOVING_WAIT_MS);
      const after = (await paints(page)).filter((p) => p.at >= back);
      t.diagnostic(`${name}: the first picture came ${after[0].at - back} ms after the return`);
      assert.ok(after[0].at - back <= BACK_MS, `${name}: the first picture came ${after[0].at - back} ms after the return`);
      await waitInPage(page, () => window.lumoraPaints.every((p) => p.digest !== null));
      const wrong = (await paints(page)).filter((p) => p.digest !== expected).length;
      assert.strictEqual(wrong, 0, `${name}: ${wrong} pictures painted that are not the scene`);
      assert.strictEqual(await page.textContent('#status'), '', `${name}: the status line stays`);
    }

    await t.test('Lumora.exe killed and started again at once', (s) => survive(s, 'a quick restart',
      () => windows.command('kill'), () => windows.command('server ' + SCREEN_CODEC)));
    await t.test('Lumora.exe killed for 15 s', (s) => survive(s, 'a long restart',
      () => windows.command('kill'),
      async () => { await delay(LONG_OUTAGE_MS); await windows.command('server ' + SCREEN_CODEC); }));
    await t.test('the mid-tier stopped for 21 s', (s) => survive(s, 'the mid-tier',
      async () => { await shield.stop(); shield = null; },
      async () => { await delay(SHIELD_OUTAGE_MS); await startShield(); }));
    await t.test('the edge stopped and started', (s) => survive(s, 'the edge',
      async () => { await edge.stop(); edge = null; },
      async () => { await delay(1000); await startEdge(); }));
  } finally {
    if (browser) await browser.close();
    if (edge) await edge.stop();
    if (shield) await shield.stop();
    await windows.command('caches').catch(() => {});
    await windows.stop();
    sceneAt.remove();
  }
});
