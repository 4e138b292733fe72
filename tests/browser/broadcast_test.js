// The broadcast against a real Lumora.exe under Wine, streaming LSC1 of the known scene: the
// origin's answers and their cache headers, and its other viewers served while /live/ is
// flooded; then real nginx in front of it, a mid-tier and an edge as shipped in deploy/nginx,
// through which headless chromium shows the scene pixel for pixel and every frame the edge
// serves decodes in order; what the tiers answer themselves and whom the mid-tier admits; an
// edge installed into Debian's own nginx as the README says; viewers that go on receiving
// while an edge is flooded with numbers that are no frames; the same through an HTTPS edge;
// a change of compressor, which starts a new stream; and a fresh start after a pause. The
// floods come from this process, not from one under Wine, whose every socket call would wait
// for the same Wine server as the Lumora.exe it floods.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const path = require('node:path');

const { startWindowsSide, openPage, waitInPage, differingPixels, canvasPixels, connectViewer, sceneFile } = require('./session.js');
const { startNginx, startStockNginx, upstreamRequests, makeCertificate, SHIELD_ADDRESS } = require('./nginx.js');
const { delay, waitFor } = require('./wait.js');
const Lsc1 = require(path.join(process.env.LUMORA_WEB, 'lsc1.js'));

const ORIGIN = 'http://127.0.0.1:8845';
const SHIELD_PORT = 18846, EDGE_PORT = 18080, HTTPS_EDGE_PORT = 18443, STOCK_EDGE_PORT = 18081;
const SCREEN_CODEC = 'Lumora Screen Codec', TEST_CODEC = 'Lumora Test Codec';
const HOLD_MS = 4000;
// Frames come a little more than a second apart, on a loaded two-core machine up to three or
// four: a stream that stops for longer is held up.
const FRAME_GAP_MS = 4500;
const FLOOD_MS = 10000, FLOOD_LOOPS = 16;
// The crowd from one address, and what the server lets one address hold (its
// WEB_CONNECTIONS_PER_ADDRESS).
const CROWD = 1000, PER_ADDRESS = 128;
// Well inside the 5 s that a head may take: a request that had to wait for a slot held by the
// crowd would take that long.
const AT_ONCE_MS = 3000;
// A frame comes about once a second; a request held for the next one waits at most the hold.
const FRAME_WAIT_MS = 30000;
// Viewers that ask the edge for the same frame together, and how many frames they try.
const ASKING_AT_ONCE = 20, ASKS_AT_ONCE_ATTEMPTS = 3;
// Numbers that are no frames through one edge, this many at once: more than Lumora lets one
// address hold, so only a cache's own address keeps the mid-tier's requests from being
// refused. FLOOD_NUMBERS in all.
const MISSING_AT_ONCE = 200, FLOOD_NUMBERS = 4000;
// What the broadcast waits after its last request before it keeps nothing (its LIVE_WATCH_MS).
const WATCH_MS = 5000;
// A fresh start's key frame was taken since it was asked for, give or take a loaded second.
const FRESH_MS = 3000;

function frameNumber(response) {
  return Number(response.headers.get('Lumora-Frame'));
}

async function index(base) {
  const response = await fetch(base + '/live/index', { cache: 'no-store' });
  assert.strictEqual(response.status, 200, 'the index');
  return response.json();
}

// An index whose newest frame is at least `after`.
async function indexAfter(base, after) {
  const deadline = Date.now() + FRAME_WAIT_MS;
  for (;;) {
    const found = await index(base);
    if (found.newest >= after || Date.now() > deadline) return found;
    await delay(200);
  }
}

// The record's three items, as on port 8844.
function record(bytes) {
  const length = bytes.readUInt32LE(0);
  assert.strictEqual(bytes.length, 8 + length, 'a whole record');
  return { frame: bytes.subarray(4, 4 + length), clientCount: bytes.readUInt32LE(4 + length) };
}

// The 88 bytes a viewer on port 8844 gets first.
function directHeader() {
  return new Promise((resolve, reject) => {
    const socket = net.connect({ host: '127.0.0.1', port: 8844 });
    const chunks = [];
    let length = 0;
    socket.setTimeout(FRAME_WAIT_MS, () => socket.destroy(new Error('no header on port 8844')));
    socket.on('data', (chunk) => {
      chunks.push(chunk);
      length += chunk.length;
      if (length >= 88) {
        socket.destroy();
        resolve(Buffer.concat(chunks).subarray(0, 88));
      }
    });
    socket.on('error', reject);
  });
}

