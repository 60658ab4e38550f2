// The player in headless Chromium, opened and used as a listener does: a file opened through the
// picker, played, the switch flipped while it plays; what the page plays is captured inside its
// audio graph, after the retuning worklet.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { openPage, pickFiles } from "./support/browser.mjs";
import { dominantFrequency, sine } from "./support/signals.mjs";
import { writeWav } from "./support/wav.mjs";
import { paths } from "./support/paths.mjs";

const work = mkdtempSync(path.join(os.tmpdir(), "velmora-player-"));
let session;

before(async () => {
    writeWav(path.join(work, "b-a440.wav"), sine(440, 0.5, 30, 48000), 48000);
    writeWav(path.join(work, "c-clicks.wav"), clicks(20, 48000), 48000);
    writeFileSync(path.join(work, "a-broken.mp3"), Buffer.from("ID3 this is not audio at all"));
    session = await openPage();
});

after(async () => session?.close());

/** The next `seconds` the page plays, both channels, at the context's rate. */
async function capture(seconds) {
    const { channels, sampleRate } = await session.page.evaluate(async (s) => {
        const { channels, sampleRate } = await window.velmora.player.capture(s);
        return { channels: channels.map((x) => Array.from(x)), sampleRate };
    }, seconds);
    return { channels: channels.map((x) => Float32Array.from(x)), sampleRate };
}

/** A short burst of a 2 kHz tone every quarter of a second, in both channels. */
function clicks(seconds, rate) {
    const x = new Float32Array(seconds * rate);
    for (let at = 0; at < x.length; at += rate / 4)
        for (let k = 0; k < rate / 500 && at + k < x.length; ++k) x[at + k] = 0.8 * Math.sin((2 * Math.PI * 2000 * k) / rate) * Math.sin((Math.PI * k * 500) / rate);
    return [x, x.slice()];
}

/** Where the bursts are: the loudest sample of each stretch above a tenth of the peak. */
function burstPeaks(x) {
    const limit = 0.1 * x.reduce((m, v) => Math.max(m, Math.abs(v)), 0);
    const peaks = [];
    for (let k = 0; k < x.length; ++k) {
        if (Math.abs(x[k]) < limit) continue;
        let best = k;
        for (let end = k + 200; k < end && k < x.length; ++k) if (Math.abs(x[k]) > Math.abs(x[best])) best = k;
        peaks.push(best);
    }
    return peaks;
}

function largestStep(x) {
    let worst = 0;
    for (let k = 1; k < x.length; ++k) worst = Math.max(worst, Math.abs(x[k] - x[k - 1]));
    return worst;
}

test("a track plays retuned to 443.99 Hz, at 440 Hz switched off, and the switch never clicks", async () => {
    const { page } = session;
    await page.screenshot({ path: path.join(paths.screenshots, "web-page.png"), fullPage: true });
    await pickFiles(page, "label:has(#open-files)", [path.join(work, "a-broken.mp3"), path.join(work, "b-a440.wav")]);
    await page.waitForFunction(() => window.velmora.player.playing && window.velmora.player.position > 0.5, { timeout: 30000 });

    const on = await capture(1.5);
    const rate = on.sampleRate;
    assert.match(await page.$eval("#now-playing", (e) => e.textContent), /b-a440\.wav/);
    for (const x of on.channels) {
        const f = dominantFrequency(x, rate, 400, 500);
        assert.ok(Math.abs(f - 443.994) < 0.02, `on: ${f} Hz`);
    }
    const steady = largestStep(on.channels[0]);
    await page.screenshot({ path: path.join(paths.screenshots, "web-player-on.png"), fullPage: true });

    // Off while it plays, in the middle of a capture: the crossfade joins the two signals.
    const across = page.evaluate(async () => {
        const captured = window.velmora.player.capture(1);
        await new Promise((r) => setTimeout(r, 400));
        document.getElementById("switch").click();
        const { channels } = await captured;
        return channels.map((x) => Array.from(x));
    });
    const flipped = (await across).map((x) => Float32Array.from(x));
    assert.equal(await page.$eval("#switch", (e) => e.getAttribute("aria-checked")), "false");
    for (const x of flipped) assert.ok(largestStep(x) < 1.2 * steady, `a step of ${largestStep(x)} against ${steady} steady`);

    await new Promise((r) => setTimeout(r, 300));
    const off = await capture(1.5);
    for (const x of off.channels) {
        const f = dominantFrequency(x, rate, 400, 500);
        assert.ok(Math.abs(f - 440) < 0.02, `off: ${f} Hz`);
    }
    await page.screenshot({ path: path.join(paths.screenshots, "web-player-off.png"), fullPage: true });

    // Seeking with the position slider, from the keyboard: End goes to the end of the track,
    // which then stops (the last 50 ms heard first), and the play button offers to play again.
    await page.focus("#seek");
    await page.keyboard.press("Home");
    await page.keyboard.press("End");
    await page.waitForFunction(() => !window.velmora.player.playing, { timeout: 10000 });
    assert.equal(await page.$eval("#play", (e) => e.getAttribute("aria-label")), "Play");

    // The damaged file came first: it was named, and the playlist went on to the next.
    assert.equal(await page.$$eval("#playlist li", (items) => items.length), 2);
    assert.match(await page.$eval("#player-problems", (e) => e.textContent), /a-broken\.mp3 cannot be played/);
});

test("switching keeps the music in time: the dry signal is as late as the retuned one", async () => {
    const { page } = session;
    await pickFiles(page, "label:has(#open-files)", [path.join(work, "c-clicks.wav")]);
    await page.click("#playlist li:last-child button");
    await page.waitForFunction(() => window.velmora.player.playing && /c-clicks/.test(window.velmora.player.current.name) && window.velmora.player.position > 1);
    for (const flipAt of [700, 700]) {
        const captured = await page.evaluate(async (wait) => {
            const result = window.velmora.player.capture(2);
            await new Promise((r) => setTimeout(r, wait));
            document.getElementById("switch").click();
            return Array.from((await result).channels[0]);
        }, flipAt);
        const rate = await page.evaluate(() => window.velmora.player.context.sampleRate);
        const peaks = burstPeaks(Float32Array.from(captured));
        assert.ok(peaks.length >= 6, `${peaks.length} bursts`);
        // A quarter of a second between all bursts, across the flip too, within a millisecond;
        // a dry signal without the latency would move by 50 ms there.
        for (let k = 1; k < peaks.length; ++k)
            assert.ok(Math.abs(peaks[k] - peaks[k - 1] - rate / 4) <= rate / 1000, `bursts ${peaks[k - 1]} and ${peaks[k]} at ${rate} Hz`);
    }
});
