// The converter in headless Chromium, used as a listener uses it: a folder of music chosen with
// the folder picker, converted, the zip downloaded; every file in it read back by independent
// decoders (ffprobe, ffmpeg, metaflac): format, rate, channels, bit depth, length to the sample
// against the original's, tags, cover, and the tone at 443.99 Hz.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { openPage, pickFiles } from "./support/browser.mjs";
import { decode, probe, run, tags, writeLibrary } from "./support/library.mjs";
import { dominantFrequency } from "./support/signals.mjs";
import { paths } from "./support/paths.mjs";
import { writeLongWav } from "./support/wav.mjs";
import { browserProcesses, findThread, memory } from "./support/chromium-procs.mjs";

// The tag the renderer adds too, in the same words.
const retunedTag = "A=440 Hz tuning raised 15.65 cents to C=528 Hz by Velmora";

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

/** Unpacks a zip with Python's zipfile, a reader independent of the page. */
const unzip = (zip, dir) => run("python3", ["-c", "import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])", zip, dir]);

/** The first zip in dir that is not among `seen`. */
async function waitForDownload(dir, seen = [], timeout = 120000) {
    const start = Date.now();
    for (;;) {
        const done = readdirSync(dir).filter((f) => f.endsWith(".zip") && !seen.includes(f));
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

    unzip(zip, unpacked);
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
        if (["mp3", "flac", "vorbis", "opus"].includes(f.codec)) assert.equal(b.tags.retuned, retunedTag, `${label}: RETUNED`);
        if (f.cover) assert.ok(b.cover, `${label}: the cover`);
        if (f.codec === "flac") {
            // FLAC's own tool reads the bit depth, the comments and the picture block too.
            assert.equal(run("metaflac", ["--show-bps", retuned]).toString().trim(), "24");
            assert.match(run("metaflac", ["--export-tags-to=-", retuned]).toString(), new RegExp(`^TITLE=${tags.title}$`, "m"));
            assert.match(run("metaflac", ["--list", "--block-type=PICTURE", retuned]).toString(), /type: 3 \(Cover \(front\)\)/);
        }

        const [x, y] = [decode(original), decode(retuned)];
        assert.equal(y[0].length, x[0].length, `${label}: length to the sample`);
        const rate = Number(a.audio.sample_rate);
        const frequency = dominantFrequency(y[0].subarray(rate, 3 * rate), rate, 400, 500);
        assert.ok(Math.abs(frequency - 443.994) < 0.02, `${label}: ${frequency} Hz`);
    }
});

/** The first `fraction` of a file's bytes, as an interrupted copy leaves it. */
function cut(from, to, fraction) {
    const bytes = readFileSync(from);
    writeFileSync(to, bytes.subarray(0, Math.floor(bytes.length * fraction)));
}

test("files cut short give what they hold, named with a warning, and a second run keeps what the first wrote", async () => {
    const { page } = session;
    const cutDir = path.join(work, "cut");
    mkdirSync(cutDir, { recursive: true });
    const album = path.join(library, "Tuning Forks");
    cut(path.join(album, "01 Tone.mp3"), path.join(cutDir, "cut.mp3"), 0.5);
    cut(path.join(album, "02 Tone.flac"), path.join(cutDir, "cut.flac"), 0.5);
    cut(path.join(album, "05 Tone.wav"), path.join(cutDir, "cut.wav"), 0.5);
    const names = ["cut.flac", "cut.mp3", "cut.wav"];

    await page.reload({ waitUntil: "load" });
    await page.click("#convert-zip");
    await pickFiles(page, "label:has(#convert-files)", names.map((n) => path.join(cutDir, n)));
    const before = readdirSync(downloads);
    await page.click("#convert-start");
    const zip = await waitForDownload(downloads, before);
    const summary = await page.$eval("#convert-summary", (e) => e.textContent);
    const list = await page.$eval("#convert-list", (e) => e.innerText);
    assert.match(summary, /^3 retuned \(3 with warnings/, `${summary}\n${list}`);
    for (const name of names) assert.match(list, new RegExp(`${name.replace(".", "\\.")}\\s+retuned with warnings: .*(cut short|decoding stopped)`), list);

    const out = path.join(work, "cut-out");
    unzip(zip, out);
    for (const name of names) {
        // Nothing invented: no longer than what an independent decoder finds in the cut file,
        // and short of it by no more than the decoder's last partial frame.
        const [held, retuned] = [decode(path.join(cutDir, name))[0].length, decode(path.join(out, name))[0].length];
        assert.ok(retuned <= held && retuned >= held - 4608, `${name}: ${retuned} samples out of ${held} decodable`);
    }

    // Again, on the same files: everything is already there, and kept; the zip is offered again.
    await page.click("#convert-start");
    await page.waitForFunction(() => /already there/.test(document.getElementById("convert-summary").textContent), { timeout: 60000 });
    assert.match(await page.$eval("#convert-summary", (e) => e.textContent), /^0 retuned, 3 already there/);
    await page.waitForSelector("#convert-download a[download]", { visible: true });
});

/** The peak resident memory, in bytes, of the renderer process that runs the page's workers. */
function workerProcessPeak() {
    const thread = findThread(browserProcesses(session.profile), /DedicatedWorker/);
    assert.ok(thread, "no process with a dedicated worker");
    return memory(thread.pid).peak;
}

test("a long 96 kHz recording converts without being held in memory", async (t) => {
    const { page } = session;
    const dir = path.join(work, "long");
    mkdirSync(dir, { recursive: true });
    const [short, long] = [path.join(dir, "short.wav"), path.join(dir, "long.wav")];
    const chord = (t) => Array(2).fill(0.25 * (Math.sin(2 * Math.PI * 220 * t) + Math.sin(2 * Math.PI * 277.2 * t)));
    writeLongWav(short, 20, 96000, chord);
    writeLongWav(long, 300, 96000, chord);

    const convert = async (file) => {
        await pickFiles(page, "label:has(#convert-files)", [file]);
        await page.click("#convert-start");
        await page.waitForFunction(() => !window.velmora.converter.running && /retuned|failed/.test(document.getElementById("convert-summary").textContent), { timeout: 240000, polling: 250 });
        assert.match(await page.$eval("#convert-summary", (e) => e.textContent), /^1 retuned/);
        return workerProcessPeak();
    };
    await page.reload({ waitUntil: "load" });
    await page.click("#convert-zip");
    const afterShort = await convert(short);
    const afterLong = await convert(long);
    // 280 s more are 103 MiB of WAV and 205 MiB of decoded samples; the peak moves by less than
    // either (what it moves is the garbage collector's slack).
    const growth = afterLong - afterShort;
    t.diagnostic(`the worker's process peaked at ${(afterShort / 2 ** 20).toFixed(0)} MiB, then ${(afterLong / 2 ** 20).toFixed(0)} MiB`);
    assert.ok(growth < 80 * 2 ** 20, `the peak grew by ${(growth / 2 ** 20).toFixed(0)} MiB`);
});
