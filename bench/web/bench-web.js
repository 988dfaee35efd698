// The page's benchmarks, in headless Chromium over the tests' DevTools client, each
// against a baseline measured in the same run:
//   - the site's size: varnock.wasm and varnock.js, each compressed as gzip -9 does;
//   - a load to the control window's first paint, against bare.html (fourteen
//     labelled range inputs), both served by the same server, loads alternating,
//     the browser's cache off (a first visit each time); with where the program's
//     time goes: fetch, compile, start-up, first paint;
//   - a slider move to its label, in one page load: channel 3's slider against a
//     bare range input updating a text, both drawn on the page, in alternating
//     blocks; and again with the page's capture recorded (?capture=on).
// The figures go to OUT/bench_web.json in the shape scripts/bench-table.py reads.
//
//   node bench-web.js --site DIR --out DIR [--loads N] [--blocks N] [--moves N]
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const cdp = require('../../tests/web/cdp.js');

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at < 0 ? fallback : args[at + 1];
};
const site = option('--site');
const out = option('--out');
const loads = Number(option('--loads', 30));
const blocks = Number(option('--blocks', 20));
const moves = Number(option('--moves', 1000));

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

// Set in every new document before its own scripts: when the wasm is compiled and
// instantiated, and the frames in which fourteen range inputs and channel 12's
// readout (the start-up's last) are first shown and then painted (a frame's callbacks run before its paint, so
// the next frame's come after it).
const PROBE = `(() => {
  const t = (window.__timing = {});
  for (const name of ['instantiateStreaming', 'instantiate']) {
    const original = WebAssembly[name];
    if (!original) continue;
    WebAssembly[name] = function (...a) {
      return original.apply(this, a).then((r) => {
        if (t.instantiated === undefined) t.instantiated = performance.now();
        return r;
      });
    };
  }
  const shown = () => {
    const sliders = document.querySelectorAll('input[type=range]');
    if (sliders.length !== 14 || [...sliders].some((e) => !e.getClientRects().length)) return false;
    return [...document.querySelectorAll('body *')].some(
      (e) => e.childElementCount === 0 && e.getClientRects().length && e.textContent.trim() === 'CTR12: 5000000.00 Hz');
  };
  const frame = () => {
    if (!shown()) return requestAnimationFrame(frame);
    t.controls = performance.now();
    requestAnimationFrame(() => { t.painted = performance.now(); });
  };
  requestAnimationFrame(frame);
})();`;

const READ_TIMING = `(() => {
  const t = window.__timing;
  if (t.painted === undefined) return null;
  const entry = (name) => performance.getEntriesByType('resource').find((e) => e.name.endsWith('/' + name));
  const js = entry('varnock.js'), wasm = entry('varnock.wasm');
  return {painted: t.painted, controls: t.controls, instantiated: t.instantiated,
          js: js && js.responseEnd, wasm: wasm && wasm.responseEnd};
})()`;

// The program's channel 3 against a bare range input with a text, both moved
// between 50 and 51 in blocks of MOVES, alternating which goes first; every move's
// label is checked, and the program's journal must have a call for each.
const MOVE = (blocks, moves) => `(async () => {
  const slider = document.querySelector('input[type=range][aria-label="Channel 3 duty"]');
  const label = [...document.querySelectorAll('body *')].find(
    (e) => e.childElementCount === 0 && /^CTR3: .*%$/.test(e.textContent.trim()));
  const bare = document.createElement('input');
  bare.type = 'range'; bare.min = 0; bare.max = 200; bare.value = 0;
  const bareLabel = document.createElement('span');
  bare.addEventListener('input', () => { bareLabel.textContent = 'CTR3: ' + Number(bare.value) * 100 / 200 + '%'; });
  // Drawn as the program's slider is, above the page's top corner: setting the value
  // of a range the browser has drawn costs more than of one it never drew.
  bare.style.cssText = 'position: fixed; left: 8px; top: 8px; width: 300px; z-index: 10';
  bareLabel.style.cssText = 'position: fixed; left: 320px; top: 8px; z-index: 10';
  document.body.append(bare, bareLabel);
  await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  const journal = () => FS.readFile('/journal.txt', {encoding: 'utf8'}).split('\\n').length;
  const before = journal();
  let wrong = '';
  const run = (input, text) => {
    const start = performance.now();
    for (let i = 0; i < ${moves}; i++) {
      const v = 50 + (i & 1);
      input.value = v;
      input.dispatchEvent(new Event('input', {bubbles: true}));
      if (text.textContent.trim() !== (v === 50 ? 'CTR3: 25%' : 'CTR3: 25.5%') && !wrong)
        wrong = 'at ' + v + ' the label read "' + text.textContent.trim() + '"';
    }
    return (performance.now() - start) / ${moves};
  };
  const program = [], baseline = [];
  for (let b = 0; b < ${blocks}; b++) {
    if (b % 2) { baseline.push(run(bare, bareLabel)); program.push(run(slider, label)); }
    else { program.push(run(slider, label)); baseline.push(run(bare, bareLabel)); }
  }
  // The journal's lines of a task are written right after it.
  await new Promise((done) => setTimeout(done, 0));
  const calls = journal() - before;
  if (calls !== ${blocks * moves}) wrong = wrong || calls + ' device calls for ${blocks * moves} moves';
  return {program, baseline, wrong};
})()`;

