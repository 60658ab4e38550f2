// Serves the built page on 127.0.0.1 only (any static host would do; the page needs no server of
// its own):  node web/serve.mjs [DIR] [PORT]   (build/web and 8528 by default; PORT 0 picks one)
import { createServer } from "node:http";
import { createReadStream, statSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const types = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".wasm": "application/wasm",
    ".webmanifest": "application/manifest+json",
    ".png": "image/png",
    ".svg": "image/svg+xml",
    ".json": "application/json",
};

/** Starts serving dir on 127.0.0.1:port; resolves to the server once it listens. */
export function serve(dir, port = 8528) {
    const root = path.resolve(dir);
    const server = createServer((request, response) => {
        const url = new URL(request.url ?? "/", "http://127.0.0.1");
        let file = path.resolve(root, "." + decodeURIComponent(url.pathname));
        if (file !== root && !file.startsWith(root + path.sep)) file = null;
        try {
            if (file && statSync(file).isDirectory()) file = path.join(file, "index.html");
            if (!file || !statSync(file).isFile() || (request.method !== "GET" && request.method !== "HEAD")) throw new Error();
        } catch {
            response.writeHead(404, { "content-type": "text/plain" }).end("not found\n");
            return;
        }
        response.writeHead(200, {
            "content-type": types[path.extname(file)] ?? "application/octet-stream",
            "cache-control": "no-cache",
            "x-content-type-options": "nosniff",
        });
        if (request.method === "HEAD") response.end();
        else createReadStream(file).pipe(response);
    });
    return new Promise((resolve, reject) => {
        server.once("error", reject);
        server.listen(port, "127.0.0.1", () => resolve(server));
    });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
    const here = path.dirname(fileURLToPath(import.meta.url));
    const dir = process.argv[2] ?? path.join(here, "..", "build", "web");
    const server = await serve(dir, Number(process.argv[3] ?? 8528));
    console.log(`Velmora's page: http://127.0.0.1:${server.address().port}/ (serving ${dir}; Ctrl-C stops)`);
}
