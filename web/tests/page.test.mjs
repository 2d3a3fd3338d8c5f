// The web page in headless Chromium: its MAG files against the command
// line's, its previews against magtopng's decoding of the downloaded MAG
// file, a broken file, and a page that loads with no console error and sends
// no request beyond this machine.
//
// TULVE_WEB names the built page (build-wasm/site/), TULVE_BUILD the native build
// with tulve and magtopng (build/).
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';

import { serve } from '../serve.mjs';
import { close, launch } from './browser.mjs';
import { bmp24, bmpOf, rle8, withOrientation } from './fixtures.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const source = resolve(here, '../..');
const web = process.env.TULVE_WEB || join(source, 'build-wasm', 'site');
const build = process.env.TULVE_BUILD || join(source, 'build');
const tulve = join(build, 'tulve');
const magtopng = join(build, 'magtopng', 'magtopng');
const anytomag = join(build, 'anytomag', 'anytomag');

// The console as an 80-column terminal shows it, read by the test on its
// own: ESC [80D draws the line again from its first column.
const shiftJis = new TextDecoder('shift_jis');
function terminalLines(bytes) {
  const lines = [];
  for (const raw of shiftJis.decode(bytes).split('\n')) {
    const shown = [];
    raw.split('\x1b[80D').forEach((piece) => [...piece].forEach((ch, i) => { shown[i] = ch; }));
    lines.push(shown.join('').replace(/[ \r]+$/, ''));
  }
  if (lines[lines.length - 1] === '') lines.pop();
  return lines;
}

const work = mkdtempSync(join(tmpdir(), 'tulve-web-test-'));
const downloads = join(work, 'downloads');

let server;
let outside;          // stands in for everything beyond this machine
const leftRequests = [];
const seenRequests = [];  // every request of the page and its worker
const problems = [];  // console errors and page errors
let browser;
let page;
let origin;

// ---- The command line ----------------------------------------------------------

// Text as code page 932 bytes, by glibc's iconv (not the page's encoder).
function cp932(text) {
  const run = spawnSync('iconv', ['-f', 'UTF-8', '-t', 'CP932'], { input: text });
  assert.equal(run.status, 0, 'iconv cannot convert to CP932');
  return run.stdout;
}

// tulve in a fresh folder with no environment but `env` (byte values, set
// through the shell, so no MACHINE, USER or TMP unless given): the MAG bytes
// and the console as a terminal shows it.
function commandLine(name, bytes, args = [], extra = {}, env = {}) {
  const dir = mkdtempSync(join(work, 'cli-'));
  writeFileSync(join(dir, name), bytes);
  for (const [file, content] of Object.entries(extra)) writeFileSync(join(dir, file), content);
  const octal = (b) => [...b].map((x) => `\\${x.toString(8).padStart(3, '0')}`).join('');
  const assignments = Object.entries(env).map(([k, v]) => `export ${k}="$(printf '${octal(v)}')"; `).join('');
  const run = spawnSync('/bin/sh', ['-c', `${assignments} exec "$0" "$@"`, tulve, name, ...args],
    { cwd: dir, env: {} });
  const mag = join(dir, `${name.slice(0, -3)}mag`);
  return {
    status: run.status,
    console: terminalLines(run.stdout),
    mag: existsSync(mag) ? readFileSync(mag) : null,
  };
}

// The pixels of magtopng's PNG of a MAG file in its stored colours, decoded
// by the browser.
async function magtopngPixels(mag) {
  const dir = mkdtempSync(join(work, 'png-'));
  writeFileSync(join(dir, 'x.mag'), mag);
  const run = spawnSync(magtopng, ['--stored-colors', 'x.mag'], { cwd: dir });
  assert.equal(run.status, 0, `magtopng failed: ${run.stderr}`);
  return pngPixels(readFileSync(join(dir, 'x.mag.png')));
}

// anytomag with `args` on `bytes` named `name`, in a fresh folder, with no
// MACHINE or USER (as the page leaves them by default): its MAG file.
function anytomagMag(name, bytes, args) {
  const dir = mkdtempSync(join(work, 'anytomag-'));
  writeFileSync(join(dir, name), bytes);
  const run = spawnSync(anytomag, ['-q', '-j', '1', ...args, name],
    { cwd: dir, env: { PATH: '/usr/bin:/bin', TMPDIR: dir, LC_ALL: 'C' } });
  assert.equal(run.status, 0, `anytomag ${args.join(' ')} failed: ${run.stderr}`);
  return readFileSync(join(dir, `${name.slice(0, -4)}.mag`));
}

// The command line a card shows, run in a fresh folder with the file and
// `extra` files; `env` (code page 932 bytes) stands for the assignments in
// front of it, which a terminal would pass in its own encoding. Its MAG file.
function runShown(command, name, bytes, extra = {}, env = {}) {
  const dir = mkdtempSync(join(work, 'shown-'));
  writeFileSync(join(dir, name), bytes);
  for (const [file, content] of Object.entries(extra)) writeFileSync(join(dir, file), content);
  const words = command.replace(/^([A-Z]+=\S+ )+/, '');
  assert.match(words, /^anytomag /);
  const octal = (b) => [...b].map((x) => `\\${x.toString(8).padStart(3, '0')}`).join('');
  const assignments = Object.entries(env).map(([k, v]) => `export ${k}="$(printf '${octal(v)}')"; `).join('');
  const run = spawnSync('/bin/sh', ['-c', `${assignments} exec "$0" -q ${words.slice('anytomag '.length)}`, anytomag],
    { cwd: dir, env: { PATH: '/usr/bin:/bin', TMPDIR: dir, LC_ALL: 'C' } });
  assert.equal(run.status, 0, `${command} failed: ${run.stdout}${run.stderr}`);
  return readFileSync(join(dir, name.replace(/\.[^.]*$/, '.mag')));
}

