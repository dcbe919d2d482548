// burst.js -- the Node.js burst receiver (built-in dgram only): one socket
// whose 'message' handler counts each datagram, checks that the sequence
// numbers rise, and does a set amount of work (a busy loop on the clock).
//
//   node burst.js ?-work US? ?-quiet MS? ?-seconds S?
//
// Prints "port P" once bound to 127.0.0.1; stops at the end marker ("end"),
// after MS milliseconds (default 500) with nothing received once the first
// has come, or after S seconds (default 30), and prints one line:
//
//   kept in_order disorder first last ended work_us seconds
//
// ended is marker, quiet or cap; work_us is the median cost of one call of
// the work, measured at start; seconds runs from the first datagram to the
// last.
'use strict';
const dgram = require('dgram');

const opts = { work: 0, quiet: 500, seconds: 30 };
const argv = process.argv.slice(2);
for (let i = 0; i + 1 < argv.length; i += 2) {
  const k = argv[i].replace(/^-+/, '');
  if (!(k in opts)) {
    console.error(`unknown option ${argv[i]}; known: ${Object.keys(opts)}`);
    process.exit(2);
  }
  opts[k] = Number(argv[i + 1]);
}

const workNs = BigInt(Math.round(opts.work * 1000));
function work() {
  const until = process.hrtime.bigint() + workNs;
  while (process.hrtime.bigint() < until) {
    // spin
  }
}
// The median cost of one call of the work over 201 calls.
let measured = 0;
if (workNs > 0n) {
  const costs = [];
  for (let i = 0; i < 201; i++) {
    const t0 = process.hrtime.bigint();
    work();
    costs.push(Number(process.hrtime.bigint() - t0));
  }
  costs.sort((a, b) => a - b);
  measured = costs[100] / 1000;
}

let kept = 0;
let disorder = 0;
let first = 0;
let last = 0;
let firstAt = 0n;
let lastAt = 0n;
let lastMs = 0;
const startMs = Date.now();

function finish(ended) {
  const secs = firstAt ? Number(lastAt - firstAt) / 1e9 : 0;
  process.stdout.write(`kept=${kept} in_order=${disorder === 0 ? 'yes' : 'no'} ` +
    `disorder=${disorder} first=${first} last=${last} ended=${ended} ` +
    `work_us=${measured.toFixed(1)} seconds=${secs.toFixed(3)}\n`);
  process.exit(0);
}

const s = dgram.createSocket('udp4');
s.on('message', (msg) => {
  if (msg.length === 3 && msg.toString('latin1') === 'end') {
    finish('marker');
    return;
  }
  if (msg.length < 8) return;
  const seq = msg.readUInt32LE(0) + msg.readUInt32LE(4) * 4294967296;
  lastAt = process.hrtime.bigint();
  lastMs = Date.now();
  if (firstAt === 0n) {
    firstAt = lastAt;
    first = seq;
  } else if (seq <= last) {
    disorder++;
  }
  if (seq > last) last = seq;
  kept++;
  if (workNs > 0n) work();
});
s.bind(0, '127.0.0.1', () => process.stdout.write(`port ${s.address().port}\n`));
setInterval(() => {
  const now = Date.now();
  if (lastMs > 0 && now - lastMs > opts.quiet) finish('quiet');
  if (now - startMs > opts.seconds * 1000) finish('cap');
}, 50);
