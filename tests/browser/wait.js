// Waiting in the browser tests and benchmarks: a pause, and a condition polled until a deadline.
'use strict';

function delay(milliseconds) {
  return new Promise((resolve) => setTimeout(resolve, milliseconds));
}

// True as soon as `test()` holds, false if it still does not after `milliseconds`.
async function waitFor(test, milliseconds) {
  const deadline = Date.now() + milliseconds;
  while (!test() && Date.now() < deadline) await delay(50);
  return test();
}

module.exports = { delay, waitFor };
