// The audio worklet's share of a core while the page plays: Debian's Chromium, headless, plays a
// file of music through the retuning worklet for SECONDS (20 by default), and the CPU time of its
// real-time audio worklet thread is read from /proc before and after.
//
//   node bench/web/worklet-bench.mjs [SECONDS]     (BUILD: the build folder, build/ by default)
import { mkdtempSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { openPage, pickFiles } from "../../web/test/support/browser.mjs";
import { music } from "../../web/test/support/signals.mjs";
import { writeWav } from "../../web/test/support/wav.mjs";
import { browserProcesses, findThread, threadCpuSeconds } from "../../web/test/support/chromium-procs.mjs";

const seconds = Number(process.argv[2] ?? 20);
const file = path.join(mkdtempSync(path.join(os.tmpdir(), "velmora-worklet-")), "music.wav");
writeWav(file, music(seconds + 10, 48000), 48000);

const session = await openPage();
try {
    const { page } = session;
    await pickFiles(page, "label:has(#open-files)", [file]);
    await page.waitForFunction(() => window.velmora.player.playing && window.velmora.player.position > 2, { timeout: 30000 });
    const { rate, variant } = await page.evaluate(() => ({ rate: window.velmora.player.context.sampleRate, variant: window.velmora.player.variant }));
    const thread = findThread(browserProcesses(session.profile), /AudioW/);
    if (!thread) throw new Error("no audio worklet thread found");
    const [cpu0, wall0] = [threadCpuSeconds(thread.pid, thread.tid), performance.now()];
    await new Promise((r) => setTimeout(r, seconds * 1000));
    const [cpu1, wall1] = [threadCpuSeconds(thread.pid, thread.tid), performance.now()];
    const share = (cpu1 - cpu0) / ((wall1 - wall0) / 1000);
    console.log(`audio worklet thread ("${thread.name}"), ${variant} engine, stereo at ${rate} Hz, ${seconds} s of playing:`);
    console.log(`  ${(100 * share).toFixed(1)} % of one core (${(cpu1 - cpu0).toFixed(2)} s of CPU)`);
} finally {
    await session.close();
}
