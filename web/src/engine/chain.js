// The retuning chain's WebAssembly module (web/wasm) from JavaScript: the same code in the page,
// its audio worklet, its conversion workers and the Node tests. A module has no JavaScript glue;
// its only imports are the two calls below.

/** The smallest module with a SIMD instruction: browsers without wasm SIMD reject it. */
const simdProbe = new Uint8Array([
    0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0, 65, 0, 253, 15, 253, 98, 11,
]);

/** "simd" where the browser runs wasm SIMD, "scalar" elsewhere. */
export function preferredVariant() {
    return WebAssembly.validate(simdProbe) ? "simd" : "scalar";
}

/** Instantiates a compiled module synchronously (it is small enough even for an audio worklet). */
export function instantiateEngine(module) {
    const instance = new WebAssembly.Instance(module, {
        env: { emscripten_notify_memory_growth() {} },
        wasi_snapshot_preview1: {
            proc_exit(code) {
                throw new Error(`the engine stopped (exit ${code})`);
            },
        },
    });
    instance.exports._initialize();
    return new Engine(instance.exports);
}

class Engine {
    constructor(exports) {
        this.exports = exports;
    }

    /** A chain for the channels and rate, taking blocks of up to blockSize frames. */
    createChain(channels, sampleRate, blockSize) {
        const handle = this.exports.velmora_create(channels, sampleRate, blockSize);
        if (handle === 0) throw new Error(`no chain for ${channels} channels at ${sampleRate} Hz`);
        return new Chain(this.exports, handle, channels, blockSize);
    }
}

/** One chain: write a block into channel(c), process, read it back from channel(c). */
export class Chain {
    constructor(exports, handle, channels, blockSize) {
        this.exports = exports;
        this.handle = handle;
        this.channels = channels;
        this.blockSize = blockSize;
        this.latency = exports.velmora_latency(handle);
        this.views = [];
        this.viewsOf = null;
    }

    /** The block buffer of channel c (blockSize frames), valid until the next createChain. */
    channel(c) {
        const memory = this.exports.memory.buffer;
        if (this.viewsOf !== memory) {
            this.views = [];
            for (let k = 0; k < this.channels; ++k)
                this.views.push(new Float32Array(memory, this.exports.velmora_channel(this.handle, k), this.blockSize));
            this.viewsOf = memory;
        }
        return this.views[c];
    }

    /** Processes the first n frames of every channel buffer in place. */
    process(n, retuned) {
        this.exports.velmora_process(this.handle, n, retuned ? 1 : 0);
    }

    /** Silence everywhere in the chain, as after creation. */
    reset() {
        this.exports.velmora_reset(this.handle);
    }

    destroy() {
        this.exports.velmora_destroy(this.handle);
        this.handle = 0;
    }
}
