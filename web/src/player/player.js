// The player: an audio graph of the decoded track, the retuning worklet and a tap, with a
// playlist. The track is decoded by the browser (at the audio context's rate, which is what the
// device plays); the worklet delays both of its signals by the chain's latency, and positions are
// given as heard, that latency later.
import { preferredVariant } from "../engine/chain.js";

export class Player extends EventTarget {
    constructor() {
        super();
        this.tracks = [];
        this.index = -1;
        this.retuned = true;
        this.context = null;
        this.buffer = null; // the current track, decoded
        this.source = null;
        this.offset = 0; // seconds into the track where the source started
        this.startedAt = 0; // the context's time then
        this.playing = false;
        this.latency = 0; // seconds
        this.loading = null;
    }

    /** The audio context and its worklet, made on the first play (browsers want a user's gesture). */
    async ensureAudio() {
        if (this.context) return;
        const context = new AudioContext({ latencyHint: "playback" });
        const variant = preferredVariant();
        const [wasm] = await Promise.all([
            fetch(`engine/velmora-${variant}.wasm`).then((r) => r.arrayBuffer()),
            context.audioWorklet.addModule("worklet.js"),
        ]);
        const engine = new AudioWorkletNode(context, "velmora", {
            numberOfInputs: 1,
            numberOfOutputs: 1,
            outputChannelCount: [2],
            channelCount: 2,
            channelCountMode: "explicit",
            channelInterpretation: "speakers",
            processorOptions: { wasm, retuned: this.retuned },
        });
        const ready = new Promise((resolve) => (engine.port.onmessage = ({ data }) => data.type === "ready" && resolve(data.latency)));
        const tap = new AudioWorkletNode(context, "velmora-tap", { outputChannelCount: [2] });
        engine.connect(tap).connect(context.destination);
        this.latency = (await ready) / context.sampleRate;
        Object.assign(this, { context, engine, tap, variant });
    }

    /** Adds files to the playlist; returns the index of the first one added. */
    add(files) {
        const first = this.tracks.length;
        this.tracks.push(...files.map(({ file, path }) => ({ file, name: path || file.name })));
        this.dispatchEvent(new Event("playlist"));
        return first;
    }

    get current() {
        return this.tracks[this.index] ?? null;
    }

    get duration() {
        return this.buffer?.duration ?? 0;
    }

    /** Where the listener is in the track, in seconds. */
    get position() {
        if (!this.playing || !this.context) return this.offset;
        const elapsed = this.context.currentTime - this.startedAt - this.latency;
        return Math.min(this.duration, this.offset + Math.max(0, elapsed));
    }

    async select(index, { play = true } = {}) {
        if (index < 0 || index >= this.tracks.length) return;
        await this.ensureAudio();
        this.stopSource();
        this.index = index;
        this.buffer = null;
        this.offset = 0;
        this.dispatchEvent(new Event("track"));
        const track = this.tracks[index];
        const loading = (this.loading = track.file.arrayBuffer().then((bytes) => this.context.decodeAudioData(bytes)));
        try {
            const buffer = await loading;
            if (this.loading !== loading) return;
            this.buffer = buffer;
        } catch {
            if (this.loading !== loading) return;
            this.report(`${track.name} cannot be played: this browser cannot decode it (damaged, or a format it does not read).`);
            if (index + 1 < this.tracks.length) return this.select(index + 1, { play });
            this.playing = false;
            this.dispatchEvent(new Event("state"));
            return;
        }
        this.dispatchEvent(new Event("track"));
        if (play) this.startAt(0);
    }

    report(message) {
        this.dispatchEvent(new CustomEvent("problem", { detail: message }));
    }

    async play() {
        await this.ensureAudio();
        if (this.index < 0) return this.select(0);
        if (!this.buffer) return;
        if (this.context.state === "suspended") await this.context.resume();
        if (!this.source) this.startAt(this.offset >= this.duration ? 0 : this.offset);
        this.playing = true;
        this.dispatchEvent(new Event("state"));
    }

    async pause() {
        if (!this.playing) return;
        this.offset = this.position;
        this.playing = false;
        this.stopSource();
        this.dispatchEvent(new Event("state"));
    }

    seek(seconds) {
        if (!this.buffer) return;
        const to = Math.max(0, Math.min(this.duration, seconds));
        if (this.playing) this.startAt(to);
        else this.offset = to;
        this.dispatchEvent(new Event("time"));
    }

    next() {
        if (this.index + 1 < this.tracks.length) return this.select(this.index + 1, { play: this.playing || !this.buffer });
    }

    previous() {
        if (this.position > 3 || this.index === 0) return this.seek(0);
        return this.select(this.index - 1, { play: this.playing });
    }

    setRetuned(retuned) {
        this.retuned = retuned;
        this.engine?.port.postMessage({ type: "switch", retuned });
        this.dispatchEvent(new Event("switch"));
    }

    /** The next `seconds` of what the page plays, as it leaves the graph: { channels, sampleRate }. */
    capture(seconds) {
        return new Promise((resolve) => {
            this.tap.port.onmessage = ({ data }) => data.type === "captured" && resolve(data);
            this.tap.port.postMessage({ type: "capture", frames: Math.round(seconds * this.context.sampleRate) });
        });
    }

    /** Starts the track at `seconds`, from a silent chain (what was in it belongs elsewhere). */
    startAt(seconds) {
        this.stopSource();
        this.engine.port.postMessage({ type: "reset" });
        const source = new AudioBufferSourceNode(this.context, { buffer: this.buffer });
        source.connect(this.engine);
        source.onended = () => {
            if (this.source !== source) return;
            // The last 50 ms are still in the chain: the track ends when they have been heard.
            setTimeout(() => {
                if (this.source !== source) return;
                this.source = null;
                this.offset = this.duration;
                if (this.index + 1 < this.tracks.length) this.select(this.index + 1);
                else {
                    this.playing = false;
                    this.dispatchEvent(new Event("state"));
                }
            }, this.latency * 1000);
        };
        this.offset = seconds;
        this.startedAt = this.context.currentTime;
        source.start(0, seconds);
        this.source = source;
        this.playing = true;
        if (this.context.state === "suspended") this.context.resume();
        this.dispatchEvent(new Event("state"));
    }

    stopSource() {
        if (!this.source) return;
        const source = this.source;
        this.source = null;
        source.onended = null;
        source.stop();
        source.disconnect();
    }
}
