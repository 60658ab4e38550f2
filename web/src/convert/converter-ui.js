// The converter's part of the page: files or a folder in, retuned files out, in a folder the user
// chooses (where the browser lets a page write into one) or in the page's private storage and
// then downloaded (a zip of the tree for several files). Work is shared among Web Workers, one
// per core; files already in the destination are kept, so an interrupted run resumes.
import { fromInput, isAudioName } from "../files.js";
import { preferredVariant } from "../engine/chain.js";
import { canConvert } from "../support.js";
import { checksum } from "./sinks.js";
import { zipBlob } from "./zip.js";

const clock = (s) => (s >= 3600 ? `${Math.floor(s / 3600)} h ${Math.floor((s % 3600) / 60)} min` : s >= 60 ? `${Math.floor(s / 60)} min ${Math.round(s % 60)} s` : `${Math.max(1, Math.round(s))} s`);

/** The handle of path's file under dir, its folders made; { handle, exists }. */
async function fileIn(dir, path, create) {
    const parts = path.split("/").filter(Boolean);
    for (const part of parts.slice(0, -1)) dir = await dir.getDirectoryHandle(part, { create });
    const name = parts.at(-1);
    try {
        const handle = await dir.getFileHandle(name);
        const file = await handle.getFile();
        if (file.size > 0) return { handle, exists: true, dir, name };
    } catch {}
    return { handle: create ? await dir.getFileHandle(name, { create: true }) : null, exists: false, dir, name };
}

export class Converter {
    constructor(doc) {
        this.$ = (id) => doc.getElementById(id);
        this.items = [];
        this.running = false;
        this.destination = null; // a directory handle chosen ahead (else asked for on start)
        this.workers = [];
        for (const id of ["convert-files", "convert-folder"])
            this.$(id).addEventListener("change", (event) => {
                this.add(fromInput(event.target));
                event.target.value = "";
            });
        this.$("convert-start").addEventListener("click", () => this.start());
        this.$("convert-cancel").addEventListener("click", () => this.stop());
        this.$("convert-zip").addEventListener("change", () => this.describeWhere());
        this.describeWhere();
    }

    describeWhere() {
        const direct = typeof showDirectoryPicker === "function" && !this.$("convert-zip").checked;
        this.$("convert-where").textContent = !canConvert()
            ? "This browser cannot convert here (it has no WebCodecs audio decoders); playing works."
            : direct
              ? "You choose a folder for the retuned files when you start (not the folder of the originals: files already there are never overwritten)."
              : "The retuned files are kept in this page's own storage on this device, then downloaded: one file as it is, several as one zip with their folders.";
    }

    add(files) {
        if (this.running) return;
        this.items = files;
        const audio = files.filter((f) => isAudioName(f.path)).length;
        this.$("convert-start").disabled = audio === 0 || !canConvert();
        this.$("convert-summary").textContent = `${audio} audio file${audio === 1 ? "" : "s"} chosen${files.length > audio ? `, ${files.length - audio} other files left alone` : ""}.`;
        this.$("convert-overall").hidden = false;
        this.$("convert-list").replaceChildren();
    }

    row(path) {
        const item = document.createElement("li");
        const label = document.createElement("span");
        label.textContent = path;
        const bar = document.createElement("progress");
        bar.max = 1;
        bar.value = 0;
        bar.setAttribute("aria-label", `${path}: progress`);
        const state = document.createElement("span");
        state.className = "state";
        state.textContent = " waiting";
        item.append(label, " ", bar, state);
        this.$("convert-list").append(item);
        return { item, bar, state };
    }