// Pixels in the colours a PC-98 shows for the stored ones: the top four bits
// of each component, times 17 (magtopngPixels gives the stored bytes).
const asShown = (pixels) => ({
  ...pixels,
  data: pixels.data.map((v, i) => (i % 4 === 3 ? v : (v >> 4) * 17)),
});

// The pixels of a PNG file, decoded by the browser.
async function pngPixels(png) {
  return page.evaluate(async (b64) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }),
      { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const g = canvas.getContext('2d');
    g.drawImage(bitmap, 0, 0);
    const data = g.getImageData(0, 0, bitmap.width, bitmap.height);
    return { width: data.width, height: data.height, data: Array.from(data.data) };
  }, png.toString('base64'));
}

// ---- The page ------------------------------------------------------------------

// Waits until no conversion is under way or about to start.
async function quiet() {
  await page.waitForSelector('#results[aria-busy=false]', { timeout: 60000 });
}

async function setOption(name, value) {
  await page.evaluate((n, v) => {
    const form = document.querySelector('#options');
    const field = form.elements[n];
    if (field instanceof RadioNodeList) {
      for (const r of field) r.checked = r.value === String(v);
      field[0].dispatchEvent(new Event('change', { bubbles: true }));
    } else if (field.type === 'checkbox') {
      field.checked = Boolean(v);
      field.dispatchEvent(new Event('change', { bubbles: true }));
    } else {
      field.value = v;
      field.dispatchEvent(new Event('input', { bubbles: true }));
    }
  }, name, value);
  await quiet();
}

async function resetOptions() {
  await page.evaluate(() => {
    document.querySelector('#options').reset();
    const clear = document.querySelector('#palette-clear');
    if (!clear.hidden) clear.click();
  });
  await quiet();
}

// The options as the page opens, but with tulve's own colours: a file tulve
// reads then goes to it as it is.
async function fixedColours() {
  await resetOptions();
  await setOption('autoPalette', false);
}

// Hands files to the page as a user picking them does; resolves when the
// newest card for each has finished.
async function addFiles(files) {
  const paths = files.map(({ name, bytes }) => {
    const dir = mkdtempSync(join(work, 'in-'));
    writeFileSync(join(dir, name), bytes);
    return join(dir, name);
  });
  const before = await page.evaluate(() => document.querySelectorAll('.card').length);
  const input = await page.$('#files');
  await input.uploadFile(...paths);
  await page.waitForFunction((count, n) => {
    const cards = [...document.querySelectorAll('.card')];
    return cards.length === count + n &&
      cards.slice(0, n).every((c) => c.dataset.state === 'done' || c.dataset.state === 'failed');
  }, { timeout: 60000 }, before, files.length);
  await quiet();
}

// The card of the file named `name` (the newest).
async function card(name) {
  const handle = await page.evaluateHandle((n) => [...document.querySelectorAll('.card')]
    .find((c) => c.querySelector('.name').textContent === n), name);
  assert.ok(handle.asElement(), `no card for ${name}`);
  return handle;
}

async function cardText(name) {
  const c = await card(name);
  return c.evaluate((el) => ({
    state: el.dataset.state,
    message: el.querySelector('.failure .message').textContent,
    english: el.querySelector('.failure .english').textContent,
    console: el.querySelector('.console pre').textContent.split('\n'),
    command: el.querySelector('.command code').textContent,
    icons: [...el.querySelectorAll('.icon-choice option')].map((o) => o.textContent),
    note: el.querySelector('.note').hidden ? '' : el.querySelector('.note').textContent,
  }));
}

// Clicks the card's MAG download (or `button`, naming `fileName`) and
// returns the file that arrives.
async function download(name, button = '.download-mag', fileName = null) {
  const c = await card(name);
  fileName ??= await c.evaluate((el) => el.querySelector('.download-mag').download);
  const path = join(downloads, fileName);
  rmSync(path, { force: true });
  await c.evaluate((el, b) => el.querySelector(b).click(), button);
  for (let i = 0; i < 200 && !existsSync(path); ++i) await new Promise((r) => setTimeout(r, 50));
  assert.ok(existsSync(path), `${fileName} was not downloaded`);
  // On a busy machine the browser may still be writing it: read it once it
  // has bytes and its size holds still.
  for (let i = 0, size = -1; i < 200; ++i) {
    const now = statSync(path).size;
    if (now > 0 && now === size) break;
    size = now;
    await new Promise((r) => setTimeout(r, 50));
  }
  return readFileSync(path);
}

async function previewPixels(name) {
  const c = await card(name);
  return c.evaluate((el) => {
    const canvas = el.querySelectorAll('canvas')[1];
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
    return { width: data.width, height: data.height, data: Array.from(data.data) };
  });
}

