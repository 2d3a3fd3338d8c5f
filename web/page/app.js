// The page: pictures in, options, one card per picture with the source and
// the MAG result side by side. The conversions run in workers.
import * as cp932 from './cp932.js';
import { loadCore } from './core.js';
import { zipSync } from './fflate.js';

const $ = (selector, root = document) => root.querySelector(selector);
const form = $('#options');
const results = $('#results');
const engine = $('#engine');

// The rules the page shares with anytomag (which options count), from the
// WebAssembly core as the workers' conversions; until it is here, no option
// is turned off. The workers apply them on their own.
let rules = null;
loadCore().then((core) => {
  rules = core;
  readOptions();
}, () => {});

const entries = [];     // {file, card, icon, options, urls, job, next}
let palette = null;     // {name, bytes}

// ---- Workers -------------------------------------------------------------------

// A few workers convert side by side, as `anytomag -j` does; each has one
// job at a time, and a card one conversion at a time. A card's job waits in
// `entry.next` until a worker is free: a newer one takes its place, so a
// stale conversion is dropped before it starts, and one that has started
// ends with its worker, which a fresh one replaces. A worker idle for a
// while ends too, giving back the memory its WebAssembly code has grown
// to; the next job starts one again.
const poolSize = Math.max(1, Math.min(4, navigator.hardwareConcurrency || 1));
const idleEnd = 15000;  // ms
const slots = [];       // {worker (null: ended), ready, error, entry, id, idle}
const queued = [];      // entries whose `next` waits, oldest first
let nextId = 1;

for (let i = 0; i < poolSize; ++i) slots.push(startWorker());

function startWorker() {
  const slot = { worker: null, ready: false, error: '', entry: null, id: 0, idle: 0, palette: 0 };
  slot.worker = new Worker(new URL('./worker.js', import.meta.url), { type: 'module' });
  slot.worker.onmessage = ({ data }) => ('ready' in data ? loadedWorker(slot, data) : finished(slot, data));
  // A worker that dies takes its job's card with it, never the others.
  slot.worker.onerror = (event) => {
    event.preventDefault();
    const message = `The worker failed: ${event.message || 'it stopped'}`;
    if (slot.ready) lost(slot, message);
    else loadedWorker(slot, { ready: false, error: message });
  };
  slot.worker.onmessageerror = () => finished(slot, { id: slot.id, status: -1, console: [], error: 'The worker’s reply did not arrive.' });
  return slot;
}

function loadedWorker(slot, { ready, error }) {
  slot.ready = ready;
  slot.error = ready ? '' : error || 'it did not start';
  const state = slots.some((w) => w.ready || !w.worker) ? 'ready' : slots.every((w) => w.error) ? 'failed' : '';
  if (state && state !== document.body.dataset.engine) {
    engine.textContent = state === 'ready' ? 'The converter is ready.' : `The converter did not load: ${slot.error}`;
    document.body.dataset.engine = state;
  }
  dispatch();
}

function finished(slot, data) {
  if (slot.palette) {
    paletteChosen(slot, data);
    return;
  }
  const entry = slot.entry;
  if (!entry || data.id !== slot.id) return;
  slot.entry = null;
  slot.id = 0;
  entry.job = 0;
  // A newer job for the card, if there is one, makes this result stale.
  if (!entry.next && entries.includes(entry)) {
    show(entry, data);
    round.done.add(entry);
    if (entry.card.dataset.state === 'failed') round.failed.add(entry);
  }
  dispatch();
}

// A slot whose worker is replaced by a fresh one.
function replace(slot) {
  const index = slots.indexOf(slot);
  if (index < 0) return null;
  slot.worker?.terminate();
  clearTimeout(slot.idle);
  slots[index] = startWorker();
  return slots[index];
}

// A worker that failed is replaced; the card it was converting shows why.
function lost(slot, message) {
  if (!replace(slot)) return;
  finished(slot, { id: slot.palette || slot.id, status: -1, console: [], error: message });
}

// A card's conversion that a newer one supersedes ends with its worker.
function cancel(entry) {
  const slot = slots.find((w) => w.entry === entry);
  if (!slot) return;
  replace(slot);
  entry.job = 0;
}

