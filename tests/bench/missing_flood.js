// A flood of requests for frame numbers that do not exist, each its own number, far ahead of
// the broadcast, AT_ONCE at a time through one address, until a moment: what a visitor does
// who wants to stall the broadcast. Prints one line: flood requests=N statuses={...} seconds=S.
//   node missing_flood.js BASE FIRST_NUMBER AT_ONCE UNTIL_MS
'use strict';

const http = require('node:http');

const [base, first, atOnce, until] = process.argv.slice(2);
const agent = new http.Agent({ keepAlive: true, maxSockets: Number(atOnce) });
const ANSWER_WAIT_MS = 30000;
const statuses = {};
let next = Number(first), requests = 0;

function ask(number) {
  return new Promise((resolve) => {
    const request = http.get(`${base}/live/frames/${number}`, { agent }, (answer) => {
      answer.resume();
      answer.on('end', () => resolve(answer.statusCode));
      answer.on('error', () => resolve('failed'));
    });
    request.setTimeout(ANSWER_WAIT_MS, () => request.destroy());
    request.on('error', () => resolve('failed'));
  });
}

async function loop() {
  while (Date.now() < Number(until)) {
    const status = await ask(next++);
    requests++;
    statuses[status] = (statuses[status] || 0) + 1;
  }
}

const started = Date.now();
Promise.all(Array.from({ length: Number(atOnce) }, loop)).then(() => {
  console.log(`flood requests=${requests} statuses=${JSON.stringify(statuses)} seconds=${(Date.now() - started) / 1000}`);
  agent.destroy();
});
