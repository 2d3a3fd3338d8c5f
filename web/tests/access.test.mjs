// The page for everyone: an axe-core audit of the WCAG 2.1 A and AA rules in
// light and dark, outlines that stand out from what they lie on, one
// announcement per card, and the whole flow from the keyboard alone.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { unzipSync } from 'fflate';

import { bmp24 } from './fixtures.mjs';
import { addFiles, cardOf, finished, magOf, openPage, paths, quiet, session, source } from './session.mjs';

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

let s;
let page;
before(async () => {
  s = await session();
  page = await openPage(s, { cores: 2 });
  await addFiles(s, page, [
    { name: 'good.bmp', bytes: bmp24(90, 60) },
    { name: 'icons.ico', bytes: readFileSync(join(source, 'samples/icons.ico')) },
    { name: 'broken.bmp', bytes: Buffer.from('not a picture\n') },
  ]);
});
after(async () => { await s?.end(); });

async function setColours(p, value) {
  await p.evaluate((v) => {
    const field = document.querySelector('#options').elements.colors;
    for (const r of field) r.checked = r.value === v;
    field[0].dispatchEvent(new Event('change', { bubbles: true }));
  }, value);
}

// WCAG's contrast ratio of two computed colours (rgb(r, g, b)).
function contrast(a, b) {
  const luminance = (css) => {
    const [r, g, bl] = css.match(/[\d.]+/g).slice(0, 3).map((v) => {
      const c = Number(v) / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

describe('accessibility', () => {
  for (const scheme of ['light', 'dark']) {
    it(`no WCAG 2.1 A or AA violation after a conversion, ${scheme}`, async () => {
      await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: scheme }]);
      try {
        if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(axeSource);
        const found = await page.evaluate(async () => {
          const result = await window.axe.run(document, {
            runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'] },
          });
          return result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
        });
        assert.deepEqual(found, []);
        // Outlines of buttons, fields and views: 3:1 against what they lie on.
        const pairs = await page.evaluate(() => {
          const bg = (el) => {
            for (let e = el; e; e = e.parentElement) {
              const c = getComputedStyle(e).backgroundColor;
              if (c !== 'rgba(0, 0, 0, 0)') return c;
            }
            return getComputedStyle(document.documentElement).backgroundColor;
          };
          return ['.card .remove', 'fieldset', '.card', '.view', '#drop'].map((sel) => {
            const el = document.querySelector(sel);
            return { sel, line: getComputedStyle(el).borderTopColor, under: bg(el.parentElement), inside: bg(el) };
          });
        });
        for (const { sel, line, under, inside } of pairs) {
          assert.ok(contrast(line, under) >= 3, `${sel}: ${line} on ${under}`);
          assert.ok(contrast(line, inside) >= 3, `${sel}: ${line} around ${inside}`);
        }
      } finally {
        await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'light' }]);
      }
    });
  }

  it('names every view and picture by its caption', async () => {
    const unnamed = await page.evaluate(() => [...document.querySelectorAll('.card .view')]
      .filter((v) => !v.closest('[hidden]'))
      .filter((v) => {
        const caption = document.getElementById(v.getAttribute('aria-labelledby'));
        const canvas = v.querySelector('canvas');
        return !caption?.textContent || canvas.getAttribute('role') !== 'img' ||
          !canvas.getAttribute('aria-label')?.includes(caption.textContent);
      }).map((v) => v.closest('.card').querySelector('.name').textContent));
    assert.deepEqual(unnamed, []);
  });

  it('announces each card once a conversion, and alerts only for a failure not shown yet', async () => {
    const nested = await page.evaluate(() => {
      const live = '[aria-live], [role=status], [role=alert], [role=log]';
      return [...document.querySelectorAll(live)].filter((el) => el.parentElement.closest(live)).map((el) => el.outerHTML);
    });
    assert.deepEqual(nested, []);
    const regions = await page.evaluate(() => [...document.querySelectorAll('.card')].map((c) => [
      c.querySelector('.name').textContent,
      c.querySelector('.announce').textContent !== '' ? 'status' : 'alert',
    ]));
    assert.deepEqual(Object.fromEntries(regions), { 'good.bmp': 'status', 'icons.ico': 'status', 'broken.bmp': 'alert' });

    // Every text that appears in a live region while all three convert again.
    await page.evaluate(() => {
      window.announced = [];
      const observer = new MutationObserver((records) => {
        for (const r of records) {
          const el = r.target.nodeType === Node.ELEMENT_NODE ? r.target : r.target.parentElement;
          const region = el.closest('[aria-live], [role=status], [role=alert]');
          if (region && region.textContent) {
            window.announced.push([region.closest('.card')?.querySelector('.name').textContent, region.getAttribute('role')]);
          }
        }
      });
      observer.observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    await setColours(page, '8');
    await finished(page, ['good.bmp', 'icons.ico', 'broken.bmp']);
    const announced = await page.evaluate(() => window.announced);
    assert.deepEqual(announced.sort(), [['broken.bmp', 'status'], ['good.bmp', 'status'], ['icons.ico', 'status']]);
    await setColours(page, '16');
    await quiet(page);
  });

  // Every option but the background colour, whose chooser is the browser's
  // own window.
  it('works from the keyboard alone: files, options, zoom, download, download-all and remove', async () => {
    const p = await openPage(s, { cores: 2 });
    const downloads = join(s.work, 'downloads');
    mkdirSync(downloads);
    const cdp = await p.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    // The file choosers the keys open are answered here.
    await cdp.send('Page.enable');
    await cdp.send('Page.setInterceptFileChooserDialog', { enabled: true });
    const keys = p.keyboard;
    // Tab until the focus is on what `selector` finds (in the card of
    // `name`, when given).
    const tabTo = async (selector, name = null) => {
      for (let i = 0; i < 200; ++i) {
        await keys.press('Tab');
        const here = await p.evaluate((sel, n) => {
          const el = document.activeElement;
          if (!el?.matches(sel)) return false;
          return !n || el.closest('.card')?.querySelector('.name').textContent === n;
        }, selector, name);
        if (here) return;
      }
      assert.fail(`Tab never reaches ${selector}`);
    };
    const choose = async (key, files) => {
      const opened = new Promise((r) => cdp.once('Page.fileChooserOpened', r));
      await keys.press(key);
      const { backendNodeId } = await opened;
      await cdp.send('DOM.setFileInputFiles', { files, backendNodeId });
    };
    const command = async (name) => (await cardOf(p, name)).command;
    const converted = async (name) => {
      await finished(p, [name]);
      assert.equal((await cardOf(p, name)).state, 'done');
    };

    await tabTo('#pick');
    const icon = readFileSync(join(source, 'samples/icons.ico'));
    await choose('Enter', paths(s, [{ name: 'keys.bmp', bytes: bmp24(70, 50) }, { name: 'keys.ico', bytes: icon }]));
    await finished(p, ['keys.bmp', 'keys.ico']);
    const caption = () => p.evaluate(() => [...document.querySelectorAll('.card')]
      .find((c) => c.querySelector('.name').textContent === 'keys.bmp').querySelectorAll('figcaption')[1].textContent);
    assert.match(await caption(), /of its own/);  // the page opens with the picture's own colours
    assert.equal(await command('keys.bmp'), 'anytomag keys.bmp');
    await tabTo('#auto-palette');
    await keys.press('Space');
    await converted('keys.bmp');
    assert.equal(await command('keys.bmp'), 'anytomag --fixed-palette keys.bmp');

    await tabTo('input[name=colors]:checked');
    await keys.press('ArrowDown');
    await converted('keys.bmp');
    await tabTo('input[name=natural]');
    await keys.press('Space');
    await converted('keys.bmp');
    assert.equal(await command('keys.bmp'), 'anytomag --colors 8 --natural keys.bmp');
    await tabTo('#auto-palette');
    await keys.press('Space');
    await converted('keys.bmp');
    assert.match(await caption(), /of its own/);
    await tabTo('input[name=dither]:checked');  // the default, then tulve's, then libimagequant's
    await keys.press('ArrowDown');
    await converted('keys.bmp');
    await keys.press('ArrowDown');
    await converted('keys.bmp');
    assert.match(await caption(), /libimagequant’s dithering/);
    await keys.press('ArrowUp');
    await converted('keys.bmp');
    await tabTo('#auto-palette');
    await keys.press('Space');
    await converted('keys.bmp');
    assert.doesNotMatch(await caption(), /of its own|dithering/);

    await tabTo('input[name=size]:checked');  // the default, then --keep-size, then --fit
    await keys.press('ArrowDown');
    await converted('keys.bmp');
    await keys.press('ArrowDown');
    await converted('keys.bmp');
    const canvas = () => p.evaluate(() => {
      const c = [...document.querySelectorAll('.card')].find((el) => el.querySelector('.name').textContent === 'keys.bmp');
      return { width: c.querySelector('canvas').width, shown: c.querySelector('canvas').style.width };
    });
    assert.equal((await canvas()).width, 640);
    await tabTo('input[name=sharp]');
    await keys.press('Space');
    await converted('keys.bmp');
    assert.ok(await p.$eval('input[name=sharp]', (el) => el.checked));
    await tabTo('input[name=size]:checked');
    await keys.press('ArrowUp');
    await converted('keys.bmp');
    await keys.press('ArrowUp');
    await converted('keys.bmp');

    await tabTo('input[name=memoText]');
    await keys.type('keys');
    await converted('keys.bmp');
    assert.equal(await command('keys.bmp'), 'anytomag --colors 8 --natural --memo memo.txt --kernel nearest keys.bmp');

    await tabTo('input[name=palette]');
    await choose('Space', [join(source, 'samples/palette.txt')]);
    await p.waitForSelector('#palette-clear:not([hidden])');
    await converted('keys.bmp');
    assert.equal(await command('keys.bmp'), 'anytomag --colors 8 --natural --memo memo.txt --palette palette.txt --kernel nearest keys.bmp');
    await tabTo('#palette-clear');
    await keys.press('Enter');
    await converted('keys.bmp');
    assert.equal(await command('keys.bmp'), 'anytomag --colors 8 --natural --memo memo.txt --kernel nearest keys.bmp');

    await tabTo('input[name=machine]');
    await keys.type('PC88');
    await converted('keys.bmp');
    assert.equal((await magOf(p, 'keys.bmp')).toString('latin1', 8, 12), 'PC88');

    await tabTo('input[name=icon]');
    await keys.press('ArrowUp');
    await converted('keys.ico');
    assert.equal(await command('keys.ico'), 'MACHINE=PC88 anytomag --colors 8 --natural --memo memo.txt --kernel nearest --icon 2 keys.ico');
    await tabTo('.icon-choice select', 'keys.ico');
    await keys.press('ArrowDown');
    await converted('keys.ico');
    assert.equal(await command('keys.ico'), 'MACHINE=PC88 anytomag --colors 8 --natural --memo memo.txt --kernel nearest --icon 3 keys.ico');

    await tabTo('input[name=zoom]:checked');
    await keys.press('ArrowRight');
    const zoomed = await canvas();
    assert.equal(zoomed.shown, `${zoomed.width * 2}px`);

    await tabTo('.download-mag', 'keys.bmp');
    await keys.press('Enter');
    await tabTo('.download-png', 'keys.bmp');
    await keys.press('Enter');
    const mag = join(downloads, 'keys.mag');
    const png = join(downloads, 'keys.mag.png');
    for (let i = 0; i < 200 && !(existsSync(mag) && existsSync(png)); ++i) await new Promise((r) => setTimeout(r, 50));
    assert.ok(Buffer.compare(readFileSync(mag), await magOf(p, 'keys.bmp')) === 0, 'the downloaded MAG file differs');
    assert.ok(existsSync(png), 'no PNG downloaded');

    // Every MAG file in one zip, under the names the cards offer (the
    // second keys.mag numbered), with the previews.
    await tabTo('#with-previews');
    await keys.press('Space');
    await tabTo('#download-all');
    await keys.press('Enter');
    const zip = join(downloads, 'mag-files.zip');
    for (let i = 0; i < 200 && !existsSync(zip); ++i) await new Promise((r) => setTimeout(r, 50));
    const entries = unzipSync(readFileSync(zip));
    assert.deepEqual(Object.keys(entries).sort(), ['keys (2).mag', 'keys (2).mag.png', 'keys.mag', 'keys.mag.png']);
    assert.ok(Buffer.compare(Buffer.from(entries['keys.mag']), await magOf(p, 'keys.bmp')) === 0, 'keys.mag differs');
    assert.ok(Buffer.compare(Buffer.from(entries['keys (2).mag']), await magOf(p, 'keys.ico')) === 0, 'keys (2).mag differs');
    assert.ok(Buffer.compare(Buffer.from(entries['keys.mag.png']), readFileSync(png)) === 0, 'keys.mag.png differs');

    await tabTo('.remove', 'keys.bmp');
    await keys.press('Enter');
    assert.equal(await cardOf(p, 'keys.bmp'), null);
    assert.equal(await p.evaluate(() => document.activeElement.id), 'pick');
    await p.close();
  });

  it('no console error', () => assert.deepEqual(s.problems, []));
});
