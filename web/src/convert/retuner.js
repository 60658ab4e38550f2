// The retuning chain over a whole file: samples go in as the decoder gives them, in any pieces;
// they come out in blocks, the chain's latency taken out (output sample i lines up with input
// sample i), and at the end the samples still inside the chain are pushed out by silence, so that
// exactly as many come out as went in.

export const blockFrames = 8192;

export class Retuner {
    /** emit(planes, frames) receives the output, one block at a time (awaited). */
    constructor(engine, channels, sampleRate, emit) {
        this.chain = engine.createChain(channels, sampleRate, blockFrames);
        this.channels = channels;
        this.emit = emit;
        this.toDrop = this.chain.latency;
        this.staging = Array.from({ length: channels }, () => new Float32Array(blockFrames));
        this.staged = 0;
        this.pushed = 0; // input frames taken, silence for gaps included
    }

    /** Frames [from, from + count) of the planar channels, or silence where planes is null. */
    async push(planes, from, count) {
        for (let done = 0; done < count; ) {
            const n = Math.min(blockFrames - this.staged, count - done);
            for (let c = 0; c < this.channels; ++c)
                if (planes) this.staging[c].set(planes[c].subarray(from + done, from + done + n), this.staged);
                else this.staging[c].fill(0, this.staged, this.staged + n);
            this.staged += n;
            done += n;
            if (this.staged === blockFrames) await this.run();
        }
        this.pushed += count;
    }

    /** The rest: the staged samples, and the chain's latency worth of silence to push them out. */
    async finish() {
        const pushed = this.pushed;
        await this.push(null, 0, this.chain.latency);
        this.pushed = pushed;
        if (this.staged > 0) await this.run();
    }

    async run() {
        const n = this.staged;
        const chain = this.chain;
        for (let c = 0; c < this.channels; ++c) chain.channel(c).set(this.staging[c].subarray(0, n));
        chain.process(n, true);
        this.staged = 0;
        const skip = Math.min(this.toDrop, n);
        this.toDrop -= skip;
        if (n > skip) await this.emit(Array.from({ length: this.channels }, (_, c) => chain.channel(c).subarray(skip, n)), n - skip);
    }

    destroy() {
        this.chain.destroy();
    }
}
