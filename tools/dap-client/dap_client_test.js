// Debugs the test game through `vexlon --debug-api` with a real Debug Adapter
// Protocol client: breakpoints, stops, stack, scopes, variables and an array's pages, evaluation
// (of a long string too),
// stepping, the engine's own requests and disconnect.
//
//   node dap_client_test.js VEXLON MAKE_SAMPLE
//
// MAKE_SAMPLE assembles debuggee.asm into a game folder; this script writes the
// game's line table (every instruction of debuggee.asm is a line of its own)
// into src/debug_info.json beside a copy of the source.
'use strict';

const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');
const { DebugClient } = require('@vscode/debugadapter-testsupport');

const [vexlon, makeSample] = process.argv.slice(2).map((p) => path.resolve(p));
if (!vexlon || !makeSample) {
  console.error('usage: node dap_client_test.js VEXLON MAKE_SAMPLE');
  process.exit(2);
}

// Addresses as the assembler lays them out: a function marker (an opcode and
// one operand) before each function, an opcode word and four bytes per
// operand for each instruction, and an end marker after each function.
function lineTable(source) {
  const table = [];
  let address = 0;
  source.split('\n').forEach((raw, index) => {
    const line = raw.replace(/;.*$/, '').trim();
    if (line === '') return;
    if (line.startsWith('.function')) {
      address += 6;
    } else if (line === '.end') {
      address += 6;
    } else if (!line.startsWith('.') && !line.endsWith(':')) {
      table.push([address, 0, index + 1]);
      address += 2 + 4 * (line.split(/\s+/).length - 1);
    }
  });
  return table;
}

function makeGame() {
  const dir = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'vexlon-dap-')));
  const game = path.join(dir, 'game');
  execFileSync(makeSample, [path.join(__dirname, 'debuggee.asm'), path.join(__dirname, 'Vexlon0.ini'), game,
    'debuggee.ain']);
  const source = fs.readFileSync(path.join(__dirname, 'debuggee.asm'), 'utf8');
  fs.mkdirSync(path.join(game, 'src'));
  fs.writeFileSync(path.join(game, 'src', 'debuggee.asm'), source);
  fs.writeFileSync(path.join(game, 'src', 'debug_info.json'),
    JSON.stringify({ version: 'alpha-1', sources: ['debuggee.asm'], mappings: lineTable(source) }));
  // The client starts its adapter as one program with one argument.
  const adapter = path.join(dir, 'adapter.sh');
  fs.writeFileSync(adapter, `#!/bin/sh\nexec "${vexlon}" --debug-api "${game}"\n`, { mode: 0o755 });
  return { dir, game, adapter, source };
}

// The line of the first instruction that matches, counted from 1.
function lineOf(source, pattern, from = 0) {
  const lines = source.split('\n');
  for (let i = from; i < lines.length; i++) if (lines[i].trim() === pattern) return i + 1;
  throw new Error(`no line ${pattern}`);
}