    async start() {
        if (this.running || this.items.length === 0) return;
        const direct = typeof showDirectoryPicker === "function" && !this.$("convert-zip").checked;
        let dir = this.destination;
        let stored = false;
        try {
            if (!dir && direct) dir = await showDirectoryPicker({ id: "velmora-output", mode: "readwrite" });
            if (!dir) {
                dir = await (await navigator.storage.getDirectory()).getDirectoryHandle("velmora-retuned", { create: true });
                stored = true;
            }
        } catch {
            return; // the user closed the folder picker
        }
        this.running = true;
        this.stopped = false;
        this.$("convert-start").disabled = true;
        this.$("convert-cancel").disabled = false;
        this.$("convert-download").hidden = true;
        this.$("convert-list").replaceChildren();

        const audio = this.items.filter((f) => isAudioName(f.path));
        const jobs = audio.map((f, id) => ({ id, ...f, ui: this.row(f.path), fraction: 0, status: "waiting" }));
        const counts = { retuned: 0, warned: 0, there: 0, failed: 0, unsupported: 0, notAudio: this.items.length - audio.length };
        const totalBytes = jobs.reduce((n, j) => n + j.file.size, 0) || 1;
        const began = performance.now();
        const finished = [];

        const overall = () => {
            const f = jobs.reduce((n, j) => n + j.fraction * j.file.size, 0) / totalBytes;
            this.$("convert-progress").value = f;
            const elapsed = (performance.now() - began) / 1000;
            const left = f > 0.01 && f < 1 ? `, about ${clock((elapsed * (1 - f)) / f)} left` : "";
            const done = jobs.filter((j) => j.status !== "waiting" && j.status !== "working").length;
            this.$("convert-summary").textContent = `${done} of ${jobs.length} files${left}.`;
        };

        const wasm = await fetch(`engine/velmora-${preferredVariant()}.wasm`).then((r) => r.arrayBuffer());
        const cores = Math.max(1, Math.min(navigator.hardwareConcurrency || 2, jobs.length));
        while (this.workers.length < cores) {
            const worker = new Worker("convert-worker.js", { type: "module" });
            worker.postMessage({ type: "init", wasm: wasm.slice(0) });
            this.workers.push(worker);
        }

        let next = 0;
        const runOn = async (worker) => {
            while (next < jobs.length && !this.stopped) {
                const job = jobs[next++];
                const target = await fileIn(dir, job.path, true);
                if (target.exists) {
                    Object.assign(job, { status: "there", fraction: 1 });
                    job.ui.bar.value = 1;
                    job.ui.state.textContent = " already there: kept";
                    counts.there += 1;
                    finished.push({ path: job.path, handle: target.handle });
                    overall();
                    continue;
                }
                job.status = "working";
                job.ui.state.textContent = " retuning…";
                const result = await new Promise((resolve) => {
                    worker.onmessage = ({ data }) => {
                        if (data.id !== job.id) return;
                        if (data.type === "progress") {
                            job.fraction = Math.min(1, data.done / Math.max(data.total, 1e-9));
                            job.ui.bar.value = job.fraction;
                            overall();
                        } else resolve(data);
                    };
                    worker.postMessage({ type: "convert", id: job.id, file: job.file, handle: target.handle });
                });
                job.fraction = 1;
                job.ui.bar.value = 1;
                if (result.type === "done") {
                    job.status = "done";
                    counts.retuned += 1;
                    finished.push({ path: job.path, handle: target.handle });
                    if (result.warnings.length) {
                        counts.warned += 1;
                        job.ui.item.classList.add("warned");
                        job.ui.state.textContent = ` retuned with warnings: ${result.warnings.join("; ")}`;
                    } else job.ui.state.textContent = ` retuned (${clock(result.seconds)} of audio)`;
                } else if (this.stopped && result.message === "stopped") {
                    job.status = "stopped";
                    job.ui.state.textContent = " stopped: it is converted again on the next start";
                    await target.dir.removeEntry(target.name).catch(() => {});
                } else {
                    job.status = "failed";
                    counts[result.unsupported ? "unsupported" : "failed"] += 1;
                    job.ui.item.classList.add("failed");
                    job.ui.state.textContent = ` ${result.unsupported ? "not converted" : "failed"}: ${result.message}`;
                    await target.dir.removeEntry(target.name).catch(() => {});
                }
                overall();
            }
        };
        await Promise.all(this.workers.slice(0, cores).map(runOn));

        const withWarnings = counts.warned ? ` (${counts.warned} with warnings, shown under their files)` : "";
        const summary = `${counts.retuned} retuned${withWarnings}, ${counts.there} already there, ${counts.unsupported} not converted, ${counts.failed} failed${counts.notAudio ? `, ${counts.notAudio} not audio` : ""}${this.stopped ? "; stopped: start again to go on where it stopped" : ""}.`;
        this.$("convert-summary").textContent = summary;
        if (stored && finished.length) await this.offerDownload(finished);
        this.running = false;
        this.$("convert-start").disabled = false;
        this.$("convert-cancel").disabled = true;
    }

    /** One file downloads as it is; several as one zip with their folders. */
    async offerDownload(finished) {
        let blob;
        let name;
        if (finished.length === 1 && !finished[0].path.includes("/")) {
            blob = await finished[0].handle.getFile();
            name = finished[0].path;
        } else {
            const entries = [];
            for (const { path, handle } of finished) entries.push({ path, blob: await handle.getFile(), ...(await checksum(handle)) });
            blob = zipBlob(entries);
            const top = finished[0].path.split("/")[0];
            name = `${finished.every((f) => f.path.startsWith(`${top}/`)) ? top : "Velmora"} (retuned).zip`;
        }
        const link = document.createElement("a");
        link.href = URL.createObjectURL(blob);
        link.download = name;
        link.textContent = `Download ${name} again`;
        const box = this.$("convert-download");
        box.replaceChildren("Your download has started. ", link);
        box.hidden = false;
        link.click();
    }

    stop() {
        this.stopped = true;
        for (const worker of this.workers) worker.postMessage({ type: "stop" });
    }
}
