// What the page tests share: the Windows side (browser_session.exe under the build's Wine
// session, which starts and stops Lumora.exe and Quenby.exe and shows the test scene), and
// Debian's chromium in headless mode through the pinned playwright-core.
'use strict';

const { spawn } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');

const { chromium } = require(path.join(process.env.LUMORA_NODE_MODULES, 'playwright-core'));

// On a loaded two-core machine a command of the Windows side (which waits up to a minute for a
// program's window) or a page load can take tens of seconds; ctest's time-out ends a run that
// hangs. Chromium starts in well under a second here, also on two loaded cores, but now and
// then one never answers on its DevTools pipe: such a start is ended and made again.
const COMMAND_WAIT_MS = 120000;
const LAUNCH_WAIT_MS = 60000;
const LAUNCH_ATTEMPTS = 3;
const PAGE_URL = 'http://127.0.0.1:8845/';
// Headless as root needs no sandbox; the rest keeps it off a network that is not there.
const CHROMIUM_FLAGS = ['--no-sandbox', '--disable-background-networking', '--disable-component-update',
  '--disable-sync', '--no-first-run', '--disable-gpu', '--disable-quic'];

// browser_session.exe, one command at a time; each answers one line.
function startWindowsSide() {
  const child = spawn(process.env.LUMORA_WINE_EXEC, [path.join(process.env.LUMORA_BIN, 'browser_session.exe')],
    { stdio: ['pipe', 'pipe', 'inherit'] });
  const answers = [];
  let waiting = null;
  readline.createInterface({ input: child.stdout }).on('line', (line) => {
    answers.push(line.replace(/\r$/, ''));
    if (waiting) waiting();
  });
  return {
    // Resolves on "ok"; rejects with the error, or when no answer comes in time.
    command(line) {
      child.stdin.write(line + '\n');
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`no answer to "${line}"`)), COMMAND_WAIT_MS);
        waiting = () => {
          const answer = answers.shift();
          clearTimeout(timer);
          waiting = null;
          if (answer === 'ok') resolve(); else reject(new Error(`"${line}": ${answer}`));
        };
        if (answers.length) waiting();
      });
    },
    // Everything it started ends with it; killed by its id if it does not end in time.
    stop() {
      return new Promise((resolve) => {
        const timer = setTimeout(() => child.kill('SIGKILL'), COMMAND_WAIT_MS);
        child.on('exit', () => { clearTimeout(timer); resolve(); });
        child.stdin.end('quit\n');
      });
    }
  };
}

// The page at the server itself unless another address is given; the context's options
// (an HTTPS edge's self-signed certificate) beside the viewport, and initScript, a function
// that runs in the page before its own script.
async function launchChromium() {
  for (let attempt = 1; ; attempt++) {
    try {
      return await chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_FLAGS, timeout: LAUNCH_WAIT_MS });
    } catch (error) {
      if (attempt === LAUNCH_ATTEMPTS || error.name !== 'TimeoutError') throw error;
      console.log(`chromium did not start within ${LAUNCH_WAIT_MS} ms (attempt ${attempt}); starting it again`);
    }
  }
}

async function openPage(viewport, url, contextOptions) {
  const { initScript, ...options } = contextOptions || {};
  const browser = await launchChromium();
  try {
    const page = await browser.newPage({ viewport: viewport || { width: 800, height: 600 }, ...options });
    if (initScript) await page.addInitScript(initScript);
    await page.goto(url || PAGE_URL, { timeout: COMMAND_WAIT_MS });
    return { browser, page };
  } catch (error) {
    await browser.close();
    throw error;
  }
}

const WIDTH = 320, HEIGHT = 240;

