// The page against anytomag (TULVE_BUILD's), for the same pictures: where
// --fit and --fill put a 4:3 and a 16:9 picture on the 640 x 400 screen,
// the sRGB picture made of one tagged with a colour profile, and the MAG
// file of a 24-bit bitmap with the options as the page opens; its
// 256-colour file, and a 4:3 picture fitted for the monitor's pixels.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { bmp24, turnedPrimaries, withProfile } from './fixtures.mjs';
import { addFiles, build, magOf, openPage, quiet, session } from './session.mjs';

const anytomag = join(build, 'anytomag', 'anytomag');
const magtopng = join(build, 'magtopng', 'magtopng');

let s;
let page;
before(async () => {
  s = await session();
  page = await openPage(s, { cores: 2 });
});
after(async () => { await s?.end(); });

// The quadrants of the test pictures: colours of the 16-colour palette, so
// that flat parts reduce without dithering; the split lies a quarter across
// and a third down, so that a picture cut or padded off centre shows.
const colours = { topLeft: [255, 0, 0], topRight: [0, 0, 255], bottomLeft: [0, 255, 0], bottomRight: [255, 255, 0] };

// A PNG of w x h in the four quadrants, encoded by the browser.
async function quadrants(w, h) {
  const b64 = await page.evaluate(async (width, height, c) => {
    const canvas = new OffscreenCanvas(width, height);
    const g = canvas.getContext('2d');
    const x = Math.round(width / 4);
    const y = Math.round(height / 3);
    const fill = (rgb, ...rect) => { g.fillStyle = `rgb(${rgb})`; g.fillRect(...rect); };
    fill(c.topLeft, 0, 0, x, y);
    fill(c.topRight, x, 0, width - x, y);
    fill(c.bottomLeft, 0, y, x, height - y);
    fill(c.bottomRight, x, y, width - x, height - y);
    const bytes = new Uint8Array(await (await canvas.convertToBlob({ type: 'image/png' })).arrayBuffer());
    let text = '';
    for (const v of bytes) text += String.fromCharCode(v);
    return btoa(text);
  }, w, h, colours);
  return Buffer.from(b64, 'base64');
}

// anytomag's MAG file of `bytes` named `name`, with `args`.
function anytomagMag(name, bytes, args) {
  const dir = mkdtempSync(join(s.work, 'anytomag-'));
  writeFileSync(join(dir, name), bytes);
  const run = spawnSync(anytomag, ['-q', ...args, name], { cwd: dir, env: { PATH: build } });
  assert.equal(run.status, 0, `anytomag failed: ${run.stdout}${run.stderr}`);
  return readFileSync(join(dir, name.replace(/\.[^.]*$/, '.mag')));
}

// The page's MAG file of the same, with the size option `size`.
async function pageMag(name, bytes, size) {
  await page.evaluate((v) => {
    const field = document.querySelector('#options').elements.size;
    for (const r of field) r.checked = r.value === v;
    field[0].dispatchEvent(new Event('change', { bubbles: true }));
  }, size);
  await quiet(page);
  await addFiles(s, page, [{ name, bytes }]);
  return magOf(page, name);
}

// The pixels of a MAG file, by magtopng and the browser's PNG decoder.
async function pixels(mag) {
  const dir = mkdtempSync(join(s.work, 'png-'));
  writeFileSync(join(dir, 'x.mag'), mag);
  const run = spawnSync(magtopng, ['--stored-colors', 'x.mag'], { cwd: dir });
  assert.equal(run.status, 0, `magtopng failed: ${run.stderr}`);
  const b64 = readFileSync(join(dir, 'x.mag.png')).toString('base64');
  return page.evaluate(async (png) => {
    const bytes = Uint8Array.from(atob(png), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }), { colorSpaceConversion: 'none' });
    const g = new OffscreenCanvas(bitmap.width, bitmap.height).getContext('2d');
    g.drawImage(bitmap, 0, 0);
    const data = g.getImageData(0, 0, bitmap.width, bitmap.height);
    return { width: data.width, height: data.height, data: Array.from(data.data) };
  }, b64);
}