// A picture the browser encodes: `type` image/png or image/jpeg, drawn by
// `draw` (source text of a function of the 2D context, width and height).
async function browserPicture(width, height, type, draw) {
  const b64 = await page.evaluate(async (w, h, t, body) => {
    const canvas = new OffscreenCanvas(w, h);
    const g = canvas.getContext('2d');
    new Function('g', 'w', 'h', body)(g, w, h);
    const blob = await canvas.convertToBlob({ type: t, quality: 0.95 });
    const bytes = new Uint8Array(await blob.arrayBuffer());
    return btoa(String.fromCharCode(...bytes));
  }, width, height, type, draw);
  return Buffer.from(b64, 'base64');
}

// ---- Set-up --------------------------------------------------------------------

before(async () => {
  assert.ok(existsSync(join(web, 'tulve.wasm')), `no page in ${web}: run make web`);
  assert.ok(existsSync(tulve), `no ${tulve}: run make build`);
  server = await serve(web, 0);
  origin = `http://127.0.0.1:${server.address().port}`;
  // The browser's own traffic (component updates, time) goes there too; a
  // request of the page carries the page's origin or address.
  outside = createServer((req, res) => {
    const from = `${req.headers.origin || ''} ${req.headers.referer || ''}`;
    if (from.includes(origin)) leftRequests.push(req.url);
    res.writeHead(502).end();
  });
  await new Promise((r) => outside.listen(0, '127.0.0.1', r));
  browser = await launch(`http://127.0.0.1:${outside.address().port}`);
  page = await browser.newPage();
  page.on('console', (m) => { if (m.type() === 'error') problems.push(`console: ${m.text()}`); });
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('request', (r) => {
    const url = r.url();
    seenRequests.push(url);
    if (!url.startsWith(`${origin}/`) && !url.startsWith('blob:') && !url.startsWith('data:')) leftRequests.push(url);
  });
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  await page.setViewport({ width: 1280, height: 900 });
  await page.goto(`${origin}/`, { waitUntil: 'load' });
  await page.waitForSelector('body[data-engine]', { timeout: 30000 });
  assert.equal(await page.$eval('body', (b) => b.dataset.engine), 'ready');
});

after(async () => {
  await close(browser);
  server?.close();
  outside?.close();
  rmSync(work, { recursive: true, force: true });
});

// ---- The tests -----------------------------------------------------------------

describe('bitmaps and icons that tulve reads give the command line MAG file, and the command the card shows gives it too', () => {
  const cases = [
    { name: 'photo24.bmp', bytes: bmp24(97, 61), args: [] },
    { name: 'runs8.rle', bytes: rle8(150, 90), args: [] },
  ];
  for (const c of cases) {
    it(c.name, async () => {
      await fixedColours();
      await addFiles([c]);
      const cli = commandLine(c.name, c.bytes, c.args);
      assert.equal(cli.status, 0);
      const shown = await cardText(c.name);
      assert.equal(shown.state, 'done');
      assert.equal(shown.command, `anytomag --fixed-palette ${c.name}`);
      assert.deepEqual(shown.console, cli.console);
      const mag = await download(c.name);
      assert.ok(Buffer.compare(mag, cli.mag) === 0, 'MAG bytes differ');
      assert.ok(Buffer.compare(runShown(shown.command, c.name, c.bytes), mag) === 0, 'the shown command differs');
    });
  }

  it('the second icon of an icon file, chosen from the list /A shows', async () => {
    await fixedColours();
    const bytes = readFileSync(join(source, 'samples/icons.ico'));
    await addFiles([{ name: 'icons.ico', bytes }]);
    const first = await cardText('icons.ico');
    assert.deepEqual(first.icons, ['1: 16 × 16, 2 colours', '2: 32 × 32, 16 colours', '3: 48 × 48, 256 colours']);
    const c = await card('icons.ico');
    await c.evaluate((el) => {
      const select = el.querySelector('.icon-choice select');
      select.value = '2';
      select.dispatchEvent(new Event('change', { bubbles: true }));
    });
    await quiet();
    const shown = await cardText('icons.ico');
    const cli = commandLine('icons.ico', bytes, ['/I002']);
    assert.equal(shown.command, 'anytomag --fixed-palette --icon 2 icons.ico');
    assert.deepEqual(shown.console, cli.console);
    const mag = await download('icons.ico');
    assert.ok(Buffer.compare(mag, cli.mag) === 0, 'MAG bytes differ');
    assert.ok(Buffer.compare(runShown(shown.command, 'icons.ico', bytes), mag) === 0, 'the shown command differs');
  });

  it('8 colours, natural-image mode, a typed comment, a palette file and a user name', async () => {
    await fixedColours();
    await setOption('colors', 8);
    await setOption('natural', true);
    await setOption('memoText', 'ゲーム画面 1990');
    await setOption('user', 'はなこ');
    // The sample palette with its 8-colour blue moved.
    const sample = readFileSync(join(source, 'samples/palette.txt'), 'latin1');
    const palette = sample.replace(/^0,0,0\n0,0,255\n/m, '0,0,0\n40,60,200\n');
    assert.notEqual(palette, sample);
    const palettePath = join(mkdtempSync(join(work, 'in-')), 'mine.txt');
    writeFileSync(palettePath, palette, 'latin1');
    await (await page.$('input[name=palette]')).uploadFile(palettePath);
    await page.waitForSelector('#palette-clear:not([hidden])');
    await quiet();
    const bytes = bmp24(64, 40);
    await addFiles([{ name: 'switches.bmp', bytes }]);
    const cli = commandLine('switches.bmp', bytes, ['/8', '/G', '/Mmemo.txt', '/Pmine.txt'],
      { 'memo.txt': Buffer.concat([cp932('ゲーム画面 1990'), Buffer.from('\n')]), 'mine.txt': palette },
      { USER: cp932('はなこ') });
    assert.equal(cli.status, 0);
    const shown = await cardText('switches.bmp');
    assert.equal(shown.command, 'USER=はなこ anytomag --colors 8 --natural --memo memo.txt --palette mine.txt switches.bmp');
    assert.deepEqual(shown.console, cli.console);
    const mag = await download('switches.bmp');
    assert.ok(Buffer.compare(mag, cli.mag) === 0, 'MAG bytes differ');
    const extra = { 'memo.txt': Buffer.concat([cp932('ゲーム画面 1990'), Buffer.from('\n')]), 'mine.txt': palette };
    assert.ok(Buffer.compare(runShown(shown.command, 'switches.bmp', bytes, extra, { USER: cp932('はなこ') }), mag) === 0,
      'the shown command differs');
  });
});

