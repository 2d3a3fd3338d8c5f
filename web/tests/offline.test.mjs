// The page as an app: it installs, opens and converts with the network gone
// (the server stopped) after its first visit, after a reload and after the
// browser is started again, and keeps only its own files; two copies on one
// origin keep each its own; a new build waits while a page runs the old one,
// which keeps its code, and takes over when the page asks.
import assert from 'node:assert/strict';
import { cpSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, it } from 'node:test';

import { builtWith, writeServiceWorker } from '../install/service-worker.mjs';
import { close, launch } from './browser.mjs';
import { bmp24 } from './fixtures.mjs';
import { addFiles, cardOf, magOf, nowhere, openPage, ready, session, source, web, workers } from './session.mjs';

const folders = [];
after(() => folders.forEach((f) => rmSync(f, { recursive: true, force: true })));

// Waits until the page's service worker controls it.
async function controlled(page) {
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null, { timeout: 30000 });
}

// The paths of everything in the page's caches.
const cached = (page) => page.evaluate(async () => {
  const paths = [];
  for (const name of await caches.keys()) {
    for (const request of await (await caches.open(name)).keys()) paths.push(new URL(request.url).pathname);
  }
  return paths.sort();
});

describe('installable and offline', () => {
  it('installs as an app, with the icons it names', async () => {
    const s = await session();
    try {
      const page = await openPage(s);
      await controlled(page);
      const cdp = await page.createCDPSession();
      const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
      assert.deepEqual(installabilityErrors, []);
      const manifest = JSON.parse(readFileSync(join(web, 'manifest.webmanifest'), 'utf8'));
      assert.ok(manifest.theme_color && manifest.background_color && manifest.name);
      for (const icon of manifest.icons) {
        const size = await page.evaluate(async (src) => {
          const bitmap = await createImageBitmap(await (await fetch(src)).blob());
          return `${bitmap.width}x${bitmap.height}`;
        }, icon.src);
        assert.equal(size, icon.sizes, icon.src);
      }
      assert.deepEqual(s.problems, []);
    } finally {
      await s.end();
    }
  });

  it('opens and converts with the network gone, after a reload and after a restart, and keeps no picture', async () => {
    const profile = mkdtempSync(join(tmpdir(), 'tulve-web-profile-'));
    folders.push(profile);
    const s = await session(web, { profile });
    const picture = { name: 'away.bmp', bytes: bmp24(60, 40) };
    try {
      let page = await openPage(s);
      await controlled(page);
      await addFiles(s, page, [picture]);
      const online = await magOf(page, picture.name);

      // Only the page's own files: those the build lists, and the page's address.
      const files = builtWith(web).files;
      assert.deepEqual(await cached(page), ['/', ...files.map((f) => `/${f}`)].sort());
      for (const f of ['index.html', 'app.js', 'worker.js', 'core.js', 'tulve.js', 'tulve.wasm', 'style.css']) {
        assert.ok(files.includes(f), `${f} is not kept`);
      }
      files.forEach((f) => assert.ok(existsSync(join(web, f)), `${f} is no file of the page`));

      s.stop();
      await page.reload({ waitUntil: 'load' });
      await ready(page);
      await addFiles(s, page, [picture]);
      assert.equal((await cardOf(page, picture.name)).state, 'done');
      assert.ok(Buffer.compare(await magOf(page, picture.name), online) === 0, 'MAG bytes differ offline');

      // The browser started again on its profile, the server still gone.
      await close(s.browser);
      s.browser = await launch(nowhere, { profile });
      page = await openPage(s);
      await addFiles(s, page, [picture]);
      assert.ok(Buffer.compare(await magOf(page, picture.name), online) === 0, 'MAG bytes differ after a restart');
      assert.ok(!(await cached(page)).some((p) => p.includes('away')));
      assert.deepEqual(s.problems, []);
    } finally {
      await s.end();
    }
  });

  it('two copies on one origin keep each its own files, and each opens with the server gone', async () => {
    const root = mkdtempSync(join(tmpdir(), 'tulve-web-two-'));
    folders.push(root);
    cpSync(web, join(root, 'a'), { recursive: true });
    nextBuild(join(root, 'b'));
    const s = await session(root);
    const picture = { name: 'both.bmp', bytes: bmp24(50, 30) };
    try {
      const mags = {};
      let names = [];
      for (const copy of ['a', 'b']) {
        const page = await openPage(s, { url: `${s.origin}/${copy}/` });
        await controlled(page);
        await addFiles(s, page, [picture]);
        mags[copy] = await magOf(page, picture.name);
        names = await page.evaluate(() => caches.keys());
        await page.close();
      }
      assert.equal(names.length, 2, names.join(', '));
      for (const copy of ['a', 'b']) assert.ok(names.some((n) => n.includes(`/${copy}/`)), names.join(', '));

      s.stop();
      for (const copy of ['a', 'b']) {
        const page = await openPage(s, { url: `${s.origin}/${copy}/` });
        assert.equal(await marked(page), copy === 'b' ? 'next' : '');
        await addFiles(s, page, [picture]);
        assert.ok(Buffer.compare(await magOf(page, picture.name), mags[copy]) === 0, `${copy}: MAG bytes differ`);
        await page.close();
      }
      assert.deepEqual(s.problems, []);
    } finally {
      await s.end();
    }
  });

  it('a new build waits while the page runs the old one, whose workers keep its code, and takes over on request', async () => {
    const copy = mkdtempSync(join(tmpdir(), 'tulve-web-copy-'));
    folders.push(copy);
    cpSync(web, copy, { recursive: true });
    const s = await session(copy);
    try {
      const page = await openPage(s, { cores: 1 });
      await controlled(page);
      assert.equal(await marked(page), '');
      assert.equal(await page.$eval('#update', (el) => el.textContent), '');

      // The next build, whose workers fail as they start.
      nextBuild(copy, { brokenWorker: true });
      await page.evaluate(async () => (await navigator.serviceWorker.getRegistration()).update());
      await page.waitForFunction(() => document.querySelector('#update').textContent !== '', { timeout: 30000 });
      assert.match(await page.$eval('#update', (el) => el.textContent), /new version .* is ready/);
      assert.equal(await page.$eval('#update-reload', (el) => el.hidden), false);

      // The page's worker fails and is replaced: by the old build's.
      const [worker] = await workers(page, 1);
      await worker.evaluate(() => { self.onmessage = () => { throw new Error('the worker broke'); }; });
      await addFiles(s, page, [{ name: 'lost.bmp', bytes: bmp24(40, 30) }]);
      assert.equal((await cardOf(page, 'lost.bmp')).state, 'failed');
      await addFiles(s, page, [{ name: 'kept.bmp', bytes: bmp24(41, 30) }]);
      assert.equal((await cardOf(page, 'kept.bmp')).state, 'done');

      // A reload keeps the old build too; so does a second page, until it goes.
      await page.reload({ waitUntil: 'load' });
      await ready(page);
      assert.equal(await marked(page), '');
      await page.waitForSelector('#update-reload:not([hidden])');
      const other = await openPage(s);
      await page.bringToFront();
      await page.click('#update-reload');
      await page.waitForFunction(() => /close the other page/.test(document.querySelector('#update').textContent));
      assert.equal(await marked(page), '');
      await other.close();

      // Asked again once the other page has gone, from the keyboard, the
      // new build takes over.
      for (let attempt = 0; ; ++attempt) {
        const reloaded = page.waitForNavigation({ waitUntil: 'load', timeout: 3000 });
        await page.evaluate(() => document.activeElement?.blur());
        for (let i = 0; i < 10 && !(await page.evaluate(() => document.activeElement.id === 'update-reload')); ++i) {
          await page.keyboard.press('Tab');
        }
        await page.keyboard.press('Enter');
        try {
          await reloaded;
          break;
        } catch (e) {
          if (attempt === 10) throw e;
        }
      }
      await page.waitForSelector('body[data-build]');
      assert.equal(await marked(page), 'next');
      assert.equal(await page.$eval('#update', (el) => el.textContent), '');
      assert.deepEqual(s.problems.filter((p) => !p.includes('the worker broke') && !p.includes('next build')), []);
    } finally {
      await s.end();
    }
  });
});

const marked = (page) => page.evaluate(() => document.body.dataset.build || '');

// Makes `folder` the next build of the page: the page marked, with, when
// asked, workers that fail as they start, and the service worker written for it.
function nextBuild(folder, { brokenWorker = false } = {}) {
  if (!existsSync(folder)) cpSync(web, folder, { recursive: true });
  const html = join(folder, 'index.html');
  writeFileSync(html, readFileSync(html, 'utf8').replace('<body>', '<body data-build="next">'));
  if (brokenWorker) writeFileSync(join(folder, 'worker.js'), "throw new Error('the next build fails');\n");
  writeServiceWorker(join(source, 'web/install/sw.js'), folder, builtWith(folder).files);
}
