// Headless Chromium driven over its DevTools protocol, for the page's tests and
// benchmarks: node's own modules only, no package to install.
//
// The browser talks over --remote-debugging-pipe (commands in on its fd 3, answers
// and events out on its fd 4, each a JSON message ended by a NUL), so no port is
// opened for it; the site is served by Python's http.server on a free port that the
// server picks itself. Every process started here is ended however the run ends,
// and every wait has a timeout that says what it waited for.
'use strict';

const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

// The processes started here, ended at exit: the browser by its process group (its
// renderers and helpers with it), the server by its pid.
const started = new Set();

function endProcess(entry) {
  try {
    process.kill(entry.group ? -entry.child.pid : entry.child.pid, 'SIGKILL');
  } catch (e) {
    // already gone
  }
  started.delete(entry);
}

// The browsers' fresh profiles, removed at exit too.
const profiles = new Set();

function endAll() {
  for (const entry of [...started]) endProcess(entry);
  for (const dir of profiles) fs.rmSync(dir, {recursive: true, force: true});
  profiles.clear();
}

process.on('exit', endAll);
for (const [signal, number] of [['SIGINT', 2], ['SIGTERM', 15], ['SIGHUP', 1]]) {
  process.on(signal, () => {
    endAll();
    process.exit(128 + number);
  });
}

function track(child, group) {
  const entry = {child, group};
  started.add(entry);
  child.on('exit', () => started.delete(entry));
  return entry;
}

// A promise that fails with WHAT after MS milliseconds unless PROMISE settles first.
function withTimeout(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out after ${ms} ms: ${what}`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function findProgram(names) {
  for (const name of names) {
    for (const dir of (process.env.PATH || '').split(':')) {
      const candidate = path.join(dir || '.', name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        if (fs.statSync(candidate).isFile()) return candidate;
      } catch (e) {
        // not here
      }
    }
  }
  return null;
}

// Serves DIR on 127.0.0.1 with Debian's own Python (another python first on the PATH
// may be a different build), on a port the server picks: "port 0", then its own
// line names the port it bound.
async function serve(dir) {
  const python = fs.existsSync('/usr/bin/python3') ? '/usr/bin/python3' : findProgram(['python3']);
  if (!python) throw new Error('python3 is not installed (Debian: python3); it serves the site');
  const child = childProcess.spawn(python, ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1'], {
    cwd: dir,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const entry = track(child, false);
  let said = '';
  const requests = [];
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (text) => {
    said += text;
    for (const line of text.split('\n')) if (line.includes('"GET ')) requests.push(line);
  });
  const port = await withTimeout(
    new Promise((resolve, reject) => {
      let out = '';
      child.stdout.setEncoding('utf8');
      child.stdout.on('data', (text) => {
        out += text;
        const match = /port (\d+)/.exec(out);
        if (match) resolve(Number(match[1]));
      });
      child.on('exit', (code) => reject(new Error(`the HTTP server ended (status ${code}): ${out}${said}`)));
      child.on('error', reject);
    }),
    15000,
    'the HTTP server naming its port'
  );
  return {
    url: `http://127.0.0.1:${port}/`,
    requests,
    close: () => endProcess(entry),
  };
}

// One DevTools connection: commands answered by id, events by method (and session).
class Connection {
  constructor(input, output) {
    this.input = input;
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = new Set();
    this.closed = null;
    let buffered = '';
    output.setEncoding('utf8');
    output.on('data', (text) => {
      buffered += text;
      let end;
      while ((end = buffered.indexOf('\0')) >= 0) {
        const message = JSON.parse(buffered.slice(0, end));
        buffered = buffered.slice(end + 1);
        this.receive(message);
      }
    });
    output.on('close', () => this.close('the browser closed its end of the pipe'));
    input.on('error', () => {});
  }

  receive(message) {
    if (message.id !== undefined) {
      const waiting = this.pending.get(message.id);
      if (!waiting) return;
      this.pending.delete(message.id);
      if (message.error) waiting.reject(new Error(`${waiting.method}: ${message.error.message}`));
      else waiting.resolve(message.result);
      return;
    }
    for (const listener of [...this.listeners]) listener(message);
  }

  close(why) {
    if (this.closed) return;
    this.closed = why;
    for (const waiting of this.pending.values()) waiting.reject(new Error(`${waiting.method}: ${why}`));
    this.pending.clear();
  }

  send(method, params = {}, sessionId = undefined, ms = 15000) {
    if (this.closed) return Promise.reject(new Error(`${method}: ${this.closed}`));
    const id = this.nextId++;
    const message = {id, method, params};
    if (sessionId) message.sessionId = sessionId;
    const answer = new Promise((resolve, reject) => this.pending.set(id, {resolve, reject, method}));
    this.input.write(JSON.stringify(message) + '\0');
    return withTimeout(answer, ms, `the browser's answer to ${method}`).finally(() => this.pending.delete(id));
  }

  // Calls LISTENER(params, message) for every event METHOD; returns its removal.
  on(method, listener, sessionId = undefined) {
    const wrapped = (message) => {
      if (message.method === method && (!sessionId || message.sessionId === sessionId)) listener(message.params, message);
    };
    this.listeners.add(wrapped);
    return () => this.listeners.delete(wrapped);
  }
}