describe('the files tulve reads as they are', () => {
  it('are the ones anytomag hands to tulve unchanged, by the same rule', async () => {
    await fixedColours();
    // An RLE8 bitmap: tulve's console shows 8 bits when it gets the file,
    // 24 when it gets the decoded picture.
    const bytes = rle8(40, 20);
    const rows = [['kept.RLE', true], ['kept.Dib', true], ['kept.bmp', true],
      ['decoded.rlex', false], ['decoded.png', false], ['decoded.bmp.txt', false]];
    await addFiles(rows.map(([name]) => ({ name, bytes })));
    const asIs = (lines) => lines.some((l) => l.includes('ﾋﾞｯﾄ幅 = 8,'));
    for (const [name, kept] of rows) {
      const shown = await cardText(name);
      assert.equal(shown.state, 'done', name);
      assert.equal(asIs(shown.console), kept, `the page, ${name}`);
      const dir = mkdtempSync(join(work, 'reads-'));
      writeFileSync(join(dir, name), bytes);
      const run = spawnSync(anytomag, ['-v', '-j', '1', '--fixed-palette', name],
        { cwd: dir, env: { PATH: '/usr/bin:/bin', TMPDIR: dir, LC_ALL: 'C' } });
      assert.equal(run.status, 0, `anytomag ${name}: ${run.stderr}`);
      assert.equal(asIs(run.stdout.toString().split('\n')), kept, `anytomag, ${name}`);
    }
  });
});

describe('the preview', () => {
  it('shows each colour as a PC-98 does: the top four bits of each stored component', async () => {
    await fixedColours();
    // Bands of built-in colours: tulve stores 128 as 143 and 192 as 207.
    const bands = [[0, 0, 128], [128, 128, 128], [192, 192, 192], [255, 0, 0]];
    const bytes = bmpOf(40, 8, (x) => bands[Math.floor(x / 10)]);
    await addFiles([{ name: 'bands.bmp', bytes }]);
    const mag = await download('bands.bmp');
    const preview = await previewPixels('bands.bmp');
    const at = (x) => preview.data.slice(x * 4, x * 4 + 3);
    assert.deepEqual([0, 10, 20, 30].map(at), [[0, 0, 136], [136, 136, 136], [204, 204, 204], [255, 0, 0]]);
    const stored = await magtopngPixels(mag);
    assert.deepEqual(stored.data.slice(0, 3), [0, 0, 143]);
    assert.deepEqual(preview, asShown(stored));
  });
});

