// Builds the static page into OUT from web/src and the WebAssembly modules in WASM:
//   node web/build.mjs WASM OUT
// The page's scripts are bundled by esbuild (the converter's worker loads its encoders as chunks
// of their own, fetched when a file needs them); the service worker gets the list of files to
// keep for offline use, and the page's weight compressed is printed.
import * as esbuild from "esbuild";
import { cpSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { gzipSync } from "node:zlib";
import { writeIcons } from "./tools/icons.mjs";

const [wasmDir, outDir] = process.argv.slice(2).map((p) => path.resolve(p));
if (!wasmDir || !outDir) {
    console.error("usage: node web/build.mjs WASM-DIR OUT-DIR");
    process.exit(2);
}

const here = path.dirname(fileURLToPath(import.meta.url));
const src = path.join(here, "src");

rmSync(outDir, { recursive: true, force: true });
mkdirSync(path.join(outDir, "engine"), { recursive: true });

for (const variant of ["simd", "scalar"])
    cpSync(path.join(wasmDir, `velmora-${variant}.wasm`), path.join(outDir, "engine", `velmora-${variant}.wasm`));

for (const file of ["index.html", "styles.css", "manifest.webmanifest"]) cpSync(path.join(src, file), path.join(outDir, file));
writeIcons(outDir);

const common = { bundle: true, minify: true, sourcemap: false, target: ["chrome110", "firefox115", "safari16"], logLevel: "warning" };

const scripts = await esbuild.build({
    ...common,
    entryPoints: { app: path.join(src, "main.js"), "convert-worker": path.join(src, "convert", "worker.js") },
    outdir: outDir,
    format: "esm",
    splitting: true,
    chunkNames: "chunks/[name]-[hash]",
    metafile: true,
});
await esbuild.build({ ...common, entryPoints: { worklet: path.join(src, "player", "engine-worklet.js") }, outdir: outDir, format: "esm" });

/** Every file of the page, relative to OUT. */
function listFiles(dir, prefix = "") {
    return readdirSync(dir).flatMap((name) => {
        const full = path.join(dir, name);
        return statSync(full).isDirectory() ? listFiles(full, `${prefix}${name}/`) : [`${prefix}${name}`];
    });
}

// The service worker keeps every file of the page, so that it works offline once loaded. Its
// version is the content of those files, so a new build replaces the old cache.
const files = listFiles(outDir);
const version = files.reduce((h, f) => {
    for (const byte of readFileSync(path.join(outDir, f))) h = (Math.imul(h, 31) + byte) >>> 0;
    return h;
}, 7);
await esbuild.build({
    ...common,
    entryPoints: { sw: path.join(src, "sw.js") },
    outdir: outDir,
    format: "iife",
    define: { PAGE_FILES: JSON.stringify(["./", ...files]), PAGE_VERSION: JSON.stringify(version.toString(16)) },
});

// The weight: every file gzip-compressed, the encoders apart: the chunks that only a dynamic
// import reaches, loaded when a file in their format is converted.
const outputs = scripts.metafile.outputs;
const staticClosure = new Set();
const reach = (file) => {
    if (staticClosure.has(file)) return;
    staticClosure.add(file);
    for (const i of outputs[file].imports) if (i.kind === "import-statement") reach(i.path);
};
const entries = new Set([path.join(src, "main.js"), path.join(src, "convert", "worker.js")]);
for (const [file, meta] of Object.entries(outputs)) if (meta.entryPoint && entries.has(path.resolve(meta.entryPoint))) reach(file);
const optionalFiles = new Set(Object.keys(outputs).filter((f) => !staticClosure.has(f)).map((f) => path.relative(outDir, path.resolve(f))));
let page = 0;
let optional = 0;
for (const f of [...files, "sw.js"]) {
    const bytes = gzipSync(readFileSync(path.join(outDir, f)), { level: 9 }).length;
    if (optionalFiles.has(f)) optional += bytes;
    else page += bytes;
}
const report = { pageBytesCompressed: page, optionalEncodersBytesCompressed: optional };
writeFileSync(path.join(outDir, "..", "web-weight.json"), JSON.stringify(report, null, 2) + "\n");
console.log(`web: ${outDir}: the page ${(page / 1e6).toFixed(2)} MB compressed, the optional encoders ${(optional / 1e6).toFixed(2)} MB`);
