// The broadcast's figures, printed, asserting nothing (tools/bench broadcast). A real
// Lumora.exe under Wine compresses the shared desktop recording with LSC1, and:
//   1. one direct viewer on port 8844 for SECONDS: the baseline of Lumora's CPU and memory;
//   2. the shipped nginx tiers (deploy/nginx: EDGES edges and a mid-tier) in front of it and
//      VIEWERS simulated viewers (live_viewers, several processes) behind the edges: the
//      share of frames each receives, the latency from capture to the whole record at the
//      viewer, the requests that reach Lumora per frame, Lumora's CPU and memory;
//   3. a flood of requests for frame numbers that do not exist, each its own, FLOOD_AT_ONCE at a
//      time through one edge, beside FLOOD_VIEWERS viewers behind two edges: the share of the
//      frames each viewer receives and the latency meanwhile;
//   4. the same viewers straight to Lumora's /live/, without caches, a step at a time: where
//      it stops.
// Every figure but the join counts the steady state only: a window that opens once the
// viewers have joined and settled. The frames made in it are those Lumora's index names
// between its ends; latency counts the frames captured in it, and the requests to Lumora
// are the mid-tier's logged in it.
//   node broadcast_bench.js RECORDING(Windows path) [--seconds 60] [--viewers 20000]
//     [--edges 4] [--processes 4] [--direct 250,500,1000,2000,3000] [--direct-seconds 30]
//     [--flood-seconds 20] [--flood-viewers 2000] [--flood-at-once 300] [--width i686]
// Last line: broadcast viewers=N received=P% origin_requests_per_frame=X latency_p50_ms=X
//   latency_p99_ms=X origin_cpu_pct=X origin_mb=X flood_received=P% flood_latency_p99_ms=X
//   width=W (received: the worst viewer's share)
'use strict';

const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const { startWindowsSide, connectViewer } = require('../browser/session.js');
const { startNginx, upstreamRequests, SHIELD_ADDRESS } = require('../browser/nginx.js');
const { delay, waitFor } = require('../browser/wait.js');

const ORIGIN = '127.0.0.1:8845';
const SHIELD_PORT = 18846, FIRST_EDGE_PORT = 18080;
// The flood's numbers lie this far ahead of the broadcast: none of them is ever a frame.
const FLOOD_AHEAD = 1000000000;
// Viewers per source address: behind the edges as many as the ports allow; straight to
// Lumora fewer than the 128 connections it lets one address hold.
const EDGE_VIEWERS_PER_SOURCE = 1000, DIRECT_VIEWERS_PER_SOURCE = 100;
// Viewers join at this rate, then the stream settles before the window opens; after it the
// frames captured last still reach the viewers.
const JOINS_PER_S = 2000, MIN_RAMP_MS = 2000, SETTLE_MS = 10000, GRACE_MS = 5000;
const PROCESS_START_MS = 1000, REPORT_WAIT_MS = 60000, FIRST_RECORD_WAIT_MS = 60000, FIND_WAIT_MS = 30000;
const SAMPLE_MS = 500, INDEX_WAIT_MS = 3000;
const TARGET_SHARE = 99;
const CLOCK_TICKS = Number(execFileSync('getconf', ['CLK_TCK']).toString().trim()) || 100;

function options(argv) {
  const o = { seconds: 60, viewers: 20000, edges: 4, processes: 4, direct: [250, 500, 1000, 2000, 3000],
    directSeconds: 30, floodSeconds: 20, floodViewers: 2000, floodAtOnce: 300, width: '', recording: '' };
  for (let i = 0; i < argv.length; i++) {
    const value = argv[i + 1];
    switch (argv[i]) {
      case '--seconds': o.seconds = Number(value); i++; break;
      case '--viewers': o.viewers = Number(value); i++; break;
      case '--edges': o.edges = Number(value); i++; break;
      case '--processes': o.processes = Number(value); i++; break;
      case '--direct': o.direct = value.split(',').filter(Boolean).map(Number); i++; break;
      case '--direct-seconds': o.directSeconds = Number(value); i++; break;
      case '--flood-seconds': o.floodSeconds = Number(value); i++; break;
      case '--flood-viewers': o.floodViewers = Number(value); i++; break;
      case '--flood-at-once': o.floodAtOnce = Number(value); i++; break;
      case '--width': o.width = value; i++; break;
      default: o.recording = argv[i];
    }
  }
  return o;
}

