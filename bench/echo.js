// echo.js -- the Node.js echo server of the benches (built-in dgram only):
// one socket whose 'message' handler sends each datagram back to its
// sender, beside N idle sockets that each have a 'message' handler.
//
//   node echo.js ?-port P? ?-ipv6 0|1? ?-idle N? ?-echoall 0|1? ?-seconds S?
//
// With -echoall 1 the N other sockets echo too and a line "ports P1 P2 ..."
// lists them.
// Prints "port P" once everything is bound and exits by itself after S
// seconds (default 120).
'use strict';
const dgram = require('dgram');

const opts = { port: 0, ipv6: 0, idle: 0, echoall: 0, seconds: 120 };
const argv = process.argv.slice(2);
for (let i = 0; i + 1 < argv.length; i += 2) {
  const k = argv[i].replace(/^-+/, '');
  if (!(k in opts)) {
    console.error(`unknown option ${argv[i]}; known: ${Object.keys(opts)}`);
    process.exit(2);
  }
  opts[k] = Number(argv[i + 1]);
}

const idle = [];
function openIdle(n, then) {
  if (n === 0) return then();
  const c = dgram.createSocket('udp4');
  if (opts.echoall) {
    c.on('message', (msg, rinfo) => c.send(msg, rinfo.port, rinfo.address));
  } else {
    c.on('message', () => {});
  }
  c.bind(0, '0.0.0.0', () => openIdle(n - 1, then));
  idle.push(c);
}

openIdle(opts.idle, () => {
  if (opts.echoall) {
    process.stdout.write(`ports ${idle.map((c) => c.address().port).join(' ')}\n`);
  }
  const s = dgram.createSocket(opts.ipv6 ? 'udp6' : 'udp4');
  s.on('message', (msg, rinfo) => s.send(msg, rinfo.port, rinfo.address));
  s.bind(opts.port, opts.ipv6 ? '::' : '0.0.0.0', () => {
    process.stdout.write(`port ${s.address().port}\n`);
  });
  setTimeout(() => process.exit(0), opts.seconds * 1000);
});
