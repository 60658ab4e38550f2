// A conversion worker: one of several (one per core), each converting one file at a time with a
// retuning chain of its own, so that the page stays responsive.
import { instantiateEngine } from "../engine/chain.js";
import { Unsupported, convertFile } from "./convert-file.js";

let engine = null;
let stopped = false;

self.onmessage = async ({ data }) => {
    if (data.type === "init") {
        engine = instantiateEngine(new WebAssembly.Module(data.wasm));
        return;
    }
    if (data.type === "stop") {
        stopped = true;
        return;
    }
    if (data.type !== "convert") return;
    stopped = false;
    const { id, file, handle } = data;
    let last = 0;
    try {
        const result = await convertFile({
            file,
            handle,
            engine,
            cancelled: () => stopped,
            progress(done, total) {
                const now = performance.now();
                if (now - last < 200) return;
                last = now;
                self.postMessage({ type: "progress", id, done, total });
            },
        });
        self.postMessage({ type: "done", id, ...result });
    } catch (error) {
        self.postMessage({ type: "failed", id, unsupported: error instanceof Unsupported, message: error?.message ?? String(error) });
    }
};