describe('colours chosen by the palette code', () => {
  // The page runs anytomag's palette code, compiled to WebAssembly with its
  // own libimagequant: for a bitmap it writes anytomag's MAG file.
  const photo = bmp24(320, 200);
  // One colour that is none of tulve's fixed ones.
  const green = (width, height) => bmpOf(width, height, () => [90, 160, 30]);
  // Smooth shades far from tulve's fixed colours. (On the photograph's
  // sawtooth of every hue the default may find tulve's fixed palette the
  // closest, and then gives its MAG file.)
  const shades = bmpOf(320, 200, (x, y) => [40 + (x >> 1), 60 + (y >> 1), 120 + ((x + y) >> 3)]);
  const cases = [
    { what: 'smooth shades', bytes: shades, colors: 16, autoPalette: true, dither: '', args: ['--auto-palette'] },
    { colors: 16, autoPalette: true, dither: 'tulve', args: ['--auto-palette', '--dither', 'tulve'] },
    { colors: 16, autoPalette: true, dither: 'fs', args: ['--auto-palette', '--dither', 'fs'] },
    { colors: 8, autoPalette: true, dither: 'fs', args: ['--auto-palette', '--dither', 'fs', '--colors', '8'] },
    { colors: 16, autoPalette: false, dither: 'fs', args: ['--fixed-palette', '--dither', 'fs'] },
    { what: 'one pixel', bytes: green(1, 1), colors: 16, autoPalette: true, dither: '', args: ['--auto-palette'] },
    { what: 'one colour', bytes: green(40, 30), colors: 16, autoPalette: true, dither: 'fs', args: ['--auto-palette', '--dither', 'fs'] },
  ];
  for (const c of cases) {
    const bytes = c.bytes || photo;
    it(`a 24-bit bitmap (${c.what || 'a photograph'}) gives the MAG file of anytomag ${c.args.join(' ')}`, async () => {
      await resetOptions();
      await setOption('colors', c.colors);
      await setOption('autoPalette', c.autoPalette);
      await setOption('dither', c.dither);
      const name = `chosen-${c.colors}-${c.autoPalette}-${c.dither}-${bytes.length}.bmp`;
      await addFiles([{ name, bytes }]);
      assert.equal((await cardText(name)).state, 'done');
      const mag = await download(name);
      assert.ok(Buffer.compare(mag, anytomagMag(name, bytes, c.args)) === 0, 'MAG bytes differ');
      // Not what tulve makes of the bitmap on its own.
      const plain = commandLine(name, bytes, c.colors === 8 ? ['/8'] : []);
      assert.ok(Buffer.compare(mag, plain.mag) !== 0, 'the MAG file is the fixed palette\'s');
    });
  }

  it('turns off the palette file and natural-image mode exactly where the palette code chooses', async () => {
    // anytomag's rule, from the WebAssembly core: the picture's own colours,
    // or a dither other than tulve's.
    const rows = [[false, '', false], [false, 'tulve', false], [false, 'fs', true],
      [true, '', true], [true, 'tulve', true], [true, 'fs', true]];
    for (const [autoPalette, dither, off] of rows) {
      await resetOptions();
      await setOption('autoPalette', autoPalette);
      await setOption('dither', dither);
      const state = () => page.evaluate(() => {
        const f = document.querySelector('#options').elements;
        return [f.palette.disabled, f.natural.disabled];
      });
      await page.waitForFunction((want) => {
        const f = document.querySelector('#options').elements;
        return f.palette.disabled === want && f.natural.disabled === want;
      }, { timeout: 5000 }, off).catch(async () => {
        assert.fail(`${autoPalette} ${dither}: turned off ${await state()}, not ${off}`);
      });
    }
  });

  it('a transparent picture comes out in the background colour', async () => {
    await resetOptions();
    await setOption('autoPalette', true);
    await setOption('background', '#336699');  // 3, 6 and 9 times 17: on the PC-98's grid
    const png = await browserPicture(20, 10, 'image/png', '');
    await addFiles([{ name: 'clear-own.png', bytes: png }]);
    assert.equal((await cardText('clear-own.png')).state, 'done');
    const preview = await previewPixels('clear-own.png');
    assert.equal(preview.data.length, 20 * 10 * 4);
    assert.ok(preview.data.every((v, i) => v === [0x33, 0x66, 0x99, 255][i % 4]), 'not all #336699');
  });

  it('one palette for all the pictures gives the MAG files of anytomag --shared-palette, in the order they came', async () => {
    await resetOptions();
    await page.evaluate(() => document.querySelectorAll('.card').forEach((c) => c.querySelector('.remove').click()));
    await setOption('sharedPalette', true);
    // Pictures of different colours, so that the palette for all differs
    // from each one's own.
    const files = [
      { name: 'all-a.bmp', bytes: bmp24(120, 80) },
      { name: 'all-b.bmp', bytes: bmpOf(64, 40, (x, y) => [200, (x * 4) & 255, (y * 6) & 255]) },
      { name: 'all-c.bmp', bytes: bmpOf(50, 50, () => [90, 160, 30]) },
    ];
    await addFiles(files);
    const dir = mkdtempSync(join(work, 'shared-'));
    for (const f of files) writeFileSync(join(dir, f.name), f.bytes);
    const names = files.map((f) => f.name);
    const run = spawnSync(anytomag, ['-q', '-j', '1', '--shared-palette', ...names],
      { cwd: dir, env: { PATH: '/usr/bin:/bin', TMPDIR: dir, LC_ALL: 'C' } });
    assert.equal(run.status, 0, `anytomag --shared-palette failed: ${run.stderr}`);
    for (const f of files) {
      const shown = await cardText(f.name);
      assert.equal(shown.state, 'done');
      assert.equal(shown.command, `anytomag --shared-palette ${names.join(' ')}`);
      const mag = await download(f.name);
      assert.ok(Buffer.compare(mag, readFileSync(join(dir, f.name.replace('.bmp', '.mag')))) === 0, `${f.name}: MAG bytes differ`);
      assert.ok(Buffer.compare(mag, anytomagMag(f.name, f.bytes, ['--auto-palette'])) !== 0, `${f.name}: its own palette`);
    }
    // Without the last picture the palette is chosen again.
    await (await card('all-c.bmp')).evaluate((el) => el.querySelector('.remove').click());
    await quiet();
    const again = spawnSync(anytomag, ['-q', '-j', '1', '--shared-palette', ...names.slice(0, 2)],
      { cwd: dir, env: { PATH: '/usr/bin:/bin', TMPDIR: dir, LC_ALL: 'C' } });
    assert.equal(again.status, 0);
    for (const f of files.slice(0, 2)) {
      assert.ok(Buffer.compare(await download(f.name), readFileSync(join(dir, f.name.replace('.bmp', '.mag')))) === 0,
        `${f.name}: MAG bytes differ without all-c.bmp`);
    }
  });

  it('256 colours for all the pictures give the MAG files of anytomag --colors 256 --shared-palette', async () => {
    await resetOptions();
    await page.evaluate(() => document.querySelectorAll('.card').forEach((c) => c.querySelector('.remove').click()));
    await setOption('colors', 256);
    await setOption('sharedPalette', true);
    const files = [
      { name: 'all256-a.bmp', bytes: bmp24(120, 80) },
      { name: 'all256-b.bmp', bytes: bmpOf(64, 40, (x, y) => [200, (x * 4) & 255, (y * 6) & 255]) },
    ];
    await addFiles(files);
    const dir = mkdtempSync(join(work, 'shared256-'));
    for (const f of files) writeFileSync(join(dir, f.name), f.bytes);
    const names = files.map((f) => f.name);
    const run = spawnSync(anytomag, ['-q', '-j', '1', '--colors', '256', '--shared-palette', ...names],
      { cwd: dir, env: { PATH: '/usr/bin:/bin', TMPDIR: dir, LC_ALL: 'C' } });
    assert.equal(run.status, 0, `anytomag --colors 256 --shared-palette failed: ${run.stderr}`);
    for (const f of files) {
      const shown = await cardText(f.name);
      assert.equal(shown.state, 'done');
      assert.equal(shown.command, `anytomag --colors 256 --shared-palette ${names.join(' ')}`);
      const mag = await download(f.name);
      assert.ok(Buffer.compare(mag, readFileSync(join(dir, f.name.replace('.bmp', '.mag')))) === 0, `${f.name}: MAG bytes differ`);
    }
    await resetOptions();
  });
});

