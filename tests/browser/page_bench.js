// The browser viewer's figures, printed, asserting nothing: a page in headless chromium and
// a plain viewer on port 8844 watch Lumora.exe compress the shared desktop recording with
// LSC1 for SECONDS; the frames the page painted as a share of the frames made (each of which
// the plain viewer receives once), and the page's decode time per frame.
//   node page_bench.js SECONDS RECORDING   (RECORDING as a Windows path)
// Last line: browser_bench seconds=S made=N painted=M received=P% decode_ms median=X p90=Y
'use strict';

const { startWindowsSide, openPage, waitInPage, connectViewer } = require('./session.js');

function percentile(values, p) {
  const sorted = values.slice().sort((a, b) => a - b);
  return sorted.length ? sorted[Math.min(sorted.length - 1, Math.ceil(p / 100 * sorted.length) - 1)] : 0;
}

async function main() {
  const seconds = Number(process.argv[2] || 60);
  const windows = startWindowsSide();
  let browser = null, plain = null;
  try {
    await windows.command('play ' + process.argv[3]);
    await windows.command('server Lumora Screen Codec');
    const opened = await openPage();
    browser = opened.browser;
    plain = { arrivals: [] };
    plain.socket = connectViewer(false, plain.arrivals);
    await waitInPage(opened.page, () => window.lumoraViewer.framesPainted >= 1);
    const state = () => opened.page.evaluate(() => ({ painted: window.lumoraViewer.framesPainted,
      decodeMs: window.lumoraViewer.decodeMs.slice() }));
    const start = await state(), made = plain.arrivals.length;
    await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
    const end = await state();
    const frames = plain.arrivals.length - made, painted = end.painted - start.painted;
    const decodes = end.decodeMs.slice(-Math.max(1, painted));
    console.log(`browser_bench seconds=${seconds} made=${frames} painted=${painted} ` +
      `received=${(100 * painted / Math.max(1, frames)).toFixed(1)}% ` +
      `decode_ms median=${percentile(decodes, 50).toFixed(2)} p90=${percentile(decodes, 90).toFixed(2)}`);
  } finally {
    if (plain) plain.socket.destroy();
    if (browser) await browser.close();
    await windows.stop();
  }
}

main().catch((error) => {
  console.error('page_bench: ' + error.message);
  process.exit(1);
});
