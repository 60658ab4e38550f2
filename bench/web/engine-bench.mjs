// The retuning chain's CPU time per second of audio: the WebAssembly builds (SIMD and scalar,
// in this Node process) against the native build of the same sources on its baseline path
// (SSE2), in one run, rounds alternated, medians reported. The SIMD build must stay within
// 2.5 times the native baseline.
//
//   node bench/web/engine-bench.mjs [ROUNDS]     (BUILD: the build folder, build/ by default)
import { readFileSync } from "node:fs";
import { spawnSync } from "node:child_process";
import { instantiateEngine } from "../../web/src/engine/chain.js";
import { interleave, music } from "../../web/test/support/signals.mjs";
import { paths } from "../../web/test/support/paths.mjs";

const rounds = Number(process.argv[2] ?? 5);
const rate = 48000;
const seconds = 20;
const blockSize = 128; // an audio worklet's block
const allowedRatio = 2.5;
const input = music(seconds, rate);
const interleaved = Buffer.from(interleave(input).buffer);

function timeNative() {
    const args = ["--rate", rate, "--channels", 2, "--block", blockSize, "--path", "baseline", "--time", 1];
    const run = spawnSync(paths.chainDriver, args, { input: interleaved, maxBuffer: 1 << 20 });
    if (run.status !== 0) throw new Error(`the native driver failed: ${run.stderr}`);
    return JSON.parse(run.stdout.toString()).cpuSecondsPerAudioSecond;
}

const engines = {
    simd: instantiateEngine(new WebAssembly.Module(readFileSync(paths.wasm("simd")))),
    scalar: instantiateEngine(new WebAssembly.Module(readFileSync(paths.wasm("scalar")))),
};

function timeWasm(variant) {
    const chain = engines[variant].createChain(2, rate, blockSize);
    const start = process.cpuUsage();
    for (let at = 0; at < input[0].length; at += blockSize) {
        const n = Math.min(blockSize, input[0].length - at);
        chain.channel(0).set(input[0].subarray(at, at + n));
        chain.channel(1).set(input[1].subarray(at, at + n));
        chain.process(n, true);
    }
    const used = process.cpuUsage(start);
    chain.destroy();
    return (used.user + used.system) / 1e6 / seconds;
}

const runs = { native: timeNative, "wasm simd": () => timeWasm("simd"), "wasm scalar": () => timeWasm("scalar") };
const times = Object.fromEntries(Object.keys(runs).map((name) => [name, []]));

for (const run of Object.values(runs)) run(); // a warm-up round: V8 optimises the module while it runs
for (let r = 0; r < rounds; ++r) for (const [name, run] of Object.entries(runs)) times[name].push(run());

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const native = median(times.native);
console.log(`retuning chain, ${seconds} s of stereo music at ${rate} Hz in blocks of ${blockSize}, median of ${rounds} alternated rounds`);
console.log("build          CPU s per audio s   x native baseline");
for (const name of Object.keys(runs)) {
    const m = median(times[name]);
    console.log(`${name.padEnd(14)} ${m.toFixed(4).padStart(17)}   ${(m / native).toFixed(2).padStart(17)}`);
}

const ratio = median(times["wasm simd"]) / native;
if (ratio > allowedRatio) {
    console.error(`the SIMD build takes ${ratio.toFixed(2)} times the native baseline, more than ${allowedRatio}`);
    process.exit(1);
}
