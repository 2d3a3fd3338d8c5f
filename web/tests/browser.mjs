// Headless Chromium for the tests, through puppeteer-core: the browser of the
// machine (PUPPETEER_EXECUTABLE_PATH, else chromium on the PATH), a new
// empty profile, none of the browser's own network traffic.
import { accessSync, constants, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, join } from 'node:path';
import puppeteer from 'puppeteer-core';

export function findChromium() {
  const given = process.env.PUPPETEER_EXECUTABLE_PATH;
  if (given) return given;
  for (const dir of (process.env.PATH || '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const path = join(dir, name);
      try {
        accessSync(path, constants.X_OK);
        return path;
      } catch { /* not here */ }
    }
  }
  throw new Error('Chromium not found: install it (sh tools/deps.sh web) or set PUPPETEER_EXECUTABLE_PATH');
}

// `proxy`: every request that does not go to this machine is sent there,
// so that the test sees it. `profile`: a profile folder the caller keeps
// (a browser started again on it has what the last one stored), else a new
// one that `close` removes.
const profiles = new WeakMap();

export async function launch(proxy, { profile: kept = null } = {}) {
  const profile = kept || mkdtempSync(join(tmpdir(), 'tulve-web-profile-'));
  const args = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${profile}`, `--proxy-server=${proxy}`,
  ];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: findChromium(),
    headless: true,
    args,
    ignoreDefaultArgs: ['--headless=new'],
  });
  if (!kept) profiles.set(browser, profile);
  return browser;
}

// Ends the browser and removes its profile. Chromium's helper processes may
// still write into the profile for a moment after the browser has gone, so
// the removal is tried again until the folder stays empty.
export async function close(browser) {
  if (!browser) return;
  const profile = profiles.get(browser);
  await browser.close();
  for (let attempt = 0; profile && attempt < 50; attempt++) {
    try {
      rmSync(profile, { recursive: true, force: true });
      return;
    } catch {
      await new Promise((done) => setTimeout(done, 100));
    }
  }
}
