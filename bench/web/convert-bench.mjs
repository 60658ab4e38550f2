// The converter's speed and memory in Debian's headless Chromium: a three-minute MP3 (LAME,
// 192 kbit/s) and FLAC (16-bit) of stereo music at 44.1 kHz, each converted alone (one worker),
// as multiples of real time; then a long 96 kHz stereo recording (120 minutes unless told, a
// 16-bit WAV written by ffmpeg) converted while the resident memory of every browser process is sampled: the
// peak of their sum, and each process's own peak.
//
//   node bench/web/convert-bench.mjs [LONG-MINUTES]     (BUILD: the build folder, build/ by default)
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, statSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { openPage, pickFiles } from "../../web/test/support/browser.mjs";
import { music } from "../../web/test/support/signals.mjs";
import { writeWav } from "../../web/test/support/wav.mjs";
import { browserProcesses, memory } from "../../web/test/support/chromium-procs.mjs";

const longMinutes = Number(process.argv[2] ?? 120);
const work = mkdtempSync(path.join(os.tmpdir(), "velmora-convert-bench-"));
const downloads = path.join(work, "downloads");
mkdirSync(downloads);

/** A long 16-bit stereo WAV of a chord with a little noise, written by ffmpeg. */
function writeLongRecording(file, seconds, rate) {
    const left = "0.25*sin(2*PI*110*t)+0.15*sin(2*PI*138.6*t)+0.1*sin(2*PI*164.8*t)+0.01*(random(0)-0.5)";
    const right = "0.25*sin(2*PI*110*t)+0.15*sin(2*PI*164.8*t)+0.1*sin(2*PI*220*t)";
    execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", `aevalsrc=${left}|${right}:s=${rate}:d=${seconds}`, "-c:a", "pcm_s16le", file]);
}

/** Converts one file through the page; resolves to the seconds it took, sampling memory. */
async function convert(page, file, onSample) {
    await pickFiles(page, "label:has(#convert-files)", [file]);
    const start = performance.now();
    await page.click("#convert-start");
    let summary;
    for (;;) {
        onSample();
        summary = await page.$eval("#convert-summary", (e) => e.textContent);
        if (/^\d+ retuned/.test(summary)) break;
        await new Promise((r) => setTimeout(r, 500));
    }
    if (!summary.startsWith("1 retuned")) throw new Error(`${file}: ${summary}`);
    return (performance.now() - start) / 1000;
}

const session = await openPage({ downloads });
try {
    const { page } = session;
    await page.click("#convert-zip");
    const source = path.join(work, "music.wav");
    const seconds = 180;
    writeWav(source, music(seconds, 44100), 44100);
    const mp3 = path.join(work, "music.mp3");
    const flac = path.join(work, "music.flac");
    execFileSync("lame", ["--quiet", "-b", "192", source, mp3]);
    execFileSync("flac", ["--silent", "-f", source, "-o", flac]);
    console.log(`converting ${seconds} s of stereo music at 44.1 kHz, one file at a time:`);
    for (const [name, file] of [["MP3 (192 kbit/s)", mp3], ["FLAC (16-bit)", flac]]) {
        const took = await convert(page, file, () => {});
        console.log(`  ${name.padEnd(17)} ${took.toFixed(1)} s: ${(seconds / took).toFixed(1)} x real time`);
    }

    const long = path.join(work, "long.wav");
    writeLongRecording(long, longMinutes * 60, 96000);
    const size = statSync(long).size;
    rmSync(source);
    let peakSum = 0;
    const peaks = new Map();
    const sample = () => {
        let sum = 0;
        for (const { pid, type } of browserProcesses(session.profile)) {
            try {
                const { rss, peak } = memory(pid);
                sum += rss;
                peaks.set(`${type} ${pid}`, Math.max(peaks.get(`${type} ${pid}`) ?? 0, peak));
            } catch {}
        }
        peakSum = Math.max(peakSum, sum);
    };
    sample();
    const took = await convert(page, long, sample);
    const mb = (b) => `${(b / 2 ** 20).toFixed(0)} MiB`;
    console.log(`a ${longMinutes}-minute 96 kHz stereo WAV (${mb(size)}): ${took.toFixed(0)} s, ${((longMinutes * 60) / took).toFixed(1)} x real time`);
    console.log(`  peak resident memory of the whole browser: ${mb(peakSum)}; per process:`);
    for (const [name, peak] of [...peaks].sort((a, b) => b[1] - a[1]).slice(0, 4)) console.log(`    ${name.padEnd(20)} ${mb(peak)}`);
} finally {
    await session.close();
    rmSync(work, { recursive: true, force: true });
}