// ---- Lumora's process, as Linux sees it ----

// The processes of this Wine prefix by their name: Lumora.exe, the Wine server.
function processesNamed(comm) {
  const wanted = `WINEPREFIX=${process.env.WINEPREFIX}`;
  return fs.readdirSync('/proc').filter((e) => /^\d+$/.test(e)).filter((e) => {
    try {
      return fs.readFileSync(`/proc/${e}/comm`, 'utf8').trim() === comm &&
        fs.readFileSync(`/proc/${e}/environ`, 'utf8').split('\0').includes(wanted);
    } catch (error) { return false; }
  }).map(Number);
}

// Wine's server of this prefix, which carries every socket call of Lumora's.
function wineserverOf() {
  return processesNamed('wineserver64').concat(processesNamed('wineserver')).slice(0, 1);
}

// The nginx master's worker (beside it the cache manager and loader).
function workerOf(master) {
  return fs.readdirSync('/proc').filter((e) => /^\d+$/.test(e)).find((e) => {
    try {
      const stat = fs.readFileSync(`/proc/${e}/stat`, 'utf8');
      return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) === master &&
        fs.readFileSync(`/proc/${e}/cmdline`, 'utf8').includes('worker process');
    } catch (error) { return false; }
  });
}

// User and system time in seconds, of all the process's threads.
function cpuSeconds(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return (Number(fields[11]) + Number(fields[12])) / CLOCK_TICKS;
  } catch (error) {
    return NaN;
  }
}

function residentMb(pid) {
  try {
    const line = fs.readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith('VmRSS:'));
    return Number(line.split(/\s+/)[1]) / 1024;
  } catch (error) {
    return NaN;
  }
}

// CPU and resident memory of some processes from now until stop() is called.
function startMeter(pids) {
  const started = Date.now(), cpu = pids.map(cpuSeconds), rss = pids.map(() => []);
  const timer = setInterval(() => pids.forEach((pid, i) => rss[i].push(residentMb(pid))), SAMPLE_MS);
  return {
    stop() {
      clearInterval(timer);
      const seconds = (Date.now() - started) / 1000;
      return pids.map((pid, i) => ({
        cpuPct: 100 * (cpuSeconds(pid) - cpu[i]) / seconds,
        peakMb: Math.max(...rss[i], residentMb(pid)),
        meanMb: rss[i].length ? rss[i].reduce((a, b) => a + b, 0) / rss[i].length : residentMb(pid)
      }));
    }
  };
}

// ---- the one direct viewer ----

// ---- the simulated viewers ----

const running = new Set();

// One live_viewers process; resolves with its report. It stops by itself at `stop`, and is
// killed by its id if it has not ended some time after.
function startViewers(args, stop) {
  return new Promise((resolve) => {
    const child = spawn(process.env.LUMORA_LIVE_VIEWERS, args, { stdio: ['ignore', 'pipe', 'inherit'] });
    running.add(child);
    const chunks = [];
    child.stdout.on('data', (chunk) => chunks.push(chunk));
    const timer = setTimeout(() => child.kill('SIGKILL'), stop - Date.now() + REPORT_WAIT_MS);
    child.on('close', () => {
      clearTimeout(timer);
      running.delete(child);
      resolve(Buffer.concat(chunks).toString());
    });
  });
}

function parseReport(text) {
  const report = { process: {}, frames: new Map(), viewers: [], latency: new Map() };
  for (const line of text.split('\n')) {
    const words = line.split(' ');
    if (words[0] === 'process') {
      for (const pair of words.slice(1)) {
        const [key, value] = pair.split('=');
        report.process[key] = Number(value);
      }
    } else if (words[0] === 'frame') {
      report.frames.set(Number(words[1]), Number(words[2]));
    } else if (words[0] === 'viewer') {
      report.viewers.push(words.slice(2).map((run) => run.split('-').map(Number)));
    } else if (words[0] === 'latency') {
      report.latency.set(Number(words[1]), Number(words[2]));
    }
  }
  return report;
}

