// The page's tests in headless Chromium: the site as built (build/web/site), served
// over HTTP on 127.0.0.1, driven by real key events and read back through the DOM,
// the board library's journal and the browser's accessibility tree.
//
//   node run-page.js --site DIR [--out DIR] CASE
//
// CASE:
//   startup      the control window comes up on the default board: no console error,
//                the caption as the page's title, the 14 start-up calls as on Linux,
//                every slider in the accessibility tree with its name and value
//   keys         channel 3 by keys: the key session's keys as on Linux, then to 50,
//                which reads "CTR3: 25%", and the scope's OUT3 measured at 25.00 %;
//                keys held with Ctrl, Alt or Meta move nothing
//   dialog       two boards in the address: the selection dialog, Enter on row 2 beeps,
//                row 5 by keys and Enter, then the start-up on index 5
//   dialog_cancel  a board's UTF-8 name in the dialog; Escape there: the program
//                ends, saying so in the page
//   names        board names with control characters, an override and a cut character
//   locale       a German browser: decimal commas in the readouts and the scope's
//   fit          on a phone, the windows one below the other at its width, the
//                description below the channels, no text clipped; lower than the
//                smallest height, the page scrolls; larger, the control window grows
//                and its anchored controls follow
//   saves        the journal saved as a download; a capture asked for, then saved as a
//                VCD around the next call; cleared, no capture of the call after
//   slider_mouse the wheel and a press on the groove move a slider as on Windows
//   scope_rows   the scope's rows: a stop of Tab each, named whole; a cut label's hover text
//   scope_keys   the scope's Space, "-" and "+" from the page's keys, used up
//   frames       the windows' title bars and client areas; centred labels centred
//   capture_address  capture= in the address: on, off, and a value neither
//   load_failures  a site cut short, and the page from the file system: said in the page
//   open_capture "Open a capture": the page's own recorded capture opened from the disk,
//                its verdicts in the scope's rows; a file that is no dump said in the
//                messages, the capture before kept
//   bad_address  a board list that does not parse: the library's message in the page
//   screenshots  the page at 1366 x 768 and 800 x 600, written into --out
'use strict';

const fs = require('fs');
const path = require('path');
const cdp = require('./cdp.js');

const args = process.argv.slice(2);
const option = (name) => cdp.takeOption(args, name);
const site = option('--site');
const out = option('--out');
const which = args[0];

// The expected journal is the desktop's: the first 14 lines of the key session
// that the Linux program and the Windows build are held to, then its lines for
// channel 3.
const keySession = fs
  .readFileSync(path.join(__dirname, '..', 'program', 'key-session.journal'), 'utf8')
  .split('\n')
  .filter((line) => line);
const startupCalls = keySession.slice(0, 14);
const channel3Keys = keySession.filter((line, i) => i >= 14 && / 0 3 1 /.test(line));
const sessionKeys = ['End', 'Home', 'ArrowRight', 'ArrowRight', 'ArrowLeft'];
// What the desktop does with a board list that opens the selection dialog, before
// the user chooses (run-program.sh's detection calls), and the start-up on index 5.
const detectionCalls = [
  'QueryDeviceInfo 4294967293 * - - - - -> 0',
  'GetDevices -> 0x00000024',
  'QueryDeviceInfo 2 * 256 * - - -> 0',
  'QueryDeviceInfo 5 * 256 * - - -> 0',
];
const startupOn5 = startupCalls.slice(1).map((line) => line.replace(' 4294967293 ', ' 5 '));

// Helpers evaluated in the page. A control's text is the text of an element with no
// element inside it; a window is the largest element holding a control that does not
// also hold the other window.
const IN_PAGE = `
  window.__t = {
    texts(within = document.body) {
      return [...within.querySelectorAll('*')]
        .filter((e) => e.childElementCount === 0 && e.getClientRects().length)
        .map((e) => (e.value !== undefined && e.tagName !== 'INPUT' ? '' : e.textContent).trim())
        .filter((t) => t);
    },
    text(prefix, within) { return this.texts(within).find((t) => t.startsWith(prefix)) ?? null; },
    // The control window: the largest element around channel 1's slider that does
    // not hold the scope's picture too.
    control() { return this.formOf(this.slider(1, 'duty'), document.querySelector('canvas')); },
    controlText(prefix) { return this.text(prefix, this.control()); },
    slider(n, what) { return document.querySelector('input[type=range][aria-label="Channel ' + n + ' ' + what + '"]'); },
    journal() {
      try { return FS.readFile('/journal.txt', {encoding: 'utf8'}).split('\\n').filter((l) => l); }
      catch (e) { return null; }
    },
    formOf(inside, other) {
      let e = inside;
      while (e.parentElement && e.parentElement !== document.body && !e.parentElement.contains(other)) e = e.parentElement;
      return e;
    },
    rect(e) { const r = e.getBoundingClientRect(); return {left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height}; },
  };
  true`;

function sliderName(n) {
  return `Channel ${n} ${n >= 9 && n <= 12 ? 'frequency divisor' : 'duty'}`;
}

const {Failure} = cdp;
function check(condition, message) {
  if (!condition) throw new Failure(message);
}
function sameLines(actual, expected, what) {
  const a = (actual || []).join('\n');
  const e = expected.join('\n');
  check(a === e, `${what}: expected\n    ${expected.join('\n    ')}\n  got\n    ${(actual || []).join('\n    ')}`);
}

let page, browser, server;

async function open(query = '', options = {}) {
  browser = await cdp.launch(options);
  page = await browser.newPage();
  if (options.lang) {
    // Both of the browser's ways of saying its language: navigator.language (from
    // --accept-lang) and the default locale of Intl and toLocaleString.
    await page.send('Emulation.setLocaleOverride', {locale: options.lang});
  }
  if (options.width) await page.setViewport(options.width, options.height);
  // Every tone the page starts is counted: the beep is the only one.
  await page.send('Page.addScriptToEvaluateOnNewDocument', {source: `
    window.__beeps = 0;
    if (window.OscillatorNode) {
      const start = OscillatorNode.prototype.start;
      OscillatorNode.prototype.start = function (...a) { window.__beeps += 1; return start.apply(this, a); };
    }`});
  await page.navigate(server.url + 'index.html' + query);
  await page.evaluate(IN_PAGE);
}

