// The page's service worker: it keeps the page's own files, and nothing
// else, so the page opens and converts with the network gone. The build
// writes `build` in front of this code: the files and a digest of them.
//
// Copies of the page may live side by side on one origin (two versions,
// say), each with a worker of its own scope, so every cache is named by the
// scope and a worker only ever empties caches of its own scope. A new build
// is a new digest, hence a new worker: it fills its cache and then waits
// while a page runs the old build, which keeps serving that page exactly the
// files it came with, its workers' included. The page offers to reload into
// the new build; the new worker takes over when the last page of the old
// one goes, or when the only one left asks it to.
/* global build */
const scope = self.registration.scope;
const prefix = `tulve ${scope} `;
const cacheName = `${prefix}${build.version}`;
const own = new Set(['./', ...build.files].map((f) => new URL(f, self.location).href));

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(cacheName);
    // Past the browser's HTTP cache: the files of this build, not older ones.
    await cache.addAll([...own].map((url) => new Request(url, { cache: 'reload' })));
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) {
      if (name.startsWith(prefix) && name !== cacheName) await caches.delete(name);
    }
    // The first visit's page is served by this build from now on.
    await self.clients.claim();
  })());
});

// The pages of this scope, whichever worker serves them.
async function pages() {
  const all = await self.clients.matchAll({ type: 'window', includeUncontrolled: true });
  return all.filter((c) => c.url.startsWith(scope));
}

// A page asks the waiting worker to take over. That is done only when it is
// the last page of the old build: any other would lose the files it runs.
self.addEventListener('message', (event) => {
  if (event.data !== 'take-over') return;
  event.waitUntil((async () => {
    const others = (await pages()).filter((c) => c.id !== event.source.id).length;
    if (others === 0) await self.skipWaiting();
    else event.source.postMessage({ others });
  })());
});

// The page's files come from the cache; every other request (none that the
// page makes: a user's pictures are read as files, never fetched) goes to
// the network as if there were no service worker.
self.addEventListener('fetch', (event) => {
  const { request } = event;
  const url = new URL(request.url);
  url.search = '';
  url.hash = '';
  if (request.method !== 'GET' || !own.has(url.href)) return;
  event.respondWith((async () => {
    const cached = await (await caches.open(cacheName)).match(url.href);
    return cached || fetch(request);
  })());
});