function percentileOfCounts(counts, p) {
  const total = [...counts.values()].reduce((a, b) => a + b, 0);
  let seen = 0;
  for (const [value, count] of [...counts.entries()].sort((a, b) => a[0] - b[0])) {
    seen += count;
    if (seen >= p / 100 * total) return value;
  }
  return NaN;
}

function percentile(values, p) {
  const sorted = values.slice().sort((a, b) => a - b);
  return sorted.length ? sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil(p / 100 * sorted.length) - 1))] : NaN;
}

// The frames made in the window are those that Lumora's index named newest in it (numbers
// count up by one per frame), whether or not any viewer received them; without the index's
// word, from the first frame captured in it that a viewer received to the last.
function summarise(reports, window) {
  const frames = new Map(), latency = new Map(), totals = {};
  const shares = [];
  for (const r of reports) {
    for (const [number, captured] of r.frames) frames.set(number, captured);
    for (const [ms, count] of r.latency) latency.set(ms, (latency.get(ms) || 0) + count);
    for (const [key, value] of Object.entries(r.process)) totals[key] = (totals[key] || 0) + value;
  }
  const inWindow = [...frames.entries()].filter(([, c]) => c >= window.from && c <= window.to).map(([n]) => n);
  const fromIndex = window.newestAtFrom && window.newestAtTo && window.newestAtFrom.stream === window.newestAtTo.stream;
  const first = fromIndex ? window.newestAtFrom.newest + 1 : Math.min(...inWindow);
  const last = fromIndex ? window.newestAtTo.newest : Math.max(...inWindow);
  const made = last >= first ? last - first + 1 : 0;
  for (const r of reports) {
    for (const runs of r.viewers) {
      let got = 0;
      for (const [a, b] of runs) got += Math.max(0, Math.min(b, last) - Math.max(a, first) + 1);
      shares.push(made ? 100 * got / made : 0);
    }
  }
  const cpuPct = reports.map((r) => 100 * r.process.cpu_s / r.process.wall_s);
  return { first, last, made, shares, latency, totals, cpuPctMax: Math.max(...cpuPct) };
}

// The viewers split over the processes, each with its own block of source addresses, and a
// new block for each run: what Lumora still holds of the run before never counts against
// the share of an address.
async function runViewers(o, targets, count, perSource, block) {
  const ramp = Math.max(MIN_RAMP_MS, Math.round(1000 * count / JOINS_PER_S));
  const start = Date.now() + PROCESS_START_MS;
  const window = { from: start + ramp + SETTLE_MS };
  window.to = window.from + o.seconds * 1000;
  const stop = window.to + GRACE_MS;
  const processes = Math.max(1, Math.min(o.processes, count));
  const jobs = [];
  for (let p = 0; p < processes; p++) {
    const share = Math.floor(count / processes) + (p < count % processes ? 1 : 0);
    jobs.push(startViewers(['--targets', targets.join(','), '--viewers', String(share),
      '--first-source', `127.${10 + p}.${block}.1`, '--per-source', String(perSource), '--ramp-ms', String(ramp),
      '--window', String(window.from), String(window.to), '--stop', String(stop)], stop));
  }
  return { window, jobs, processes };
}

// Lumora's own index, asked directly: null when it does not answer in time.
async function originIndex() {
  try {
    const response = await fetch(`http://${ORIGIN}/live/index`, { signal: AbortSignal.timeout(INDEX_WAIT_MS) });
    return response.status === 200 ? await response.json() : null;
  } catch (error) {
    return null;
  }
}

// Lumora's load over the window, and its newest frame where the window opens and closes.
function meterWindow(window, pids) {
  return (async () => {
    await delay(window.from - Date.now());
    const meter = startMeter(pids);
    window.newestAtFrom = await originIndex();
    await delay(window.to - Date.now());
    const figures = meter.stop();
    window.newestAtTo = await originIndex();
    return figures;
  })();
}

function fixed(value, digits) {
  return Number.isFinite(value) ? value.toFixed(digits) : 'n/a';
}

function receivedLine(label, s) {
  const below = s.shares.filter((x) => x < TARGET_SHARE).length;
  return `${label} frames_made=${s.made} received_min=${fixed(Math.min(...s.shares), 1)}% ` +
    `received_p1=${fixed(percentile(s.shares, 1), 1)}% received_mean=` +
    `${fixed(s.shares.reduce((a, b) => a + b, 0) / s.shares.length, 2)}% below_${TARGET_SHARE}=${below}`;
}

