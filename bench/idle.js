// idle.js -- the Node.js side of the idle figure: processor use over a
// quiet wait with one bound dgram socket that has a 'message' handler.
//
//   node idle.js ?-ms 2000?
//
// Prints one line of key=value pairs.
'use strict';
const dgram = require('dgram');
const argv = process.argv.slice(2);
const ms = argv[0] === '-ms' ? Number(argv[1]) : 2000;
const s = dgram.createSocket('udp4');
s.on('message', () => {});
s.bind(0, '127.0.0.1', () => {
  setTimeout(() => {
    const c0 = process.cpuUsage();
    const t0 = process.hrtime.bigint();
    setTimeout(() => {
      const c = process.cpuUsage(c0);
      const secs = Number(process.hrtime.bigint() - t0) / 1e9;
      const pct = (100 * (c.user + c.system)) / 1e6 / secs;
      process.stdout.write(`cpu_pct=${pct.toFixed(2)}\n`);
      process.exit(0);
    }, ms);
  }, 200);
});