async function main() {
  const { dir, game, adapter, source } = makeGame();
  const file = path.join(game, 'src', 'debuggee.asm');
  const callLine = lineOf(source, 'CALLFUNC &add');
  const addFirst = lineOf(source, 'PUSHLOCALPAGE', lineOf(source, '.function add Int'));
  const dc = new DebugClient('/bin/sh', adapter, 'vexlon', {}, true);
  dc.defaultTimeout = 20000;
  await dc.start();
  let passed = false;
  try {
    // initialize, setBreakpoints, configurationDone, launch, and the stop.
    await dc.hitBreakpoint({}, { path: file, line: callLine });

    const threads = await dc.threadsRequest();
    assert.deepStrictEqual(threads.body.threads, [{ id: 0, name: 'main_thread' }]);

    let trace = await dc.stackTraceRequest({ threadId: 0 });
    assert.strictEqual(trace.body.totalFrames, 1);
    assert.strictEqual(trace.body.stackFrames[0].name, 'main');
    assert.strictEqual(trace.body.stackFrames[0].source.path, file);

    const scopes = await dc.scopesRequest({ frameId: trace.body.stackFrames[0].id });
    assert.deepStrictEqual(scopes.body.scopes.map((s) => s.name), ['Arguments', 'Locals']);
    const locals = await dc.variablesRequest({ variablesReference: scopes.body.scopes[1].variablesReference });
    assert.deepStrictEqual(locals.body.variables.map((v) => [v.name, v.value, v.type]), [['i', '0', 'int']]);

    const evaluated = await dc.evaluateRequest({ expression: 'title', frameId: 0 });
    assert.strictEqual(evaluated.body.result, '"debuggee"');
    await assert.rejects(dc.evaluateRequest({ expression: 'no_such_name' }));

    // A string far longer than an answer should carry comes back as its start
    // and the display's mark, escaped within two megabytes, and the session goes on.
    const long = await dc.evaluateRequest({ expression: 'long_text', frameId: 0, context: 'hover' });
    assert.ok(long.body.result.startsWith('"\u0001') && long.body.result.endsWith('\u0001" <...>'));
    assert.ok(Buffer.byteLength(JSON.stringify(long.body)) < 2e6);

    // An array tells its length, and the client pages through it.
    const counts = await dc.evaluateRequest({ expression: 'counts', frameId: 0 });
    assert.strictEqual(counts.body.indexedVariables, 1000);
    const page = await dc.variablesRequest({
      variablesReference: counts.body.variablesReference, filter: 'indexed', start: 997, count: 10 });
    assert.deepStrictEqual(page.body.variables.map((v) => [v.name, v.value]), [['[997]', '0'], ['[998]', '0'], ['[999]', '0']]);

    // Into add: its first line, with both arguments.
    await Promise.all([dc.stepInRequest({ threadId: 0 }), dc.assertStoppedLocation('step', { path: file, line: addFirst })]);
    trace = await dc.stackTraceRequest({ threadId: 0 });
    assert.deepStrictEqual(trace.body.stackFrames.map((f) => f.name), ['add', 'main']);
    const addScopes = await dc.scopesRequest({ frameId: trace.body.stackFrames[0].id });
    const args = await dc.variablesRequest({ variablesReference: addScopes.body.scopes[0].variablesReference });
    assert.deepStrictEqual(args.body.variables.map((v) => [v.name, v.value]), [['a', '0'], ['b', '0']]);
    const changed = await dc.setVariableRequest({
      variablesReference: addScopes.body.scopes[0].variablesReference, name: 'b', value: '40' });
    assert.strictEqual(changed.body.value, '40');

    await Promise.all([dc.nextRequest({ threadId: 0 }), dc.assertStoppedLocation('step', { line: addFirst + 1 })]);
    await Promise.all([dc.stepOutRequest({ threadId: 0 }), dc.assertStoppedLocation('step', { line: callLine + 1 })]);

    // The second pass of the loop stops at the call again; total holds 0 + 40.
    await Promise.all([dc.continueRequest({ threadId: 0 }),
      dc.assertStoppedLocation('breakpoint', { line: callLine })]);
    const total = await dc.evaluateRequest({ expression: 'total' });
    assert.strictEqual(total.body.result, '40');

    // The engine's own requests: a host without a scene answers an empty one.
    const scene = await dc.customRequest('vexlon.scene');
    assert.deepStrictEqual(scene.body, { entities: [] });
    await assert.rejects(dc.customRequest('vexlon.renderParts', { partsId: 1 }));
    await assert.rejects(dc.customRequest('vexlon.nothing'));

    // Disconnect ends the game: the response, then "terminated", then exit code 0.
    const exited = new Promise((resolve) => dc._adapterProcess.on('exit', (code) => resolve(code)));
    await Promise.all([dc.disconnectRequest(), dc.waitForEvent('terminated')]);
    assert.strictEqual(await exited, 0);
    passed = true;
  } finally {
    if (!passed) await dc.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
  if (!passed) throw new Error('the session did not end');
  console.log('dap client test: passed');
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