function idle(slot) {
  clearTimeout(slot.idle);
  slot.idle = setTimeout(() => {
    if (slot.entry || slot.palette || !slot.worker) return;
    slot.worker.terminate();
    slot.worker = null;
    slot.ready = false;
  }, idleEnd);
}

// Hands waiting jobs to free workers, oldest first; a job's file is read
// only now, so that many dropped pictures are not all held at once.
function dispatch() {
  for (const [index, slot] of slots.entries()) {
    if (!slot.worker && queued.length) {
      slots[index] = startWorker();
      continue;
    }
    if (slot.entry || slot.palette || !slot.ready) continue;
    if (needsPalette()) {
      startPalette(slot);
      continue;
    }
    const at = queued.findIndex((e) => !e.job && (!e.next.sharedPalette || shared.done));
    if (at < 0) {
      idle(slot);
      continue;
    }
    clearTimeout(slot.idle);
    const [entry] = queued.splice(at, 1);
    const options = entry.next.sharedPalette
      ? { ...entry.next, sharedColours: shared.colours, sharedError: shared.error, sharedNames: entries.map((e) => e.file.name) }
      : entry.next;
    entry.next = null;
    entry.options = options;
    entry.job = nextId++;
    slot.entry = entry;
    slot.id = entry.job;
    const id = entry.job;
    const { file } = entry;
    file.arrayBuffer().then((bytes) => {
      if (slot.id !== id) return;
      slot.worker.postMessage({ id, file: { name: file.name, type: file.type, bytes }, options }, [bytes]);
    }, (e) => finished(slot, { id, status: -1, console: [], error: `The file could not be read: ${e.message || e}` }));
  }
  updateBusy();
}

// One palette for all the pictures: chosen in a worker of its own from all
// the cards' files, in the order they came, before any of them converts
// with it; chosen again when the pictures or the options it depends on
// change, and a choice under way for older ones ends with its worker.
const shared = { key: '', job: 0, done: false, colours: null, error: '' };

function sharedKey() {
  const waiting = queued.find((e) => e.next?.sharedPalette);
  if (!waiting) return '';
  const o = waiting.next;
  return JSON.stringify([o.colors, o.dither, o.size, o.background, o.sharp,
    entries.map((e) => [e.serial, e.icon || o.icon])]);
}

function needsPalette() {
  const key = sharedKey();
  if (!key || key === shared.key) return false;
  const slot = slots.find((w) => w.palette);
  if (slot) replace(slot);
  return true;
}

function startPalette(slot) {
  const options = queued.find((e) => e.next?.sharedPalette).next;
  Object.assign(shared, { key: sharedKey(), job: nextId++, done: false, colours: null, error: '' });
  slot.palette = shared.job;
  clearTimeout(slot.idle);
  const sharedFiles = entries.map((e) => ({ file: e.file, icon: e.icon || options.icon }));
  slot.worker.postMessage({ id: shared.job, sharedFiles, options });
}

function paletteChosen(slot, data) {
  slot.palette = 0;
  if (data.id !== shared.job) return;
  Object.assign(shared, { done: true, colours: data.colours || null, error: data.colours ? '' : data.error || 'no palette' });
  dispatch();
}

// The results are busy while a conversion is under way or about to start.
function updateBusy() {
  const busy = timer !== 0 || entries.some((e) => e.job || e.next);
  results.setAttribute('aria-busy', String(busy));
  updateProgress();
}

// ---- Progress ------------------------------------------------------------------

// One round of conversions: from the first job after a quiet moment until
// every card of it has its result.
const round = { cards: new Set(), done: new Set(), failed: new Set() };

function countIn(entry) {
  if (round.cards.size && round.done.size === round.cards.size) {
    round.cards.clear();
    round.done.clear();
    round.failed.clear();
  }
  round.cards.add(entry);
  round.done.delete(entry);
  round.failed.delete(entry);
}

function countOut(entry) {
  for (const set of Object.values(round)) set.delete(entry);
}

function updateProgress() {
  const total = round.cards.size;
  const done = round.done.size;
  const failed = round.failed.size;
  $('#progress').hidden = total === 0;
  const bar = $('#progress-bar');
  bar.max = Math.max(1, total);
  bar.value = done;
  // The file in the oldest job under way.
  const current = slots.filter((w) => w.entry).sort((a, b) => a.id - b.id)[0]?.entry;
  let text = `${number.format(done - failed)} of ${number.format(total)} converted`;
  if (failed) text += `, ${number.format(failed)} not`;
  const choosing = slots.some((w) => w.palette);
  if (done < total) text = `${current ? `Converting ${current.file.name}` : choosing ? 'Choosing one palette for all' : 'Waiting'} … ${text}`;
  $('#status').textContent = text;
}