// The keys the tests press, as the browser's key events carry them.
const KEYS = {
  Tab: {code: 'Tab', keyCode: 9},
  Enter: {code: 'Enter', keyCode: 13, text: '\r'},
  Escape: {code: 'Escape', keyCode: 27},
  PageUp: {code: 'PageUp', keyCode: 33},
  PageDown: {code: 'PageDown', keyCode: 34},
  End: {code: 'End', keyCode: 35},
  Home: {code: 'Home', keyCode: 36},
  ArrowLeft: {code: 'ArrowLeft', keyCode: 37},
  ArrowUp: {code: 'ArrowUp', keyCode: 38},
  ArrowRight: {code: 'ArrowRight', keyCode: 39},
  ArrowDown: {code: 'ArrowDown', keyCode: 40},
  ' ': {code: 'Space', keyCode: 32, text: ' '},
  '-': {code: 'Minus', keyCode: 189, text: '-'},
  '+': {code: 'Equal', keyCode: 187, text: '+', shift: true},
};
// The modifiers' bits as the protocol takes them.
const MODIFIERS = {Alt: 1, Control: 2, Meta: 4, Shift: 8};

// One page (tab) of the browser, with what its console and the server said.
class Page {
  constructor(connection, sessionId, targetId) {
    this.connection = connection;
    this.sessionId = sessionId;
    this.targetId = targetId;
    this.console = [];
    connection.on(
      'Runtime.consoleAPICalled',
      (p) => {
        const text = p.args.map((a) => (a.value !== undefined ? String(a.value) : a.description || a.type)).join(' ');
        this.console.push(`${p.type}: ${text}`);
      },
      sessionId
    );
    connection.on(
      'Runtime.exceptionThrown',
      (p) => {
        const d = p.exceptionDetails;
        this.console.push(`exception: ${(d.exception && d.exception.description) || d.text}`);
      },
      sessionId
    );
    connection.on(
      'Log.entryAdded',
      (p) => this.console.push(`${p.entry.level} (${p.entry.source}): ${p.entry.text} ${p.entry.url || ''}`.trim()),
      sessionId
    );
  }

  send(method, params = {}, ms = 15000) {
    return this.connection.send(method, params, this.sessionId, ms);
  }

  // What the console said that is an error: console.error, an uncaught exception, a
  // failed load.
  errors() {
    return this.console.filter((line) => /^(error|exception|assert)/.test(line));
  }

  async evaluate(expression, ms = 15000) {
    const answer = await this.send('Runtime.evaluate', {expression, returnByValue: true, awaitPromise: true}, ms);
    if (answer.exceptionDetails) {
      const d = answer.exceptionDetails;
      throw new Error(`in the page, ${expression}: ${(d.exception && d.exception.description) || d.text}`);
    }
    return answer.result.value;
  }

  // Waits until EXPRESSION is truthy in the page, evaluated every 50 ms; returns its
  // value. WHAT names it when the wait runs out.
  async waitFor(expression, what, ms = 20000) {
    const until = Date.now() + ms;
    let last, fault;
    for (;;) {
      try {
        last = await this.evaluate(expression);
        fault = undefined;
        if (last) return last;
      } catch (e) {
        fault = e.message;
        if (this.connection.closed) break;
      }
      if (Date.now() > until) break;
      await sleep(50);
    }
    throw new Error(
      `waited ${ms} ms for ${what}; it was ${JSON.stringify(last)}${fault ? ` (${fault})` : ''}\n` +
        `  waited for: ${expression}`
    );
  }

  async navigate(url, ms = 30000) {
    const loaded = new Promise((resolve) => {
      const off = this.connection.on(
        'Page.loadEventFired',
        () => {
          off();
          resolve();
        },
        this.sessionId
      );
    });
    const answer = await this.send('Page.navigate', {url}, ms);
    if (answer.errorText) throw new Error(`loading ${url}: ${answer.errorText}`);
    await withTimeout(loaded, ms, `the load event of ${url}`);
  }

  // A real key press, as the keyboard gives it to the focused element.
  // KEY may be held with modifiers: "Control+ArrowUp", "Alt+End".
  async press(key) {
    const held = key.length > 1 ? key.split('+').filter((part) => part) : [key];
    if (key.endsWith('++')) held.push('+');
    const name = held.pop();
    const k = KEYS[name];
    if (!k || held.some((m) => !MODIFIERS[m])) throw new Error(`no key named ${key}`);
    const modifiers = held.reduce((bits, m) => bits | MODIFIERS[m], k.shift ? MODIFIERS.Shift : 0);
    const common = {key: name, code: k.code, windowsVirtualKeyCode: k.keyCode, nativeVirtualKeyCode: k.keyCode, modifiers};
    const typed = k.text && !(modifiers & (MODIFIERS.Alt | MODIFIERS.Control | MODIFIERS.Meta));
    await this.send('Input.dispatchKeyEvent', {type: typed ? 'keyDown' : 'rawKeyDown', ...common, ...(typed ? {text: k.text, unmodifiedText: k.text} : {})});
    await this.send('Input.dispatchKeyEvent', {type: 'keyUp', ...common});
  }

