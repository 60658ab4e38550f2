// The encoders' side of a conversion: the chain's output blocks encoded and written in the
// output's format, with the input's tags and pictures, and the exact length stated where the
// encoder pads its last frame.
import { AudioSample, AudioSampleSource, Output, StreamTarget } from "mediabunny";
import { withLength } from "./mp3-gapless.js";
import { VorbisCommentRewriter, opusPreSkip, readPage, restamp, vorbisComments } from "./ogg.js";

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
export async function mediaWriter(plan, sink, tags, channels, sampleRate) {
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
export async function vorbisWriter(plan, sink, tags, channels, sampleRate) {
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
