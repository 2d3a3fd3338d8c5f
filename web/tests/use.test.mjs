// The page in use: one progress bar over many pictures, the newest card
// brought into view, the options kept across a reload.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { bmp24 } from './fixtures.mjs';
import { addFiles, finished, holdJobs, openPage, session, workers } from './session.mjs';

let s;
before(async () => { s = await session(); });
after(async () => { await s?.end(); });

const progress = (page) => page.evaluate(() => {
  const bar = document.querySelector('#progress-bar');
  const label = document.getElementById(bar.getAttribute('aria-labelledby'));
  return { shown: !document.querySelector('#progress').hidden, value: bar.value, max: bar.max, label: label.textContent };
});

describe('the page in use', () => {
  it('one labelled progress bar says how many are done, of how many, and which file is converting', async () => {
    const page = await openPage(s, { cores: 1 });
    const gate = await holdJobs(await workers(page, 1));
    const names = ['one.bmp', 'two.bmp', 'three.bmp'];
    await addFiles(s, page, names.map((name, i) => ({ name, bytes: bmp24(40 + i, 30) })), { wait: false });
    await page.waitForFunction(() => document.querySelectorAll('.card').length === 3);
    assert.deepEqual(await progress(page), { shown: true, value: 0, max: 3, label: 'Converting one.bmp … 0 of 3 converted' });
    await gate.open();
    await finished(page, names);
    assert.deepEqual(await progress(page), { shown: true, value: 3, max: 3, label: '3 of 3 converted' });
    await page.close();
  });

  it('brings the newest card into view', async () => {
    const page = await openPage(s);
    await addFiles(s, page, [{ name: 'first.bmp', bytes: bmp24(300, 200) }, { name: 'newest.bmp', bytes: bmp24(64, 48) }]);
    const where = await page.evaluate(() => {
      const card = [...document.querySelectorAll('.card')].find((c) => c.querySelector('.name').textContent === 'newest.bmp');
      const box = card.querySelector('.name').getBoundingClientRect();
      return { top: box.top, bottom: box.bottom, height: window.innerHeight };
    });
    assert.ok(where.top >= 0 && where.bottom <= where.height, `the newest card's name lies at ${where.top}..${where.bottom}`);
    await page.close();
  });

  it('keeps the options across a reload', async () => {
    const page = await openPage(s);
    await page.evaluate(() => {
      const f = document.querySelector('#options').elements;
      for (const r of f.colors) r.checked = r.value === '8';
      for (const r of f.size) r.checked = r.value === 'keep';
      f.sharp.checked = true;
      f.user.value = 'はなこ';
      f.colors[0].dispatchEvent(new Event('change', { bubbles: true }));
    });
    await page.reload({ waitUntil: 'load' });
    const kept = await page.evaluate(() => {
      const f = document.querySelector('#options').elements;
      return { colors: f.colors.value, size: f.size.value, sharp: f.sharp.checked, user: f.user.value };
    });
    assert.deepEqual(kept, { colors: '8', size: 'keep', sharp: true, user: 'はなこ' });
    await addFiles(s, page, [{ name: 'kept.bmp', bytes: bmp24(30, 20) }]);
    assert.equal(await page.$eval('.card .command code', (el) => el.textContent),
      'USER=はなこ anytomag --colors 8 --keep-size --kernel nearest kept.bmp');
    await page.evaluate(() => document.querySelector('#options').reset());
    await page.reload({ waitUntil: 'load' });
    assert.equal(await page.$eval('#options', (f) => f.elements.colors.value), '16');
    await page.close();
  });

  it('no console error', () => assert.deepEqual(s.problems, []));
});