async function waitForJournal(count, what) {
  return page.waitFor(`(__t.journal() || []).length >= ${count} && __t.journal()`, what);
}

async function waitForControlWindow() {
  await page.waitFor('document.querySelectorAll("input[type=range]").length === 14', "the control window's 14 sliders");
  await waitForJournal(14, 'the 14 start-up calls in the journal');
}

function noConsoleErrors() {
  const errors = page.errors();
  check(errors.length === 0, `the console reported errors:\n    ${errors.join('\n    ')}`);
}

// Waits for the text of a control starting with PREFIX to read WANTED, and says what
// it read when it does not: a text of the control window, or with START one anywhere
// in the page that starts with WANTED.
async function waitForText(prefix, wanted, what, start = false) {
  const p = JSON.stringify(prefix), w = JSON.stringify(wanted);
  const read = start ? `__t.text(${p})` : `__t.controlText(${p})`;
  const test = start ? `(${read} || '').startsWith(${w})` : `${read} === ${w}`;
  try {
    await page.waitFor(test, `${what} reading "${wanted}"`);
  } catch (e) {
    throw new Failure(`${what} reads ${JSON.stringify(await page.evaluate(read))}, not "${wanted}"${start ? ' ...' : ''}`);
  }
}

// Presses KEYS one by one on the focused element, each waited for in the journal.
async function pressEach(keys, journalBefore) {
  let count = journalBefore;
  for (const key of keys) {
    await page.press(key);
    count += 1;
    try {
      await waitForJournal(count, `the journal line of ${key}`);
    } catch (e) {
      const lines = (await page.evaluate('__t.journal()')) || [];
      throw new Failure(`${key} made no device call: the journal has ${lines.length} lines, not ${count}; ` +
        `its last ones:\n    ${lines.slice(-5).join('\n    ')}`);
    }
  }
  return count;
}

async function focusSlider(n) {
  await page.evaluate(`document.querySelector('input[type=range][aria-label="${sliderName(n)}"]').focus(); true`);
  const focused = await page.evaluate('document.activeElement && document.activeElement.getAttribute("aria-label")');
  check(focused === sliderName(n), `focusing ${sliderName(n)} left the focus on ${focused}`);
}

// After the key session channel 3 is at 1; two pages of 20 and nine steps of 1 take
// it to 50, as the desktop's track bar moves: each key one call, 200 - position.
const toFifty = ['PageDown', 'PageDown', ...Array(9).fill('ArrowRight')];
const toFiftyCalls = [179, 159, 158, 157, 156, 155, 154, 153, 152, 151, 150].map(
  (d) => `CTR_8254ModeLoad 4294967293 0 3 1 ${d} -> 0`
);