function siteSize() {
  const files = {};
  let total = 0;
  for (const name of ['varnock.wasm', 'varnock.js']) {
    const bytes = fs.readFileSync(path.join(site, name));
    const compressed = zlib.gzipSync(bytes, {level: 9}).length;
    files[name] = {bytes: bytes.length, compressed};
    total += compressed;
  }
  return {total, files};
}

async function main() {
  if (!site || !out) throw new Error('usage: bench-web.js --site DIR --out DIR [--loads N] [--blocks N] [--moves N]');
  fs.mkdirSync(out, {recursive: true});
  const size = siteSize();

  // The site and the baseline page side by side, served by one server.
  const served = fs.mkdtempSync(path.join(os.tmpdir(), 'varnock-bench-'));
  for (const name of fs.readdirSync(site)) fs.copyFileSync(path.join(site, name), path.join(served, name));
  fs.copyFileSync(path.join(__dirname, 'bare.html'), path.join(served, 'bare.html'));
  const server = await cdp.serve(served);
  const browser = await cdp.launch();
  try {
    const page = await browser.newPage();
    await page.send('Network.enable');
    await page.send('Network.setCacheDisabled', {cacheDisabled: true});
    await page.send('Page.addScriptToEvaluateOnNewDocument', {source: PROBE});

    const program = [], baseline = [];
    const loadOnce = async (name) => {
      await page.navigate(server.url + name);
      return page.waitFor(READ_TIMING, `${name}'s first paint of its fourteen sliders`, 30000);
    };
    // One load of each first, not counted: the server and the browser warmed alike.
    await loadOnce('index.html');
    await loadOnce('bare.html');
    for (let i = 0; i < loads; i += 1) {
      const order = i % 2 ? ['bare.html', 'index.html'] : ['index.html', 'bare.html'];
      for (const name of order) (name === 'bare.html' ? baseline : program).push(await loadOnce(name));
    }
    const phases = {
      fetch: program.map((t) => t.wasm),
      compile: program.map((t) => t.instantiated - t.wasm),
      startup: program.map((t) => t.controls - t.instantiated),
      paint: program.map((t) => t.painted - t.controls),
    };

    await page.send('Network.setCacheDisabled', {cacheDisabled: false});
    await loadOnce('index.html');
    const journalReady = 'typeof FS !== "undefined" && FS.readFile("/journal.txt", {encoding: "utf8"}).split("\\n").length > 14';
    await page.waitFor(journalReady, 'the start-up calls in the journal');
    const moved = await page.evaluate(MOVE(blocks, moves), 120000);
    if (moved.wrong) throw new Error(`the slider moves went wrong: ${moved.wrong}`);
    // The same with the page's capture recorded (?capture=on): the board library
    // then steps the board ten cycles and writes the whole VCD after each call.
    await loadOnce('index.html?capture=on');
    await page.waitFor(journalReady, 'the start-up calls in the journal');
    const captured = await page.evaluate(MOVE(blocks, moves), 120000);
    if (captured.wrong) throw new Error(`the slider moves with the capture on went wrong: ${captured.wrong}`);

    const ms = 1e-3;
    const result = {
      context: {date: new Date().toISOString(), loads, blocks, moves, chromium: (await browser.connection.send('Browser.getVersion')).product},
      benchmarks: [
        {name: 'SiteSize', run_name: 'SiteSize', run_type: 'iteration', real_time: 0, time_unit: 's',
         CompressedBytes: size.total, WasmBytes: size.files['varnock.wasm'].bytes, JsBytes: size.files['varnock.js'].bytes,
         WasmCompressed: size.files['varnock.wasm'].compressed, JsCompressed: size.files['varnock.js'].compressed},
        {name: 'LoadToFirstPaint', run_name: 'LoadToFirstPaint', run_type: 'iteration', time_unit: 's',
         real_time: median(program.map((t) => t.painted)) * ms,
         BaselineSeconds: median(baseline.map((t) => t.painted)) * ms,
         FetchSeconds: median(phases.fetch) * ms, CompileSeconds: median(phases.compile) * ms,
         StartupSeconds: median(phases.startup) * ms, PaintSeconds: median(phases.paint) * ms},
        {name: 'SliderMoveToLabel', run_name: 'SliderMoveToLabel', run_type: 'iteration', time_unit: 's',
         real_time: median(moved.program) * ms, BaselineSeconds: median(moved.baseline) * ms},
        {name: 'SliderMoveToLabelCaptureOn', run_name: 'SliderMoveToLabelCaptureOn', run_type: 'iteration', time_unit: 's',
         real_time: median(captured.program) * ms, BaselineSeconds: median(captured.baseline) * ms},
      ],
    };
    fs.writeFileSync(path.join(out, 'bench_web.json'), JSON.stringify(result, null, 1) + '\n');
    for (const b of result.benchmarks) console.log(JSON.stringify(b));
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(served, {recursive: true, force: true});
  }
}

main().then(
  () => process.exit(0),
  (error) => {
    console.error(`bench-web: ${error.message}`);
    process.exit(1);
  }
);
