// The page's service worker: it keeps the page's own files, and nothing
// else, so the page opens and converts with the network gone. The build
// writes `build` in front of this code: the files and a digest of them. A
// new build is a new digest, hence a new worker, which fills a cache of its
// own, takes over at once, empties the old caches and tells the page,
// which says that the new version takes over on the next reload (the page
// already open runs the code it has loaded).
/* global build */
const cacheName = `tulve-${build.version}`;
const own = new Set(['./', ...build.files].map((f) => new URL(f, self.location).href));

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(cacheName);
    // Past the browser's HTTP cache: the files of this build, not older ones.
    await cache.addAll([...own].map((url) => new Request(url, { cache: 'reload' })));
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) {
      if (name.startsWith('tulve-') && name !== cacheName) await caches.delete(name);
    }
    await self.clients.claim();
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
