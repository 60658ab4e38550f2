// What a converted file is written as: the input's own format, codec, rate, channel count and
// bit depth or bit rate, wherever the browser can write it (with the encoders loaded here where
// it has none of its own).
import {
    FlacOutputFormat,
    Mp3OutputFormat,
    Mp4OutputFormat,
    OggOutputFormat,
    Quality,
    WavOutputFormat,
    canEncodeAudio,
} from "mediabunny";

export class Unsupported extends Error {}

/** libvorbis's nominal bit rates (kbit/s, stereo at 44.1 kHz) by quality. */
const vorbisRates = [[45, -1], [64, 0], [80, 1], [96, 2], [112, 3], [128, 4], [160, 5], [192, 6], [224, 7], [256, 8], [320, 9], [500, 10]];
const mp3Kbps = [32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320];
const nearest = (list, x) => list.reduce((a, b) => (Math.abs(b - x) < Math.abs(a - x) ? b : a));

/** Registers an encoder of ours where the browser lacks one for the codec. */
async function ensureEncoder(codec) {
    if (await canEncodeAudio(codec)) return;
    if (codec === "mp3") (await import("@mediabunny/mp3-encoder")).registerMp3Encoder();
    else if (codec === "flac") (await import("@mediabunny/flac-encoder")).registerFlacEncoder();
    else if (codec === "aac") (await import("@mediabunny/aac-encoder")).registerAacEncoder();
    else throw new Unsupported(`this browser has no ${codec} encoder`);
}

/** The bits per sample that a FLAC file's STREAMINFO states. */
function flacBits(head) {
    for (let at = 0; at + 26 < head.length; ++at)
        if (head[at] === 0x66 && head[at + 1] === 0x4c && head[at + 2] === 0x61 && head[at + 3] === 0x43)
            return (((head[at + 20] & 1) << 4) | (head[at + 21] >> 4)) + 1;
    return 16;
}

/** { format, codec, quality, sampleFormat, note }: sampleFormat is what the encoder is given
    ("f32" or "s16"); note says how the output differs from the input, where it must; for MP3,
    infoFrame is set to the Info frame written ({ data, position }) once the output is final. */
export async function planOutput(inputFormat, track, head, bitrate, totalBytes) {
    const codec = track.codec;
    const kind = inputFormat.name;
    const plan = { codec, sampleFormat: "f32", note: null };

    if (kind === "WAVE" && codec?.startsWith("pcm-")) {
        return { ...plan, format: new WavOutputFormat({ large: totalBytes > 0xffff0000, metadataFormat: "info" }) };
    }
    if (kind === "FLAC" && codec === "flac") {
        await ensureEncoder("flac");
        const bits = flacBits(head);
        if (bits > 24) throw new Unsupported(`${bits}-bit FLAC cannot be written here (16 and 24 bits can)`);
        return { ...plan, format: new FlacOutputFormat(), sampleFormat: bits <= 16 ? "s16" : "f32", bits };
    }
    if (kind === "MP3" && codec === "mp3") {
        await ensureEncoder("mp3");
        const kbps = nearest(mp3Kbps, bitrate / 1000);
        // The Info frame is kept as written, for its length to be set once the length is known.
        const format = new Mp3OutputFormat({ onXingFrame: (data, position) => (plan.infoFrame = { data, position }) });
        return Object.assign(plan, { format, quality: new Quality({ bitrate: kbps * 1000, bitrateMode: "constant" }), kbps });
    }
    if (kind === "Ogg" && codec === "vorbis") {
        // libvorbis (wasm-media-encoders) chooses its bit rate by quality: the quality whose
        // nominal rate is the input's.
        if (track.numberOfChannels > 2) throw new Unsupported("Ogg Vorbis with more than two channels cannot be written here");
        const kbps = (bitrate / 1000) * (2 / track.numberOfChannels);
        const i = vorbisRates.findIndex(([k]) => k >= kbps);
        const [[k0, q0], [k1, q1]] = i < 0 ? vorbisRates.slice(-2) : i === 0 ? vorbisRates.slice(0, 2) : [vorbisRates[i - 1], vorbisRates[i]];
        const vbrQuality = Math.max(-1, Math.min(10, q0 + ((kbps - k0) * (q1 - q0)) / (k1 - k0)));
        return { ...plan, vorbis: true, vbrQuality };
    }
    if (kind === "Ogg" && codec === "opus") {
        await ensureEncoder("opus");
        const bps = Math.min(510000, Math.max(6000, Math.round(bitrate)));
        // The pages are kept as written, for the last one's granule position to state the exact end.
        const format = new OggOutputFormat({
            onPage(data, position) {
                plan.firstPage ??= data.slice();
                plan.lastPage = { data: data.slice(), position };
            },
        });
        return Object.assign(plan, { format, quality: new Quality({ bitrate: bps }) });
    }
    if ((kind === "MP4" || kind === "QuickTime") && codec === "aac") {
        await ensureEncoder("aac");
        const bps = Math.min(320000, Math.max(32000, Math.round(bitrate)));
        return { ...plan, format: new Mp4OutputFormat({ fastStart: false }), quality: new Quality({ bitrate: bps }) };
    }
    throw new Unsupported(`${kind} with ${codec ?? "an unknown codec"} is not a format this page converts`);
}