describe('pictures the browser decodes', () => {
  it('a PNG with transparency is flattened onto the background colour', async () => {
    await fixedColours();
    await setOption('background', '#ff0000');
    // Opaque blue left half, fully transparent right half.
    const png = await browserPicture(40, 24, 'image/png',
      "g.fillStyle = '#0000ff'; g.fillRect(0, 0, w / 2, h);");
    await addFiles([{ name: 'clear.png', bytes: png }]);
    const shown = await cardText('clear.png');
    assert.equal(shown.state, 'done');
    assert.equal(shown.command, "anytomag --fixed-palette --background '#ff0000' clear.png");
    const mag = await download('clear.png');
    const preview = await previewPixels('clear.png');
    assert.deepEqual(preview, asShown(await magtopngPixels(mag)));
    assert.deepEqual(await pngPixels(await download('clear.png', '.download-png', 'clear.mag.png')), preview);
    const at = (x, y) => preview.data.slice((y * preview.width + x) * 4, (y * preview.width + x) * 4 + 3);
    assert.deepEqual(at(5, 5), [0, 0, 255]);
    assert.deepEqual(at(35, 5), [255, 0, 0]);
  });

  it('a JPEG with EXIF orientation 6 is turned upright', async () => {
    await fixedColours();
    // Stored 64 x 32, left half white; shown turned a quarter clockwise.
    const jpeg = await browserPicture(64, 32, 'image/jpeg',
      "g.fillStyle = '#000'; g.fillRect(0, 0, w, h); g.fillStyle = '#fff'; g.fillRect(0, 0, w / 2, h);");
    await addFiles([{ name: 'turned.jpg', bytes: withOrientation(jpeg, 6) }]);
    const shown = await cardText('turned.jpg');
    assert.equal(shown.state, 'done');
    const mag = await download('turned.jpg');
    const preview = await previewPixels('turned.jpg');
    assert.equal(preview.width, 32);
    assert.equal(preview.height, 64);
    assert.deepEqual(preview, asShown(await magtopngPixels(mag)));
    // The white half is now the top half.
    const at = (x, y) => preview.data[(y * preview.width + x) * 4];
    assert.ok(at(16, 8) > 200 && at(16, 56) < 60);
  });

  // tulve refuses these; the browser's decoding gives the pixels of the
  // 24-bit bottom-up bitmap, so the MAG file is the one tulve makes of that.
  for (const [name, form] of [['deep32.bmp', { bits: 32 }], ['topdown.bmp', { topDown: true }]]) {
    it(`a bitmap tulve refuses (${name}) converts as the 24-bit bitmap of its pixels`, async () => {
      await fixedColours();
      await addFiles([{ name, bytes: bmp24(50, 30, form) }]);
      const cli = commandLine(name, bmp24(50, 30));
      const c = await card(name);
      const note = await c.evaluate((el) => el.querySelector('.note').textContent);
      assert.match(note, /tulve does not read this file as it is/);
      assert.ok(Buffer.compare(await download(name), cli.mag) === 0, 'MAG bytes differ');
    });
  }

  it('fit inside 640 x 400 pads with the background', async () => {
    await resetOptions();
    await setOption('size', 'fit');
    await addFiles([{ name: 'wide.bmp', bytes: bmp24(200, 50) }]);
    const preview = await previewPixels('wide.bmp');
    assert.equal(preview.width, 640);
    assert.equal(preview.height, 400);
    // 200 x 50 becomes 640 x 160: black bands of 120 lines above and below.
    const row = (y) => preview.data.slice(y * 640 * 4, (y + 1) * 640 * 4);
    assert.ok(row(0).every((v, i) => (i % 4 === 3 ? v === 255 : v === 0)));
    assert.ok(row(399).every((v, i) => (i % 4 === 3 ? v === 255 : v === 0)));
    assert.ok(row(200).some((v, i) => i % 4 !== 3 && v !== 0));
  });

  // Enlarged without "always sharp", pixel art keeps its pixels as anytomag
  // keeps them without --kernel: 14 x 25 in four colours becomes 16 times
  // as large, each pixel a block of one colour. With tulve's colours and
  // with the picture's own (whose few colours weigh the same to
  // libimagequant), the shown command writes the same bytes.
  for (const own of [false, true]) {
    it(`pixel art enlarged to fit 640 x 400 is sharp, as the shown command makes it (${own ? 'own' : "tulve's"} colours)`, async () => {
      await resetOptions();
      await setOption('autoPalette', own);
      await setOption('size', 'fit');
      const name = `art-${own ? 'own' : 'fixed'}.png`;
      const art = await browserPicture(14, 25, 'image/png', `
        const colours = ['#ff0000', '#00ff00', '#0000ff', '#ffff00'];
        for (let y = 0; y < h; ++y)
          for (let x = 0; x < w; ++x) { g.fillStyle = colours[(x * 3 + y * y) % 4]; g.fillRect(x, y, 1, 1); }`);
      await addFiles([{ name, bytes: art }]);
      const shown = await cardText(name);
      assert.equal(shown.state, 'done');
      assert.equal(shown.command, `anytomag ${own ? '' : '--fixed-palette '}--fit 640x400 ${name}`);
      const mag = await download(name);
      const theirs = runShown(shown.command, name, art);
      assert.ok(Buffer.compare(theirs, mag) === 0, 'the shown command differs');
      const preview = await previewPixels(name);
      assert.equal(`${preview.width}x${preview.height}`, '640x400');
      const at = (x, y) => preview.data.slice((y * 640 + x) * 4, (y * 640 + x) * 4 + 3).join();
      const left = (640 - 14 * 16) / 2;
      for (let y = 0; y < 25; ++y) {
        for (let x = 0; x < 14; ++x) {
          const corner = at(left + 16 * x, 16 * y);
          for (let dy = 0; dy < 16; ++dy)
            for (let dx = 0; dx < 16; ++dx)
              assert.equal(at(left + 16 * x + dx, 16 * y + dy), corner, `pixel ${x}, ${y} is blurred`);
        }
      }
    });
  }

  // The same four colours as a bitmap kept at its size: the browser decodes
  // it for the picture's own colours, and the palette comes in the order
  // anytomag gives it.
  it('a bitmap of four colours kept at its size, with its own colours, is the shown command\'s bytes', async () => {
    await resetOptions();
    await setOption('autoPalette', true);
    await setOption('size', 'keep');
    const colours = [[255, 0, 0], [0, 255, 0], [0, 0, 255], [255, 255, 0]];
    const art = bmpOf(14, 25, (x, y) => colours[(x * 3 + y * y) % 4]);
    await addFiles([{ name: 'art.bmp', bytes: art }]);
    const shown = await cardText('art.bmp');
    assert.equal(shown.state, 'done');
    assert.equal(shown.command, 'anytomag --keep-size art.bmp');
    assert.ok(Buffer.compare(runShown(shown.command, 'art.bmp', art), await download('art.bmp')) === 0, 'the shown command differs');
  });
});