// ---- Options -------------------------------------------------------------------

// The bytes of a text for the MAG file: code page 932, at most `limit` bytes.
function headerBytes(text, limit) {
  const { bytes, missing } = cp932.encode(text);
  return { bytes: bytes.subarray(0, limit), missing, cut: bytes.length > limit };
}

function describeMissing(missing) {
  return missing.length ? `Shift-JIS has no ${missing.map((c) => `“${c}”`).join(' ')}; left out. ` : '';
}

function readOptions() {
  const f = form.elements;
  const memo = headerBytes(f.memoText.value, 1021);
  const machine = headerBytes(f.machine.value, 4);
  const user = headerBytes(f.user.value, 17);
  $('#memo-note').textContent = f.memo.value === 'text'
    ? `${describeMissing(memo.missing)}${memo.bytes.length} bytes${memo.cut ? ' (cut at 1021)' : ''}.`
    : '';
  $('#header-note').textContent = describeMissing([...machine.missing, ...user.missing]);
  const icon = Math.min(999, Math.max(1, Math.trunc(Number(f.icon.value)) || 1));
  // When the palette code chooses the colours for the picture as it is, a
  // palette file or the natural-image tone curve has no say (anytomag
  // refuses them together).
  const own = f.autoPalette.checked || f.sharedPalette.checked;
  const chosen = Number(f.colors.value) === 256 || (rules ? rules.choosesColours(own, f.dither.value) : false);
  f.palette.disabled = chosen;
  f.natural.disabled = chosen;
  const note = [
    f.dither.value === '' && !f.autoPalette.checked ? 'With the built-in colours the default dither is tulve’s.' : '',
    chosen && (palette || f.natural.checked) ? 'The palette file and natural-image mode are not used with these.' : '',
  ].join(' ').trim();
  // A live region: said again only when it changes.
  if ($('#palette-note').textContent !== note) $('#palette-note').textContent = note;
  return {
    colors: Number(f.colors.value),
    natural: f.natural.checked,
    autoPalette: own,
    sharedPalette: f.sharedPalette.checked,
    dither: f.dither.value,
    size: f.size.value,
    sharp: f.sharp.checked,
    monitor: f.monitor.checked,
    background: f.background.value,
    memo: f.memo.value,
    memoBytes: memo.bytes,
    palette,
    icon,
    env: { MACHINE: machine.bytes, USER: user.bytes },
    envText: { MACHINE: f.machine.value, USER: f.user.value },
    zoom: Number(f.zoom.value),
  };
}

// The options are kept across reloads, for this copy of the page (not the
// palette file, which a page cannot open again by itself).
const stored = `tulve options ${location.pathname}`;

function saveOptions() {
  const values = {};
  for (const el of form.elements) {
    if (!el.name || el.type === 'file' || el.type === 'button') continue;
    if (el.type === 'radio') {
      if (el.checked) values[el.name] = el.value;
    } else {
      values[el.name] = el.type === 'checkbox' ? el.checked : el.value;
    }
  }
  try {
    localStorage.setItem(stored, JSON.stringify(values));
  } catch { /* storage refused: the options last while the page is open */ }
}

function restoreOptions() {
  let values = {};
  try {
    values = JSON.parse(localStorage.getItem(stored) || '{}') || {};
  } catch { /* nothing usable kept */ }
  for (const el of form.elements) {
    if (!el.name || el.type === 'file' || !(el.name in values)) continue;
    const value = values[el.name];
    if (el.type === 'radio') el.checked = el.value === value;
    else if (el.type === 'checkbox') el.checked = value === true;
    else el.value = String(value);
  }
}
restoreOptions();