const cases = {
  async startup() {
    await open();
    await waitForControlWindow();
    // The caption tells the user that the board answered: the ticks of one cycle. It
    // is the main window's, and so the page's title.
    const caption = await page.evaluate('__t.texts(__t.control()).includes("200")');
    check(caption, 'the control window shows no caption "200"');
    await page.waitFor('document.title === "200"', 'the caption "200" as the page\'s title', 5000);
    sameLines(await page.evaluate('__t.journal()'), startupCalls, 'the start-up calls');
    // The journal's panel shows the same lines.
    const panel = 'document.querySelector("section[aria-label=Journal] pre")';
    try {
      await page.waitFor(`${panel}.textContent === ${JSON.stringify(startupCalls.join('\n') + '\n')}`, "the journal's panel", 5000);
    } catch (e) {
      throw new Failure(`the journal's panel shows ${JSON.stringify(await page.evaluate(`${panel} && ${panel}.textContent`))}`);
    }

    // Every slider by its name with its position; the readouts of the channels the
    // start-up programs (1 to 12: the spare ones wait for a move) as the label's text
    // and as the slider's description, as the desktop's widgetsets give them.
    const {nodes} = await page.send('Accessibility.getFullAXTree');
    const value = (field) => field && field.value;
    const sliders = nodes.filter((n) => value(n.role) === 'slider' && !n.ignored);
    const seen = sliders.map((n) => `${value(n.name)} = ${value(n.value)}, described as ${value(n.description)}`);
    const texts = nodes.filter((n) => value(n.role) === 'StaticText' && !n.ignored).map((n) => value(n.name));
    for (let n = 1; n <= 14; n += 1) {
      const frequency = n >= 9 && n <= 12;
      const readout = n <= 12 ? `CTR${n}: ${frequency ? '5000000.00 Hz' : '0%'}` : undefined;
      const want = `${sliderName(n)} = ${frequency ? 2 : 0}, described as ${readout}`;
      check(seen.includes(want), `the accessibility tree has no slider "${want}"; its sliders:\n    ${seen.join('\n    ')}`);
      if (readout) check(texts.includes(readout), `the accessibility tree has no text "${readout}"`);
    }
    noConsoleErrors();
  },

  async keys() {
    await open();
    await waitForControlWindow();
    await focusSlider(3);
    let count = await pressEach(sessionKeys, 14);
    sameLines((await page.evaluate('__t.journal()')).slice(14), channel3Keys, "channel 3's key session");
    count = await pressEach(toFifty, count);
    sameLines((await page.evaluate('__t.journal()')).slice(14 + sessionKeys.length), toFiftyCalls, 'channel 3 moved to 50 by keys');
    await waitForText('CTR3: ', 'CTR3: 25%', "channel 3's label");
    const value = await page.evaluate('__t.slider(3, "duty").value');
    check(value === '50', `channel 3's slider is at ${value}`);
    // A key held with Ctrl, Alt or Meta is the browser's: the slider and the board hear
    // nothing of it; the plain key after them is the one call.
    const modified = ['Control+ArrowUp', 'Control+ArrowRight', 'Alt+ArrowLeft', 'Alt+ArrowDown', 'Meta+End', 'Control+Home', 'Alt+PageDown'];
    for (const key of modified) await page.press(key);
    count = await pressEach(['ArrowLeft'], count);
    sameLines((await page.evaluate('__t.journal()')).slice(-1), ['CTR_8254ModeLoad 4294967293 0 3 1 151 -> 0'],
      `after ${modified.join(', ')} and Left, the last call`);
    const held = await page.evaluate('__t.slider(3, "duty").value');
    check(held === '49', `after ${modified.join(', ')} and Left channel 3's slider is at ${held}, not 49`);
    // The scope beside it measures the output; its label goes on with the period.
    await waitForText('OUT3: ', 'OUT3: 24.50 % high, 50000.00 Hz', "the scope's OUT3 label", true);
    noConsoleErrors();
  },

  // The mouse on a slider as on a Windows track bar: the wheel steps it by three a
  // notch and the page stays where it is; a press on the groove beside the thumb pages
  // toward the press, again while the button is held, until the thumb is there.
  async slider_mouse() {
    await open();
    await waitForControlWindow();
    const box = await page.evaluate('__t.rect(__t.slider(3, "duty"))');
    const y = box.top + box.height / 2;
    // The place of position P on the groove: the thumb's 16 pixels travel between its ends.
    const at = (p) => box.left + 8 + (p / 200) * (box.width - 16);
    const state = async () => page.evaluate('({value: +__t.slider(3, "duty").value, scrolled: window.scrollY, calls: __t.journal().slice(14)})');
    const wantCalls = (positions) => positions.map((p) => `CTR_8254ModeLoad 4294967293 0 3 1 ${200 - p} -> 0`);
    const waitValue = async (value, what) => {
      try {
        await page.waitFor(`+__t.slider(3, "duty").value === ${value}`, what, 5000);
      } catch (e) {
        throw new Failure(`${what}: channel 3 is at ${(await state()).value}, not ${value}`);
      }
    };
    check(await page.evaluate('document.scrollingElement.scrollHeight > innerHeight'), 'the page does not scroll at all: the wheel test means nothing');
    // A notch down (toward the user) and a notch up; half a notch twice makes one.
    await page.wheel(at(0), y, 100);
    await waitValue(3, 'a notch of the wheel down over channel 3');
    await page.wheel(at(3), y, -100);
    await waitValue(0, 'a notch of the wheel up');
    await page.wheel(at(0), y, 50);
    await page.wheel(at(0), y, 50);
    await waitValue(3, 'two half notches down');
    await waitForJournal(14 + 4, 'the calls of the wheel');
    let seen = await state();
    check(seen.scrolled === 0, `the wheel over the slider scrolled the page by ${seen.scrolled} pixels`);
    sameLines(seen.calls, wantCalls([3, 0, 1, 3]), 'the calls of the wheel');
    // A click beside the thumb is one page (20) toward it, not a jump to it.
    await page.mouse('mousePressed', at(150), y);
    await page.mouse('mouseReleased', at(150), y);
    await waitValue(23, 'a click on the groove at 150');
    check(await page.evaluate('document.activeElement === __t.slider(3, "duty")'), 'the click on the groove left the focus elsewhere');
    // Held, it pages on until the thumb is under the pointer, and no further.
    await page.mouse('mousePressed', at(143), y);
    await waitValue(143, 'the button held on the groove at 143');
    await page.mouse('mouseReleased', at(143), y);
    await page.mouse('mousePressed', at(0), y);
    await page.mouse('mouseReleased', at(0), y);
    await waitValue(123, 'a click on the groove left of the thumb');
    await waitForJournal(14 + 12, 'the calls of the wheel and the groove');
    seen = await state();
    sameLines(seen.calls.slice(4), wantCalls([23, 43, 63, 83, 103, 123, 143, 123]), 'the calls of the clicks on the groove');
    noConsoleErrors();
  },

  // The scope's rows to assistive technology and under the pointer: each row's label
  // a stop of Tab in a role that may be named, named by its programming and its
  // measurement whole; a label cut to fit shows its whole text on hover.
  async scope_rows() {
    await open();
    await waitForControlWindow();
    await waitForText('OUT0: ', 'OUT0: 99.50 % high', "the scope's OUT0 label", true);
    const {nodes} = await page.send('Accessibility.getFullAXTree');
    const value = (field) => field && field.value;
    const rows = nodes.filter((n) => !n.ignored && /^CTR\d+: .*\. OUT\d+: /.test(value(n.name) || ''));
    const seen = rows.map((n) => `${value(n.role)} "${value(n.name)}" ${(n.properties || []).some((p) => p.name === 'focusable' && p.value.value) ? 'focusable' : 'not focusable'}`);
    check(rows.length === 15 && rows.every((n) => value(n.role) === 'group') && seen.every((t) => t.endsWith(' focusable')),
      `the scope's rows to assistive technology:\n    ${seen.join('\n    ')}`);
    check(seen[0].startsWith('group "CTR0: mode 2, count 200. OUT0: 99.50 % high, 50000.00 Hz, period 200"'), `the first row is ${seen[0]}`);
    // Tab goes from the last button to the first row.
    await page.evaluate(`[...document.querySelectorAll('button')].find((b) => b.textContent === 'Next board').focus(); true`);
    await page.press('Tab');
    const focused = await page.evaluate('document.activeElement.getAttribute("aria-label")');
    check(focused && focused.startsWith('CTR0: '), `Tab from "Next board" went to ${focused}`);
    // A cut label under the pointer: its whole text as the hover text, there only then.
    const cut = await page.evaluate(`(() => {
      const e = [...document.querySelectorAll('.vk-label')].find((x) => x.textContent.startsWith('OUT1: ') && x.textContent.endsWith('…'));
      return e && {text: e.textContent, box: __t.rect(e), title: e.title};
    })()`);
    check(cut, 'no OUT1 label is cut at 1366 x 768: the hover test means nothing');
    check(!cut.title, `the cut label has the hover text ${JSON.stringify(cut.title)} before the pointer is over it`);
    await page.mouse('mouseMoved', cut.box.left + 5, cut.box.top + cut.box.height / 2);
    const title = await page.waitFor(`(() => { const e = document.elementFromPoint(${cut.box.left + 5}, ${cut.box.top + cut.box.height / 2}); return e && e.title; })()`, 'the hover text of the cut OUT1 label', 5000);
    check(title.startsWith(cut.text.slice(0, -1)) && title.length > cut.text.length,
      `the cut label "${cut.text}" shows "${title}" on hover, not its whole text`);
    noConsoleErrors();
  },

  // The scope's keys reach it, and a key it uses does nothing else: Space on a
  // focused button freezes the picture without clicking the button.
  async scope_keys() {
    await open();
    await waitForControlWindow();
    const scopeText = (caption) => `[...document.querySelectorAll('button')].some((b) => b.textContent === ${JSON.stringify(caption)})`;
    const timebase = () => page.evaluate(`__t.texts().find((t) => t.endsWith('/div'))`);
    // The timebase follows counter 0 until the user picks one: it is read once the
    // scope shows the board's cycle.
    await waitForText('OUT0: ', 'OUT0: 99.50 % high', "the scope's OUT0 label", true);
    const first = await timebase();
    check(first, 'the scope shows no timebase');
    await page.evaluate(`[...document.querySelectorAll('button')].find((b) => b.textContent === 'Zoom in (+)').focus(); true`);
    await page.press(' ');
    await page.waitFor(`${scopeText('Release (Space)')}`, 'the scope frozen by Space');
    check(await timebase() === first, `Space on "Zoom in (+)" also zoomed in: ${first} became ${await timebase()}`);
    await page.press('-');
    await page.waitFor(`__t.texts().find((t) => t.endsWith('/div')) !== ${JSON.stringify(first)}`, `"-" zooming out from ${first}`);
    const out = await timebase();
    await page.press('+');
    await page.waitFor(`__t.texts().find((t) => t.endsWith('/div')) === ${JSON.stringify(first)}`, `"+" zooming in from ${out} to ${first}`);
    await page.press(' ');
    await page.waitFor(`${scopeText('Freeze (Space)')}`, 'the scope released by Space');
    check(await timebase() === first, `Space released the scope at ${await timebase()}, not ${first}`);
    noConsoleErrors();
  },

  // The windows' frames and labels as drawn: a title bar of 20 pixels over each client
  // area, inside the viewport; a centred caption's text in the middle of its box.
  async frames() {
    await open();
    await waitForControlWindow();
    const seen = await page.evaluate(`(() => {
      const forms = [...document.querySelectorAll('.vk-form')].filter((f) => f.getClientRects().length).map((f) => {
        const title = f.firstElementChild, client = f.lastElementChild;
        return {name: title.textContent, title: __t.rect(title), client: __t.rect(client)};
      });
      // Where a label's text stands in its box: its middle against the box's.
      const centre = (text) => {
        const e = [...document.querySelectorAll('.vk-form *')].find((x) => x.childElementCount === 0 && x.textContent === text);
        if (!e) return null;
        const range = document.createRange();
        range.selectNodeContents(e);
        const t = range.getBoundingClientRect(), b = e.getBoundingClientRect();
        return {dx: (t.left + t.right - b.left - b.right) / 2, dy: (t.top + t.bottom - b.top - b.bottom) / 2, width: b.width, height: b.height};
      };
      const timebase = __t.texts().find((t) => t.endsWith('/div'));
      return {forms, captions: ['spare counters', 'FGO counters, square waves on output', timebase].map((c) => [c, centre(c)]),
              viewport: [innerWidth, innerHeight]};
    })()`);
    check(seen.forms.length === 2, `${seen.forms.length} windows shown, not the control window and the scope`);
    for (const f of seen.forms) {
      check(f.title.height === 20 && f.client.top === f.title.bottom && f.client.height > 400,
        `the window "${f.name}" has a title bar ${f.title.height} pixels high over a client area ${f.client.height} high at ${f.client.top}`);
      check(f.client.top >= 0 && f.client.top < seen.viewport[1] && f.client.left < seen.viewport[0],
        `the client area of "${f.name}" starts at ${f.client.left}, ${f.client.top}, outside the viewport ${seen.viewport.join(' x ')}`);
    }
    for (const [text, at] of seen.captions) {
      check(at, `no label reads "${text}"`);
      check(Math.abs(at.dx) <= 1 && Math.abs(at.dy) <= 1,
        `the centred label "${text}" has its text ${at.dx} pixels right and ${at.dy} down of its box's middle (${at.width} x ${at.height})`);
    }
    noConsoleErrors();
  },

  // What capture= in the address does: recorded from the start for on, 1, yes or true
  // in any case; not for off or 0; any other value said, and not recorded.
  async capture_address() {
    const table = [
      ['on', true, null], ['1', true, null], ['ON', true, null], ['True', true, null],
      ['off', false, null], ['0', false, null], ['', false, 'capture= is neither on nor off'],
      ['maybe', false, 'capture=maybe is neither on nor off'],
    ];
    for (const [value, records, said] of table) {
      await open(`?capture=${value}`);
      await waitForControlWindow();
      const seen = await page.evaluate(`({ticked: document.getElementById('record-capture').checked,
        vcd: (() => { try { return FS.readFile('/capture.vcd', {encoding: 'utf8'}); } catch (e) { return null; } })(),
        messages: document.getElementById('messages').textContent})`);
      check(seen.ticked === records, `capture=${value}: "Record a capture" is ${seen.ticked ? '' : 'not '}ticked`);
      check(!!seen.vcd === records, `capture=${value}: ${seen.vcd ? 'a capture was recorded' : 'no capture was recorded'} at the start`);
      if (said) check(seen.messages.includes(said), `capture=${value}: the page says ${JSON.stringify(seen.messages)}, not "${said}"`);
      else check(!seen.messages, `capture=${value}: the page says ${JSON.stringify(seen.messages)}`);
      await browser.close();
      browser = page = null;
    }
  },

  async dialog() {
    await open('?boards=2:0x1234:Bench%20meter;5:0x8020:Korvalt');
    await page.waitFor('document.querySelector("dialog[open] [role=listbox]")', 'the selection dialog with its list');
    check(await page.evaluate('document.querySelector("dialog[open]").matches(":modal")'), 'the selection dialog is not modal');
    sameLines(await waitForJournal(4, 'the detection calls'), detectionCalls, 'the calls before the choice');
    // The user clicks into the list (row 0 is selected) and goes down to row 2, the
    // bench meter, which is not for this program: Enter beeps and the dialog stays.
    await page.evaluate('document.querySelector("dialog[open] [role=listbox]").focus(); true');
    for (let i = 0; i < 2; i += 1) await page.press('ArrowDown');
    await page.press('Enter');
    await page.waitFor('window.__beeps === 1', 'one beep for Go on row 2');
    check(await page.evaluate('!!document.querySelector("dialog[open]")'), 'Go on row 2 closed the dialog');
    // Then on to row 5.
    for (let i = 0; i < 3; i += 1) await page.press('ArrowDown');
    await page.press('Enter');
    await page.waitFor('!document.querySelector("dialog[open]")', 'the dialog closed by Enter');
    await page.waitFor('document.querySelectorAll("input[type=range]").length === 14', "the control window's 14 sliders");
    const journal = await waitForJournal(detectionCalls.length + startupOn5.length, 'the start-up calls on board 5');
    sameLines(journal, [...detectionCalls, ...startupOn5], 'the journal');
    check(await page.evaluate('__t.texts(__t.control()).includes("200")'), 'the control window shows no caption "200"');
    await page.waitFor('document.title === "200"', 'the caption "200" as the page\'s title', 5000);
    noConsoleErrors();
  },

  // Board names with control characters, a right-to-left override, and a character
  // cut by the dialog's 256 bytes or the feed's 64: each row one line, the override
  // kept to its name, no half a character; in the scope's title and board label the
  // same. The pictures go into --out.
  async names() {
    const a = 'a'.repeat(255), b = 'b'.repeat(54);
    await open(`?boards=2:0x1234:Two%0Alines%09tab;3:0x1234:%E2%80%AEevil;4:0x1234:${a}%C3%A4;5:0x8020:Kor%0Avalt%09${b}%C3%A4`);
    await page.waitFor('document.querySelector("dialog[open] [role=option]")', 'the selection dialog with its rows');
    const rows = await page.evaluate(`[...document.querySelectorAll("dialog[open] [role=option]")].map((o) => ({text: o.textContent, rect: __t.rect(o)}))`);
    const want = ['2: Two\\nlines\\ttab <not for this sample>', '3: \u2068\u202Eevil\u2069 <not for this sample>',
      `4: ${a} <not for this sample>`, `5: Kor\\nvalt\\t${b}\u00E4`];
    sameLines(rows.slice(2, 6).map((r) => JSON.stringify(r.text)), want.map((w) => JSON.stringify(w)), "the dialog's rows 2 to 5");
    for (let i = 1; i < rows.length; i += 1)
      check(rows[i].rect.top === rows[i - 1].rect.bottom && rows[i].rect.height === rows[0].rect.height,
        `the dialog's row ${i} stands at ${rows[i].rect.top}, ${rows[i].rect.height} high, after row ${i - 1} ending at ${rows[i - 1].rect.bottom}`);
    // The program's words after the override read left to right, after the name.
    const order = await page.evaluate(`(() => {
      const o = document.querySelectorAll("dialog[open] [role=option]")[3], t = o.firstChild, r = document.createRange();
      const at = (from, to) => { r.setStart(t, from); r.setEnd(t, to); return r.getBoundingClientRect().left; };
      const s = t.data, not = s.indexOf('<not');
      return {name: at(s.indexOf('evil'), s.indexOf('evil') + 4), not: at(not, not + 1), sample: at(s.indexOf('sample'), s.indexOf('sample') + 1)};
    })()`);
    check(order.name < order.not && order.not < order.sample,
      `the override in row 3 turned the dialog's own words: the name at ${order.name}, "<not" at ${order.not}, "sample" at ${order.sample}`);
    if (out) {
      fs.mkdirSync(out, {recursive: true});
      fs.writeFileSync(path.join(out, 'web-names-dialog.png'), await page.screenshot());
    }
    await page.evaluate('document.querySelector("dialog[open] [role=listbox]").focus(); true');
    for (let i = 0; i < 5; i += 1) await page.press('ArrowDown');
    await page.press('Enter');
    await waitForControlWindow().catch(() => page.waitFor('document.querySelectorAll("input[type=range]").length === 14', 'the control window'));
    const shown = `Kor\\nvalt\\t${b}`;
    await page.waitFor(`[...document.querySelectorAll('.vk-title span')].some((t) => t.textContent.startsWith('bremmel-scope: board 5'))`, "the scope's title on board 5");
    const scope = await page.evaluate(`({title: [...document.querySelectorAll('.vk-title span')].map((t) => t.textContent).find((t) => t.startsWith('bremmel-scope')),
      board: [...document.querySelectorAll('.vk-label')].find((l) => l.textContent.startsWith('Board 5'))})`);
    check(scope.title === `bremmel-scope: board 5 (${shown})`, `the scope's title reads ${JSON.stringify(scope.title)}`);
    const board = await page.evaluate(`(() => { const l = [...document.querySelectorAll('.vk-label')].find((x) => x.textContent.startsWith('Board 5'));
      return {text: l.textContent, whole: l.getAttribute('aria-description') || l.textContent}; })()`);
    check(board.whole === `Board 5 (${shown}): the program's, of 4` && !/[\n\t\uFFFD]/.test(board.text),
      `the scope's board label reads ${JSON.stringify(board.text)}, its whole text ${JSON.stringify(board.whole)}`);
    if (out) {
      await page.evaluate('window.scrollTo(0, 0); true');
      fs.writeFileSync(path.join(out, 'web-names-scope.png'), await page.screenshot());
    }
    noConsoleErrors();
  },

  async dialog_cancel() {
    // Escape in the selection dialog is Cancel: the program ends, as on the desktop,
    // and says so in the page; no control window is left behind.
    // A board's name from the address is UTF-8, the page's own character set.
    await open('?boards=2:0x1234:Messger%C3%A4t%20%C2%B5;5:0x8020:Korvalt');
    await page.waitFor('document.querySelector("dialog[open] [role=listbox]")', 'the selection dialog with its list');
    const row = await page.evaluate('[...document.querySelectorAll("dialog[open] [role=option]")].map((o) => o.textContent)[2]');
    check(row === '2: Messgerät µ <not for this sample>', `the dialog's row 2 reads ${JSON.stringify(row)}`);
    await page.press('Escape');
    const message = 'Varnock: no board was chosen; load the page again to choose one';
    await page.waitFor(`document.body.innerText.includes(${JSON.stringify(message)})`, `the message "${message}" in the page`);
    check(await page.evaluate('!document.querySelector("dialog[open]") && document.querySelectorAll("input[type=range]").length === 0'),
      'after Escape the dialog or a slider is still shown');
    sameLines(await page.evaluate('__t.journal()'), detectionCalls, 'the journal after Escape');
  },

  async locale() {
    await open('', {lang: 'de-DE'});
    const language = await page.evaluate('navigator.language + " " + (0.5).toLocaleString()');
    check(language === 'de-DE 0,5', `the browser's language reads "${language}", not "de-DE 0,5"`);
    await waitForControlWindow();
    await waitForText('CTR9: ', 'CTR9: 5000000,00 Hz', "channel 9's label");
    await focusSlider(3);
    await pressEach(['ArrowRight'], 14);
    await waitForText('CTR3: ', 'CTR3: 0,5%', "channel 3's label");
    // The scope beside it writes its numbers with the same comma.
    await waitForText('OUT3: ', 'OUT3: 0,50 % high, 50000,00 Hz', "the scope's OUT3 label", true);
    await waitForText('OUT0: ', 'OUT0: 99,50 % high', "the scope's OUT0 label", true);
    noConsoleErrors();
  },

  async fit() {
    // On a phone, narrower than the control window's smallest width (479), the
    // windows stand one below the other at the page's width, the description below
    // the channels and the scope's labels over its traces: nothing pans sideways, and
    // every text shows whole in its box (a scope label cut to fit ends in "…").
    for (const [width, height] of [[360, 640], [420, 400]]) {
      await open('', {width, height});
      await waitForControlWindow();
      await waitForText('OUT0: ', 'OUT0: 99.50 %', "the scope's OUT0 label", true);
      const seen = await page.evaluate(`(() => {
        const memo = document.querySelector('textarea'), slider = __t.slider(14, 'duty');
        const clipped = [...document.querySelectorAll('.vk-label, button')].filter((e) => e.textContent && e.getClientRects().length).filter((e) => {
          const r = document.createRange();
          r.selectNodeContents(e);
          const t = r.getBoundingClientRect(), box = e.getBoundingClientRect();
          return t.left < box.left - 0.5 || t.right > box.right + 0.5;
        }).map((e) => e.textContent);
        return {scrollWidth: document.scrollingElement.scrollWidth, clientWidth: document.scrollingElement.clientWidth,
                memo: __t.rect(memo), memoText: memo.scrollHeight <= memo.clientHeight && memo.clientWidth,
                sliders: __t.rect(slider), form: __t.rect(__t.control()), clipped};
      })()`);
      const at = `at ${width} x ${height}`;
      check(seen.scrollWidth <= seen.clientWidth, `${at} the page pans sideways: ${seen.scrollWidth} pixels wide in ${seen.clientWidth}`);
      check(seen.form.width <= width && seen.memo.top >= seen.sliders.bottom && seen.memo.width >= 250,
        `${at} the description is not below the channels at a readable width: it is ${seen.memo.width} wide at ${seen.memo.left}, ${seen.memo.top}, ` +
        `the last channel ends at ${seen.sliders.bottom}, the window is ${seen.form.width} wide`);
      check(seen.memoText, `${at} the description's text does not show whole in its ${seen.memo.width} x ${seen.memo.height} box`);
      check(seen.clipped.length === 0, `${at} these texts are clipped by their boxes:\n    ${seen.clipped.join('\n    ')}`);
      if (out && width === 360) {
        fs.mkdirSync(out, {recursive: true});
        fs.writeFileSync(path.join(out, 'web-360x640.png'), await page.screenshot());
      }
      // Turned to a wide screen, the description is beside the channels again, as designed.
      await page.setViewport(1366, 768);
      await page.waitFor(`(() => {
          const m = __t.rect(document.querySelector('textarea')), s = __t.rect(__t.slider(1, 'duty')), f = __t.rect(__t.control());
          return m.left > s.right && Math.abs(f.right - m.right - 8) <= 1 && Math.abs(f.bottom - m.bottom - 8) <= 1;
        })()`,
        `the description beside the channels again at 1366 x 768, after ${at}`, 5000);
      noConsoleErrors();
      await browser.close();
      browser = page = null;
    }
    // Wider than the smallest width but lower than the smallest height, the control
    // window keeps that height and the page scrolls to it.
    await open('', {width: 800, height: 400});
    await waitForControlWindow();
    const small = await page.evaluate(`({height: document.scrollingElement.scrollHeight, form: __t.rect(__t.control())})`);
    check(small.height > 400 && small.form.height >= 492,
      `at 800 x 400 the control window is ${small.form.width} x ${small.form.height} (its smallest height is 492) in a page ${small.height} high`);

    // Larger, the window grows; the description is anchored on all four sides, the
    // bottom rows to the bottom, the top rows to the top.
    const layout = `(() => {
      const form = __t.control();
      return {form: __t.rect(form), memo: __t.rect(document.querySelector('textarea')),
              top: __t.rect(__t.slider(1, 'duty')), bottom: __t.rect(__t.slider(14, 'duty'))};
    })()`;
    await page.setViewport(1366, 768);
    await cdp.sleep(300);
    const before = await page.evaluate(layout);
    await page.setViewport(1920, 1080);
    // Grown, and settled: the same layout in two looks 200 ms apart.
    const grown = `(() => { const l = ${layout}; return l.form.width > ${before.form.width} && l.form.height > ${before.form.height} && l; })()`;
    let after = null;
    for (let look = 0; look < 25; look += 1) {
      const now = await page.waitFor(grown, `the control window growing from ${before.form.width} x ${before.form.height} at 1920 x 1080`, 5000);
      if (after && JSON.stringify(now) === JSON.stringify(after)) break;
      after = now;
      await cdp.sleep(200);
    }
    const same = (a, b) => Math.abs(a - b) <= 1;
    const rel = (l) => ({
      memoRight: l.form.right - l.memo.right, memoBottom: l.form.bottom - l.memo.bottom,
      memoLeft: l.memo.left - l.form.left, topTop: l.top.top - l.form.top, bottomBottom: l.form.bottom - l.bottom.bottom,
    });
    const b = rel(before), a = rel(after);
    for (const key of Object.keys(b))
      check(same(a[key], b[key]), `grown from ${before.form.width} x ${before.form.height} to ${after.form.width} x ${after.form.height}, ` +
        `the control window moved its anchored controls: ${key} was ${b[key]}, is ${a[key]}`);
    console.log(`the control window: ${small.form.width} x ${small.form.height} at 800 x 400, ` +
      `${before.form.width} x ${before.form.height} at 1366 x 768, ${after.form.width} x ${after.form.height} at 1920 x 1080`);
    noConsoleErrors();
  },

  async saves() {
    // Both downloads land in a folder of the test's own.
    const folder = fs.mkdtempSync(path.join(require('os').tmpdir(), 'varnock-saves-'));
    try {
      await open();
      await browser.connection.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: folder});
      await waitForControlWindow();
      const saved = async (button, name) => {
        await page.waitFor(`!document.getElementById(${JSON.stringify(button)}).disabled`, `${button} enabled`);
        await page.evaluate(`document.getElementById(${JSON.stringify(button)}).click(); true`);
        const file = path.join(folder, name);
        for (let look = 0; look < 100 && !fs.existsSync(file); look += 1) await cdp.sleep(100);
        check(fs.existsSync(file), `${button} saved no ${name}; the folder holds: ${fs.readdirSync(folder).join(', ') || 'nothing'}`);
        const text = fs.readFileSync(file, 'utf8');
        fs.unlinkSync(file);
        return text;
      };
      sameLines((await saved('save-journal', 'journal.txt')).split('\n').filter((l) => l), startupCalls, 'the saved journal');

      // No capture until one is asked for; then one from the next call on.
      check(await page.evaluate('document.getElementById("save-capture").disabled'), 'Save capture is enabled before any capture');
      await page.evaluate('document.getElementById("record-capture").click(); true');
      await focusSlider(3);
      await pressEach(['ArrowRight'], 14);
      const vcd = await saved('save-capture', 'capture.vcd');
      const around = 'around "CTR_8254ModeLoad 4294967293 0 3 1 199"';
      check(vcd.includes(around) && vcd.includes('$enddefinitions $end') && /\n#\d+\n/.test(vcd),
        `the saved capture is no VCD ${around}; it begins:\n${vcd.slice(0, 600)}`);
      // Unticked, the next call is recorded no more: the capture is still the last one's.
      await page.evaluate('document.getElementById("record-capture").click(); true');
      await focusSlider(3);
      await pressEach(['ArrowRight'], 15);
      const after = await saved('save-capture', 'capture.vcd');
      check(after === vcd, `with "Record a capture" cleared, the capture went on: it is now ${after.match(/around "[^"]*"/)}`);
      noConsoleErrors();
    } finally {
      fs.rmSync(folder, {recursive: true, force: true});
    }
  },

  // A capture opened from the user's disk, here the one the page itself recorded of
  // its start-up programming: drawn beneath the scope's outputs with a verdict each,
  // which the rows tell assistive technology. A file that is no dump is said in the
  // messages bar, and the capture before stays.
  async open_capture() {
    const folder = fs.mkdtempSync(path.join(require('os').tmpdir(), 'varnock-open-'));
    try {
      await open('?capture=on');
      await waitForControlWindow();
      const vcd = await page.evaluate(`FS.readFile('/capture.vcd', {encoding: 'utf8'})`);
      const good = path.join(folder, 'bench.vcd'), bad = path.join(folder, 'notes.vcd');
      fs.writeFileSync(good, vcd);
      fs.writeFileSync(bad, 'these are notes, not a capture\n');
      const input = await page.send('Runtime.evaluate', {expression: 'document.getElementById("open-capture")'});
      const choose = (file) => page.send('DOM.setFileInputFiles', {files: [file], objectId: input.result.objectId});
      // The tree is made as the browser gets to it after the load: looked at again until
      // the control is in it, for up to 10 s. Its name comes from the label's text, which
      // some machines' layout leaves with the space before the input (seen in a fresh
      // root: "Open a capture (VCD) "); what a reader says is the same.
      let control, names = [];
      for (const until = Date.now() + 10000; !control && Date.now() < until;) {
        const {nodes} = await page.send('Accessibility.getFullAXTree');
        control = nodes.find((n) => !n.ignored && n.name && n.name.value.trim() === 'Open a capture (VCD)');
        names = nodes.filter((n) => !n.ignored && n.name && n.name.value).map((n) => n.name.value);
        if (!control) await new Promise((resolve) => setTimeout(resolve, 100));
      }
      check(control, `no control named "Open a capture (VCD)" in the accessibility tree, which names ${JSON.stringify(names.slice(0, 60))}`);
      const rows = `[...document.querySelectorAll('[aria-description]')].map((e) => e.getAttribute('aria-description'))`;
      const row = (n) => `(${rows}).find((t) => t.startsWith('OUT${n}: ')) || ''`;
      await choose(good);
      let seen;
      try {
        seen = await page.waitFor(`(${row(0)}).includes('; measured (OUT0): ') && ${row(0)}`, 'a verdict in OUT0\'s row');
      } catch (e) {
        throw new Failure(`OUT0's row reads ${JSON.stringify(await page.evaluate(row(0)))}; messages: ` +
          JSON.stringify(await page.evaluate('document.getElementById("messages").textContent')));
      }
      check(seen.endsWith('; measured (OUT0): matches'), `OUT0's row reads ${JSON.stringify(seen)}`);
      const out3 = await page.evaluate(row(3));
      check(out3.endsWith('; measured (OUT3): matches'), `OUT3's row reads ${JSON.stringify(out3)}`);
      noConsoleErrors();

      // The program's standard error reaches the console too: that line is expected.
      await choose(bad);
      await page.waitFor('document.getElementById("messages").textContent.includes("page: notes.vcd: ")', 'the bad file said');
      const said = await page.evaluate('document.getElementById("messages").textContent');
      check(said.includes('page: notes.vcd: not a capture: not a Value Change Dump'), `the messages say ${JSON.stringify(said)}`);
      check(!(await page.evaluate('document.getElementById("messages-bar").hidden')), 'the messages bar is hidden');
      const kept = await page.evaluate(row(0));
      check(kept.endsWith('; measured (OUT0): matches'), `after the bad file, OUT0's row reads ${JSON.stringify(kept)}`);
    } finally {
      fs.rmSync(folder, {recursive: true, force: true});
    }
  },

  // A program that does not load is said in the page's words, with what to do, never
  // in the toolchain's: a site whose varnock.wasm is cut short, and the page opened
  // from the file system.
  async load_failures() {
    const folder = fs.mkdtempSync(path.join(require('os').tmpdir(), 'varnock-site-'));
    try {
      for (const file of fs.readdirSync(site)) fs.copyFileSync(path.join(site, file), path.join(folder, file));
      const wasm = path.join(folder, 'varnock.wasm');
      fs.truncateSync(wasm, Math.floor(fs.statSync(wasm).size / 2));
      const said = async (url, wanted) => {
        browser = await cdp.launch();
        page = await browser.newPage();
        await page.navigate(url);
        await page.waitFor(`document.getElementById('messages').textContent.includes(${JSON.stringify(wanted)})`, `"${wanted}" in the messages bar`);
        const text = await page.evaluate(`document.getElementById('messages').textContent`);
        for (const word of ['ASSERTIONS', 'Aborted(', 'docs/web.md', 'falling back'])
          check(!text.includes(word), `loading ${url} the page says "${word}":\n${text}`);
        await browser.close();
        browser = page = null;
      };
      const cut = await cdp.serve(folder);
      await said(cut.url + 'index.html', 'page: the program could not be loaded; load the page again');
      cut.close();
      await said('file://' + path.join(folder, 'index.html'), 'python3 -m http.server 8000 --bind 127.0.0.1');
    } finally {
      fs.rmSync(folder, {recursive: true, force: true});
    }
  },

  async bad_address() {
    await open('?boards=9x:junk');
    const message = 'bremmel: BREMMEL_BOARDS: entry 1 "9x:junk": expected INDEX:PID:NAME';
    await page.waitFor(`document.body.innerText.includes(${JSON.stringify(message)})`, `the message "${message}" in the page`);
  },

  async screenshots() {
    check(out, 'screenshots: no --out folder');
    fs.mkdirSync(out, {recursive: true});
    for (const [width, height] of [[1366, 768], [800, 600]]) {
      await open('', {width, height});
      await waitForControlWindow();
      // Channel 3 at 50, so that the scope shows a trace at 25 %.
      await focusSlider(3);
      await pressEach(['PageDown', 'PageDown', ...Array(10).fill('ArrowRight')], 14);
      await waitForText('OUT3: ', 'OUT3: 25.00 % high', "the scope's OUT3 label", true);
      await page.evaluate('window.scrollTo(0, 0); true');
      const png = await page.screenshot();
      const size = [png.readUInt32BE(16), png.readUInt32BE(20)];
      check(size[0] === width && size[1] === height, `the screenshot at ${width} x ${height} is ${size[0]} x ${size[1]}`);
      const file = path.join(out, `web-${width}x${height}.png`);
      fs.writeFileSync(file, png);
      console.log(`wrote ${file}`);
      noConsoleErrors();
      await browser.close();
      browser = page = null;
    }
  },
};