// A MAG file's width and height, from its header (after the comment's 0x1A).
function magSize(mag) {
  const at = mag.indexOf(0x1a, 30) + 1;
  return `${mag.readUInt16LE(at + 8) - mag.readUInt16LE(at + 4) + 1}x${mag.readUInt16LE(at + 10) - mag.readUInt16LE(at + 6) + 1}`;
}

describe('the size of a picture larger than the screen', () => {
  // A bitmap tulve reads and a PNG the browser decodes; larger, wider and
  // smaller than 640 x 400.
  const cases = [['large.bmp', 1280, 1000], ['wide.png', 900, 300], ['small.bmp', 320, 200]];
  for (const [name, w, h] of cases) {
    it(`${name}, ${w} x ${h}: fitted into 640 x 400 by default as anytomag fits it, never enlarged; kept with --keep-size`, async () => {
      await resetOptions();
      const bytes = name.endsWith('.png')
        ? await browserPicture(w, h, 'image/png', "g.fillStyle = '#3366cc'; g.fillRect(0, 0, w / 3, h);")
        : bmp24(w, h);
      await addFiles([{ name, bytes }]);
      const shown = await cardText(name);
      assert.equal(shown.command, `anytomag ${name}`);
      const mag = await download(name);
      assert.equal(magSize(mag), magSize(anytomagMag(name, bytes, [])));
      assert.ok(w <= 640 && h <= 400 ? magSize(mag) === `${w}x${h}` : /^(640x\d+|\d+x400)$/.test(magSize(mag)), magSize(mag));
      await setOption('size', 'keep');
      await quiet();
      assert.equal((await cardText(name)).command, `anytomag --keep-size ${name}`);
      assert.equal(magSize(await download(name)), `${w}x${h}`);
    });
  }
});

