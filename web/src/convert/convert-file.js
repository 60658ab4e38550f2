// One file retuned: decoded at its own rate without resampling (the decoder's priming and padding
// left out, as its container states them), run through the retuning chain with its latency taken
// out, so that output sample i lines up with input sample i, and encoded in the input's format
// with the input's tags and pictures. Decoding, processing, encoding and writing go piece by
// piece, so a file of any length passes without being held in memory.
import { ALL_FORMATS, AudioSample, AudioSampleSink, AudioSampleSource, BlobSource, Input, Output, StreamTarget } from "mediabunny";
import { Unsupported, planOutput } from "./formats.js";
import { mp3Length, withLength } from "./mp3-gapless.js";
import { openSink } from "./sinks.js";
import { VorbisCommentRewriter, oggLength, opusPreSkip, readPage, restamp, vorbisComments } from "./ogg.js";

const block = 8192; // frames per call of the chain, and per sample handed to the encoder
export const retunedTag = "A=440 Hz tuning raised 15.65 cents to C=528 Hz by Velmora";

/** The input's tags as the output is to carry them, with one added to say what was done. */
function outputTags(tags, plan) {
    const out = { ...tags };
    const raw = { ...(tags.raw ?? {}) };
    if (plan.codec === "mp3") raw.TXXX = { ...(raw.TXXX ?? {}), RETUNED: retunedTag };
    else if (["flac", "opus", "vorbis"].includes(plan.codec)) raw.RETUNED = retunedTag;
    out.raw = raw;
    return out;
}

/** The encoder's samples from the chain's blocks, through mediabunny's encoders and muxers. */
async function mediaWriter(plan, sink, tags, channels, sampleRate) {
    const output = new Output({ format: plan.format, target: new StreamTarget(sink.stream, { chunked: true }) });
    const source = new AudioSampleSource({ codec: plan.codec, quality: plan.quality });
    output.addAudioTrack(source);
    output.setMetadataTags(outputTags(tags, plan));
    await output.start();
    let written = 0;
    return {
        async add(planar, frames) {
            const s16 = plan.sampleFormat === "s16";
            const data = s16 ? new Int16Array(frames * channels) : new Float32Array(frames * channels);
            for (let c = 0; c < channels; ++c)
                if (s16) for (let k = 0; k < frames; ++k) data[c * frames + k] = Math.max(-32768, Math.min(32767, Math.round(planar[c][k] * 32768)));
                else data.set(planar[c].subarray(0, frames), c * frames);
            const sample = new AudioSample({ data, format: s16 ? "s16-planar" : "f32-planar", numberOfChannels: channels, sampleRate, timestamp: written / sampleRate });
            written += frames;
            await source.add(sample);
            sample.close();
        },
        async finish(length, warnings) {
            source.close();
            await output.finalize();
            // MP3 and Opus encoders pad their last frame: the length is stated exactly after.
            if (plan.infoFrame) {
                const patched = withLength(plan.infoFrame.data, length);
                if (patched) await sink.patch(plan.infoFrame.position, patched);
                else warnings.push("its exact length could not be stated in the MP3 output");
            }
            if (plan.lastPage) {
                const end = BigInt(opusPreSkip(plan.firstPage) + length);
                await sink.patch(plan.lastPage.position, restamp(readPage(plan.lastPage.data), { granule: end }));
            }
        },
        cancel: () => output.cancel().catch(() => {}),
    };
}

/** Ogg Vorbis through libvorbis, its comment header replaced by the input's comments. */
async function vorbisWriter(plan, sink, tags, channels, sampleRate) {
    const { createOggEncoder } = await import("wasm-media-encoders");
    const encoder = await createOggEncoder();
    encoder.configure({ channels, sampleRate, vbrQuality: plan.vbrQuality });
    const raw = tags.raw ?? {};
    const comments = Object.entries(raw)
        .filter(([key]) => key !== "vendor" && key.toUpperCase() !== "RETUNED")
        .flatMap(([key, value]) => [].concat(value).filter((v) => typeof v === "string").map((v) => `${key}=${v}`));
    comments.push(`RETUNED=${retunedTag}`);
    const rewriter = new VorbisCommentRewriter(vorbisComments(typeof raw.vendor === "string" ? raw.vendor : "Velmora", comments));
    let position = 0;
    let last = null;
    const write = async (bytes) => {
        for (const page of rewriter.feed(bytes.slice())) {
            await sink.patch(position, page);
            last = { page, position };
            position += page.length;
        }
    };
    return {
        add: (planar, frames) => write(encoder.encode(planar.map((x) => x.subarray(0, frames)))),
        async finish(length) {
            await write(encoder.finalize());
            // The encoder's last granule position counts its padding: the exact end replaces it.
            if (last) await sink.patch(last.position, restamp(readPage(last.page), { granule: BigInt(length) }));
        },
        cancel: async () => {},
    };
}