let timer = 0;  // the pause after an option change, before the cards convert again
function optionsChanged(event) {
  if (event.target.name === 'palette') return;
  saveOptions();
  // Typing a comment chooses it.
  if (event.target.name === 'memoText' && event.type === 'input') form.elements.memo.value = 'text';
  if (event.target.name === 'zoom' || event.target.name === 'shape') {
    for (const entry of entries) zoom(entry);
    return;
  }
  readOptions();  // the notes under the fields, at once
  clearTimeout(timer);
  timer = setTimeout(() => {
    timer = 0;
    entries.forEach(convert);
    updateBusy();
  }, 150);
  updateBusy();
}
form.addEventListener('input', optionsChanged);
form.addEventListener('change', optionsChanged);
form.addEventListener('submit', (e) => e.preventDefault());
// The notes and the controls that options turn off follow a reset.
form.addEventListener('reset', () => setTimeout(() => {
  readOptions();
  saveOptions();
}));
$('#view').addEventListener('change', optionsChanged);  // its fields belong to the form

// A palette file keeps its own name for the converter when it is plain and
// short (tulve prints it), else it is called palette.txt.
form.elements.palette.addEventListener('change', async (event) => {
  const file = event.target.files[0];
  if (!file) return;
  const plainName = /^[A-Za-z0-9_.-]{1,63}$/.test(file.name) && file.name !== 'memo.txt';
  palette = { name: plainName ? file.name : 'palette.txt', bytes: new Uint8Array(await file.arrayBuffer()) };
  $('#palette-clear').hidden = false;
  entries.forEach(convert);
});
$('#palette-clear').addEventListener('click', () => {
  palette = null;
  form.elements.palette.value = '';
  $('#palette-clear').hidden = true;
  entries.forEach(convert);
});

// ---- Files ---------------------------------------------------------------------

let cards = 0;  // for the ids of a card's captions
let nextSerial = 1;
function addFiles(files) {
  for (const file of files) {
    const entry = {
      file,  // read when its turn comes
      serial: nextSerial++,
      card: $('#card').content.firstElementChild.cloneNode(true),
      icon: null,
      urls: [],
      failure: '',  // the failure the card shows
    };
    $('.name', entry.card).textContent = file.name;
    // Each view is named by its caption.
    cards += 1;
    entry.card.querySelectorAll('.pane').forEach((pane, i) => {
      const caption = $('figcaption', pane);
      caption.id = `card${cards}-${i ? 'result' : 'source'}`;
      $('.view', pane).setAttribute('aria-labelledby', caption.id);
    });
    $('.remove', entry.card).setAttribute('aria-label', `Remove ${file.name}`);
    $('.remove', entry.card).addEventListener('click', () => remove(entry));
    $('.icon-choice select', entry.card).addEventListener('change', (e) => {
      entry.icon = Number(e.target.value);
      convert(entry);
    });
    $('.download-png', entry.card).addEventListener('click', () => downloadPng(entry));
    syncScroll(entry.card);
    results.prepend(entry.card);
    entries.push(entry);
    $('#view').hidden = false;
    convert(entry);
  }
  // One palette for all takes the new pictures in: every card again.
  if (files.length && form.elements.sharedPalette.checked) entries.forEach(convert);
  // The newest card comes first: it is brought into view.
  if (files.length) entries[entries.length - 1].card.scrollIntoView({ block: 'nearest' });
}

function remove(entry) {
  cancel(entry);
  countOut(entry);
  entries.splice(entries.indexOf(entry), 1);
  if (queued.includes(entry)) queued.splice(queued.indexOf(entry), 1);
  entry.next = null;
  entry.urls.forEach(URL.revokeObjectURL);
  entry.card.remove();
  $('#view').hidden = entries.length === 0;
  updateAll();
  if (form.elements.sharedPalette.checked) entries.forEach(convert);
  $('#pick').focus();
  dispatch();
}

// The card's next conversion, in place of one that has not started.
function convert(entry) {
  const options = readOptions();
  if (entry.icon) options.icon = entry.icon;
  if (!entry.next) queued.push(entry);
  entry.next = options;
  countIn(entry);
  cancel(entry);
  entry.card.dataset.state = 'working';
  $('.state', entry.card).textContent = 'Converting…';
  dispatch();
}

$('#pick').addEventListener('click', () => $('#files').click());
$('#files').addEventListener('change', (e) => {
  addFiles([...e.target.files]);
  e.target.value = '';
});

