// recv.js -- the Node.js counting receiver: one dgram socket that counts
// every datagram, for the burst of syslog messages that logger sends.
//
//   node recv.js ?-expect N? ?-quiet MS? ?-seconds S?
//
// Prints "port P" when ready; stops when N datagrams have arrived, when
// none has come for MS milliseconds after the first, or after S seconds,
// and prints "received=COUNT".
'use strict';
const dgram = require('dgram');
const opts = { expect: 2000, quiet: 1500, seconds: 30 };
const argv = process.argv.slice(2);
for (let i = 0; i + 1 < argv.length; i += 2) {
  opts[argv[i].replace(/^-+/, '')] = Number(argv[i + 1]);
}
let received = 0;
let lastAt = 0;
const start = Date.now();
function finish() {
  process.stdout.write(`received=${received}\n`);
  process.exit(0);
}
const s = dgram.createSocket('udp4');
s.on('message', () => {
  received++;
  lastAt = Date.now();
  if (received >= opts.expect) finish();
});
s.bind(0, '0.0.0.0', () => process.stdout.write(`port ${s.address().port}\n`));
setInterval(() => {
  const now = Date.now();
  if ((lastAt > 0 && now - lastAt > opts.quiet) || now - start > opts.seconds * 1000) finish();
}, 50);
