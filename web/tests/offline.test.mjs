// The page as an app: it installs, opens and converts with the network gone
// after its first visit (after a reload and after the browser is started
// again), keeps only its own files, and a new build takes over on the next
// reload, which the page says.
import assert from 'node:assert/strict';
import { cpSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, it } from 'node:test';

import { builtWith, writeServiceWorker } from '../install/service-worker.mjs';
import { close, launch } from './browser.mjs';
import { bmp24 } from './fixtures.mjs';
import { addFiles, cardOf, magOf, nowhere, openPage, ready, session, source, web } from './session.mjs';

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

      await page.setOfflineMode(true);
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

  it('a new build takes over on the next reload, and the page says so', async () => {
    const copy = mkdtempSync(join(tmpdir(), 'tulve-web-copy-'));
    folders.push(copy);
    cpSync(web, copy, { recursive: true });
    const s = await session(copy);
    try {
      const page = await openPage(s);
      await controlled(page);
      const marked = () => page.evaluate(() => document.body.dataset.build || '');
      assert.equal(await marked(), '');
      assert.equal(await page.$eval('#update', (el) => el.textContent), '');

      // The next build: another page, and the service worker written for it.
      const html = join(copy, 'index.html');
      writeFileSync(html, readFileSync(html, 'utf8').replace('<body>', '<body data-build="next">'));
      writeServiceWorker(join(source, 'web/install/sw.js'), copy, builtWith(copy).files);

      // The reload still shows this build; the new one is installed meanwhile.
      await page.reload({ waitUntil: 'load' });
      await ready(page);
      assert.equal(await marked(), '');
      await page.waitForFunction(() => document.querySelector('#update').textContent !== '', { timeout: 30000 });
      assert.match(await page.$eval('#update', (el) => el.textContent), /new version.*takes over when you reload/);

      await page.reload({ waitUntil: 'load' });
      await ready(page);
      assert.equal(await marked(), 'next');
      assert.equal(await page.$eval('#update', (el) => el.textContent), '');
      assert.deepEqual(s.problems, []);
    } finally {
      await s.end();
    }
  });
});
