// The figures of bench/crdt_trace for Yjs, to quote beside the document's: the same editing trace
// (gzip JSON: endContent, txns[].patches[] = [position, deleted, inserted]) typed once, every edit
// its own transaction, and the two-writer history crdt_trace makes from it (two replicas take
// alternate edits, positions clamped to their own text, and exchange their updates every 50
// edits). For each: the encoded document (Y.encodeStateAsUpdate, and its V2 form), the heap and
// CPU time of making it, and of applying that update to a fresh document.
// Needs Debian's node-yjs (not a dependency of the project):
//   NODE_PATH=/usr/share/nodejs node --expose-gc bench/yjs_trace.js PATH/TO/automerge-paper.json.gz
// Yjs indexes text by UTF-16 code unit; the trace's positions count code points, which agree for
// text without characters beyond the Basic Multilingual Plane (the paper trace is ASCII).
'use strict';

const fs = require('fs');
const zlib = require('zlib');
const Y = require('yjs');

function heapMiB() {
  global.gc();
  return process.memoryUsage().heapUsed / 1048576;
}

function cpuSeconds(since) {
  const used = process.cpuUsage(since);
  return (used.user + used.system) / 1e6;
}

function typed(patches) {
  const doc = new Y.Doc();
  const text = doc.getText('text');
  for (const [position, deleted, inserted] of patches) {
    doc.transact(() => {
      if (deleted > 0) text.delete(position, deleted);
      if (inserted.length > 0) text.insert(position, inserted);
    });
  }
  return { doc, text: text.toString() };
}

function twoWriters(patches) {
  const replicas = [new Y.Doc(), new Y.Doc()];
  const outbox = [[], []];
  replicas.forEach((doc, side) => {
    doc.on('update', (update, origin) => {
      if (origin !== 'remote') outbox[side].push(update);
    });
  });
  const exchange = () => {
    for (let side = 0; side < 2; ++side) {
      for (const update of outbox[side]) Y.applyUpdate(replicas[1 - side], update, 'remote');
      outbox[side] = [];
    }
  };
  patches.forEach(([position, deleted, inserted], edit) => {
    const text = replicas[edit % 2].getText('text');
    const at = Math.min(position, text.length);
    const removed = Math.min(deleted, text.length - at);
    replicas[edit % 2].transact(() => {
      if (removed > 0) text.delete(at, removed);
      if (inserted.length > 0) text.insert(at, inserted);
    });
    if ((edit + 1) % 50 === 0) exchange();
  });
  exchange();
  const [first, second] = replicas.map((doc) => doc.getText('text').toString());
  if (first !== second) throw new Error('two-writer replicas diverge');
  replicas[1].destroy();
  return { doc: replicas[0], text: first };
}

function report(label, make, patches, expected) {
  const heapBefore = heapMiB();
  const started = process.cpuUsage();
  const { doc, text } = make(patches);
  const makeCpu = cpuSeconds(started);
  const heapMade = heapMiB() - heapBefore;
  if (expected !== undefined && text !== expected) throw new Error(`${label}: final text differs`);
  const update = Y.encodeStateAsUpdate(doc);
  const updateV2 = Y.encodeStateAsUpdateV2(doc);
  const finalBytes = Buffer.byteLength(text, 'utf8');
  console.log(`${label}: ${patches.length} edits, cpu ${makeCpu.toFixed(3)} s, ` +
              `document ${heapMade.toFixed(1)} MiB heap`);
  const ratio = (bytes) => (bytes / finalBytes).toFixed(2);
  console.log(`  encoded ${update.length} bytes (${ratio(update.length)} x final text), ` +
              `V2 ${updateV2.length} bytes (${ratio(updateV2.length)} x)`);
  doc.destroy();
  const freshBefore = heapMiB();
  const applyStarted = process.cpuUsage();
  const fresh = new Y.Doc();
  Y.applyUpdate(fresh, update);
  const applyCpu = cpuSeconds(applyStarted);
  if (fresh.getText('text').toString() !== text) throw new Error(`${label}: applied text differs`);
  console.log(`  apply into a fresh document: cpu ${applyCpu.toFixed(3)} s, ` +
              `${(heapMiB() - freshBefore).toFixed(1)} MiB heap`);
}

function main() {
  if (process.argv.length !== 3 || typeof global.gc !== 'function') {
    console.error('usage: NODE_PATH=/usr/share/nodejs node --expose-gc yjs_trace.js ' +
                  '<trace.json.gz>');
    process.exit(2);
  }
  const trace = JSON.parse(zlib.gunzipSync(fs.readFileSync(process.argv[2])).toString('utf8'));
  const patches = trace.txns.flatMap((txn) => txn.patches);
  report('typed x1', typed, patches, trace.endContent);
  report('two-writer x1', twoWriters, patches);
}

main();
