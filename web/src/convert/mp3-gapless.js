// An MP3 file's exact length, from the Xing/Info frame and its LAME extension: the number of
// frames, the encoder's delay and its padding (decoders drop the delay, plus their own 529
// samples, at the start and the padding at the end). And the same fields set in a file written,
// so that it decodes to exactly the length of its input.

const bitrates = {
    1: [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
    2: [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160],
};
const rates = { 3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000] };

/** The Layer III frame header at bytes[i], or null. */
export function frameHeader(bytes, i) {
    if (i + 4 > bytes.length || bytes[i] !== 0xff || (bytes[i + 1] & 0xe0) !== 0xe0) return null;
    const version = (bytes[i + 1] >> 3) & 3;
    const layer = (bytes[i + 1] >> 1) & 3;
    const bitrateIndex = bytes[i + 2] >> 4;
    const rateIndex = (bytes[i + 2] >> 2) & 3;
    if (version === 1 || layer !== 1 || bitrateIndex === 0 || bitrateIndex === 15 || rateIndex === 3) return null;
    const mpeg1 = version === 3;
    const sampleRate = rates[version][rateIndex];
    const kbps = bitrates[mpeg1 ? 1 : 2][bitrateIndex];
    const mono = bytes[i + 3] >> 6 === 3;
    const samplesPerFrame = mpeg1 ? 1152 : 576;
    const size = Math.floor(((mpeg1 ? 144000 : 72000) * kbps) / sampleRate) + ((bytes[i + 2] >> 1) & 1);
    const sideInfo = mpeg1 ? (mono ? 17 : 32) : mono ? 9 : 17;
    return { mpeg1, sampleRate, kbps, samplesPerFrame, size, xingOffset: 4 + sideInfo };
}

/** Where the first frame starts, past an ID3v2 tag. */
export function firstFrameOffset(bytes) {
    let at = 0;
    if (bytes[0] === 0x49 && bytes[1] === 0x44 && bytes[2] === 0x33) {
        const size = ((bytes[6] & 127) << 21) | ((bytes[7] & 127) << 14) | ((bytes[8] & 127) << 7) | (bytes[9] & 127);
        at = 10 + size + (bytes[5] & 0x10 ? 10 : 0);
    }
    for (; at + 4 <= bytes.length; ++at) if (frameHeader(bytes, at)) return at;
    return -1;
}

/** The Xing/Info fields of the frame at `at`: { frames, lameAt, delay, padding } (lameAt and the
    two after it only with a LAME extension), or null where the frame has none. */
export function readInfoFrame(bytes, at) {
    const header = frameHeader(bytes, at);
    if (!header) return null;
    const x = at + header.xingOffset;
    const tag = String.fromCharCode(...bytes.subarray(x, x + 4));
    if (tag !== "Xing" && tag !== "Info") return null;
    const flags = (bytes[x + 4] << 24) | (bytes[x + 5] << 16) | (bytes[x + 6] << 8) | bytes[x + 7];
    let p = x + 8;
    let frames = null;
    if (flags & 1) {
        frames = ((bytes[p] << 24) | (bytes[p + 1] << 16) | (bytes[p + 2] << 8) | bytes[p + 3]) >>> 0;
        p += 4;
    }
    if (flags & 2) p += 4;
    if (flags & 4) p += 100;
    if (flags & 8) p += 4;
    const info = { header, frames };
    if (p + 36 <= at + header.size && /^(LAME|Lavc|Lavf|L3.9)/.test(String.fromCharCode(...bytes.subarray(p, p + 4)))) {
        info.lameAt = p;
        info.delay = (bytes[p + 21] << 4) | (bytes[p + 22] >> 4);
        info.padding = ((bytes[p + 22] & 15) << 8) | bytes[p + 23];
    }
    return info;
}

/** The number of samples the file decodes to gaplessly, or null where it does not say. */
export function mp3Length(bytes) {
    const at = firstFrameOffset(bytes);
    const info = at >= 0 ? readInfoFrame(bytes, at) : null;
    if (!info || info.frames === null || info.delay === undefined) return null;
    return info.frames * info.header.samplesPerFrame - info.delay - info.padding;
}

/** CRC-16 with the polynomial 0x8005, reflected, as the LAME extension's checksum. */
function crc16(bytes) {
    let crc = 0;
    for (const b of bytes) {
        crc ^= b;
        for (let k = 0; k < 8; ++k) crc = crc & 1 ? (crc >>> 1) ^ 0xa001 : crc >>> 1;
    }
    return crc;
}

/** The Info frame `frame` (its bytes, as written) with the padding set so that the file decodes to
    `length` samples, its checksum renewed; null where it has no LAME extension or the length does
    not fit. */
export function withLength(frame, length) {
    const info = readInfoFrame(frame, 0);
    if (!info || info.frames === null || info.lameAt === undefined) return null;
    const padding = info.frames * info.header.samplesPerFrame - info.delay - length;
    if (padding < 0 || padding > 0xfff) return null;
    const out = frame.slice();
    out[info.lameAt + 22] = (out[info.lameAt + 22] & 0xf0) | (padding >> 8);
    out[info.lameAt + 23] = padding & 0xff;
    const crcAt = info.lameAt + 34; // the checksum covers the frame up to itself
    const crc = crc16(out.subarray(0, crcAt));
    out[crcAt] = crc >> 8;
    out[crcAt + 1] = crc & 0xff;
    return out;
}
