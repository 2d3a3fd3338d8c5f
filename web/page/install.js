// The page as an app: its service worker (sw.js) keeps the page's files, so
// it opens and converts offline after its first visit. When a new build has
// taken over from the one this page came from, the page says so.
if ('serviceWorker' in navigator) {
  // On the first visit the new worker takes over the very files shown.
  const updating = Boolean(navigator.serviceWorker.controller);
  navigator.serviceWorker.addEventListener('controllerchange', () => {
    if (!updating) return;
    document.querySelector('#update').textContent =
      'A new version of this page has been installed: it takes over when you reload the page.';
  });
  // Without a service worker (a page opened from a file, say) the page
  // still works while it is open.
  navigator.serviceWorker.register('sw.js').catch(() => {});
}