// The whole page takes drops; the drop zone shows that it will.
const drop = $('#drop');
document.addEventListener('dragover', (e) => {
  e.preventDefault();
  drop.classList.add('over');
});
document.addEventListener('dragleave', (e) => {
  if (!e.relatedTarget) drop.classList.remove('over');
});
document.addEventListener('drop', (e) => {
  e.preventDefault();
  drop.classList.remove('over');
  if (e.dataTransfer?.files?.length) addFiles([...e.dataTransfer.files]);
});

// Pictures pasted from the clipboard, as Ctrl-V anywhere on the page.
document.addEventListener('paste', (e) => {
  const files = [...(e.clipboardData?.files || [])];
  if (files.length === 0) return;
  e.preventDefault();
  addFiles(files.map((f, i) => (f.name ? f : new File([f], `pasted-${i + 1}.png`, { type: f.type }))));
});

// ---- Results -------------------------------------------------------------------

const number = new Intl.NumberFormat('en');
const size = (p) => `${number.format(p.width)} × ${number.format(p.height)}`;

function draw(canvas, picture) {
  canvas.width = picture.width;
  canvas.height = picture.height;
  canvas.getContext('2d').putImageData(new ImageData(picture.data, picture.width, picture.height), 0, 0);
  canvas.hidden = false;
}

// The zoom, and for the MAG file the shape: pixel for pixel, or as the
// monitor shows it (its lines as many as the converter's monitor_height
// says, the browser's smoothing between them).
function zoom(entry) {
  const factor = Number(form.elements.zoom.value);
  const monitor = form.elements.shape.value === 'monitor';
  const [, result] = entry.card.querySelectorAll('canvas');
  for (const canvas of entry.card.querySelectorAll('canvas')) {
    const lines = canvas === result && monitor && entry.monitorHeight ? entry.monitorHeight : canvas.height;
    canvas.style.width = `${canvas.width * factor}px`;
    canvas.style.height = `${lines * factor}px`;
  }
}

// The source and the result scroll together.
function syncScroll(card) {
  const views = [...card.querySelectorAll('.view')];
  let busy = false;
  for (const view of views) {
    view.addEventListener('scroll', () => {
      if (busy) return;
      busy = true;
      for (const other of views) {
        if (other !== view) {
          other.scrollLeft = view.scrollLeft;
          other.scrollTop = view.scrollTop;
        }
      }
      requestAnimationFrame(() => { busy = false; });
    });
  }
}

// The message of a failed run and its English meaning, as tulve_console
// read them (without the progress marks that share the message's line).
function failure(reply) {
  if (reply.failure && reply.failure.meaning) return { message: reply.failure.message, english: reply.failure.meaning };
  if (reply.error) return { message: '', english: reply.error };
  return { message: reply.console[reply.console.length - 1] || '', english: `tulve ended with status ${reply.status}.` };
}

