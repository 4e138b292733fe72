// The page in headless chromium against a real Lumora.exe under Wine: it shows the known
// scene exactly, counts Quenby.exe as the second viewer, reconnects by itself after the
// server has been stopped and started again, and names a codec other than LSC1.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');

const { startWindowsSide, openPage, waitInPage, differingPixels, canvasPixels, WIDTH, HEIGHT, sceneFile } = require('./session.js');

const SCREEN_CODEC = 'Lumora Screen Codec', TEST_CODEC = 'Lumora Test Codec';

test('the page against a real server', async (t) => {
  const windows = startWindowsSide();
  const sceneAt = sceneFile();
  let browser = null;
  try {
    await windows.command('scene ' + sceneAt.file);
    const scene = fs.readFileSync(sceneAt.file);
    assert.strictEqual(scene.length, WIDTH * HEIGHT * 3);
    await windows.command('server ' + SCREEN_CODEC);
    const opened = await openPage();
    browser = opened.browser;
    const page = opened.page;

    await t.test('shows the scene pixel for pixel', async () => {
      await waitInPage(page, () => window.lumoraViewer.framesPainted >= 2);
      assert.strictEqual(await page.textContent('#status'), '');
      assert.strictEqual(differingPixels(scene, await canvasPixels(page)), 0);
      const sizes = [[800, 600, 2 * WIDTH, 2 * HEIGHT], [400, 600, WIDTH, HEIGHT], [200, 400, 200, 150]];
      for (const [windowWidth, windowHeight, width, height] of sizes) {
        await page.setViewportSize({ width: windowWidth, height: windowHeight });
        // The zoom follows the window's resize event, which may come after the new size.
        await waitInPage(page, ([w, h]) => {
          const r = document.getElementById('picture').getBoundingClientRect();
          return r.width === w && r.height === h;
        }, [width, height]).catch(() => {});
        const box = await page.locator('#picture').boundingBox();
        assert.deepStrictEqual([box.width, box.height], [width, height], `in ${windowWidth} by ${windowHeight}`);
      }
      await page.setViewportSize({ width: 800, height: 600 });
    });

    await t.test('counts Quenby.exe as the second viewer', async () => {
      await windows.command('viewer');
      await waitInPage(page, () => / - 2 Clients \(LSC1\) @ \d+\.\d\d KB\/F$/.test(
        document.getElementById('facts').textContent));
      if (process.env.LUMORA_SCREENSHOTS) {
        fs.mkdirSync(process.env.LUMORA_SCREENSHOTS, { recursive: true });
        await page.screenshot({ path: path.join(process.env.LUMORA_SCREENSHOTS, 'browser-page.png') });
      }
    });

    await t.test('reconnects by itself once the server is back', async () => {
      await windows.command('stop');
      await waitInPage(page, () => /^Picture from \d+ s ago – the connection is lost, trying again$/.test(
        document.getElementById('status').textContent));
      // Counted from here: a server slow to quit still sends frames to the old connection.
      const painted = await page.evaluate(() => window.lumoraViewer.framesPainted);
      await windows.command('server ' + SCREEN_CODEC);
      await waitInPage(page, (before) => window.lumoraViewer.framesPainted > before + 1, painted, 60000);
      assert.match(await page.textContent('#facts'), /^Frame \d+ - 1 Clients \(LSC1\)/);
      assert.strictEqual(differingPixels(scene, await canvasPixels(page)), 0);
    });

    await t.test('names a codec other than LSC1', async () => {
      await windows.command('server ' + TEST_CODEC);
      await waitInPage(page, () => window.lumoraViewer.codec === 'LUMT', undefined, 60000);
      assert.strictEqual(await page.textContent('#status'),
        'This stream uses the codec LUMT. A browser can only show the Lumora Screen Codec (LSC1).');
      await waitInPage(page, () => /^Frame \d+ - 1 Clients \(LUMT\)/.test(
        document.getElementById('facts').textContent));
    });
  } finally {
    if (browser) await browser.close();
    await windows.stop();
    sceneAt.remove();
  }
});
