// WAV files for the tests, written directly: 16- or 24-bit integer, or 32-bit float.
import { closeSync, openSync, readFileSync, writeFileSync, writeSync } from "node:fs";

export function writeWav(file, channels, sampleRate, bits = 16) {
    const n = channels[0].length;
    const bytes = bits / 8;
    const data = Buffer.alloc(n * channels.length * bytes);
    let at = 0;
    for (let k = 0; k < n; ++k)
        for (const x of channels) {
            const v = Math.max(-1, Math.min(1, x[k]));
            if (bits === 32) data.writeFloatLE(x[k], at);
            else if (bits === 24) data.writeIntLE(Math.round(v * 8388607), at, 3);
            else data.writeInt16LE(Math.round(v * 32767), at);
            at += bytes;
        }
    const header = Buffer.alloc(44);
    header.write("RIFF", 0);
    header.writeUInt32LE(36 + data.length, 4);
    header.write("WAVEfmt ", 8);
    header.writeUInt32LE(16, 16);
    header.writeUInt16LE(bits === 32 ? 3 : 1, 20);
    header.writeUInt16LE(channels.length, 22);
    header.writeUInt32LE(sampleRate, 24);
    header.writeUInt32LE(sampleRate * channels.length * bytes, 28);
    header.writeUInt16LE(channels.length * bytes, 32);
    header.writeUInt16LE(bits, 34);
    header.write("data", 36);
    header.writeUInt32LE(data.length, 40);
    writeFileSync(file, Buffer.concat([header, data]));
}

/** A 16-bit stereo WAV of `seconds`, written a second at a time (never whole in memory):
    sample(t) gives [left, right] at time t. */
export function writeLongWav(file, seconds, sampleRate, sample) {
    const fd = openSync(file, "w");
    const dataBytes = seconds * sampleRate * 4;
    const header = Buffer.alloc(44);
    header.write("RIFF", 0);
    header.writeUInt32LE(36 + dataBytes, 4);
    header.write("WAVEfmt ", 8);
    header.writeUInt32LE(16, 16);
    header.writeUInt16LE(1, 20);
    header.writeUInt16LE(2, 22);
    header.writeUInt32LE(sampleRate, 24);
    header.writeUInt32LE(sampleRate * 4, 28);
    header.writeUInt16LE(4, 32);
    header.writeUInt16LE(16, 34);
    header.write("data", 36);
    header.writeUInt32LE(dataBytes, 40);
    writeSync(fd, header);
    const second = Buffer.alloc(sampleRate * 4);
    for (let s = 0; s < seconds; ++s) {
        for (let k = 0; k < sampleRate; ++k) {
            const [left, right] = sample(s + k / sampleRate);
            second.writeInt16LE(Math.round(Math.max(-1, Math.min(1, left)) * 32767), 4 * k);
            second.writeInt16LE(Math.round(Math.max(-1, Math.min(1, right)) * 32767), 4 * k + 2);
        }
        writeSync(fd, second);
    }
    closeSync(fd);
}

/** The planar channels of a 32-bit float WAV (as the renderer writes with --float). */
export function readWav(file) {
    const bytes = readFileSync(file);
    let at = 12;
    let channels = 0;
    for (;;) {
        const id = bytes.toString("latin1", at, at + 4);
        const size = bytes.readUInt32LE(at + 4);
        if (id === "fmt ") {
            channels = bytes.readUInt16LE(at + 10);
            if (bytes.readUInt16LE(at + 22) !== 32) throw new Error(`${file}: not 32-bit float`);
        }
        if (id === "data") {
            const n = size / 4 / channels;
            return Array.from({ length: channels }, (_, c) => Float32Array.from({ length: n }, (_, k) => bytes.readFloatLE(at + 8 + 4 * (k * channels + c))));
        }
        at += 8 + size + (size & 1);
    }
}
