// The page as an app: its service worker (sw.js) keeps the page's files, so
// it opens and converts offline after its first visit. A new build waits
// while this page runs the old one; the page says it is ready and offers to
// reload into it.
const note = document.querySelector('#update');
const button = document.querySelector('#update-reload');
let asked = false;  // this page asked the new build to take over

function offer(waiting) {
  note.textContent = 'A new version of this page is ready.';
  button.hidden = false;
  button.onclick = () => {
    asked = true;
    waiting.postMessage('take-over');
  };
}

// A worker that has installed beside an active one is a new build.
function watch(worker) {
  if (!worker || !navigator.serviceWorker.controller) return;
  if (worker.state === 'installed') offer(worker);
  else worker.addEventListener('statechange', () => { if (worker.state === 'installed') offer(worker); });
}

if ('serviceWorker' in navigator) {
  navigator.serviceWorker.addEventListener('controllerchange', () => {
    if (asked) window.location.reload();
  });
  // The new build refuses while other pages still run this one.
  navigator.serviceWorker.addEventListener('message', ({ data }) => {
    if (!data || !data.others) return;
    asked = false;
    note.textContent = data.others === 1
      ? 'A new version of this page is ready: close the other page of TULVE first, then reload.'
      : `A new version of this page is ready: close the other ${data.others} pages of TULVE first, then reload.`;
  });
  // Without a service worker (a page opened from a file, say) the page
  // still works while it is open.
  navigator.serviceWorker.register('sw.js').then((registration) => {
    watch(registration.waiting || registration.installing);
    registration.addEventListener('updatefound', () => watch(registration.installing));
  }).catch(() => {});
}
