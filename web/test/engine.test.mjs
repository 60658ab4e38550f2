// The retuning chain's WebAssembly builds against the frequency they must give and against the
// native build of the same sources, on the same samples.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { instantiateEngine } from "../src/engine/chain.js";
import { dominantFrequency, interleave, music, sine } from "./support/signals.mjs";
import { readWav, writeWav } from "./support/wav.mjs";
import { paths } from "./support/paths.mjs";

// The largest difference allowed between a sample of the WebAssembly output and the native
// chain's, both on the baseline instruction path. The two builds compute the same operations in
// the same order; they differ only where the C library's sin, cos, atan2, log, remainder, expf,
// logf and sincosf round differently (emscripten's musl against glibc).
const nativeTolerance = 2e-4;

// The largest difference allowed from the renderer's output (the plug-in hosted, on the same
// samples): where the processor has AVX2 the renderer runs that path, whose rounding differs
// from the baseline's and can tip the transposition's decisions (by up to about 1e-3 per sample).
const rendererTolerance = 2e-3;

const variants = ["simd", "scalar"];
const engines = Object.fromEntries(
    variants.map((v) => [v, instantiateEngine(new WebAssembly.Module(readFileSync(paths.wasm(v))))]),
);

/** The chain's output for planar channels, in blocks of blockSize, the switch on. */
function retune(variant, channels, sampleRate, blockSize = 128) {
    const chain = engines[variant].createChain(channels.length, sampleRate, blockSize);
    const out = channels.map((x) => new Float32Array(x.length));
    for (let start = 0; start < channels[0].length; start += blockSize) {
        const n = Math.min(blockSize, channels[0].length - start);
        channels.forEach((x, c) => chain.channel(c).set(x.subarray(start, start + n)));
        chain.process(n, true);
        out.forEach((y, c) => y.set(chain.channel(c).subarray(0, n), start));
    }
    chain.destroy();
    return out;
}

function maxDifference(a, b) {
    let worst = 0;
    for (let k = 0; k < a.length; ++k) worst = Math.max(worst, Math.abs(a[k] - b[k]));
    return worst;
}

test("both builds raise 440 Hz to 443.99 Hz at 44.1 and 48 kHz, 50 ms late", () => {
    for (const variant of variants)
        for (const rate of [44100, 48000]) {
            const chain = engines[variant].createChain(2, rate, 128);
            assert.equal(chain.latency, Math.floor(rate * 0.05), `${variant} at ${rate} Hz`);
            chain.destroy();

            const [left, right] = retune(variant, sine(440, 0.5, 3, rate), rate);
            for (const y of [left, right]) {
                const f = dominantFrequency(y.subarray(rate, 3 * rate), rate, 400, 500);
                assert.ok(Math.abs(f - 440 * 1.0090779) < 0.01, `${variant} at ${rate} Hz: ${f} Hz`);
            }
        }
});

test("the SIMD and scalar builds give the same output to the bit", () => {
    const input = music(3, 44100);
    const [simd, scalar] = variants.map((v) => retune(v, input, 44100, 441));
    for (let c = 0; c < 2; ++c) assert.equal(maxDifference(simd[c], scalar[c]), 0, `channel ${c}`);
});

test("the WebAssembly output stays within the stated tolerance of the native chain's", (t) => {
    const rate = 44100;
    const input = music(4, rate);
    const native = spawnSync(paths.chainDriver, ["--rate", rate, "--channels", 2, "--block", 128, "--path", "baseline"], {
        input: Buffer.from(interleave(input).buffer),
        maxBuffer: 1 << 28,
    });
    assert.equal(native.status, 0, native.stderr.toString());
    const nativeOut = new Float32Array(native.stdout.buffer, native.stdout.byteOffset, native.stdout.length / 4);

    for (const variant of variants) {
        const ours = interleave(retune(variant, input, rate, 128));
        assert.equal(ours.length, nativeOut.length);
        const worst = maxDifference(ours, nativeOut);
        t.diagnostic(`${variant}: largest difference from the native chain ${worst.toExponential(2)}`);
        assert.ok(worst <= nativeTolerance, `${variant}: ${worst}`);
    }
});

test("the WebAssembly output, its latency taken out, stays within the stated tolerance of the renderer's", (t) => {
    const rate = 48000;
    const input = music(4, rate);
    const dir = mkdtempSync(path.join(os.tmpdir(), "velmora-engine-"));
    const [wav, rendered] = [path.join(dir, "in.wav"), path.join(dir, "out.wav")];
    writeWav(wav, input, rate, 32);
    execFileSync(paths.renderer, ["--float", wav, rendered], { stdio: "ignore" });
    const native = readWav(rendered);

    // The renderer lines output sample i up with input sample i: so does this, by running the
    // latency's worth of silence after the input and leaving out the first latency samples.
    const latency = Math.floor(rate * 0.05);
    const padded = input.map((x) => {
        const y = new Float32Array(x.length + latency);
        y.set(x);
        return y;
    });
    for (const variant of variants) {
        const ours = retune(variant, padded, rate, 512).map((y) => y.subarray(latency));
        let worst = 0;
        for (let c = 0; c < 2; ++c) {
            assert.equal(ours[c].length, native[c].length);
            worst = Math.max(worst, maxDifference(ours[c], native[c]));
        }
        t.diagnostic(`${variant}: largest difference from the renderer ${worst.toExponential(2)}`);
        assert.ok(worst <= rendererTolerance, `${variant}: ${worst}`);
    }
});
