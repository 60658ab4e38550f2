// The page itself in headless Chromium: what it says, that every control has a name and can be
// reached and used by keyboard, that it asks nothing of any other host, that the browser finds
// it installable, and that it opens and works offline once loaded.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { openPage } from "./support/browser.mjs";
import { paths } from "./support/paths.mjs";

let session;
const requests = [];

before(async () => {
    session = await openPage();
    session.page.on("request", (request) => requests.push(request.url()));
    await session.page.reload({ waitUntil: "load" });
});

after(async () => session?.close());

test("the page says in words what Velmora does, and that nothing leaves the device", async () => {
    const text = await session.page.$eval("body", (e) => e.innerText.replace(/\s+/g, " "));
    for (const phrase of [
        "every frequency by 15.65 cents",
        "A 440 Hz becomes 444 Hz",
        "C 523.25 Hz becomes 528 Hz",
        "The duration does not change",
        "Nothing leaves this device.",
        "nothing is uploaded",
        "Firefox",
        "Safari",
    ])
        assert.ok(text.includes(phrase), `the page says "${phrase}"`);
});

test("the page weighs at most 3 MB compressed, before the optional encoders", () => {
    const weight = JSON.parse(readFileSync(path.join(paths.build, "web-weight.json"), "utf8"));
    assert.ok(weight.pageBytesCompressed > 100000 && weight.pageBytesCompressed <= 3e6, JSON.stringify(weight));
});

test("every control has a name, and the switch works from the keyboard", async () => {
    const { page } = session;
    const unnamed = await page.$$eval("button, input, a, [role=switch], progress", (elements) =>
        elements
            .filter((e) => {
                const label = e.getAttribute("aria-label") || e.getAttribute("aria-labelledby") || e.labels?.[0]?.textContent || e.textContent;
                return !label || !label.trim();
            })
            .map((e) => e.outerHTML.slice(0, 80)),
    );
    assert.deepEqual(unnamed, []);
    const tree = await page.accessibility.snapshot();
    const nodes = [];
    const walk = (n) => (nodes.push(n), (n.children ?? []).forEach(walk));
    walk(tree);
    for (const role of ["switch", "button", "slider", "checkbox"])
        for (const n of nodes.filter((x) => x.role === role)) assert.ok(n.name?.trim(), `a ${role} without a name`);
    assert.ok(nodes.some((n) => n.role === "switch" && /528/.test(n.name)));

    // Tab from the top reaches the switch; Space flips it.
    const reached = [];
    for (let k = 0; k < 12; ++k) {
        await page.keyboard.press("Tab");
        reached.push(await page.evaluate(() => document.activeElement.id || document.activeElement.tagName));
    }
    for (const id of ["switch", "open-files", "open-folder", "convert-files", "convert-folder", "convert-zip"]) assert.ok(reached.includes(id), `${id} in ${reached}`);
    await page.focus("#switch");
    await page.keyboard.press("Space");
    assert.equal(await page.$eval("#switch", (e) => e.getAttribute("aria-checked")), "false");
    assert.match(await page.$eval("#switch-state", (e) => e.textContent), /^Off/);
    await page.keyboard.press("Enter");
    assert.equal(await page.$eval("#switch", (e) => e.getAttribute("aria-checked")), "true");
});

test("nothing is asked of another host, the browser finds the page installable, and it works offline", async () => {
    const { page, url } = session;
    const foreign = requests.filter((r) => !r.startsWith(url) && !r.startsWith("data:") && !r.startsWith("blob:"));
    assert.deepEqual(foreign, []);

    await page.evaluate(() => navigator.serviceWorker.ready);
    const cdp = await page.createCDPSession();
    const { installabilityErrors } = await cdp.send("Page.getInstallabilityErrors");
    assert.deepEqual(installabilityErrors, []);

    await page.reload({ waitUntil: "load" });
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
    await page.setOfflineMode(true);
    await page.reload({ waitUntil: "load" });
    assert.equal(await page.title(), "Velmora — your music retuned to C = 528 Hz, in your browser");
    const offline = await page.evaluate(async () => {
        const wasm = await fetch("engine/velmora-simd.wasm").then((r) => r.arrayBuffer());
        const worker = await fetch("convert-worker.js").then((r) => r.ok);
        return { wasm: wasm.byteLength, worker, app: typeof window.velmora?.player };
    });
    assert.ok(offline.wasm > 10000);
    assert.equal(offline.worker, true);
    assert.equal(offline.app, "object");
    await page.setOfflineMode(false);
});