describe('failures', () => {
  it('a broken bitmap shows its message and the next file still converts', async () => {
    await fixedColours();
    const whole = bmp24(40, 30);
    const cut = whole.subarray(0, 54 + 120 * 10);  // ten of the thirty rows
    await addFiles([{ name: 'cut.bmp', bytes: cut }]);
    const cli = commandLine('cut.bmp', cut);
    assert.equal(cli.status, 1);
    const shown = await cardText('cut.bmp');
    assert.equal(shown.state, 'failed');
    assert.deepEqual(shown.console, cli.console);
    assert.ok(cli.console.at(-1).endsWith(shown.message), `${shown.message} is not the last line`);
    assert.equal(shown.message, 'ﾌｧｲﾙ読み込みｴﾗｰが発生しました。(b13)');
    assert.match(shown.english, /pixel row.*could not be read: the file ends before its last row/);

    await addFiles([{ name: 'after.bmp', bytes: whole }]);
    assert.equal((await cardText('after.bmp')).state, 'done');
  });

  // A text file: named as a bitmap, tulve's refusal is the message, since the
  // browser cannot decode it either.
  for (const [name, message, english] of [
    ['notes.txt', '', /no picture that the browser can decode/],
    ['notes.bmp', 'BMPﾌｧｲﾙではありません。', /Not a BMP file/],
  ]) {
    it(`a file that is no picture says so (${name})`, async () => {
      await fixedColours();
      await addFiles([{ name, bytes: Buffer.from('not a picture\n') }]);
      const shown = await cardText(name);
      assert.equal(shown.state, 'failed');
      assert.equal(shown.message, message);
      assert.match(shown.english, english);
      assert.equal(shown.note, '');
    });
  }
});

describe('the page', () => {
  it('saves a screenshot with a converted picture', async () => {
    await resetOptions();
    await page.evaluate(() => document.querySelectorAll('.card').forEach((c) => c.querySelector('.remove').click()));
    await addFiles([{ name: 'sample.bmp', bytes: readFileSync(join(source, 'samples/sample.bmp')) }]);
    await page.evaluate(() => {
      document.querySelector('.card .console').open = true;
      document.activeElement?.blur();
    });
    await page.screenshot({ path: join(web, 'screenshot.png'), fullPage: true });
    assert.ok(readdirSync(web).includes('screenshot.png'));
  });

  it('converts with the network gone once it has loaded', async () => {
    await page.setOfflineMode(true);
    try {
      await addFiles([{ name: 'offline.bmp', bytes: bmp24(32, 16) }]);
      assert.equal((await cardText('offline.bmp')).state, 'done');
    } finally {
      await page.setOfflineMode(false);
    }
  });

  it("fits a phone's width", async () => {
    await addFiles([{ name: 'wide640.bmp', bytes: bmp24(640, 100) }]);
    await page.setViewport({ width: 390, height: 800 });
    try {
      const overflow = await page.evaluate(() => document.documentElement.scrollWidth);
      assert.ok(overflow <= 390, `the page is ${overflow} pixels wide`);
    } finally {
      await page.setViewport({ width: 1280, height: 900 });
    }
  });

  it('takes the palette choice from the keyboard', async () => {
    await fixedColours();
    assert.deepEqual(await page.$$eval('input[name=palette], input[name=natural]', (l) => l.map((e) => e.disabled)),
      [false, false]);
    await page.focus('#auto-palette');
    await page.keyboard.press('Space');
    await quiet();
    assert.equal(await page.$eval('#auto-palette', (e) => e.checked), true);
    await page.keyboard.press('Tab');  // to the dither choice, at its default
    assert.deepEqual(await page.evaluate(() => [document.activeElement.name, document.activeElement.value]),
      ['dither', '']);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await quiet();
    assert.equal(await page.$eval('input[name=dither][value=fs]', (e) => e.checked), true);
    // A palette file and natural-image mode have no say with these.
    assert.deepEqual(await page.$$eval('input[name=palette], input[name=natural]', (l) => l.map((e) => e.disabled)),
      [true, true]);
    // As the page opens: the picture's own colours.
    await resetOptions();
    assert.equal(await page.$eval('#auto-palette', (e) => e.checked), true);
    assert.deepEqual(await page.$$eval('input[name=palette], input[name=natural]', (l) => l.map((e) => e.disabled)),
      [true, true]);
  });

  it('labels every control', async () => {
    const unlabelled = await page.evaluate(() => [...document.querySelectorAll('input, select, button, a.button')]
      .filter((el) => el.type !== 'hidden' && !el.hidden && el.id !== 'files')
      .filter((el) => !(el.labels?.length || el.getAttribute('aria-label') || el.textContent.trim()))
      .map((el) => el.outerHTML));
    assert.deepEqual(unlabelled, []);
  });

  it('loaded and ran with no console error and no request beyond this machine', () => {
    assert.deepEqual(problems, []);
    assert.deepEqual(leftRequests, []);
    // The worker's requests are seen as well.
    assert.ok(seenRequests.includes(`${origin}/tulve.wasm`), seenRequests.join(' '));
  });
});
