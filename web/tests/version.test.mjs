// The built page shows the project's version (project() in CMakeLists.txt,
// as the Makefile reads it) in its footer and in the default memo, and no
// placeholder of the build is left in it.
//
// TULVE_WEB names the built page (build-wasm/site/).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { it } from 'node:test';
import { fileURLToPath } from 'node:url';

const source = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const web = process.env.TULVE_WEB || join(source, 'build-wasm', 'site');

it('shows the project version in the footer and in the default memo', () => {
  const version = execFileSync('make', ['-s', '--no-print-directory', '-C', source, 'version'], { encoding: 'utf8' }).trim();
  assert.match(version, /^[0-9]+\.[0-9.]+$/);
  const html = readFileSync(join(web, 'index.html'), 'utf8');
  const footer = html.match(/<footer>([\s\S]*?)<\/footer>/);
  assert.ok(footer, 'the page has a footer');
  assert.ok(footer[1].includes(`TULVE ${version}.`), footer[1]);
  assert.ok(html.includes(`Coded by TULVE v${version}`));
  assert.doesNotMatch(html, /@[A-Z_]+@/, 'a placeholder of the build is left in the page');
});