// One connection after another from 127.0.0.3, each asking for the index, a frame held
// until it comes, a frame long gone or one too far ahead, and closed after its answer.
async function flood(newest, until) {
  const paths = ['/live/index', `/live/frames/${newest + 1}`, '/live/frames/1', `/live/frames/${newest + 1000}`];
  let answered = 0;
  for (let i = 0; Date.now() < until; i++) {
    answered += await new Promise((resolve) => {
      const socket = net.connect({ host: '127.0.0.1', port: 8845, localAddress: '127.0.0.3' }, () => {
        socket.write(`GET ${paths[i % 4]} HTTP/1.1\r\nHost: 127.0.0.1:8845\r\nConnection: close\r\n\r\n`);
      });
      let got = 0;
      // An answer that never comes ends the connection rather than the flood's loop.
      socket.setTimeout(FRAME_WAIT_MS, () => socket.destroy());
      socket.on('data', (chunk) => { got += chunk.length; });
      socket.on('close', () => resolve(got > 0 ? 1 : 0));
      socket.on('error', () => {});
    });
  }
  return answered;
}

function longestGap(arrivals, from, to) {
  const times = [from, ...arrivals.filter((t) => t > from && t < to), to];
  let longest = 0;
  for (let i = 1; i < times.length; i++) longest = Math.max(longest, times[i] - times[i - 1]);
  return longest;
}

// A thousand connections from 127.0.0.2 at once, half of them sending half a head, half
// asking for a frame that is about to come. Each knows whether it was refused: closed
// without a byte.
function makeCrowd(newest) {
  const heads = ['GET / HTTP/1.1\r\nHost: 127.0.0.1:8845\r\n',
    `GET /live/frames/${newest + 2} HTTP/1.1\r\nHost: 127.0.0.1:8845\r\n\r\n`];
  const crowd = [];
  for (let i = 0; i < CROWD; i++) {
    const member = { connected: false, answered: false, closed: false };
    member.socket = net.connect({ host: '127.0.0.1', port: 8845, localAddress: '127.0.0.2' }, () => {
      member.connected = true;
      member.socket.write(heads[i % 2]);
    });
    member.socket.on('data', () => { member.answered = true; });
    member.socket.on('close', () => { member.closed = true; });
    member.socket.on('error', () => {});
    crowd.push(member);
  }
  return crowd;
}

async function timedStatus(url) {
  const started = Date.now();
  const response = await fetch(url, { cache: 'no-store' });
  await response.arrayBuffer();
  return { status: response.status, took: Date.now() - started };
}

// The coded format's biSizeImage follows the frames; the rest of a stream's header is fixed.
function withoutCodedSize(header) {
  const copy = Buffer.from(header);
  copy.fill(0, 64, 68);
  return copy;
}

function expectNotNow(response, status) {
  assert.strictEqual(response.status, status);
  assert.strictEqual(response.headers.get('Cache-Control'), 'no-store', `${status} must never be cached`);
}

// From the edge, frames key..key+count in order, each decoded after the one before it.
async function decodeFromEdge(base, count) {
  const start = await index(base);
  const header = Buffer.from(start.header, 'base64');
  const decoder = await Lsc1.create(fs.readFileSync(process.env.LUMORA_WASM));
  assert.ok(decoder.open(header.readInt32LE(8), Math.abs(header.readInt32LE(12)), header.readUInt16LE(18)));
  let key = null, keyFrames = 0;
  for (let number = start.key; number < start.key + count; number++) {
    const response = await fetch(`${base}/live/frames/${number}`);
    assert.strictEqual(response.status, 200, `frame ${number} from the edge`);
    assert.strictEqual(frameNumber(response), number);
    assert.strictEqual(response.headers.get('Lumora-Stream'), start.stream);
    const frameKey = Number(response.headers.get('Lumora-Key-Frame'));
    assert.ok(frameKey === number || frameKey === key, `frame ${number} follows from key frame ${key}`);
    keyFrames += frameKey === number;
    key = frameKey;
    const result = decoder.decode(record(Buffer.from(await response.arrayBuffer())).frame);
    assert.strictEqual(Lsc1.resultName(result), 'ok', `frame ${number} decodes`);
  }
  assert.ok(keyFrames >= 2, `${count} frames from a key frame crossed ${keyFrames - 1} more`);
  return decoder;
}