/**
    Converts `file` into the file behind `handle`. progress(doneSeconds, totalSeconds) is called
    as it goes. Resolves to { warnings, seconds, format }; throws Unsupported for what the page
    does not convert and other errors for damaged files (after aborting the output).
*/
export async function convertFile({ file, handle, engine, progress, cancelled }) {
    const input = new Input({ source: new BlobSource(file), formats: ALL_FORMATS });
    let inputFormat;
    try {
        inputFormat = await input.getFormat();
    } catch {
        throw new Unsupported("not an audio file this page reads (or damaged before its first sample)");
    }
    const track = await input.getPrimaryAudioTrack();
    if (!track) throw new Unsupported("it holds no audio track");
    if (!(await track.canDecode())) throw new Unsupported(`this browser cannot decode its ${track.codec} audio`);

    const channels = track.numberOfChannels;
    const sampleRate = track.sampleRate;
    if (channels < 1 || channels > 8) throw new Unsupported(`${channels} channels: Velmora retunes 1 to 8`);
    const head = new Uint8Array(await file.slice(0, 1 << 16).arrayBuffer());
    const duration = await input.computeDuration();
    const stated = await track.getBitrate().catch(() => null);
    const bitrate = Number.isFinite(stated) && stated > 0 ? stated : (file.size * 8) / Math.max(duration, 1e-3);
    const plan = await planOutput(inputFormat, track, head, bitrate, file.size);

    // The exact length where the container states it: MP3's LAME extension, Ogg's last granule
    // position (the decoder gives the last packet whole, its padding included). Elsewhere the
    // decoder's samples at and after time 0 are the file's.
    const statedLength =
        inputFormat.name === "MP3" ? mp3Length(head) : inputFormat.name === "Ogg" ? await oggLength(file, track.codec, head) : null;
    const expected = statedLength ?? Math.round(duration * sampleRate);

    const tags = await input.getMetadataTags().catch(() => ({}));
    const sink = await openSink(handle);
    let encoder;
    try {
        encoder = await (plan.vorbis ? vorbisWriter : mediaWriter)(plan, sink, tags, channels, sampleRate);
    } catch (error) {
        await sink.abort();
        throw error;
    }

    const chain = engine.createChain(channels, sampleRate, block);
    const warnings = [];
    let consumed = 0; // input frames given to the chain
    let toDrop = chain.latency; // the chain's output starts that late
    const staging = Array.from({ length: channels }, () => new Float32Array(block));
    let staged = 0;

    const runChain = async (frames) => {
        for (let c = 0; c < channels; ++c) chain.channel(c).set(staging[c].subarray(0, frames));
        chain.process(frames, true);
        const out = Array.from({ length: channels }, (_, c) => chain.channel(c));
        const skip = Math.min(toDrop, frames);
        toDrop -= skip;
        if (frames > skip) await encoder.add(out.map((x) => x.subarray(skip, frames)), frames - skip);
    };

    const push = async (planes, from, frames) => {
        for (let at = from; at < from + frames; ) {
            const n = Math.min(block - staged, from + frames - at);
            for (let c = 0; c < channels; ++c) staging[c].set(planes[c].subarray(at, at + n), staged);
            staged += n;
            at += n;
            if (staged === block) {
                await runChain(block);
                staged = 0;
            }
        }
    };

    try {
        const planes = Array.from({ length: channels }, () => new Float32Array(0));
        for await (const sample of new AudioSampleSink(track).samples()) {
            if (cancelled()) throw new Error("stopped");
            const frames = sample.numberOfFrames;
            if (planes[0].length < frames) for (let c = 0; c < channels; ++c) planes[c] = new Float32Array(frames);
            for (let c = 0; c < channels; ++c) sample.copyTo(planes[c], { planeIndex: c, format: "f32-planar" });
            const start = Math.round(sample.timestamp * sampleRate);
            sample.close();
            // Priming before time 0 is left out; a gap the decoder leaves stays silent in its place.
            let from = Math.max(0, consumed - start);
            if (start > consumed) {
                const silence = planes.map(() => new Float32Array(start - consumed));
                await push(silence, 0, start - consumed);
                consumed = start;
            }
            let n = frames - from;
            if (statedLength !== null) n = Math.min(n, statedLength - consumed);
            if (n <= 0) continue;
            await push(planes, from, n);
            consumed += n;
            progress(consumed / sampleRate, expected / sampleRate);
        }
        if (consumed === 0) throw new Error("no audio could be decoded from it");
        if (consumed < expected - Math.max(1, sampleRate / 1000))
            warnings.push(`it holds ${consumed} samples of the ${expected} its header announces (cut short?): the output is as long as what is there`);

        // The last samples still inside the chain: silence pushes them out, and only they are kept.
        let tail = chain.latency;
        while (tail > 0) {
            const n = Math.min(tail, block - staged);
            for (let c = 0; c < channels; ++c) staging[c].fill(0, staged, staged + n);
            staged += n;
            tail -= n;
            if (staged === block || tail === 0) {
                await runChain(staged);
                staged = 0;
            }
        }
        await encoder.finish(consumed, warnings);
        await sink.finish();
    } catch (error) {
        await encoder.cancel();
        await sink.abort();
        throw error;
    } finally {
        chain.destroy();
    }

    if (plan.note) warnings.push(plan.note);
    return { warnings, seconds: consumed / sampleRate, format: `${inputFormat.name} ${plan.codec}` };
}

export { Unsupported };