// Where the picture lies on the screen, to a fraction of a pixel: each edge
// where the mean of a channel across a band of rows or columns (which
// evens out the dithering) passes half way. The box: the brightest channel
// against the black background; the column where the top quadrants meet:
// blue, from red to blue; the row where the right ones meet: blue, from
// blue to yellow.
function geometry({ width, height, data }) {
  const value = (x, y, channel) => {
    const at = (y * width + x) * 4;
    return channel === 'max' ? Math.max(data[at], data[at + 1], data[at + 2]) : data[at + 2];
  };
  const mean = (list, f) => list.reduce((sum, i) => sum + f(i), 0) / list.length;
  const range = (from, to) => Array.from({ length: to - from }, (_, i) => from + i);
  // The first place between `from` and `to` where `profile` passes half way
  // from its value at one to its value at the other, interpolated between
  // pixel centres.
  const crossing = (profile, from, to) => {
    const half = (profile(from) + profile(to)) / 2;
    for (let i = from + 1; i <= to; ++i) {
      const [a, b] = [profile(i - 1), profile(i)];
      if ((a - half) * (b - half) <= 0 && a !== b) return i - 0.5 + (half - a) / (b - a);
    }
    return from;
  };
  const rows = range(0, height);
  const columns = range(0, width);
  const column = (x) => mean(rows, (y) => value(x, y, 'max'));
  const row = (y) => mean(columns, (x) => value(x, y, 'max'));
  const left = column(0) > 127 ? 0 : crossing(column, 0, width / 2);
  const top = row(0) > 127 ? 0 : crossing(row, 0, height / 2);
  const [right, bottom] = [width - left, height - top];
  const inside = (a, b) => [Math.ceil(a) + 2, Math.floor(b) - 3];
  const band = range(...inside(top, top + (bottom - top) / 4));
  const splitX = crossing((x) => mean(band, (y) => value(x, y, 'blue')), ...inside(left, right));
  const side = range(...inside(right - (right - left) / 4, right));
  const splitY = crossing((y) => 255 - mean(side, (x) => value(x, y, 'blue')), ...inside(top, bottom));
  return { left, top, splitX, splitY };
}