function simulatorLine(label, s, processes) {
  const t = s.totals;
  return `${label} processes=${processes} cpu_pct_max=${fixed(s.cpuPctMax, 1)} requests=${t.requests} ` +
    `frames=${t.frames} index=${t.index} retries_503=${t.retries_503} refused_404=${t.refused_404} ` +
    `gone_410=${t.gone_410} other_status=${t.other_status} out_of_step=${t.out_of_step} ` +
    `failed_connect=${t.failed_connect} failed_closed=${t.failed_closed} failed_cut=${t.failed_cut} ` +
    `failed_timeout=${t.failed_timeout} failed_unreadable=${t.failed_unreadable} failed_index=${t.failed_index} ` +
    `resent=${t.resent} connects=${t.connects}`;
}

// ---- the runs ----

async function baseline(o, lumora) {
  const viewer = { arrivals: [] };
  viewer.socket = connectViewer(false, viewer.arrivals);
  try {
    if (!(await waitFor(() => viewer.arrivals.length > 0, FIRST_RECORD_WAIT_MS))) throw new Error('no record on port 8844');
    const before = viewer.arrivals.length;
    const wineserver = wineserverOf();
    const meter = startMeter([lumora, ...wineserver]);
    await delay(o.seconds * 1000);
    const [m, w] = meter.stop();
    console.log(`baseline direct_viewers=1 seconds=${o.seconds} records=${viewer.arrivals.length - before} ` +
      `origin_cpu_pct=${fixed(m.cpuPct, 2)} origin_mb=${fixed(m.peakMb, 1)} origin_mb_mean=${fixed(m.meanMb, 1)} ` +
      `wineserver_cpu_pct=${w ? fixed(w.cpuPct, 2) : 'n/a'}`);
    return m;
  } finally {
    viewer.socket.destroy();
  }
}

function errorLines(tier) {
  const file = path.join(tier.dir, 'error.log');
  const lines = fs.existsSync(file) ? fs.readFileSync(file, 'utf8').split('\n') : [];
  return lines.filter((l) => /\[(error|crit|alert|emerg)\]/.test(l));
}

// The shipped tiers: a mid-tier and `count` edges for `viewers` viewers; the edges' addresses.
async function startTiers(tiers, count, viewers) {
  tiers.push(await startNginx({ file: 'lumora-shield.conf', port: SHIELD_PORT, upstream: ORIGIN, connections: 4096,
    bind: SHIELD_ADDRESS }));
  for (let e = 0; e < count; e++) {
    tiers.push(await startNginx({ file: 'lumora-edge.conf', port: FIRST_EDGE_PORT + e,
      upstream: `127.0.0.1:${SHIELD_PORT}`, connections: Math.ceil(viewers / count) + 1024 }));
  }
  return tiers.slice(1).map((_, e) => `127.0.0.1:${FIRST_EDGE_PORT + e}`);
}