// A GET from a given local address, as from another machine: its status.
function statusFrom(localAddress, url) {
  return new Promise((resolve, reject) => {
    const request = http.get(url, { localAddress, agent: false }, (answer) => {
      answer.resume();
      answer.on('end', () => resolve(answer.statusCode));
    });
    request.setTimeout(FRAME_WAIT_MS, () => request.destroy(new Error(`no answer from ${url}`)));
    request.on('error', reject);
  });
}

// A GET of a path exactly as written, which fetch() would tidy first: its status and headers.
function rawGet(port, rawPath) {
  return new Promise((resolve, reject) => {
    const request = http.get({ host: '127.0.0.1', port, path: rawPath, agent: false }, (answer) => {
      answer.resume();
      answer.on('end', () => resolve({ status: answer.statusCode, headers: answer.headers }));
    });
    request.setTimeout(FRAME_WAIT_MS, () => request.destroy(new Error(`no answer to ${rawPath}`)));
    request.on('error', reject);
  });
}

// A viewer that follows the broadcast from an edge, frame after frame, until told to stop:
// the arrival time of each frame it took.
function followEdge(base) {
  const follower = { arrivals: [], stopped: false };
  follower.done = (async () => {
    let number = (await index(base)).newest;
    while (!follower.stopped) {
      const answer = await fetch(`${base}/live/frames/${number}`, { signal: AbortSignal.timeout(FRAME_WAIT_MS) });
      await answer.arrayBuffer();
      if (answer.status === 200) {
        follower.arrivals.push(Date.now());
        number++;
      } else if (answer.status !== 503) {
        number = (await index(base)).newest;
      }
    }
  })();
  return follower;
}

// `count` requests through an edge for numbers that are no frames, each its own number far
// ahead, `atOnce` at a time: how many got each status.
async function floodMissing(base, from, count, atOnce) {
  const statuses = {};
  let next = 0;
  async function loop() {
    while (next < count) {
      const number = from + next++;
      let status = 'failed';
      try {
        const answer = await fetch(`${base}/live/frames/${number}`, { signal: AbortSignal.timeout(FRAME_WAIT_MS) });
        await answer.arrayBuffer();
        status = answer.status;
      } catch (error) { /* counted as failed */ }
      statuses[status] = (statuses[status] || 0) + 1;
    }
  }
  await Promise.all(Array.from({ length: atOnce }, loop));
  return statuses;
}

// The decoder's picture (bottom-up BGR rows) against the scene file (the same layout).
function pictureIsScene(decoder, scene) {
  return Buffer.from(decoder.picture()).equals(scene);
}