async function main() {
  if (!site || !cases[which]) {
    console.error(`usage: run-page.js --site DIR [--out DIR] ${Object.keys(cases).join('|')}`);
    process.exit(2);
  }
  for (const file of ['index.html', 'varnock.js', 'varnock.wasm'])
    if (!fs.existsSync(path.join(site, file))) throw new Failure(`${path.join(site, file)} is missing: build the preset web`);
  server = await cdp.serve(site);
  await cdp.withTimeout(cases[which](), 120000, `the case ${which}`);
}

// What the page showed when a check failed: its text, its elements, its console.
async function report(error) {
  // A check's failure or a wait that ran out says what it is; a fault in the test
  // itself shows where.
  const plain = error instanceof Failure || error.constructor === Error;
  console.error(`${which}: FAILED: ${plain ? error.message : error.stack || error}`);
  if (!page) return;
  try {
    const seen = await page.evaluate(
      '({title: document.title, text: document.body.innerText.slice(0, 3000), html: document.body.outerHTML.slice(0, 3000)})',
      5000
    );
    console.error(`the page's title: ${seen.title}\nits text:\n${seen.text}\nits elements (the first 3000 characters):\n${seen.html}`);
  } catch (e) {
    console.error(`the page could not be read: ${e.message}`);
  }
  console.error(`its console:\n    ${page.console.join('\n    ') || '(nothing)'}`);
  if (server) console.error(`requests served (the last 20):\n    ${server.requests.slice(-20).join("\n    ")}`);
}

main()
  .then(async () => {
    if (browser) await browser.close();
    console.log(`${which}: passed`);
    process.exit(0);
  })
  .catch(async (error) => {
    await report(error);
    if (browser) await browser.close().catch(() => {});
    process.exit(1);
  });
