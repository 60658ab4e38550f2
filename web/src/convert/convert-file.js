// One file retuned: decoded at its own rate without resampling (the decoder's priming and padding
// left out, as its container states them), run through the retuning chain with its latency taken
// out, so that output sample i lines up with input sample i, and encoded in the input's format
// with the input's tags and pictures. Decoding, processing, encoding and writing go piece by
// piece, so a file of any length passes without being held in memory.
import { ALL_FORMATS, AudioSampleSink, BlobSource, Input } from "mediabunny";
import { Unsupported, planOutput } from "./formats.js";
import { statedLength } from "./lengths.js";
import { Retuner } from "./retuner.js";
import { openSink } from "./sinks.js";
import { mediaWriter, vorbisWriter } from "./writers.js";

/** What the input is, and what the output is to be. */
async function readInput(file) {
    const input = new Input({ source: new BlobSource(file), formats: ALL_FORMATS });
    let format;
    try {
        format = await input.getFormat();
    } catch {
        throw new Unsupported("not an audio file this page reads (or damaged before its first sample)");
    }
    const track = await input.getPrimaryAudioTrack();
    if (!track) throw new Unsupported("it holds no audio track");
    if ((await input.getVideoTracks()).length > 0) throw new Unsupported("it is a video: only its sound would come back");
    if (!(await track.canDecode())) throw new Unsupported(`this browser cannot decode its ${track.codec} audio`);
    const channels = track.numberOfChannels;
    if (channels < 1 || channels > 8) throw new Unsupported(`${channels} channels: Velmora retunes 1 to 8`);

    const head = new Uint8Array(await file.slice(0, 1 << 16).arrayBuffer());
    const duration = await input.computeDuration();
    const stated = await track.getBitrate().catch(() => null);
    const bitrate = Number.isFinite(stated) && stated > 0 ? stated : (file.size * 8) / Math.max(duration, 1e-3);
    const plan = await planOutput(format, track, head, bitrate, file.size);

    // The length the headers state, where they do (for MP3 and Ogg the decoder gives the last
    // packet whole, its padding included); elsewhere the decoder's samples from time 0 on.
    const exact = await statedLength(format.name, track.codec, file, head);
    const tags = await input.getMetadataTags().catch(() => ({}));
    return { format, track, channels, sampleRate: track.sampleRate, plan, tags, exact, expected: exact ?? Math.round(duration * track.sampleRate) };
}

/** Every decoded sample from time 0 on (up to `exact` where known) into the retuner; the count. */
async function decodeInto(source, retuner, progress, cancelled) {
    const { track, channels, sampleRate, exact, expected } = source;
    let consumed = 0;
    let planes = [];
    for await (const sample of new AudioSampleSink(track).samples()) {
        if (cancelled()) throw new Error("stopped");
        const frames = sample.numberOfFrames;
        if (!planes[0] || planes[0].length < frames) planes = Array.from({ length: channels }, () => new Float32Array(frames));
        for (let c = 0; c < channels; ++c) sample.copyTo(planes[c], { planeIndex: c, format: "f32-planar" });
        const start = Math.round(sample.timestamp * sampleRate);
        sample.close();
        // Priming before time 0 is left out; a gap between packets stays silent in its place.
        if (start > consumed) {
            await retuner.push(null, 0, start - consumed);
            consumed = start;
        }
        const from = Math.max(0, consumed - start);
        const n = Math.min(frames - from, exact === null ? Infinity : exact - consumed);
        if (n <= 0) continue;
        await retuner.push(planes, from, n);
        consumed += n;
        progress(consumed / sampleRate, expected / sampleRate);
    }
    return consumed;
}

/**
    Converts `file` into the file behind `handle`; progress(doneSeconds, totalSeconds) as it goes.
    Resolves to { warnings, seconds }; throws Unsupported for what the page does not convert, and
    other errors for files that give no audio. A file damaged or cut short part way gives what
    decodes before the fault, with a warning; nothing is added in its place.
*/
export async function convertFile({ file, handle, engine, progress, cancelled }) {
    const source = await readInput(file);
    const { channels, sampleRate, plan, expected } = source;
    const sink = await openSink(handle);
    const warnings = [];
    let writer;
    let retuner;
    try {
        writer = await (plan.vorbis ? vorbisWriter : mediaWriter)(plan, sink, source.tags, channels, sampleRate);
        retuner = new Retuner(engine, channels, sampleRate, (planes, frames) => writer.add(planes, frames));
        let consumed = 0;
        try {
            consumed = await decodeInto(source, retuner, progress, cancelled);
        } catch (error) {
            consumed = retuner.pushed;
            if (!consumed || cancelled()) throw error;
            warnings.push(`decoding stopped after ${(consumed / sampleRate).toFixed(2)} s (${error?.message ?? error}): the output is as long as what decoded`);
        }
        if (consumed === 0) throw new Error("no audio could be decoded from it");
        if (consumed < expected - Math.max(1, sampleRate / 1000))
            warnings.push(`it holds ${consumed} samples of the ${expected} its header announces (cut short?): the output is as long as what is there`);
        await retuner.finish();
        await writer.finish(consumed, warnings);
        await sink.finish();
        if (plan.note) warnings.push(plan.note);
        return { warnings, seconds: consumed / sampleRate };
    } catch (error) {
        await writer?.cancel();
        await sink.abort();
        throw error;
    } finally {
        retuner?.destroy();
    }
}

export { Unsupported };
