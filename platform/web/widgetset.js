// The page's side of the browser widgetset: it makes the elements, sets what the C++
// side tells it, and hands each user action back to the exported C++ functions with the
// control's number. What a key does, where a form stands and when a picture is drawn
// are the C++ side's; what only the page can know stays here: where the browser's own
// thumb stands on a groove, and when a screen reader can hear the page's first focus.
mergeInto(LibraryManager.library, {
  $Web: {
    // Element of each control number; a form's controls go into its client area.
    el: [],
    desktop: null,
    style:
      '.vk-form{position:absolute;box-sizing:border-box;background:#f0f0f0;color:#000;overflow:hidden;' +
      'box-shadow:inset 0 0 0 1px #a0a0a0}' +
      '.vk-form>.vk-title{position:absolute;left:0;top:0;right:0;box-sizing:border-box;padding:0 6px;' +
      'background:#2b4f81;color:#fff;font-weight:bold;white-space:nowrap;overflow:hidden;display:flex;' +
      'align-items:center}' +
      '.vk-form>.vk-client{position:absolute;left:0;overflow:hidden}' +
      '.vk-form>.vk-title>button{margin-left:auto;border:0;background:none;color:inherit;font:inherit;padding:0 4px}' +
      'dialog.vk-form{position:fixed;margin:0;padding:0;border:1px solid #404040;box-shadow:0 4px 16px #0006}' +
      'dialog.vk-form::backdrop{background:#0002}' +
      '.vk-c{position:absolute;box-sizing:border-box;margin:0;font:inherit;letter-spacing:inherit}' +
      '.vk-label{display:flex;white-space:pre;overflow:hidden;contain:strict}' +
      '.vk-list{background:#fff;border:1px solid #7a7a7a;overflow:auto;outline-offset:-2px}' +
      '.vk-list>div{white-space:pre;min-width:100%;width:max-content;box-sizing:border-box;padding:0 2px;cursor:default}' +
      '.vk-list>[aria-selected=true]{background:#0078d7;color:#fff}' +
      '.vk-memo{resize:none;border:1px solid #7a7a7a;padding:1px 3px}' +
      '.vk-button{padding:0}' +
      '.vk-button.vk-default{border:2px solid #0078d7;border-radius:3px}' +
      'input.vk-c[type=range]{padding:0;background:none}' +
      '.vk-ticks{pointer-events:none;background-repeat:no-repeat;background-position:8px 100%}' +
      'canvas.vk-c{display:block}',
    // A text from the program's memory.
    text: function (p, n) {
      var at = p >> 1, s = '';
      // fromCharCode takes the code units as its arguments: in pieces, for a long text.
      for (var i = 0; i < n; i += 8192) s += String.fromCharCode.apply(null, HEAPU16.subarray(at + i, at + Math.min(n, i + 8192)));
      return s;
    },
    // Assistive technology's name (0) or description (1) of element E.
    accessible: function (e, which, s) {
      if (e._label) {
        e[which ? '_description' : '_name'] = s;
        Web.labelNamed(e);
        return;
      }
      if (e.tagName === 'TEXTAREA' && which) {
        e._description = s;
        Web.memoDescribed(e);
        return;
      }
      var a = which ? 'aria-description' : 'aria-label';
      if (s) e.setAttribute(a, s);
      else e.removeAttribute(a);
    },
    // A label's, button's or memo's text.
    setText: function (e, s) {
      var t = e.firstChild;
      if (e.tagName === 'TEXTAREA') {
        e.value = s;
        e.setSelectionRange(0, 0);
        Web.memoDescribed(e);
      }
      // A label's new readout goes into the text it has, not into a new one.
      else if (t && t.nodeType === 3 && !t.nextSibling && s) t.data = s;
      else e.textContent = s;
    },
    place: function (s, left, top, width, height) {
      s.left = left + 'px';
      s.top = top + 'px';
      s.width = width + 'px';
      s.height = height + 'px';
    },
    idOf: function (e) {
      for (; e; e = e.parentElement) if (e._v) return e._v;
      return 0;
    },
    add: function (id, e, parent) {
      e._v = id;
      Web.el[id] = e;
      if (parent) (Web.el[parent]._client || Web.el[parent]).appendChild(e);
      return e;
    },
    control: function (id, parent, tag, cls) {
      var e = document.createElement(tag);
      e.className = 'vk-c ' + cls;
      return Web.add(id, e, parent);
    },
    // The form's keys, seen before the focused control: the C++ side answers whether
    // the key was used up.
    formKeys: { Enter: 0, Escape: 1, ' ': 2, '+': 3, '=': 3, '-': 4 },
    formKeyDown: function (ev) {
      if (ev.ctrlKey || ev.altKey || ev.metaKey || ev.isComposing) return;
      var k = Web.formKeys[ev.key];
      if (k === undefined) return;
      if (_WebFormKey(this._v, k, Web.idOf(document.activeElement))) {
        ev.preventDefault();
        ev.stopPropagation();
      }
    },
    trackKeys: { ArrowLeft: 0, ArrowUp: 0, ArrowRight: 1, ArrowDown: 1, PageUp: 2, PageDown: 3, Home: 4, End: 5 },
    listKeys: { ArrowUp: 0, ArrowDown: 1, PageUp: 2, PageDown: 3, Home: 4, End: 5 },
    // Where X lies beside the thumb of range E: -1 before it, 1 after it, 0 on it.
    // The browser's thumb is 16 pixels wide and travels between the groove's ends
    // less half of it.
    grooveSide: function (e, x) {
      var r = e.getBoundingClientRect(), span = r.width - 16, range = e.max - e.min;
      var centre = r.left + 8 + (range > 0 ? (e.valueAsNumber - e.min) / range * span : 0);
      return x < centre - 8 ? -1 : x > centre + 8 ? 1 : 0;
    },
    // The position nearest X on the groove of range E, on Side of the thumb (-1 before
    // it, 1 after it), within the range.
    groovePoint: function (e, x, side) {
      var r = e.getBoundingClientRect(), span = r.width - 16, min = Number(e.min), max = Number(e.max);
      var at = min + (span > 0 ? (x - r.left - 8) / span * (max - min) : 0);
      return Math.max(min, Math.min(max, side < 0 ? Math.floor(at) : Math.ceil(at)));
    },
    // A label with a name of its own is something to read on its own, as on the
    // desktop: a stop of Tab, in a role that may carry a name, read as its name and
    // then its description (a screen reader says a focused label's description only
    // there). Its text, cut to fit or not, is read besides only where it has no name.
    // Under the pointer it shows what it says beyond its text: the whole of a text
    // cut to fit, or what the text is about.
    labelNamed: function (e) {
      var name = e._name, description = e._description;
      var whole = name && description ? name + '. ' + description : name;
      if (name) {
        e.tabIndex = 0;
        e.setAttribute('role', Web.labelRole);
        e.setAttribute('aria-label', whole);
      } else {
        e.removeAttribute('tabindex');
        e.removeAttribute('role');
        e.removeAttribute('aria-label');
      }
      if (description && !name) e.setAttribute('aria-description', description);
      else e.removeAttribute('aria-description');
      e._hover = whole || description;
      if (e.hasAttribute('title')) Web.hover.call(e);
    },
    labelRole: 'group',
    // A screen reader reads a focused text box by its line at the caret, which starts
    // at the top: the whole text is its description too, where it has none of its own,
    // so that the reader says all of it.
    memoDescribed: function (e) {
      var description = e._description || e.value;
      if (description) e.setAttribute('aria-description', description);
      else e.removeAttribute('aria-description');
    },
    // The hover text is there only while the pointer is: a title kept on the label
    // would be read to a screen reader once more, as its description.
    hover: function () {
      if (this._hover) this.title = this._hover;
      else this.removeAttribute('title');
    },
    unhover: function () {
      this.removeAttribute('title');
    },
    rowAt: function (list, target) {
      for (var r = target; r && r.parentElement !== list; r = r.parentElement);
      return r ? Array.prototype.indexOf.call(list.children, r) : -1;
    },
    audio: null,
    ratio: 0,
    paintSize: function (id, width, height) {
      var e = Web.el[id], r = window.devicePixelRatio || 1;
      var w = Math.max(1, Math.round(width * r)), h = Math.max(1, Math.round(height * r));
      e._w = width;
      e._h = height;
      if (e.width === w && e.height === h) return 0;
      e.width = e._back.width = w;
      e.height = e._back.height = h;
      return 1;
    },
    invalidate: function (id) {
      if (!Web.paints) {
        Web.paints = {};
        requestAnimationFrame(Web.paint);
      }
      Web.paints[id] = 1;
    },
    paints: null,
    paint: function () {
      var ids = Web.paints;
      Web.paints = null;
      for (var id in ids) if (Web.el[id]) _WebPaint(+id);
    },
    ctx: null,
    // A picture draws many times in few colours: the last one's name is kept.
    hue: -1,
    hueName: '',
    colour: function (c) {
      if (c !== Web.hue) {
        Web.hue = c;
        Web.hueName = 'rgb(' + (c >> 16 & 255) + ',' + (c >> 8 & 255) + ',' + (c & 255) + ')';
      }
      return Web.hueName;
    },
  },

  web_init__deps: ['$Web'],
  web_init: function () {
    // Once for the page, however many widgetsets the program makes.
    if (Web.desktop) return;
    var s = document.createElement('style');
    s.textContent = Web.style;
    document.head.appendChild(s);
    Web.desktop = document.getElementById('desktop') || document.body;
    Web.ratio = window.devicePixelRatio;
    if (getComputedStyle(Web.desktop).position === 'static') Web.desktop.style.position = 'relative';
    var queued = false, seen = '';
    var relayout = function () {
      if (queued) return;
      queued = true;
      requestAnimationFrame(function () {
        queued = false;
        // A new zoom or screen: the paint boxes are drawn again at its pixels.
        if (Web.ratio !== window.devicePixelRatio) {
          Web.ratio = window.devicePixelRatio;
          Web.el.forEach(function (e, id) {
            if (e._back && Web.paintSize(id, e._w, e._h)) Web.invalidate(id);
          });
        }
        // Only a new size of the viewport or of the forms' place lays them out again.
        var now = Web.desktop.clientWidth + ' ' + window.innerWidth + ' ' + window.innerHeight;
        if (now === seen) return;
        seen = now;
        _WebViewportChanged();
      });
    };
    window.addEventListener('resize', relayout);
    // A scroll bar that comes or goes changes the width the forms share.
    if (window.ResizeObserver) new ResizeObserver(relayout).observe(Web.desktop);
  },

  web_viewport_width__deps: ['$Web'],
  web_viewport_width: function () {
    return Web.desktop.clientWidth;
  },
  web_viewport_height: function () {
    return window.innerHeight;
  },
  web_window_width: function () {
    return document.documentElement.clientWidth;
  },
  web_desktop_height__deps: ['$Web'],
  web_desktop_height: function (h) {
    Web.desktop.style.height = h + 'px';
  },

  web_make_form__deps: ['$Web'],
  web_make_form: function (id, dialog, title) {
    var f = document.createElement(dialog ? 'dialog' : 'section');
    f.className = 'vk-form';
    f.style.display = 'none';
    var t = document.createElement('div');
    t.className = 'vk-title';
    t.style.height = title + 'px';
    // The form is named by its caption, not by its close button beside it.
    var caption = t.appendChild(document.createElement('span'));
    caption.id = 'vk-title-' + id;
    f.setAttribute('aria-labelledby', caption.id);
    var c = document.createElement('div');
    c.className = 'vk-client';
    c.style.top = title + 'px';
    f.appendChild(t);
    f.appendChild(c);
    f._client = c;
    f._th = title;
    f._title = t.firstChild;
    f.addEventListener('keydown', Web.formKeyDown, true);
    if (dialog) {
      // The frame's close button, and the browser's own close request (Escape, where the
      // form did not use it up), go to the form, which ends its run or not.
      var x = document.createElement('button');
      x.textContent = '\u00d7';
      x.tabIndex = -1;
      x.setAttribute('aria-label', 'Close');
      x.addEventListener('click', function () { _WebFormClosed(id); });
      t.appendChild(x);
      f.addEventListener('cancel', function (ev) {
        ev.preventDefault();
        _WebFormClosed(id);
      });
      // A dialog the browser closed while the form holds it shown.
      f.addEventListener('close', function () {
        if (f._shown && Web.el[id] === f) _WebFormClosed(id);
      });
    }
    Web.add(id, f, 0);
    Web.desktop.appendChild(f);
  },
  web_form_caption__deps: ['$Web'],
  web_form_caption: function (id, p, n) {
    Web.el[id]._title.textContent = Web.text(p, n);
  },
  web_document_title__deps: ['$Web'],
  web_document_title: function (p, n) {
    document.title = Web.text(p, n);
  },
  // The font's face and size. A face that stands in for it is narrowed by a twentieth
  // of the size between letters, about a tenth of the text's width, in whatever face
  // the browser gives: the stretch of CSS narrows only the faces that come in a
  // narrower width, and the browsers' usual sans-serif faces do not. True when the face
  // itself is there.
  web_form_font__deps: ['$Web'],
  web_form_font: function (id, p, n, height) {
    var face = Web.text(p, n).replace(/["\\]/g, '');
    var c = document.createElement('canvas').getContext('2d'), sample = 'CTR10: 5000000.00 Hz';
    c.font = height + 'px "' + face + '", monospace';
    var own = c.measureText(sample).width;
    c.font = height + 'px monospace';
    var present = own !== c.measureText(sample).width;
    var f = Web.el[id];
    f.style.fontFamily = '"' + face + '", sans-serif';
    f.style.fontSize = height + 'px';
    f.style.letterSpacing = present ? '' : -height / 20 + 'px';
    f._font = height + 'px "' + face + '", sans-serif';
    f._spacing = present ? '0px' : -height / 20 + 'px';
    return present;
  },
  // A form's place in the page: its frame's top left, its client size.
  web_form_place__deps: ['$Web'],
  web_form_place: function (id, left, top, width, height) {
    var f = Web.el[id], s = f.style;
    s.left = left + 'px';
    s.top = top + 'px';
    var border = f.tagName === 'DIALOG' ? 2 : 0;
    s.width = width + border + 'px';
    s.height = height + f._th + border + 'px';
    f._client.style.width = width + 'px';
    f._client.style.height = height + 'px';
  },
  web_form_show__deps: ['$Web'],
  web_form_show: function (id, shown, modal, focus) {
    var f = Web.el[id], dialog = f.tagName === 'DIALOG';
    f._shown = !!shown;
    if (!shown) {
      f.removeAttribute('aria-modal');
      if (dialog && f.open) f.close();
      f.style.display = 'none';
      return;
    }
    f.style.display = '';
    if (dialog) {
      if (f.open) f.close();
      f._shown = true;
      if (modal) {
        f.showModal();
        f.setAttribute('aria-modal', 'true');
      } else {
        f.show();
      }
    }
    // The focus starts on the first control in the tab order, as on the desktop, unless
    // the user is elsewhere already.
    var active = document.activeElement;
    var idle = (!active || active === document.body) && !document.querySelector('dialog[open]');
    if (focus && (dialog || idle)) {
      var first = f._client.querySelector('button,input,textarea,[tabindex="0"]');
      if (!first) return;
      // A screen reader takes no notice of a focus given while the page loads, and
      // once the page has loaded it reads the page from the focus on instead of saying
      // it. The browser tells it of the load with its next report after the page's
      // load event, and a focus given before that report goes out with it, ahead of it:
      // the page's first focus waits for half a second after the load event, ample for
      // that report, so that the reader says where the user is (and that a dialog is
      // open), as a new window's focus is said on the desktop.
      if (f.contains(document.activeElement)) document.activeElement.blur();
      // A dialog is said as one when its frame has the focus before its first control,
      // each in a report of its own to a reader that has heard the first: the browser
      // reports after a frame is drawn, and at most a few times a second, so the
      // control's focus comes two frames and 0.3 s after the frame's.
      var give = function () {
        var now = document.activeElement;
        if (Web.el[f._v] !== f || !f._shown || (now && now !== document.body)) return;
        if (!dialog) return first.focus();
        f.tabIndex = -1;
        f.focus();
        requestAnimationFrame(function () {
          requestAnimationFrame(function () {
            setTimeout(function () {
              if (Web.el[f._v] === f && f._shown && document.activeElement === f) first.focus();
            }, 300);
          });
        });
      };
      var load = performance.getEntriesByType('navigation')[0];
      var loaded = load && load.loadEventEnd > 0 ? load.loadEventEnd : 0;
      if (loaded && performance.now() > loaded + 500) give();
      else if (loaded) setTimeout(give, loaded + 500 - performance.now());
      else window.addEventListener('load', function () { setTimeout(give, 500); }, { once: true });
    }
  },

  web_destroy__deps: ['$Web'],
  web_destroy: function (id) {
    var e = Web.el[id];
    delete Web.el[id];
    if (e && e._ticks) e._ticks.remove();
    if (e) e.remove();
  },
  web_bounds__deps: ['$Web'],
  web_bounds: function (id, left, top, width, height) {
    var e = Web.el[id];
    Web.place(e.style, left, top, width, height);
    if (e._ticks) Web.place(e._ticks.style, left, top, width, height);
  },
  web_accessible__deps: ['$Web'],
  web_accessible: function (id, which, p, n) {
    Web.accessible(Web.el[id], which, Web.text(p, n));
  },
  web_text__deps: ['$Web'],
  web_text: function (id, p, n) {
    Web.setText(Web.el[id], Web.text(p, n));
  },
  // A readout: the label's text, and the description of the control it describes,
  // one string made once.
  web_text_describing__deps: ['$Web'],
  web_text_describing: function (id, described, p, n) {
    var s = Web.text(p, n), d = Web.el[described];
    if (d) Web.accessible(d, 1, s);
    Web.setText(Web.el[id], s);
  },

  web_make_panel__deps: ['$Web'],
  web_make_panel: function (id, parent) {
    Web.control(id, parent, 'div', 'vk-panel');
  },
  web_panel_bevel__deps: ['$Web'],
  web_panel_bevel: function (id, raised) {
    // Drawn inside the box, so that the children stand where the toolkit placed them.
    Web.el[id].style.boxShadow = raised ? 'inset 1px 1px #fff,inset -1px -1px #a0a0a0' : '';
  },

  web_make_label__deps: ['$Web'],
  web_make_label: function (id, parent) {
    var e = Web.control(id, parent, 'div', 'vk-label');
    e._label = true;
    e._name = e._description = e._hover = '';
    e.addEventListener('mouseenter', Web.hover);
    e.addEventListener('mouseleave', Web.unhover);
  },
  web_label_layout__deps: ['$Web'],
  web_label_layout: function (id, alignment, centred) {
    var s = Web.el[id].style;
    s.justifyContent = ['flex-start', 'center', 'flex-end'][alignment];
    s.alignItems = centred ? 'center' : 'flex-start';
  },

  web_make_track__deps: ['$Web'],
  web_make_track: function (id, parent) {
    // The tick marks are drawn on a strip behind the input, which the browser's own
    // range leaves transparent.
    var t = document.createElement('div');
    t.className = 'vk-c vk-ticks';
    (Web.el[parent]._client || Web.el[parent]).appendChild(t);
    var e = Web.control(id, parent, 'input', 'vk-track');
    e._ticks = t;
    e.type = 'range';
    e.step = 1;
    e._at = 0;
    e.addEventListener('input', function () {
      // A key held with Ctrl, Alt or Meta is the browser's: what the range itself made
      // of it is undone, and the board hears nothing.
      if (e._modified) {
        e.value = e._at;
        return;
      }
      e._at = e.valueAsNumber;
      _WebTrackMoved(id, e._at);
    });
    // The Windows track bar's keys, moved by the C++ side: the browser's own range keys
    // never apply.
    e.addEventListener('keydown', function (ev) {
      if (ev.ctrlKey || ev.altKey || ev.metaKey) {
        e._modified = true;
        setTimeout(function () { e._modified = false; }, 0);
        return;
      }
      var k = Web.trackKeys[ev.key];
      if (k === undefined) return;
      ev.preventDefault();
      _WebTrackKey(id, k);
    });
    // The wheel over the track bar moves it, and the page stays: the delta in the
    // Windows wheel's units (120 a notch), whatever unit the browser gives it in.
    e.addEventListener('wheel', function (ev) {
      if (ev.ctrlKey || ev.altKey || ev.metaKey) return;
      ev.preventDefault();
      var delta = ev.deltaY || ev.deltaX, notch = [100, 3, 1][ev.deltaMode] || 100;
      _WebTrackWheel(id, Math.round(delta / notch * 120));
    }, { passive: false });
    // A press on the groove beside the thumb pages toward it, once and then again
    // while the button is held, until the thumb is under the pointer (or past it), as a
    // Windows track bar does; a press on the thumb drags it, as the browser's range does.
    e.addEventListener('mousedown', function (ev) {
      if (ev.button !== 0) return;
      var side = Web.grooveSide(e, ev.clientX);
      if (!side) return;
      ev.preventDefault();
      e.focus();
      var x = ev.clientX, timer = 0;
      var page = function () {
        if (Web.grooveSide(e, x) !== side || !Web.el[id]) return stop();
        _WebTrackPressed(id, Web.groovePoint(e, x, side));
      };
      var follow = function (m) { x = m.clientX; };
      var stop = function () {
        clearTimeout(timer);
        clearInterval(timer);
        window.removeEventListener('mouseup', stop, true);
        window.removeEventListener('mousemove', follow, true);
        window.removeEventListener('blur', stop);
      };
      window.addEventListener('mouseup', stop, true);
      window.addEventListener('mousemove', follow, true);
      window.addEventListener('blur', stop);
      page();
      timer = setTimeout(function () { timer = setInterval(page, 100); }, 400);
    });
  },
  web_track_range__deps: ['$Web'],
  web_track_range: function (id, min, max, value) {
    var e = Web.el[id];
    e.min = min;
    e.max = max;
    e.value = e._at = value;
  },
  web_track_value__deps: ['$Web'],
  web_track_value: function (id, value) {
    var e = Web.el[id];
    e.value = e._at = value;
  },
  // Tick marks every spacing positions, under the groove between the thumb's two
  // end places.
  web_track_ticks__deps: ['$Web'],
  web_track_ticks: function (id, count, width) {
    // Ticks closer than three pixels would make a solid bar: there are none then.
    var s = Web.el[id]._ticks.style, span = width - 16;
    if (count < 1 || span < 2 || span / count < 3) {
      s.backgroundImage = '';
      return;
    }
    var pitch = span / count;
    s.backgroundImage = 'repeating-linear-gradient(to right,#808080 0 1px,transparent 1px ' + pitch + 'px)';
    s.backgroundSize = (span + 1) + 'px 4px';
  },

  web_make_list__deps: ['$Web'],
  web_make_list: function (id, parent) {
    var e = Web.control(id, parent, 'div', 'vk-list');
    e.tabIndex = 0;
    e.setAttribute('role', 'listbox');
    e.addEventListener('click', function (ev) {
      var r = Web.rowAt(e, ev.target);
      if (r >= 0) _WebListSelected(id, r);
    });
    e.addEventListener('dblclick', function (ev) {
      var r = Web.rowAt(e, ev.target);
      if (r >= 0) _WebListDoubleClicked(id, r);
    });
    e.addEventListener('keydown', function (ev) {
      var k = Web.listKeys[ev.key];
      if (k === undefined || ev.ctrlKey || ev.altKey || ev.metaKey) return;
      ev.preventDefault();
      _WebListKey(id, k, Math.max(1, Math.floor(e.clientHeight / (e._row || 13))));
    });
  },
  web_list_row_height__deps: ['$Web'],
  web_list_row_height: function (id, h) {
    var e = Web.el[id];
    e._row = h;
    for (var r = e.firstChild; r; r = r.nextSibling) r.style.height = r.style.lineHeight = h + 'px';
  },
  web_list_clear__deps: ['$Web'],
  web_list_clear: function (id) {
    var e = Web.el[id];
    e.textContent = '';
    e.removeAttribute('aria-activedescendant');
  },
  web_list_add__deps: ['$Web'],
  web_list_add: function (id, p, n) {
    var e = Web.el[id], r = document.createElement('div'), h = (e._row || 13) + 'px';
    r.setAttribute('role', 'option');
    r.setAttribute('aria-selected', 'false');
    r.id = 'vk-row-' + id + '-' + e.children.length;
    r.style.height = r.style.lineHeight = h;
    r.textContent = Web.text(p, n);
    e.appendChild(r);
  },
  web_list_select__deps: ['$Web'],
  web_list_select: function (id, row) {
    var e = Web.el[id], rows = e.children;
    for (var i = 0; i < rows.length; ++i) rows[i].setAttribute('aria-selected', i === row ? 'true' : 'false');
    if (row < 0 || row >= rows.length) {
      e.removeAttribute('aria-activedescendant');
      return;
    }
    e.setAttribute('aria-activedescendant', rows[row].id);
    // Scrolled so that the row shows, and nothing else of the page moves.
    var top = row * (e._row || 13), bottom = top + (e._row || 13);
    if (top < e.scrollTop) e.scrollTop = top;
    else if (bottom > e.scrollTop + e.clientHeight) e.scrollTop = bottom - e.clientHeight;
  },

  web_make_memo__deps: ['$Web'],
  web_make_memo: function (id, parent) {
    var e = Web.control(id, parent, 'textarea', 'vk-memo');
    e.readOnly = true;
  },
  web_memo_wrap__deps: ['$Web'],
  web_memo_wrap: function (id, wrap, scroll) {
    var e = Web.el[id];
    e.wrap = wrap ? 'soft' : 'off';
    e.style.overflowY = scroll ? 'scroll' : 'hidden';
    e.style.overflowX = 'hidden';
  },

  web_make_button__deps: ['$Web'],
  web_make_button: function (id, parent) {
    var e = Web.control(id, parent, 'button', 'vk-button');
    e.type = 'button';
    e.addEventListener('click', function () { _WebButtonClicked(id); });
  },
  web_button_default__deps: ['$Web'],
  web_button_default: function (id, on) {
    Web.el[id].classList.toggle('vk-default', !!on);
  },

  // A paint box: the canvas on the page at the device's pixels, and one off the page
  // that each picture is drawn into whole before it is copied over in one piece.
  web_make_paint__deps: ['$Web'],
  web_make_paint: function (id, parent) {
    var e = Web.control(id, parent, 'canvas', 'vk-paint');
    e._back = document.createElement('canvas');
  },
  web_paint_size__deps: ['$Web'],
  web_paint_size: function (id, width, height) {
    return Web.paintSize(id, width, height);
  },
  web_paint_invalidate__deps: ['$Web'],
  web_paint_invalidate: function (id) {
    Web.invalidate(id);
  },
  web_paint_begin__deps: ['$Web'],
  web_paint_begin: function (id, colour) {
    var e = Web.el[id], b = e._back, c = b.getContext('2d'), r = b.width / Math.max(1, e._w || 1);
    c.setTransform(r, 0, 0, r, 0, 0);
    c.lineWidth = 1;
    c.lineCap = 'square';
    c.lineJoin = 'miter';
    c.textBaseline = 'top';
    var form = e.closest('.vk-form');
    c.font = form._font || '11px sans-serif';
    c.letterSpacing = form._spacing || '0px';
    c.fillStyle = Web.colour(colour);
    c.fillRect(0, 0, b.width, b.height);
    Web.ctx = c;
  },
  web_paint_end__deps: ['$Web'],
  web_paint_end: function (id) {
    var e = Web.el[id], c = e.getContext('2d');
    c.drawImage(e._back, 0, 0);
    Web.ctx = null;
  },
  web_canvas_fill__deps: ['$Web'],
  web_canvas_fill: function (x, y, w, h, colour) {
    var c = Web.ctx;
    c.fillStyle = Web.colour(colour);
    c.fillRect(x, y, w, h);
  },
  // A one-pixel line through the points' pixel centres, both ends taken in.
  web_canvas_polyline__deps: ['$Web'],
  web_canvas_polyline: function (p, n, colour) {
    var c = Web.ctx, at = p >> 2;
    if (n === 1) {
      c.fillStyle = Web.colour(colour);
      c.fillRect(HEAP32[at], HEAP32[at + 1], 1, 1);
      return;
    }
    c.strokeStyle = Web.colour(colour);
    c.beginPath();
    c.moveTo(HEAP32[at] + 0.5, HEAP32[at + 1] + 0.5);
    for (var i = 1; i < n; ++i) c.lineTo(HEAP32[at + 2 * i] + 0.5, HEAP32[at + 2 * i + 1] + 0.5);
    c.stroke();
  },
  web_canvas_text__deps: ['$Web'],
  web_canvas_text: function (x, y, p, n, colour) {
    var c = Web.ctx;
    c.fillStyle = Web.colour(colour);
    c.fillText(Web.text(p, n), x, y);
  },

  web_timer_start: function (id, interval) {
    return setInterval(function () { _WebTimer(id); }, interval);
  },
  web_timer_stop: function (native) {
    clearInterval(native);
  },

  // A short 800 Hz tone; no sound where the page has no audio.
  web_beep__deps: ['$Web'],
  web_beep: function () {
    try {
      var a = Web.audio || (Web.audio = new (window.AudioContext || window.webkitAudioContext)());
      if (a.state === 'suspended') a.resume();
      var o = a.createOscillator(), g = a.createGain(), t = a.currentTime;
      o.frequency.value = 800;
      g.gain.setValueAtTime(0.2, t);
      g.gain.exponentialRampToValueAtTime(0.001, t + 0.15);
      o.connect(g);
      g.connect(a.destination);
      o.start(t);
      o.stop(t + 0.15);
    } catch (e) {}
  },
  // The decimal separator of the browser's language, as one UTF-16 code unit.
  web_decimal_separator: function () {
    try {
      var parts = new Intl.NumberFormat(navigator.language).formatToParts(1.5);
      for (var i = 0; i < parts.length; ++i) if (parts[i].type === 'decimal') return parts[i].value.charCodeAt(0);
    } catch (e) {}
    return 46;
  },
});
