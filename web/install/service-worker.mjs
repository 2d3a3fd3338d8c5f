// Writes the page's service worker, FOLDER/sw.js: `build`, the files it
// keeps and a digest of their names and contents, then the worker's code.
//
//   node web/install/service-worker.mjs CODE FOLDER FILE...
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

export function writeServiceWorker(code, folder, files) {
  const digest = createHash('sha256');
  for (const name of files) {
    digest.update(`${name}\0`);
    digest.update(readFileSync(join(folder, name)));
  }
  const build = { version: digest.digest('hex').slice(0, 16), files };
  writeFileSync(join(folder, 'sw.js'), `const build = ${JSON.stringify(build)};\n${readFileSync(code, 'utf8')}`);
  return build;
}

// The `build` of a written service worker.
export function builtWith(folder) {
  const first = readFileSync(join(folder, 'sw.js'), 'utf8').split('\n', 1)[0];
  return JSON.parse(first.replace(/^const build = (.*);$/, '$1'));
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [code, folder, ...files] = process.argv.slice(2);
  writeServiceWorker(code, folder, files);
}