async function broadcast(o, lumora, tiers) {
  const targets = await startTiers(tiers, o.edges, o.viewers);
  const shield = tiers[0];
  const run = await runViewers(o, targets, o.viewers, EDGE_VIEWERS_PER_SOURCE, 0);
  const workers = tiers.map((t) => Number(workerOf(t.pid)) || t.pid);
  const wineserver = wineserverOf();
  const metered = meterWindow(run.window, [lumora, ...wineserver, ...workers]);
  const reports = (await Promise.all(run.jobs)).map(parseReport);
  const m = await metered;
  const s = summarise(reports, run.window);
  const lm = m[0], wm = wineserver.length ? m[1] : null, nm = m.slice(wineserver.length ? 2 : 1);

  const logged = upstreamRequests(shield);
  const passed = logged.filter((r) => r.time * 1000 >= run.window.from && r.time * 1000 <= run.window.to);
  const joining = logged.filter((r) => r.time * 1000 < run.window.from).length;
  const frames = passed.filter((r) => r.uri.startsWith('/live/frames/')).length;
  const index = passed.filter((r) => r.uri === '/live/index').length;
  const perFrame = s.made ? passed.length / s.made : NaN;
  console.log(`broadcast_setup edges=${o.edges} mid_tiers=1 viewers=${o.viewers} processes=${run.processes} ` +
    `window_s=${o.seconds} frames=${s.first}..${s.last}`);
  console.log(receivedLine('broadcast_received', s));
  console.log(`broadcast_latency_ms p50=${percentileOfCounts(s.latency, 50)} p90=${percentileOfCounts(s.latency, 90)} ` +
    `p99=${percentileOfCounts(s.latency, 99)} max=${percentileOfCounts(s.latency, 100)} ` +
    '(capture to the whole record at the viewer, frames captured in the window)');
  console.log(`broadcast_origin requests=${passed.length} frames=${frames} index=${index} ` +
    `other=${passed.length - frames - index} per_frame=${fixed(perFrame, 3)} while_joining=${joining} ` +
    '(the mid-tier\'s requests passed on to Lumora in the window, after the viewers joined; before it)');
  console.log(`broadcast_origin_load origin_cpu_pct=${fixed(lm.cpuPct, 2)} origin_mb=${fixed(lm.peakMb, 1)} ` +
    `origin_mb_mean=${fixed(lm.meanMb, 1)} wineserver_cpu_pct=${wm ? fixed(wm.cpuPct, 2) : 'n/a'}`);
  console.log(`broadcast_nginx_cpu_pct mid_tier=${fixed(nm[0].cpuPct, 1)} ` +
    `edges=${nm.slice(1).map((x) => fixed(x.cpuPct, 1)).join(',')} ` +
    `errors_logged=${tiers.map((t) => errorLines(t).length).join(',')}`);
  for (const tier of tiers) {
    const first = errorLines(tier)[0];
    if (first) console.log(`broadcast_nginx_error ${path.basename(tier.dir)}: ${first}`);
  }
  console.log(simulatorLine('broadcast_simulator', s, run.processes));
  while (tiers.length) await tiers.pop().stop();
  return { s, perFrame, lm };
}

// The flood through the first of two edges, from one address of its own, for the whole
// window: the viewers on both edges meanwhile.
async function flood(o, lumora, tiers) {
  const targets = await startTiers(tiers, 2, o.floodViewers);
  const run = await runViewers({ ...o, seconds: o.floodSeconds }, targets, o.floodViewers, EDGE_VIEWERS_PER_SOURCE, 50);
  const metered = meterWindow(run.window, [lumora]);
  const flooder = (async () => {
    await delay(run.window.from - Date.now());
    const now = await originIndex();
    const from = (now ? now.newest : 0) + FLOOD_AHEAD;
    return new Promise((resolve) => {
      const child = spawn(process.execPath, [path.join(__dirname, 'missing_flood.js'), `http://${targets[0]}`,
        String(from), String(o.floodAtOnce), String(run.window.to)], { stdio: ['ignore', 'pipe', 'inherit'] });
      running.add(child);
      const chunks = [];
      child.stdout.on('data', (chunk) => chunks.push(chunk));
      const timer = setTimeout(() => child.kill('SIGKILL'), run.window.to - Date.now() + REPORT_WAIT_MS);
      child.on('close', () => {
        clearTimeout(timer);
        running.delete(child);
        resolve(Buffer.concat(chunks).toString().trim());
      });
    });
  })();
  const reports = (await Promise.all(run.jobs)).map(parseReport);
  const [m] = await metered;
  const flooded = await flooder;
  const s = summarise(reports, run.window);
  const passed = upstreamRequests(tiers[0]).filter((r) => r.time * 1000 >= run.window.from && r.time * 1000 <= run.window.to);
  console.log(`flood_setup edges=2 viewers=${o.floodViewers} at_once=${o.floodAtOnce} window_s=${o.floodSeconds} ` +
    `frames=${s.first}..${s.last} ${flooded.replace(/^flood /, '')}`);
  console.log(receivedLine('flood_received', s));
  console.log(`flood_latency_ms p50=${percentileOfCounts(s.latency, 50)} p90=${percentileOfCounts(s.latency, 90)} ` +
    `p99=${percentileOfCounts(s.latency, 99)} max=${percentileOfCounts(s.latency, 100)}`);
  console.log(`flood_origin requests=${passed.length} origin_cpu_pct=${fixed(m.cpuPct, 2)} ` +
    `origin_mb=${fixed(m.peakMb, 1)} errors_logged=${tiers.map((t) => errorLines(t).length).join(',')} ` +
    '(the mid-tier\'s requests passed on to Lumora in the window: the viewers\' and the flood\'s)');
  console.log(simulatorLine('flood_simulator', s, run.processes));
  while (tiers.length) await tiers.pop().stop();
  return s;
}