function show(entry, reply) {
  const card = entry.card;
  const ok = reply.status === 0 && reply.mag && !reply.error;
  card.dataset.state = ok ? 'done' : 'failed';
  entry.urls.forEach(URL.revokeObjectURL);
  entry.urls = [];

  $('.state', card).textContent = ok ? 'Converted.' : 'Not converted.';
  $('.command code', card).textContent = reply.command || '';
  $('.command', card).hidden = !reply.command;
  $('.console pre', card).textContent = reply.console.join('\n');
  $('.console', card).hidden = reply.console.length === 0;

  const fail = $('.failure', card);
  fail.hidden = ok;
  if (!ok) {
    const f = failure(reply);
    $('.message', fail).textContent = f.message;
    $('.message', fail).hidden = !f.message;
    $('.english', fail).textContent = f.english;
    const shown = `${f.message} ${f.english}`;
    announce(entry, `${entry.file.name}: not converted. ${f.english}`, shown !== entry.failure);
    entry.failure = shown;
  } else {
    announce(entry, `${entry.file.name}: converted, ${number.format(reply.mag.length)} bytes of MAG file.`, false);
    entry.failure = '';
  }

  const note = $('.note', card);
  note.hidden = !reply.refusal;
  if (reply.refusal) {
    const f = failure(reply.refusal);
    note.textContent = `tulve does not read this file as it is: “${f.message}” (${f.english}) ` +
      'The browser decoded it, and the converter got it as a 24-bit bitmap.';
  }

  const choice = $('.icon-choice', card);
  choice.hidden = !reply.icons || reply.icons.length === 0;
  if (reply.icons) {
    const select = $('select', choice);
    select.replaceChildren(...reply.icons.map((icon) => {
      const option = document.createElement('option');
      option.value = icon.number;
      option.textContent = `${icon.number}: ${icon.width} × ${icon.height}, ${icon.colors} colours`;
      return option;
    }));
    select.value = String(entry.options.icon);
  }

  const [sourceCanvas, resultCanvas] = card.querySelectorAll('canvas');
  const [sourceCaption, resultCaption] = card.querySelectorAll('figcaption');
  if (reply.source) {
    draw(sourceCanvas, reply.source);
    sourceCaption.textContent = reply.decoded
      ? `Source as the converter gets it, ${size(reply.source)}`
      : `Source, ${size(reply.source)}`;
    sourceCanvas.setAttribute('aria-label', `${entry.file.name}: ${sourceCaption.textContent}`);
  } else {
    sourceCanvas.hidden = true;
    sourceCaption.textContent = 'Source (the browser cannot show this file)';
  }
  $('.pane.result', card).hidden = !ok;
  $('.panes', card).hidden = !ok && !reply.source;
  if (ok) {
    draw(resultCanvas, reply.preview);
    entry.monitorHeight = reply.preview.monitorHeight;
    const own = entry.options.autoPalette || entry.options.colors === 256 ? ' of its own' : '';
    const dither = { fs: ', libimagequant’s dithering', eye: ', the eye’s dither' }[reply.dither] ?? '';
    resultCaption.textContent = `MAG, ${size(reply.preview)}, ${entry.options.colors} colours${own}${dither}`;
    resultCanvas.setAttribute('aria-label', `${entry.file.name}: ${resultCaption.textContent}`);
  }
  zoom(entry);

  const mag = $('.download-mag', card);
  const png = $('.download-png', card);
  mag.hidden = !ok;
  png.hidden = !ok;
  $('.facts', card).textContent = ok
    ? `MAG file ${number.format(reply.mag.length)} bytes · converted in ${number.format(Math.round(reply.milliseconds))} ms`
    : '';
  card.dataset.milliseconds = String(reply.milliseconds);
  card.dataset.converterMilliseconds = String(reply.converterMilliseconds || 0);
  entry.mag = ok ? reply.mag : null;
  updateAll();
  if (ok) {
    const url = URL.createObjectURL(new Blob([reply.mag], { type: 'application/octet-stream' }));
    entry.urls.push(url);
    mag.href = url;
    mag.download = reply.names.mag;
    entry.previewName = reply.names.preview;
    mag.textContent = `Download ${mag.download}`;
  }
}

// One announcement for each conversion of a card, its result: politely, or
// as an alert for a failure that the card does not show already.
function announce(entry, text, alert) {
  $(alert ? '.announce' : '.alarm', entry.card).textContent = '';
  $(alert ? '.alarm' : '.announce', entry.card).textContent = text;
}

// The preview as a PNG file, named beside a source NAME.png.
const previewName = (entry) => entry.previewName;
const previewPng = (entry) => new Promise((done) => entry.card.querySelectorAll('canvas')[1].toBlob(done, 'image/png'));

function save(blob, name) {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(blob);
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 10000);
}

async function downloadPng(entry) {
  save(await previewPng(entry), previewName(entry));
}

// ---- Every picture at once ----------------------------------------------------

const converted = () => entries.filter((e) => e.mag && e.card.dataset.state === 'done');

function updateAll() {
  $('#all').hidden = converted().length < 2;
}

// One zip of the MAG files the cards offer, under the names they offer
// them by (a name that comes again gets a number, as a browser's
// downloads do), and the previews when asked.
async function downloadAll() {
  const files = {};
  const add = (name, bytes) => {
    let unique = name;
    for (let n = 2; unique in files; ++n) unique = name.replace(/(\.mag(\.png)?)$/, ` (${n})$1`);
    files[unique] = bytes;
  };
  const previews = $('#with-previews').checked;
  for (const entry of converted()) {
    add($('.download-mag', entry.card).download, entry.mag);
    if (previews) add(previewName(entry), new Uint8Array(await (await previewPng(entry)).arrayBuffer()));
  }
  // MAG files are packed already: stored, not deflated.
  save(new Blob([zipSync(files, { level: 0 })], { type: 'application/zip' }), 'mag-files.zip');
}
$('#download-all').addEventListener('click', downloadAll);