  // The mouse's left button pressed (TYPE mousePressed), released (mouseReleased) or
  // moved at X, Y of the viewport; or its wheel turned there by DELTA pixels down.
  async mouse(type, x, y) {
    await this.send('Input.dispatchMouseEvent', {type, x, y, button: type === 'mouseMoved' ? 'none' : 'left', clickCount: 1});
  }
  async wheel(x, y, delta) {
    await this.send('Input.dispatchMouseEvent', {type: 'mouseWheel', x, y, deltaX: 0, deltaY: delta});
  }

  async setViewport(width, height) {
    await this.send('Emulation.setDeviceMetricsOverride', {width, height, deviceScaleFactor: 1, mobile: false});
  }

  // The page's picture as PNG bytes.
  async screenshot() {
    const answer = await this.send('Page.captureScreenshot', {format: 'png'}, 30000);
    return Buffer.from(answer.data, 'base64');
  }
}

// Starts headless Chromium on a fresh profile. OPTIONS: lang (the browser's
// language, e.g. "de-DE"), width and height of its window, headed (a window on
// $DISPLAY, for a screen reader).
async function launch(options = {}) {
  const chromium = findProgram(['chromium', 'chromium-browser', 'google-chrome']);
  if (!chromium) throw new Error('chromium is not installed (Debian: chromium; scripts/install-deps.sh installs it)');
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'varnock-chromium-'));
  profiles.add(profile);
  const width = options.width || 1366;
  const height = options.height || 768;
  // On an X server for a screen reader: a window of its own, its accessibility
  // tree given to assistive technology from the start.
  const args = [
    ...(options.headed ? ['--force-renderer-accessibility'] : ['--headless=new']),
    '--disable-gpu',
    '--remote-debugging-pipe',
    '--no-first-run',
    '--no-default-browser-check',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--disable-extensions',
    '--disable-default-apps',
    '--mute-audio',
    `--user-data-dir=${profile}`,
    `--window-size=${width},${height}`,
  ];
  // The sandbox cannot start as root; as any other user it stays on.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  if (options.lang) args.push(`--lang=${options.lang}`, `--accept-lang=${options.lang}`);
  // A page named here is opened as a user opens an address given to the browser: the
  // window's first tab, with the keyboard in the page (firstPage).
  args.push(options.url || 'about:blank');
  const env = {...process.env};
  if (options.lang) env.LANGUAGE = options.lang.replace('-', '_');
  const child = childProcess.spawn(chromium, args, {
    stdio: ['ignore', 'pipe', 'pipe', 'pipe', 'pipe'],
    detached: true,
    env,
  });
  const entry = track(child, true);
  let said = '';
  for (const stream of [child.stdout, child.stderr]) {
    stream.setEncoding('utf8');
    stream.on('data', (text) => {
      if (said.length < 20000) said += text;
    });
  }
  const connection = new Connection(child.stdio[3], child.stdio[4]);
  const ended = new Promise((resolve) => child.on('exit', (code, signal) => resolve(signal || code)));
  ended.then((how) => connection.close(`the browser ended (${how})`));

  const browser = {
    connection,
    said: () => said,
    async newPage() {
      const {targetId} = await connection.send('Target.createTarget', {url: 'about:blank'});
      const {sessionId} = await connection.send('Target.attachToTarget', {targetId, flatten: true});
      const page = new Page(connection, sessionId, targetId);
      await page.send('Page.enable');
      await page.send('Runtime.enable');
      await page.send('Log.enable');
      return page;
    },
    // The window's first tab, as it is.
    async firstPage() {
      const {targetInfos} = await connection.send('Target.getTargets');
      const first = targetInfos.find((t) => t.type === 'page');
      if (!first) throw new Error('the browser has no tab');
      const {sessionId} = await connection.send('Target.attachToTarget', {targetId: first.targetId, flatten: true});
      const page = new Page(connection, sessionId, first.targetId);
      await page.send('Runtime.enable');
      return page;
    },
    async close() {
      try {
        await connection.send('Browser.close', {}, undefined, 5000);
        await withTimeout(ended, 5000, 'the browser ending');
      } catch (e) {
        // ended below
      }
      endProcess(entry);
      fs.rmSync(profile, {recursive: true, force: true});
      profiles.delete(profile);
    },
  };
  try {
    await connection.send('Browser.getVersion', {}, undefined, 30000);
  } catch (e) {
    await browser.close();
    throw new Error(`chromium did not answer on its pipe: ${e.message}\n${said}`);
  }
  return browser;
}

// The value of the option NAME (--site DIR) taken out of ARGS, a test's command line,
// so that what is left is its case; undefined where it is not given.
function takeOption(args, name) {
  const at = args.indexOf(name);
  if (at < 0) return undefined;
  const value = args[at + 1];
  args.splice(at, 2);
  return value;
}

// A check that did not hold: said in its own words, without a stack.
class Failure extends Error {}

module.exports = {launch, serve, sleep, withTimeout, takeOption, Failure};
