// The page's workers: a job that fails in a way the conversion does not
// catch, option changes faster than the conversions, and a pool of workers
// that gives the MAG bytes one worker gives.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { bmp24, rle8 } from './fixtures.mjs';
import { addFiles, cardOf, finished, holdJobs, magOf, openPage, session, workers } from './session.mjs';

let s;
before(async () => { s = await session(); });
after(async () => { await s?.end(); });

describe('the workers', () => {
  it('a reply that cannot be sent fails its own card, and the later files still convert', async () => {
    const page = await openPage(s, { cores: 1 });
    const [worker] = await workers(page, 1);
    // The next reply raises what a reply holding something that cannot be
    // copied raises.
    await worker.evaluate(() => {
      const post = self.postMessage.bind(self);
      let armed = true;
      self.postMessage = (message, transfer) => {
        if (armed && message && 'mag' in message) {
          armed = false;
          throw new DOMException('The reply could not be cloned.', 'DataCloneError');
        }
        return post(message, transfer);
      };
    });
    await addFiles(s, page, [{ name: 'first.bmp', bytes: bmp24(40, 30) }]);
    const first = await cardOf(page, 'first.bmp');
    assert.equal(first.state, 'failed');
    assert.match(first.english, /could not be cloned/);
    await addFiles(s, page, [{ name: 'second.bmp', bytes: bmp24(41, 30) }, { name: 'third.rle', bytes: rle8(60, 20) }]);
    assert.equal((await cardOf(page, 'second.bmp')).state, 'done');
    assert.equal((await cardOf(page, 'third.rle')).state, 'done');
    await page.close();
  });

  it('a worker with an error nothing catches is replaced, its card says so, and the later files still convert', async () => {
    const page = await openPage(s, { cores: 1 });
    const [worker] = await workers(page, 1);
    // The next job raises an error nothing in the worker catches.
    await worker.evaluate(() => {
      self.onmessage = () => { throw new Error('the worker broke'); };
    });
    await addFiles(s, page, [{ name: 'lost.bmp', bytes: bmp24(40, 30) }]);
    const lost = await cardOf(page, 'lost.bmp');
    assert.equal(lost.state, 'failed');
    assert.match(lost.english, /The worker failed: .*the worker broke/);
    await addFiles(s, page, [{ name: 'after.bmp', bytes: bmp24(41, 30) }]);
    assert.equal((await cardOf(page, 'after.bmp')).state, 'done');
    await page.close();
  });

  it('an option change ends the workers of the conversions it supersedes; fresh ones convert with the newest options', async () => {
    const page = await openPage(s, { cores: 4 });
    const list = await workers(page, 4);
    await holdJobs(list);
    const ended = new Set();
    page.on('workerdestroyed', (w) => ended.add(w));
    // tulve's own colours, so that the command shows the one option.
    await page.evaluate(() => {
      const box = document.querySelector('#auto-palette');
      box.checked = false;
      box.dispatchEvent(new Event('change', { bubbles: true }));
    });
    const names = ['a.bmp', 'b.bmp'];
    await addFiles(s, page, names.map((name, i) => ({ name, bytes: bmp24(50 + i, 30) })), { wait: false });
    await page.waitForFunction(() => document.querySelectorAll('.card').length === 2);
    // The two jobs are held in their workers.
    let busy = [];
    for (let i = 0; i < 300 && busy.length < 2; ++i) {
      busy = [];
      for (const w of list) if (await w.evaluate(() => self.jobs)) busy.push(w);
    }
    assert.equal(busy.length, 2);
    await page.evaluate(() => {
      const field = document.querySelector('#options').elements.colors;
      for (const r of field) r.checked = r.value === '8';
      field[0].dispatchEvent(new Event('change', { bubbles: true }));
    });
    for (let i = 0; i < 300 && ended.size < 2; ++i) await new Promise((r) => setTimeout(r, 20));
    // The new jobs went to the two workers that were free; they go on now.
    for (const w of list.filter((x) => !ended.has(x))) await w.evaluate(() => self.open());
    await finished(page, names);
    for (const w of busy) assert.ok(ended.has(w), 'a superseded conversion’s worker is left running');
    for (const w of list.filter((x) => !busy.includes(x))) assert.ok(!ended.has(w), 'an idle worker ended with them');
    for (const name of names) assert.equal((await cardOf(page, name)).command, `anytomag --colors 8 --fixed-palette ${name}`);
    await page.close();
  });

  it('idle workers end, and the next picture starts one again', async () => {
    const page = await openPage(s, { cores: 2 });
    await workers(page, 2);
    await addFiles(s, page, [{ name: 'early.bmp', bytes: bmp24(30, 20) }]);
    for (let i = 0; i < 600 && page.workers().some((w) => w.url().endsWith('/worker.js')); ++i) {
      await new Promise((r) => setTimeout(r, 100));
    }
    assert.deepEqual(page.workers().filter((w) => w.url().endsWith('/worker.js')), [], 'idle workers still run');
    await addFiles(s, page, [{ name: 'late.bmp', bytes: bmp24(31, 20) }]);
    assert.equal((await cardOf(page, 'late.bmp')).state, 'done');
    await page.close();
  });

  it('a pool of four workers gives the MAG bytes one worker gives', async () => {
    const files = [
      { name: 'p1.bmp', bytes: bmp24(120, 80) },
      { name: 'p2.bmp', bytes: bmp24(81, 47) },
      { name: 'p3.rle', bytes: rle8(150, 90) },
      { name: 'p4.bmp', bytes: bmp24(200, 40, { bits: 32 }) },  // decoded by the browser
      { name: 'p5.bmp', bytes: bmp24(64, 64) },
      { name: 'p6.rle', bytes: rle8(33, 70) },
    ];
    const mags = async (cores) => {
      const page = await openPage(s, { cores });
      const gate = await holdJobs(await workers(page, cores));
      await addFiles(s, page, files, { wait: false });
      await page.waitForFunction((n) => document.querySelectorAll('.card').length === n, {}, files.length);
      await gate.open();
      await finished(page, files.map((f) => f.name));
      const counts = await gate.counts();
      const bytes = [];
      for (const f of files) bytes.push(await magOf(page, f.name));
      await page.close();
      return { counts, bytes };
    };
    const pool = await mags(4);
    const one = await mags(1);
    assert.ok(pool.counts.every((n) => n > 0), `jobs per worker: ${pool.counts}`);
    assert.deepEqual(one.counts, [files.length]);
    files.forEach((f, i) => assert.ok(Buffer.compare(pool.bytes[i], one.bytes[i]) === 0, `${f.name}: MAG bytes differ`));
  });

  // The error the broken worker raised is the test's own.
  it('no console error', () => assert.deepEqual(s.problems.filter((p) => !p.includes('the worker broke')), []));
});
