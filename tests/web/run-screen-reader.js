// The page in Chromium on an X server, with Orca listening (screen-reader.sh starts
// both the session and Orca): keys pressed over the browser's DevTools protocol, and
// every sentence Orca says read from its debug log, in order.
//
//   node run-screen-reader.js --site DIR --log ORCA-LOG --orca PID --orca-said FILE CASE
'use strict';

const fs = require('fs');
const cdp = require('./cdp.js');

const args = process.argv.slice(2);
const option = (name) => cdp.takeOption(args, name);
const site = option('--site');
const log = option('--log');
const orcaPid = Number(option('--orca'));
const orcaSaid = option('--orca-said');
const which = args[0];

const {Failure} = cdp;

// What Orca said, one sentence a line, in order: its log's whole SPEECH OUTPUT lines
// (the pieces of a reading of the page from the top are logged without the voice's
// settings, and are not sentences said to the user's move).
function spoken() {
  const text = fs.readFileSync(log, 'utf8');
  const lines = [];
  for (const line of text.split('\n')) {
    const match = /^[0-9:.]* - SPEECH OUTPUT: '(.*)' *\{.*\}$/.exec(line);
    if (match) lines.push(match[1]);
  }
  return lines;
}

let heard = 0; // how many of the sentences the test has gone past
// Waits up to SECONDS for Orca to say TEXT after what was heard before.
async function hear(text, seconds = 30) {
  const until = Date.now() + seconds * 1000;
  for (;;) {
    const said = spoken();
    const at = said.indexOf(text, heard);
    if (at >= 0) {
      heard = at + 1;
      return;
    }
    try {
      process.kill(orcaPid, 0);
    } catch (e) {
      throw new Failure(`Orca ended:\n${fs.readFileSync(orcaSaid, 'utf8')}`);
    }
    if (Date.now() > until)
      throw new Failure(`Orca did not say "${text}"; after the sentence ${heard} it said:\n    ${said.slice(heard).join('\n    ')}`);
    await cdp.sleep(100);
  }
}

let browser, page, server;

async function open(query) {
  server = await cdp.serve(site);
  // The address given to the browser as a user opens a link: the page is the window's
  // first tab, with the keyboard in it.
  browser = await cdp.launch({headed: true, url: server.url + 'index.html' + query});
  page = await browser.firstPage();
}

// Presses KEY and waits for the sentences that must follow.
async function press(key, ...sentences) {
  await page.press(key);
  for (const s of sentences) await hear(s);
}

const cases = {
  async page() {
    await open('');
    // Nothing pressed yet: the slider that has the focus is said once the page is there.
    await hear('Channel 1 duty horizontal slider 0.', 60);
    await hear('CTR1: 0%');
    await press('Tab', 'Channel 2 duty horizontal slider 0.', 'CTR2: 0%');
    await press('ArrowRight', 'CTR2: 0.5%');
    await press('PageDown', 'CTR2: 10.5%');
    for (const n of [3, 4, 5, 6, 7, 8]) await press('Tab', `Channel ${n} duty horizontal slider 0.`, `CTR${n}: 0%`);
    for (const n of [14, 13]) await press('Tab', `Channel ${n} duty horizontal slider 0.`);
    for (const n of [12, 11, 10, 9]) await press('Tab', `Channel ${n} frequency divisor horizontal slider 2.`, `CTR${n}: 5000000.00 Hz.`);
    // The description box: its first line where the caret is, then the whole of it.
    await press('Tab', 'Description read only entry Korvalt demonstration/test.',
      'Korvalt demonstration/test CTR0 is programmed for Mode 2, ÷200 (50kHz). IN0<=10MHz. CTR1 through CTR9 are ' +
      'programmed in Mode 1. INx <= 10MHz. GATEx <= OUT0 CTR 10 through 13 are programmed in Mode 3. INx <= 10MHz.');
    // On into the scope: its buttons, then each row read whole however it is cut.
    await press('Tab', 'Zoom out (-) push button.');
    for (const b of ['Zoom in (+)', 'Previous trigger', 'Next trigger', 'Freeze (Space)', 'Next board']) await press('Tab', `${b} push button.`);
    await press('Tab', 'CTR0: mode 2, count 200. OUT0: 99.50 % high, 50000.00 Hz, period 200 panel.');
    await press('Tab', 'CTR1: mode 1, count 200. OUT1: held low: mode 1 is retriggered before its count ends panel.');
    await press('Tab', 'CTR2: mode 1, count 179. OUT2: 10.50 % high, 50000.00 Hz, period 200 panel.');
  },

  async dialog() {
    await open('?boards=2:0x1234:Bench%20meter;5:0x8020:Korvalt');
    // The dialog by its name and its message, then the button that has the focus.
    await hear('Device Selection - Varnock Select the device you want to work with and click Go.', 60);
    await hear('Go push button.');
    await press('Tab', 'Redetect push button.');
    await press('Tab', 'Device indices List with 8 items');
  },
};

async function main() {
  if (!site || !log || !orcaPid || !cases[which]) {
    console.error(`usage: run-screen-reader.js --site DIR --log ORCA-LOG --orca PID --orca-said FILE ${Object.keys(cases).join('|')}`);
    process.exit(2);
  }
  // Up within 60 s, whatever the machine's load: Orca greets when it is ready.
  await hear('Screen reader on.', 60);
  await cdp.withTimeout(cases[which](), 150000, `the case ${which}`);
}

main()
  .then(async () => {
    await browser.close();
    console.log(`screen reader (${which}): Orca said what a user must hear`);
    process.exit(0);
  })
  .catch(async (error) => {
    console.error(`${which}: FAILED: ${error instanceof Failure ? error.message : error.stack || error}`);
    if (page) console.error(`its console:\n    ${page.console.join('\n    ') || '(nothing)'}`);
    if (browser) await browser.close().catch(() => {});
    process.exit(1);
  });