// The scene file holds the screen's rows bottom-up, 3 bytes a pixel (blue, green, red); the
// page paints RGBA rows, top-down.
function sceneAsPainted(scene) {
  const rgba = Buffer.alloc(WIDTH * HEIGHT * 4);
  for (let y = 0; y < HEIGHT; y++) {
    for (let x = 0; x < WIDTH; x++) {
      const s = ((HEIGHT - 1 - y) * WIDTH + x) * 3, c = (y * WIDTH + x) * 4;
      rgba[c] = scene[s + 2];
      rgba[c + 1] = scene[s + 1];
      rgba[c + 2] = scene[s];
      rgba[c + 3] = 255;
    }
  }
  return rgba;
}

function differingPixels(scene, rgba) {
  const painted = sceneAsPainted(scene);
  let differing = 0;
  for (let p = 0; p < WIDTH * HEIGHT * 4; p += 4) {
    if (rgba[p] !== painted[p] || rgba[p + 1] !== painted[p + 1] || rgba[p + 2] !== painted[p + 2] ||
        rgba[p + 3] !== painted[p + 3])
      differing++;
  }
  return differing;
}

function canvasPixels(page) {
  return page.evaluate(() => {
    const canvas = document.getElementById('picture');
    return Array.from(canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data);
  });
}

// Waits for the page's own state to pass the test given (run in the page).
function waitInPage(page, test, argument, milliseconds) {
  return page.waitForFunction(test, argument, { timeout: milliseconds || COMMAND_WAIT_MS, polling: 100 });
}

// Calls back with the arrival time of each record of a stream read from the socket: on port
// 8844 the records follow the 88-byte header; over a WebSocket each is one binary message
// after the handshake's answer and the header's message.
function countRecords(socket, webSocket, onRecord) {
  let buffered = Buffer.alloc(0), skip = webSocket ? -1 : 88;
  socket.on('data', (chunk) => {
    buffered = Buffer.concat([buffered, chunk]);
    for (;;) {
      if (skip === -1) {
        const end = buffered.indexOf('\r\n\r\n');
        if (end < 0) return;
        buffered = buffered.subarray(end + 4);
        skip = 0;
        continue;
      }
      if (webSocket) {
        if (buffered.length < 2) return;
        let length = buffered[1] & 0x7f, at = 2;
        if (length === 126) { if (buffered.length < 4) return; length = buffered.readUInt16BE(2); at = 4; }
        if (length === 127) { if (buffered.length < 10) return; length = Number(buffered.readBigUInt64BE(2)); at = 10; }
        if (buffered.length < at + length) return;
        buffered = buffered.subarray(at + length);
        if (skip++ > 0) onRecord(Date.now());
        continue;
      }
      if (skip > 0) {
        if (buffered.length < skip) return;
        buffered = buffered.subarray(skip);
        skip = 0;
      }
      if (buffered.length < 4) return;
      const length = buffered.readUInt32LE(0);
      if (buffered.length < 8 + length) return;
      buffered = buffered.subarray(8 + length);
      onRecord(Date.now());
    }
  });
}

// Connects a viewer of the stream, on port 8844 or over a WebSocket on port 8845; the times its
// records came go into arrivals.
function connectViewer(webSocket, arrivals) {
  const socket = net.connect({ host: '127.0.0.1', port: webSocket ? 8845 : 8844 });
  if (webSocket) {
    socket.write('GET /stream HTTP/1.1\r\nHost: 127.0.0.1:8845\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n' +
                 'Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n');
  }
  countRecords(socket, webSocket, (time) => arrivals.push(time));
  socket.on('error', () => {});
  return socket;
}

// The digest of the scene as the page paints it.
function paintedDigest(scene) {
  return crypto.createHash('sha256').update(sceneAsPainted(scene)).digest('hex');
}

// A file in a folder of its own for the Windows side to write the scene into, and its removal.
function sceneFile() {
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'lumora-scene-')), 'scene.bgr');
  return { file, remove() { fs.rmSync(path.dirname(file), { recursive: true, force: true }); } };
}

module.exports = { startWindowsSide, openPage, waitInPage, differingPixels, canvasPixels, connectViewer, sceneFile,
  paintedDigest, WIDTH, HEIGHT };
