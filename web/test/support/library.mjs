// A small music library written by Debian's own encoders (ffmpeg, lame, flac, oggenc, opusenc),
// each file a 440 Hz tone with tags and, where the format holds one, a cover picture; and the
// reading back of any audio file by independent decoders (ffprobe, ffmpeg, metaflac).
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { sine } from "./signals.mjs";
import { writeWav } from "./wav.mjs";

const run = (command, args) => execFileSync(command, args, { stdio: ["ignore", "pipe", "pipe"], maxBuffer: 1 << 30 });

export const tags = { title: "A Tone at 440", artist: "The Test Ensemble", album: "Tuning Forks" };

/** Writes the library under dir: { files: [{ path, format, ... }], cover } (paths relative to dir). */
export function writeLibrary(dir, seconds = 4) {
    const album = path.join(dir, "Tuning Forks");
    mkdirSync(album, { recursive: true });
    const cover = path.join(dir, "cover.png");
    run("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "color=c=0xff6a2a:s=64x64", "-frames:v", "1", cover]);
    const source44 = path.join(dir, "source-44100.wav");
    const source48 = path.join(dir, "source-48000.wav");
    writeWav(source44, sine(440, 0.4, seconds, 44100), 44100, 16);
    writeWav(source48, sine(440, 0.4, seconds, 48000), 48000, 24);
    const at = (name) => path.join(album, name);
    const meta = ["-metadata", `title=${tags.title}`, "-metadata", `artist=${tags.artist}`, "-metadata", `album=${tags.album}`];

    run("lame", ["--quiet", "-b", "192", "--tt", tags.title, "--ta", tags.artist, "--tl", tags.album, "--ti", cover, source44, at("01 Tone.mp3")]);
    run("flac", ["--silent", "-f", "-8", `--tag=TITLE=${tags.title}`, `--tag=ARTIST=${tags.artist}`, `--tag=ALBUM=${tags.album}`, `--picture=${cover}`, source48, "-o", at("02 Tone.flac")]);
    run("oggenc", ["--quiet", "-q", "4", "-t", tags.title, "-a", tags.artist, "-l", tags.album, source44, "-o", at("03 Tone.ogg")]);
    run("opusenc", ["--quiet", "--bitrate", "96", "--title", tags.title, "--artist", tags.artist, "--album", tags.album, "--picture", cover, source48, at("04 Tone.opus")]);
    run("ffmpeg", ["-v", "error", "-y", "-i", source48, "-c:a", "pcm_s24le", ...meta, at("05 Tone.wav")]);
    run("ffmpeg", ["-v", "error", "-y", "-i", source44, "-i", cover, "-map", "0:a", "-map", "1:v", "-c:a", "aac", "-b:a", "160k", "-c:v", "copy", "-disposition:v", "attached_pic", ...meta, at("06 Tone.m4a")]);

    return [
        { path: "Tuning Forks/01 Tone.mp3", codec: "mp3", rate: 44100, cover: true, bitRate: 192000 },
        { path: "Tuning Forks/02 Tone.flac", codec: "flac", rate: 48000, cover: true, bits: 24 },
        { path: "Tuning Forks/03 Tone.ogg", codec: "vorbis", rate: 44100, cover: false },
        { path: "Tuning Forks/04 Tone.opus", codec: "opus", rate: 48000, cover: true },
        { path: "Tuning Forks/05 Tone.wav", codec: "pcm_s24le", rate: 48000, cover: false, bits: 24 },
        { path: "Tuning Forks/06 Tone.m4a", codec: "aac", rate: 44100, cover: true },
    ];
}

/** What ffprobe reads of a file: its audio stream, whether it has an attached picture, its tags. */
export function probe(file) {
    const json = JSON.parse(run("ffprobe", ["-v", "error", "-show_streams", "-show_format", "-of", "json", file]).toString());
    const audio = json.streams.find((s) => s.codec_type === "audio");
    const lower = (o) => Object.fromEntries(Object.entries(o ?? {}).map(([k, v]) => [k.toLowerCase(), v]));
    return {
        audio,
        format: json.format,
        cover: json.streams.some((s) => s.codec_type === "video" && s.disposition?.attached_pic === 1),
        tags: { ...lower(json.format.tags), ...lower(audio?.tags) },
    };
}

/** The file decoded by ffmpeg (gaplessly, as players do) at its own rate: planar channels. */
export function decode(file) {
    const { audio } = probe(file);
    const channels = audio.channels;
    const raw = run("ffmpeg", ["-v", "error", "-i", file, "-map", "0:a:0", "-f", "f32le", "-acodec", "pcm_f32le", "-"]);
    const samples = new Float32Array(raw.buffer, raw.byteOffset, raw.length / 4);
    const n = samples.length / channels;
    return Array.from({ length: channels }, (_, c) => {
        const x = new Float32Array(n);
        for (let k = 0; k < n; ++k) x[k] = samples[k * channels + c];
        return x;
    });
}

export { run };
