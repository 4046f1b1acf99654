// Reads N7:0 through nodepccc's read API in a tight loop, in slices the benchmark asks for, so
// that this independent client takes its turns beside the floor and the driver in the same
// rounds against the same simulated controller.
//
//   node nodepccc_reads.js MODULE_DIR HOST PORT
//
// Prints "ready VALUE" once connected and one read has come back good ("failed REASON" and
// exits otherwise). Then, for every line "run MS" on standard input, reads for MS milliseconds
// and prints "done READS SECONDS"; a read that comes back bad ends the process with "failed".
// Ends when its standard input closes.
'use strict';

const path = require('path');
const readline = require('readline');

const [moduleDir, host, port] = process.argv.slice(2);
if (!moduleDir || !host || !port) {
  console.log('failed usage: node nodepccc_reads.js MODULE_DIR HOST PORT');
  process.exit(2);
}

let NodePCCC;
try {
  NodePCCC = require(path.join(path.resolve(moduleDir), 'node_modules', 'nodepccc'));
} catch (error) {
  console.log('failed cannot load nodepccc: ' + error.message);
  process.exit(1);
}

const item = 'N7:0';
const conn = new NodePCCC({silent: true});

function fail(reason) {
  console.log('failed ' + reason);
  process.exit(1);
}

// One read through the library's own API; calls back with the value or fails the process.
function readOnce(then) {
  conn.readAllItems((anythingBad, values) => {
    if (anythingBad || values === undefined || typeof values[item] !== 'number') {
      fail('a read of ' + item + ' came back bad');
    }
    then(values[item]);
  });
}

function runSlice(ms) {
  const start = process.hrtime.bigint();
  const end = start + BigInt(ms) * 1000000n;
  let reads = 0;
  const next = () => {
    readOnce(() => {
      ++reads;
      const now = process.hrtime.bigint();
      if (now < end) {
        next();
      } else {
        console.log('done ' + reads + ' ' + Number(now - start) / 1e9);
      }
    });
  };
  next();
}

conn.initiateConnection({port: Number(port), host: host}, (error) => {
  if (error !== undefined) fail('cannot connect: ' + (error.message || error));
  conn.addItems(item);
  readOnce((value) => {
    console.log('ready ' + value);
    const lines = readline.createInterface({input: process.stdin});
    lines.on('line', (line) => {
      const words = line.trim().split(/\s+/);
      if (words[0] === 'run' && Number(words[1]) > 0) {
        runSlice(Number(words[1]));
      } else {
        fail('unknown command ' + line);
      }
    });
    lines.on('close', () => {
      conn.dropConnection(() => process.exit(0));
      // A connection that does not close promptly must not keep the benchmark waiting.
      setTimeout(() => process.exit(0), 1000).unref();
    });
  });
});
