// The audio worklet: the retuning chain in the browser's audio thread, one 128-frame render
// quantum at a time, always stereo (a mono track reaches it on both channels). The switch is a
// message; the chain crossfades over 20 ms and keeps both signals 50 ms late, so switching never
// jumps in time. A second processor, the tap, copies what passes through it on request: what the
// page plays, as heard, for its tests and its level meter.
import { instantiateEngine } from "../engine/chain.js";

const channels = 2;

class VelmoraProcessor extends AudioWorkletProcessor {
    constructor(options) {
        super();
        const { wasm, retuned = true } = options.processorOptions;
        this.chain = instantiateEngine(new WebAssembly.Module(wasm)).createChain(channels, sampleRate, 128);
        this.retuned = retuned;
        this.port.onmessage = ({ data }) => {
            if (data.type === "switch") this.retuned = data.retuned;
            else if (data.type === "reset") this.chain.reset();
        };
        this.port.postMessage({ type: "ready", latency: this.chain.latency });
    }

    process(inputs, outputs) {
        const input = inputs[0];
        const output = outputs[0];
        const n = output[0].length;
        for (let c = 0; c < channels; ++c) {
            const source = input[c] ?? input[0];
            if (source) this.chain.channel(c).set(source);
            else this.chain.channel(c).fill(0, 0, n);
        }
        this.chain.process(n, this.retuned);
        for (let c = 0; c < output.length; ++c) output[c].set(this.chain.channel(Math.min(c, channels - 1)).subarray(0, n));
        return true;
    }
}

class TapProcessor extends AudioWorkletProcessor {
    constructor() {
        super();
        this.wanted = 0;
        this.blocks = [];
        this.port.onmessage = ({ data }) => {
            if (data.type === "capture") [this.wanted, this.blocks] = [data.frames, []];
        };
    }

    process(inputs, outputs) {
        const input = inputs[0];
        for (let c = 0; c < outputs[0].length; ++c) outputs[0][c].set(input[c] ?? input[0] ?? outputs[0][c].fill(0));
        if (this.wanted > 0 && input.length > 0) {
            this.blocks.push(input.map((x) => x.slice()));
            this.wanted -= input[0].length;
            if (this.wanted <= 0) {
                const frames = this.blocks.length * this.blocks[0][0].length;
                const captured = this.blocks[0].map((_, c) => {
                    const x = new Float32Array(frames);
                    this.blocks.forEach((b, k) => x.set(b[c] ?? b[0], k * b[0].length));
                    return x;
                });
                this.port.postMessage({ type: "captured", channels: captured, sampleRate }, captured.map((x) => x.buffer));
                this.blocks = [];
            }
        }
        return true;
    }
}

registerProcessor("velmora", VelmoraProcessor);
registerProcessor("velmora-tap", TapProcessor);
