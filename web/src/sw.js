// The service worker: keeps every file of the page (PAGE_FILES, written in by the build) so that
// it opens and works offline once loaded, and answers from that cache first. Nothing else is
// fetched or sent: the page has no server to talk to.
/* global PAGE_FILES, PAGE_VERSION */
const cacheName = `velmora-${PAGE_VERSION}`;

self.addEventListener("install", (event) => {
    event.waitUntil(caches.open(cacheName).then((cache) => cache.addAll(PAGE_FILES)).then(() => self.skipWaiting()));
});

self.addEventListener("activate", (event) => {
    event.waitUntil(
        caches
            .keys()
            .then((names) => Promise.all(names.filter((n) => n.startsWith("velmora-") && n !== cacheName).map((n) => caches.delete(n))))
            .then(() => self.clients.claim()),
    );
});

self.addEventListener("fetch", (event) => {
    const url = new URL(event.request.url);
    if (event.request.method !== "GET" || url.origin !== location.origin) return;
    event.respondWith(caches.match(event.request, { ignoreSearch: true }).then((hit) => hit ?? fetch(event.request)));
});