test('the broadcast through real caches', async (t) => {
  const windows = startWindowsSide();
  const sceneAt = sceneFile();
  const tiers = [];
  let browser = null, tls = null;
  try {
    await windows.command('scene ' + sceneAt.file);
    const scene = fs.readFileSync(sceneAt.file);
    await windows.command('caches ' + SHIELD_ADDRESS);
    await windows.command('server ' + SCREEN_CODEC);

    await t.test('the origin numbers its frames and says how long each answer may be kept', async () => {
      // No viewer is connected: the index's own request is what starts the capture.
      const first = await fetch(ORIGIN + '/live/index', { cache: 'no-store' });
      assert.strictEqual(first.status, 200);
      assert.strictEqual(first.headers.get('Cache-Control'), 'public, max-age=1, must-revalidate');
      assert.match(first.headers.get('Content-Type'), /^application\/json/);
      const found = await first.json();
      assert.match(found.stream, /^\d+$/);
      assert.ok(Number.isSafeInteger(found.newest) && found.key <= found.newest);
      const header = Buffer.from(found.header, 'base64');
      assert.strictEqual(header.length, 88);
      assert.strictEqual(header.subarray(0, 4).toString(), 'LSC1');

      const key = await fetch(`${ORIGIN}/live/frames/${found.key}`);
      assert.strictEqual(key.status, 200);
      assert.strictEqual(key.headers.get('Cache-Control'), 'public, max-age=60, immutable');
      assert.strictEqual(key.headers.get('Content-Type'), 'application/octet-stream');
      assert.strictEqual(key.headers.get('Lumora-Stream'), found.stream);
      assert.strictEqual(frameNumber(key), found.key);
      assert.strictEqual(Number(key.headers.get('Lumora-Key-Frame')), found.key, 'a key frame follows from itself');
      const keyRecord = record(Buffer.from(await key.arrayBuffer()));
      assert.ok(keyRecord.frame.length > 0);

      // The frame after the key frame, held until it is published if it is not yet.
      const delta = await fetch(`${ORIGIN}/live/frames/${found.key + 1}`);
      assert.strictEqual(delta.status, 200);
      assert.strictEqual(frameNumber(delta), found.key + 1);
      assert.strictEqual(Number(delta.headers.get('Lumora-Key-Frame')), found.key);
      // Last: a new viewer on port 8844 asks for a key frame.
      assert.deepStrictEqual(withoutCodedSize(header), withoutCodedSize(await directHeader()));
    });

    await t.test('a frame about to come is held, one further ahead or long gone is refused', async () => {
      const now = await index(ORIGIN);
      const [next, after] = await Promise.all([fetch(`${ORIGIN}/live/frames/${now.newest + 1}`),
        fetch(`${ORIGIN}/live/frames/${now.newest + 2}`)]);
      assert.strictEqual(next.status, 200);
      assert.strictEqual(frameNumber(next), now.newest + 1);
      assert.strictEqual(after.status, 200);
      assert.strictEqual(frameNumber(after), now.newest + 2);
      const later = await index(ORIGIN);
      expectNotNow(await fetch(`${ORIGIN}/live/frames/${later.newest + 3}`), 404);
      // A gone frame stays gone: no number is ever used again, so its answer may be kept.
      const gone = await fetch(`${ORIGIN}/live/frames/${later.newest - 1000}`);
      assert.strictEqual(gone.status, 410);
      assert.strictEqual(gone.headers.get('Cache-Control'), 'public, max-age=60, immutable');
      expectNotNow(await fetch(`${ORIGIN}/live/frames/0${later.newest}`), 404);
    });

    await t.test('a frame that does not come within the hold is a 503 to ask again', async () => {
      // The test holds the server's frame lock: nothing is published meanwhile.
      await windows.command('lock');
      try {
        const now = await index(ORIGIN);
        const started = Date.now();
        const late = await fetch(`${ORIGIN}/live/frames/${now.newest + 1}`);
        expectNotNow(late, 503);
        assert.strictEqual(late.headers.get('Retry-After'), '1');
        assert.ok(Date.now() - started >= HOLD_MS - 500, 'answered only after the hold');
      } finally {
        await windows.command('unlock');
      }
    });

    await t.test('port 8844\'s viewer and a WebSocket viewer go on receiving while /live/ is flooded', async () => {
      const direct = [], web = [];
      const viewers = [connectViewer(false, direct), connectViewer(true, web)];
      try {
        assert.ok(await waitFor(() => direct.length > 0 && web.length > 0, FRAME_WAIT_MS), 'both viewers get frames');
        const newest = (await index(ORIGIN)).newest;
        const from = Date.now(), until = from + FLOOD_MS;
        const loops = [];
        for (let i = 0; i < FLOOD_LOOPS; i++) loops.push(flood(newest, until));
        const answered = (await Promise.all(loops)).reduce((a, b) => a + b, 0);
        const to = Date.now();
        assert.ok(answered > FLOOD_LOOPS, `the flood was answered: ${answered} requests`);
        assert.ok(longestGap(direct, from, to) <= FRAME_GAP_MS, `port 8844's viewer waited ${longestGap(direct, from, to)} ms`);
        assert.ok(longestGap(web, from, to) <= FRAME_GAP_MS, `the WebSocket viewer waited ${longestGap(web, from, to)} ms`);
      } finally {
        for (const socket of viewers) socket.destroy();
      }
    });

    await t.test('a thousand connections from one address leave another served at once', async () => {
      const crowd = makeCrowd((await index(ORIGIN)).newest);
      const web = [];
      let viewer = null;
      try {
        // Beyond its address's share the crowd is closed at once, without an answer. A half
        // head's slot is free again after its 5 s, so on a machine slow to make the crowd a
        // few more than the share get in; the held requests keep theirs, since their
        // connections stay open for the next request.
        const refused = () => crowd.filter((m) => m.connected && m.closed && !m.answered).length;
        assert.ok(await waitFor(() => refused() >= CROWD - 2 * PER_ADDRESS, FRAME_WAIT_MS),
          `${refused()} of ${CROWD} closed at once`);
        const page = await timedStatus(ORIGIN + '/');
        const live = await timedStatus(ORIGIN + '/live/index');
        assert.strictEqual(page.status, 200);
        assert.strictEqual(live.status, 200);
        assert.ok(page.took + live.took < AT_ONCE_MS, `the page and the index took ${page.took + live.took} ms`);
        viewer = connectViewer(true, web);
        assert.ok(await waitFor(() => web.length > 0, FRAME_WAIT_MS), 'the WebSocket viewer gets frames');
      } finally {
        if (viewer) viewer.destroy();
        for (const member of crowd) member.socket.destroy();
      }
    });

    tiers.push(await startNginx({ file: 'lumora-shield.conf', port: SHIELD_PORT, upstream: '127.0.0.1:8845',
      bind: SHIELD_ADDRESS }));
    tiers.push(await startNginx({ file: 'lumora-edge.conf', port: EDGE_PORT, upstream: `127.0.0.1:${SHIELD_PORT}` }));
    const edge = `http://127.0.0.1:${EDGE_PORT}`;

    await t.test('through a mid-tier and an edge the page shows the scene pixel for pixel', async () => {
      const opened = await openPage(undefined, edge + '/live/');
      browser = opened.browser;
      const page = opened.page;
      await waitInPage(page, () => window.lumoraViewer.framesPainted >= 3);
      assert.strictEqual(await page.textContent('#status'), '');
      assert.match(await page.textContent('#facts'), /^Frame \d+ - Broadcast \(LSC1\) @ \d+\.\d\d KB\/F$/);
      assert.strictEqual(differingPixels(scene, await canvasPixels(page)), 0);
      await browser.close();
      browser = null;
    });

    await t.test('every frame the edge serves decodes, in order, across a key frame', async () => {
      const decoder = await decodeFromEdge(edge, 12);
      assert.ok(pictureIsScene(decoder, scene), 'the last frame shows the scene');
      const passedOn = upstreamRequests(tiers[0]).filter((r) => r.uri.startsWith('/live/frames/'));
      const frames = new Set(passedOn.map((r) => r.uri));
      assert.ok(passedOn.length <= frames.size + 2, `the mid-tier asked the origin ${passedOn.length} times ` +
                `for ${frames.size} frames`);
    });

    await t.test('viewers asking the edge for the coming frame at once reach the origin once', async () => {
      // The frame is asked for while the origin holds it; should its hold run out on a slow
      // machine (a 503 for all), the next one is asked for.
      let number = null;
      for (let attempt = 0; attempt < ASKS_AT_ONCE_ATTEMPTS && number === null; attempt++) {
        const next = (await index(ORIGIN)).newest + 1;
        const answers = await Promise.all(Array.from({ length: ASKING_AT_ONCE },
          () => fetch(`${edge}/live/frames/${next}`).then(async (r) => { await r.arrayBuffer(); return r.status; })));
        if (answers.every((status) => status === 200)) number = next;
      }
      assert.ok(number !== null, `the coming frame reached all ${ASKING_AT_ONCE} viewers`);
      const uri = `/live/frames/${number}`;
      const byEdge = upstreamRequests(tiers[1]).filter((r) => r.uri === uri).length;
      const byShield = upstreamRequests(tiers[0]).filter((r) => r.uri === uri).length;
      assert.strictEqual(byEdge, 1, `the edge asked the mid-tier ${byEdge} times`);
      assert.strictEqual(byShield, 1, `the mid-tier asked the origin ${byShield} times`);
    });

    await t.test('the tiers answer what cannot be a frame themselves, and a gone frame reaches the origin once', async () => {
      const newest = (await index(edge)).newest;
      const notFrames = ['-1', 'abc', '+5', '017', '9'.repeat(20), `${newest}x`, ''];
      for (const number of notFrames) {
        const answer = await fetch(`${edge}/live/frames/${number}`);
        assert.strictEqual(answer.status, 404, `"${number}" is no frame`);
      }
      for (const method of ['POST', 'OPTIONS', 'PUT', 'DELETE']) {
        const answer = await fetch(`${edge}/live/index`, { method });
        assert.strictEqual(answer.status, 405, `${method} is refused`);
      }
      const gone = newest - 500;
      const answers = await Promise.all(Array.from({ length: 40 }, () => fetch(`${edge}/live/frames/${gone}`)
        .then(async (r) => { await r.arrayBuffer(); return r.status; })));
      assert.ok(answers.every((status) => status === 410), 'the gone frame is gone for all');
      const passedOn = upstreamRequests(tiers[1]).concat(upstreamRequests(tiers[0]))
        .filter((r) => r.uri.startsWith('/live/frames/'));
      for (const number of notFrames)
        assert.ok(!passedOn.some((r) => r.uri === `/live/frames/${number}`), `"${number}" went upstream`);
      const goneAsked = upstreamRequests(tiers[0]).filter((r) => r.uri === `/live/frames/${gone}`).length;
      assert.strictEqual(goneAsked, 1, `the mid-tier asked the origin ${goneAsked} times for the gone frame`);
    });

    await t.test('a query or another spelling of a frame\'s path is the same object, asked upstream once', async () => {
      const next = (await index(edge)).newest + 1;
      const digits = String(next);
      const spellings = [`/live/frames/${next}?r=1`, `/live//frames/${next}`, `/live/./frames/${next}`,
        `/live/frames/%${digits.charCodeAt(0).toString(16)}${digits.slice(1)}`, `/live/frames/${next}`];
      const answers = await Promise.all(spellings.map((spelling) => rawGet(EDGE_PORT, spelling)));
      for (const [i, answer] of answers.entries()) {
        assert.strictEqual(answer.status, 200, spellings[i]);
        assert.strictEqual(Number(answer.headers['lumora-frame']), next, spellings[i]);
      }
      const asked = (tier) => upstreamRequests(tier).filter((r) => r.uri.includes(digits.slice(1)));
      // The edge's log names the spelling that went upstream; the mid-tier's, what the edge
      // asked for, which is what the mid-tier asked Lumora.
      assert.strictEqual(asked(tiers[1]).length, 1, 'the edge asked upstream once');
      assert.deepStrictEqual(asked(tiers[0]).map((r) => r.uri), [`/live/frames/${next}`], 'what the mid-tier asked');
    });

    await t.test('the mid-tier admits only its edges', async () => {
      assert.strictEqual(await statusFrom('127.0.0.1', `http://127.0.0.1:${SHIELD_PORT}/live/index`), 200);
      assert.strictEqual(await statusFrom('127.0.0.2', `http://127.0.0.1:${SHIELD_PORT}/live/index`), 403);
    });

    tiers.push(await startStockNginx({ file: 'lumora-edge.conf', port: STOCK_EDGE_PORT,
      upstream: `127.0.0.1:${SHIELD_PORT}` }));
    const stockEdge = `http://127.0.0.1:${STOCK_EDGE_PORT}`;

    await t.test('installed into Debian\'s own nginx as the README says, default site and all, an edge serves', async () => {
      const page = await fetch(stockEdge + '/live/');
      assert.strictEqual(page.status, 200);
      assert.match(await page.text(), /<canvas id="picture"/);
      const found = await index(stockEdge);
      const key = await fetch(`${stockEdge}/live/frames/${found.key}`);
      assert.strictEqual(key.status, 200);
      assert.strictEqual(frameNumber(key), found.key);
      assert.ok(record(Buffer.from(await key.arrayBuffer())).frame.length > 0);
    });

    await t.test('viewers on both edges go on receiving while one is flooded with numbers that are no frames', async () => {
      const followers = [followEdge(edge), followEdge(stockEdge)];
      try {
        assert.ok(await waitFor(() => followers.every((f) => f.arrivals.length > 0), FRAME_WAIT_MS),
          'both viewers get frames');
        const from = Date.now();
        const statuses = await floodMissing(edge, (await index(edge)).newest + 100000, FLOOD_NUMBERS, MISSING_AT_ONCE);
        const to = Date.now();
        assert.deepStrictEqual(Object.keys(statuses), ['404'], `what the flood got: ${JSON.stringify(statuses)}`);
        for (const [i, follower] of followers.entries()) {
          const gap = longestGap(follower.arrivals, from, to);
          assert.ok(gap <= FRAME_GAP_MS, `the viewer on edge ${i + 1} waited ${gap} ms during ${to - from} ms of flood`);
        }
      } finally {
        for (const follower of followers) follower.stopped = true;
        await Promise.all(followers.map((f) => f.done.catch(() => {})));
      }
    });

    tls = makeCertificate();
    tiers.push(await startNginx({ file: 'lumora-edge-https.conf', port: HTTPS_EDGE_PORT,
      upstream: `127.0.0.1:${SHIELD_PORT}`, certificate: tls.certificate, key: tls.key }));

    await t.test('through an HTTPS edge the page plays', async () => {
      const opened = await openPage(undefined, `https://127.0.0.1:${HTTPS_EDGE_PORT}/live/`, { ignoreHTTPSErrors: true });
      browser = opened.browser;
      const page = opened.page;
      await waitInPage(page, () => window.lumoraViewer.framesPainted >= 2);
      assert.strictEqual(differingPixels(scene, await canvasPixels(page)), 0);
      await browser.close();
      browser = null;
    });

    await t.test('a change of compressor starts a new stream, and the old stream stays what it was', async () => {
      const before = await index(edge);
      const oldFrame = await fetch(`${ORIGIN}/live/frames/${before.newest}`);
      await windows.command('select ' + TEST_CODEC);
      const deadline = Date.now() + FRAME_WAIT_MS;
      let after = before;
      while (after.stream === before.stream && Date.now() < deadline) {
        await delay(250);
        after = await index(ORIGIN);
      }
      assert.notStrictEqual(after.stream, before.stream, 'the index names a new stream');
      assert.strictEqual(Buffer.from(after.header, 'base64').subarray(0, 4).toString(), 'LUMT');
      assert.ok(Number(after.stream) > before.newest, 'the new stream\'s numbers follow the old ones');
      const first = await fetch(`${ORIGIN}/live/frames/${after.key}`);
      assert.strictEqual(first.headers.get('Lumora-Stream'), after.stream);
      assert.strictEqual(Number(first.headers.get('Lumora-Key-Frame')), after.key);
      const again = await fetch(`${edge}/live/frames/${before.newest}`);
      assert.strictEqual(again.headers.get('Lumora-Stream'), before.stream);
      assert.deepStrictEqual(Buffer.from(await again.arrayBuffer()), Buffer.from(await oldFrame.arrayBuffer()));
      assert.strictEqual((await indexAfter(edge, after.key)).stream, after.stream, 'the edge names it too');
    });

    await t.test('after a pause the first viewer gets a fresh key frame, nothing from before', async () => {
      const before = await index(ORIGIN);
      // Nothing asks for the broadcast meanwhile: no page, no viewer, and the tiers ask only
      // when asked.
      await delay(WATCH_MS + 1000);
      const asked = Date.now();
      const found = await index(ORIGIN);
      assert.ok(found.key > before.newest, `the index offers key frame ${found.key}, from before the pause`);
      for (let number = found.key; number <= found.newest; number++) {
        const answer = await fetch(`${ORIGIN}/live/frames/${number}`);
        assert.strictEqual(answer.status, 200);
        const captured = Number(answer.headers.get('Lumora-Captured'));
        assert.ok(captured >= asked - FRESH_MS, `frame ${number} was taken ${asked - captured} ms before it was asked for`);
      }
      assert.strictEqual((await fetch(`${ORIGIN}/live/frames/${before.newest}`)).status, 410, 'what was kept is gone');
    });
  } finally {
    if (browser) await browser.close();
    for (const tier of tiers.reverse()) await tier.stop();
    await windows.command('caches').catch(() => {});
    if (tls) fs.rmSync(tls.dir, { recursive: true, force: true });
    await windows.stop();
    sceneAt.remove();
  }
});