// Straight to Lumora: per step the share, the latency and Lumora's load; the step whose worst
// viewer still got 99 % is the last that it serves.
async function direct(o, lumora) {
  let served = 0;
  for (const [step, count] of o.direct.entries()) {
    const run = await runViewers({ ...o, seconds: o.directSeconds }, [ORIGIN], count, DIRECT_VIEWERS_PER_SOURCE,
      step + 1);
    const wineserver = wineserverOf();
    const metered = meterWindow(run.window, [lumora, ...wineserver]);
    const reports = (await Promise.all(run.jobs)).map(parseReport);
    const [m, w] = await metered;
    const s = summarise(reports, run.window);
    const worst = Math.min(...s.shares);
    if (worst >= TARGET_SHARE) served = Math.max(served, count);
    console.log(`${receivedLine(`direct viewers=${count}`, s)} latency_p50_ms=${percentileOfCounts(s.latency, 50)} ` +
      `latency_p99_ms=${percentileOfCounts(s.latency, 99)} origin_cpu_pct=${fixed(m.cpuPct, 2)} ` +
      `origin_mb=${fixed(m.peakMb, 1)} wineserver_cpu_pct=${w ? fixed(w.cpuPct, 2) : 'n/a'}`);
    console.log(simulatorLine(`direct_simulator viewers=${count}`, s, run.processes));
  }
  console.log(`direct_limit all_served_up_to=${served} (the largest step whose every viewer got ${TARGET_SHARE} % ` +
    `of ${o.directSeconds} s)`);
}

async function main() {
  const o = options(process.argv.slice(2));
  const windows = startWindowsSide();
  const tiers = [];
  let ended = false;
  const end = async () => {
    if (ended) return;
    ended = true;
    for (const child of running) child.kill('SIGKILL');
    while (tiers.length) await tiers.pop().stop();
    await windows.stop();
  };
  for (const signal of ['SIGINT', 'SIGTERM']) {
    process.on(signal, () => end().then(() => process.exit(signal === 'SIGINT' ? 130 : 143)));
  }
  try {
    await windows.command('play ' + o.recording);
    await windows.command('caches ' + SHIELD_ADDRESS);
    await windows.command('server Lumora Screen Codec');
    let lumora = 0;
    await waitFor(() => (lumora = processesNamed('Lumora.exe')[0] || 0) !== 0, FIND_WAIT_MS);
    if (!lumora) throw new Error('no Lumora.exe process of this Wine prefix');
    const base = await baseline(o, lumora);
    const b = await broadcast(o, lumora, tiers);
    const f = await flood(o, lumora, tiers);
    if (o.direct.length) await direct(o, lumora);
    console.log(`broadcast_against_baseline origin_cpu_pct=${fixed(b.lm.cpuPct, 2)} vs ${fixed(base.cpuPct, 2)} ` +
      `origin_mb=${fixed(b.lm.peakMb, 1)} vs ${fixed(base.peakMb, 1)} (the broadcast's window against one direct ` +
      'viewer\'s, of the same length)');
    console.log(`broadcast viewers=${o.viewers} received=${fixed(Math.min(...b.s.shares), 1)}% ` +
      `origin_requests_per_frame=${fixed(b.perFrame, 2)} latency_p50_ms=${percentileOfCounts(b.s.latency, 50)} ` +
      `latency_p99_ms=${percentileOfCounts(b.s.latency, 99)} origin_cpu_pct=${fixed(b.lm.cpuPct, 2)} ` +
      `origin_mb=${fixed(b.lm.peakMb, 1)} flood_received=${fixed(Math.min(...f.shares), 1)}% ` +
      `flood_latency_p99_ms=${percentileOfCounts(f.latency, 99)} width=${o.width || 'n/a'}`);
  } finally {
    await windows.command('caches').catch(() => {});
    await end();
  }
}

main().catch((error) => {
  console.error('broadcast_bench: ' + error.message);
  process.exit(1);
});