describe('the page and anytomag', () => {
  const cases = [];
  for (const [shape, w, h] of [['4:3', 400, 300], ['16:9', 480, 270]]) {
    for (const size of ['fit', 'fill']) cases.push({ shape, w, h, size });
  }
  for (const { shape, w, h, size } of cases) {
    it(`place a ${shape} picture alike with --${size}`, async () => {
      const png = await quadrants(w, h);
      const name = `${size}-${w}x${h}.png`;
      const ours = geometry(await pixels(await pageMag(name, png, size)));
      const theirs = geometry(await pixels(anytomagMag(name, png, [`--${size}`, '640x400'])));
      for (const key of Object.keys(ours)) {
        assert.ok(Math.abs(ours[key] - theirs[key]) <= 1, `${key}: page ${ours[key]}, anytomag ${theirs[key]} ` +
          `(page ${JSON.stringify(ours)}, anytomag ${JSON.stringify(theirs)})`);
      }
      // What both should give: scaled by the smaller (fit) or larger (fill)
      // factor, centred.
      const scale = (size === 'fit' ? Math.min : Math.max)(640 / w, 400 / h);
      const expected = { left: Math.max(0, (640 - w * scale) / 2), top: Math.max(0, (400 - h * scale) / 2) };
      expected.splitX = (640 - w * scale) / 2 + Math.round(w / 4) * scale;
      expected.splitY = (400 - h * scale) / 2 + Math.round(h / 3) * scale;
      for (const key of Object.keys(expected)) {
        assert.ok(Math.abs(ours[key] - expected[key]) <= 1, `${key}: page ${ours[key]}, expected ${expected[key]}`);
      }
    });
  }

  for (const size of ['keep', 'fit']) {
    it(`give the same sRGB picture of one with a colour profile (${size})`, async () => {
      const png = withProfile(await quadrants(160, 120), turnedPrimaries());
      const name = `profile-${size}.png`;
      const args = size === 'keep' ? [] : [`--${size}`, '640x400'];
      const ours = await pixels(await pageMag(name, png, size));
      const theirs = await pixels(anytomagMag(name, png, args));
      assert.equal(`${ours.width}x${ours.height}`, `${theirs.width}x${theirs.height}`);
      // In the middle of each quadrant: the stored red shows green, and so on.
      const at = (p, fx, fy) => {
        const x = Math.floor(p.width * fx);
        const y = Math.floor(p.height * fy);
        return p.data.slice((y * p.width + x) * 4, (y * p.width + x) * 4 + 3);
      };
      const expected = [[0.1, 0.15, [0, 255, 0]], [0.6, 0.15, [255, 0, 0]], [0.1, 0.7, [0, 0, 255]], [0.6, 0.7, [0, 255, 255]]];
      for (const [fx, fy, rgb] of expected) {
        assert.deepEqual(at(theirs, fx, fy), rgb, `anytomag at ${fx}, ${fy}`);
        assert.deepEqual(at(ours, fx, fy), rgb, `the page at ${fx}, ${fy}`);
      }
      const same = ours.data.filter((v, i) => v === theirs.data[i]).length;
      assert.ok(same >= 0.99 * ours.data.length, `${same} of ${ours.data.length} values agree`);
    });
  }

  it('write the MAG file of a 24-bit bitmap byte for byte as plain anytomag', async () => {
    const bmp = Buffer.from(bmp24(120, 90));
    const ours = await pageMag('photo.bmp', bmp, 'keep');
    assert.ok(ours.equals(anytomagMag('photo.bmp', bmp, [])), 'the page and anytomag differ');
  });

  // The page's options as a user sets them: `colors` and the --monitor box.
  async function choose({ colors, monitor }) {
    await page.evaluate((c, m) => {
      const f = document.querySelector('#options').elements;
      for (const r of f.colors) r.checked = r.value === c;
      f.monitor.checked = m;
      f.monitor.dispatchEvent(new Event('change', { bubbles: true }));
    }, String(colors), monitor);
    await quiet(page);
  }

  it('write the 256-colour MAG file byte for byte as anytomag --colors 256', async () => {
    await choose({ colors: 256, monitor: false });
    try {
      const bmp = Buffer.from(bmp24(120, 90));
      const ours = await pageMag('photo256.bmp', bmp, 'keep');
      assert.equal(ours[ours.indexOf(0x1a) + 4], 0x80, 'not a 256-colour file');
      assert.ok(ours.equals(anytomagMag('photo256.bmp', bmp, ['--colors', '256'])), 'the page and anytomag differ');
    } finally {
      await choose({ colors: 16, monitor: false });
    }
  });

  it('fill 640 x 400 with a 4:3 picture for the monitor, as anytomag --monitor', async () => {
    await choose({ colors: 16, monitor: true });
    try {
      const png = await quadrants(400, 300);
      const ours = geometry(await pixels(await pageMag('monitor.png', png, 'fit')));
      const theirs = geometry(await pixels(anytomagMag('monitor.png', png, ['--fit', '640x400', '--monitor'])));
      assert.deepEqual([ours.left, ours.top], [0, 0], JSON.stringify(ours));
      for (const key of Object.keys(ours)) {
        assert.ok(Math.abs(ours[key] - theirs[key]) <= 1, `${key}: page ${ours[key]}, anytomag ${theirs[key]}`);
      }
    } finally {
      await choose({ colors: 16, monitor: false });
    }
  });

  it('no console error', () => assert.deepEqual(s.problems, []));
});
