// The page around the program: the board library's settings from the page's address,
// its standard error in the messages bar, its journal shown as it grows and saved,
// its capture recorded when asked for and saved, and a capture the user opens drawn
// beneath the scope's outputs. The address is taken as text only: it becomes environment
// values that the board library parses and refuses with its own messages, and
// nothing of it is ever read as markup.
'use strict';

var Page = (function () {
  var JournalFile = '/journal.txt';
  var CaptureFile = '/capture.vcd';
  var query = new URLSearchParams(location.search);
  var messages = document.getElementById('messages');
  var messagesBar = document.getElementById('messages-bar');
  var journal = document.getElementById('journal');
  var journalText = document.createTextNode('');
  var journalCount = document.getElementById('journal-count');
  var saveJournal = document.getElementById('save-journal');
  var saveCapture = document.getElementById('save-capture');
  var recordCapture = document.getElementById('record-capture');
  var openCapture = document.getElementById('open-capture');
  // Where a capture the user opens is put for the program to read, and the largest
  // taken: the program holds all of it, in the page's memory.
  var OpenedFile = '/opened-capture.vcd';
  var LargestOpened = 256 * 1024 * 1024;
  var decoder = new TextDecoder('utf-8');
  var journalRead = 0;
  var journalLines = 0;
  // The capture costs every programming call ten board cycles stepped and its text
  // written again, so it is recorded only when asked for: the box, or capture=on.
  // capture=on, 1, yes or true (in any case) records from the start; off, 0, no or
  // false, or none, does not; any other value is said, and does not record.
  var captureAsked = query.has('capture') ? query.get('capture').trim().toLowerCase() : 'off';
  var capturing = ['on', '1', 'yes', 'true'].indexOf(captureAsked) >= 0;
  var captureRefused = !capturing && ['off', '0', 'no', 'false'].indexOf(captureAsked) < 0;
  recordCapture.checked = capturing;
  journal.appendChild(journalText);

  function say(line) {
    messagesBar.hidden = false;
    messages.appendChild(document.createTextNode(line + '\n'));
  }

  function size(path) {
    try {
      return FS.stat(path).size;
    } catch (e) {
      return -1;
    }
  }

  // What the library appended to the journal since the last look, read from where
  // that look ended.
  function readJournal() {
    if (typeof FS === 'undefined') return;
    var now = size(JournalFile);
    if (now < 0) return;
    saveJournal.disabled = false;
    if (now > journalRead) {
      var bytes = new Uint8Array(now - journalRead);
      var stream = FS.open(JournalFile, 'r');
      try {
        FS.read(stream, bytes, 0, bytes.length, journalRead);
      } finally {
        FS.close(stream);
      }
      journalRead = now;
      var text = decoder.decode(bytes, { stream: true });
      var atEnd = journal.scrollTop + journal.clientHeight >= journal.scrollHeight - 4;
      journalText.appendData(text);
      for (var i = 0; i < text.length; ++i) if (text.charCodeAt(i) === 10) ++journalLines;
      journalCount.textContent = journalLines === 1 ? '1 line' : journalLines + ' lines';
      if (atEnd) journal.scrollTop = journal.scrollHeight;
    }
    saveCapture.disabled = size(CaptureFile) < 0;
  }

  function download(path, name, type) {
    var data;
    try {
      data = FS.readFile(path);
    } catch (e) {
      say('page: ' + name + ' has not been written yet');
      return;
    }
    var link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([data], { type: type }));
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(function () { URL.revokeObjectURL(link.href); }, 1000);
  }

  saveJournal.addEventListener('click', function () {
    readJournal();
    download(JournalFile, 'journal.txt', 'text/plain');
  });
  saveCapture.addEventListener('click', function () {
    download(CaptureFile, 'capture.vcd', 'text/plain');
  });
  recordCapture.addEventListener('change', function () {
    if (typeof Module._PageRecordCapture === 'function') Module._PageRecordCapture(recordCapture.checked ? 1 : 0);
  });

  // A capture from the user's disk: a Value Change Dump (the page reads no other
  // format), drawn beneath the scope's outputs, or what is wrong with it in the
  // messages. Its name is shown with its control and direction characters as '?'.
  openCapture.addEventListener('change', function () {
    var file = openCapture.files && openCapture.files[0];
    if (!file) return;
    openCapture.value = '';  // the same file chosen again is read again
    var name = file.name.replace(/[\u0000-\u001f\u007f-\u009f\u200e\u200f\u202a-\u202e\u2066-\u2069]/g, '?');
    if (!running || typeof Module._PageOpenCapture !== 'function') {
      say('page: ' + name + ': the program is not running yet; open the capture once it is');
      return;
    }
    if (file.size > LargestOpened) {
      say('page: ' + name + ': larger than 256 MiB, more than the page holds: cut the capture shorter');
      return;
    }
    file.arrayBuffer().then(function (buffer) {
      FS.writeFile(OpenedFile, new Uint8Array(buffer));
      try {
        Module.ccall('PageOpenCapture', 'number', ['string', 'string'], [OpenedFile, name]);
      } finally {
        FS.unlink(OpenedFile);
      }
    }, function (e) {
      say('page: ' + name + ': the browser could not read it (' + e + ')');
    });
  });

  if (captureRefused)
    say('page: capture=' + query.get('capture') + ' is neither on nor off: no capture is recorded ' +
      '(tick "Record a capture" to record one)');
  if (location.protocol === 'file:')
    say('page: opened from a file, where the browser does not load the program: serve this folder over ' +
      'HTTP and open it from there, for instance with "python3 -m http.server 8000 --bind 127.0.0.1" ' +
      'run in it, then http://127.0.0.1:8000/');

  // A look after every key and click the user makes, one for any number of them
  // in one task, and a slow one for the rest.
  var lookQueued = false;
  function lookSoon() {
    if (lookQueued) return;
    lookQueued = true;
    setTimeout(function () {
      lookQueued = false;
      readJournal();
    }, 0);
  }
  document.addEventListener('keyup', lookSoon, true);
  document.addEventListener('pointerup', lookSoon, true);
  document.addEventListener('input', lookSoon, true);

  function utf8Bytes(text) {
    var bytes = new TextEncoder().encode(text), out = '';
    for (var i = 0; i < bytes.length; ++i) out += String.fromCharCode(bytes[i]);
    return out;
  }

  // Until the program runs, what the toolchain writes (a load that failed, its
  // fallbacks) goes to the console alone: the page says it in its own words.
  var running = false;
  var loadFailed = false;
  function loadFailure(what) {
    if (running || loadFailed) return;
    loadFailed = true;
    var online = location.protocol !== 'file:';
    say('page: the program could not be loaded' + (online ? '; load the page again, and if that does not help, ' +
      'the site is incomplete: varnock.js and varnock.wasm must be served beside index.html' : '') +
      ' (the browser said: ' + String(what).replace(/\s+/g, ' ').trim() + ')');
  }

  return {
    query: query,
    running: function () { return running; },
    started: function () { running = true; },
    loadFailure: loadFailure,
    utf8Bytes: utf8Bytes,
    capturing: capturing,
    say: say,
    readJournal: readJournal,
    start: function () { setInterval(readJournal, 250); },
  };
})();

var Module = {
  // The page has no terminal: standard input is at its end.
  stdin: function () { return null; },
  print: function (text) { console.log(text); },
  printErr: function (text) {
    if (Page.running()) Page.say(text);
    console.error(text);
  },
  onAbort: function (what) { Page.loadFailure(what); },
  onRuntimeInitialized: function () { Page.started(); },
  preRun: [function () {
    // The environment reaches the program one byte per character: the value goes in
    // as its UTF-8 bytes, the page's character set, in which the program reads names.
    if (Page.query.has('boards')) ENV.BREMMEL_BOARDS = Page.utf8Bytes(Page.query.get('boards'));
    ENV.BREMMEL_FEED = 'page';
    ENV.BREMMEL_JOURNAL = '/journal.txt';
    if (Page.capturing) ENV.BREMMEL_CAPTURE = '/capture.vcd';
    Page.start();
  }],
};
