// The converter in headless Chromium, used as a listener uses it: a folder of music chosen with
// the folder picker, converted, the zip downloaded; every file in it read back by independent
// decoders (ffprobe, ffmpeg, metaflac): format, rate, channels, bit depth, length to the sample
// against the original's, tags, cover, and the tone at 443.99 Hz.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { openPage, pickFiles } from "./support/browser.mjs";
import { decode, probe, run, tags, writeLibrary } from "./support/library.mjs";
import { dominantFrequency } from "./support/signals.mjs";
import { paths } from "./support/paths.mjs";

const work = mkdtempSync(path.join(os.tmpdir(), "velmora-convert-"));
const library = path.join(work, "library");
const downloads = path.join(work, "downloads");
const unpacked = path.join(work, "unpacked");
let files;
let session;

before(async () => {
    mkdirSync(downloads, { recursive: true });
    files = writeLibrary(library);
    // Beside the music: a file that is no audio, and one that claims to be but is damaged.
    writeFileSync(path.join(library, "Tuning Forks", "notes.txt"), "liner notes\n");
    writeFileSync(path.join(library, "Tuning Forks", "07 Damaged.flac"), Buffer.concat([Buffer.from("fLaC"), Buffer.alloc(200, 0x5a)]));
    session = await openPage({ downloads });
});

after(async () => session?.close());

async function waitForDownload(dir, timeout = 300000) {
    const start = Date.now();
    for (;;) {
        const done = readdirSync(dir).filter((f) => f.endsWith(".zip"));
        if (done.length) return path.join(dir, done[0]);
        if (Date.now() - start > timeout) throw new Error("no download");
        await new Promise((r) => setTimeout(r, 250));
    }
}

test("a folder converts into a zip of the same tree, each file read back as it should be", async () => {
    const { page } = session;
    await page.click("#convert-zip");
    await pickFiles(page, "label:has(#convert-folder)", [path.join(library, "Tuning Forks")]);
    await page.click("#convert-start");
    const zip = await waitForDownload(downloads);
    const summary = await page.$eval("#convert-summary", (e) => e.textContent);
    await page.screenshot({ path: path.join(paths.screenshots, "web-converter.png"), fullPage: true });
    const list = await page.$eval("#convert-list", (e) => e.innerText);
    assert.match(summary, /^6 retuned/, `${summary}\n${list}`);
    assert.match(summary, /1 failed|1 not converted/, summary);
    assert.match(summary, /1 not audio/, summary);
    assert.match(list, /07 Damaged\.flac\s+(failed|not converted): \S/);

    run("python3", ["-c", "import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])", zip, unpacked]);
    const names = readdirSync(path.join(unpacked, "Tuning Forks")).sort();
    assert.deepEqual(names, files.map((f) => path.basename(f.path)).sort());

    for (const f of files) {
        const original = path.join(library, f.path);
        const retuned = path.join(unpacked, f.path);
        const [a, b] = [probe(original), probe(retuned)];
        const label = f.path;
        assert.equal(b.audio.codec_name, a.audio.codec_name, label);
        assert.equal(b.audio.sample_rate, a.audio.sample_rate, label);
        assert.equal(b.audio.channels, a.audio.channels, label);
        if (f.bits) assert.equal(Number(b.audio.bits_per_raw_sample || b.audio.bits_per_sample), f.bits, label);
        if (f.bitRate) assert.equal(Number(b.audio.bit_rate), f.bitRate, label);
        for (const key of Object.keys(tags)) assert.equal(b.tags[key], tags[key], `${label}: ${key}`);
        if (f.cover) assert.ok(b.cover, `${label}: the cover`);

        const [x, y] = [decode(original), decode(retuned)];
        assert.equal(y[0].length, x[0].length, `${label}: length to the sample`);
        const rate = Number(a.audio.sample_rate);
        const frequency = dominantFrequency(y[0].subarray(rate, 3 * rate), rate, 400, 500);
        assert.ok(Math.abs(frequency - 443.994) < 0.02, `${label}: ${frequency} Hz`);
    }
});
