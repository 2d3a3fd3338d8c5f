// What the browser tests beyond page.test.mjs share: the built page served
// on a port of its own, a browser whose every request beyond this machine
// goes nowhere, pages opened with a chosen number of processor cores, files
// handed over as a user picks them, and the MAG file a card offers.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { serve } from '../serve.mjs';
import { close, launch } from './browser.mjs';

const here = dirname(fileURLToPath(import.meta.url));
export const source = resolve(here, '../..');
export const web = process.env.TULVE_WEB || join(source, 'build-wasm', 'site');
export const build = process.env.TULVE_BUILD || join(source, 'build');

// Port 9 (discard) on this machine: nothing answers there.
export const nowhere = 'http://127.0.0.1:9';

// A server of `folder`, a browser (on `profile`, when given) and a scratch
// folder; `stop` ends the server, `end` all of them.
export async function session(folder = web, { profile } = {}) {
  const work = mkdtempSync(join(tmpdir(), 'tulve-web-session-'));
  const server = await serve(folder, 0);
  const origin = `http://127.0.0.1:${server.address().port}`;
  const browser = await launch(nowhere, { profile });
  for (const blank of await browser.pages()) await blank.close();
  return {
    work,
    server,
    origin,
    browser,
    problems: [],
    stop() {
      server.closeAllConnections();
      server.close();
    },
    async end() {
      await close(this.browser);
      this.stop();
      rmSync(work, { recursive: true, force: true });
    },
  };
}

// The page at `url` with `cores` processor cores as far as it knows (the
// size of its pool of workers), once its converter is ready.
export async function openPage(s, { cores, url = `${s.origin}/` } = {}) {
  const page = await s.browser.newPage();
  page.on('console', (m) => { if (m.type() === 'error') s.problems.push(`console: ${m.text()}`); });
  page.on('pageerror', (e) => s.problems.push(`page error: ${e.message}`));
  if (cores) {
    await page.evaluateOnNewDocument((n) => {
      Object.defineProperty(Navigator.prototype, 'hardwareConcurrency', { get: () => n });
    }, cores);
  }
  await page.setViewport({ width: 1280, height: 900 });
  await page.goto(url, { waitUntil: 'load' });
  await ready(page);
  return page;
}

export async function ready(page) {
  await page.waitForSelector('body[data-engine]', { timeout: 30000 });
  assert.equal(await page.$eval('body', (b) => b.dataset.engine), 'ready');
}

// The page's workers (not its service worker), once there are `n`.
export async function workers(page, n) {
  for (let i = 0; i < 300 && page.workers().length < n; ++i) await new Promise((r) => setTimeout(r, 20));
  const list = page.workers().filter((w) => w.url().endsWith('/worker.js'));
  assert.equal(list.length, n, `${list.length} workers, not ${n}`);
  return list;
}

// In each worker: counts the jobs it gets and holds them until `open()`.
export async function holdJobs(list) {
  for (const w of list) {
    await w.evaluate(() => {
      const handle = self.onmessage;
      self.jobs = 0;
      self.gate = new Promise((r) => { self.open = r; });
      self.onmessage = (event) => {
        self.jobs += 1;
        self.gate.then(() => handle(event));
      };
    });
  }
  return {
    open: () => Promise.all(list.map((w) => w.evaluate(() => self.open()))),
    counts: () => Promise.all(list.map((w) => w.evaluate(() => self.jobs))),
  };
}

// Waits until no conversion is under way or about to start.
export async function quiet(page) {
  await page.waitForSelector('#results[aria-busy=false]', { timeout: 60000 });
}

// Files {name, bytes} written to the scratch folder, as paths.
export function paths(s, files) {
  return files.map(({ name, bytes }) => {
    const dir = mkdtempSync(join(s.work, 'in-'));
    writeFileSync(join(dir, name), bytes);
    return join(dir, name);
  });
}

// Hands files to the page as a user picking them does; with `wait`, resolves
// when the card of each has finished.
export async function addFiles(s, page, files, { wait = true } = {}) {
  const input = await page.$('#files');
  await input.uploadFile(...paths(s, files));
  if (wait) await finished(page, files.map((f) => f.name));
}

// Waits until the cards of `names` show a result.
export async function finished(page, names) {
  await page.waitForFunction((list) => list.every((n) => [...document.querySelectorAll('.card')]
    .some((c) => c.querySelector('.name').textContent === n && /^(done|failed)$/.test(c.dataset.state))),
  { timeout: 60000 }, names);
  await quiet(page);
}

// The card of the file `name`: its state, failure text and command line.
export async function cardOf(page, name) {
  return page.evaluate((n) => {
    const el = [...document.querySelectorAll('.card')].find((c) => c.querySelector('.name').textContent === n);
    if (!el) return null;
    return {
      state: el.dataset.state,
      english: el.querySelector('.failure .english').textContent,
      command: el.querySelector('.command code').textContent,
    };
  }, name);
}

// The bytes of the MAG file the card of `name` offers for download.
export async function magOf(page, name) {
  const b64 = await page.evaluate(async (n) => {
    const el = [...document.querySelectorAll('.card')].find((c) => c.querySelector('.name').textContent === n);
    const bytes = new Uint8Array(await (await fetch(el.querySelector('.download-mag').href)).arrayBuffer());
    let text = '';
    for (const b of bytes) text += String.fromCharCode(b);
    return btoa(text);
  }, name);
  return Buffer.from(b64, 'base64');
}
