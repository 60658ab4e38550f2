// Debian's Chromium, headless, driven by puppeteer-core, on the page served on 127.0.0.1: the
// browser found on PATH (or CHROMIUM), a fresh profile, no background networking; the sandbox is
// left out only when running as root, where Chromium refuses it.
import puppeteer from "puppeteer-core";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { serve } from "../../serve.mjs";
import { paths } from "./paths.mjs";

function findChromium() {
    if (process.env.CHROMIUM) return process.env.CHROMIUM;
    for (const name of ["chromium", "chromium-browser"]) {
        try {
            return execFileSync("sh", ["-c", `command -v ${name}`]).toString().trim();
        } catch {}
    }
    throw new Error("no Chromium on PATH (scripts/install-deps.sh installs Debian's chromium; CHROMIUM names another)");
}

/** The page served and opened in a new headless Chromium: { browser, page, url, close }. */
export async function openPage({ downloads } = {}) {
    mkdirSync(paths.screenshots, { recursive: true }); // where the tests put what they see
    const server = await serve(paths.page, 0);
    const url = `http://127.0.0.1:${server.address().port}/`;
    const profile = mkdtempSync(path.join(os.tmpdir(), "velmora-chromium-"));
    const args = [
        `--user-data-dir=${profile}`,
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--no-first-run",
        "--disable-quic",
        "--disable-dev-shm-usage",
    ];
    if (process.getuid?.() === 0) args.push("--no-sandbox");
    const browser = await puppeteer.launch({ executablePath: findChromium(), headless: true, args, protocolTimeout: 600000 });
    const page = await browser.newPage();
    page.on("pageerror", (error) => console.error(`page error: ${error.message}`));
    if (downloads) {
        const cdp = await page.createCDPSession();
        await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads, eventsEnabled: true });
    }
    await page.goto(url, { waitUntil: "load" });
    return {
        browser,
        page,
        url,
        profile,
        async close() {
            await browser.close();
            server.close();
            rmSync(profile, { recursive: true, force: true });
        },
    };
}

/** Opens files through the page's picker `selector`, as a user picks them. */
export async function pickFiles(page, selector, files) {
    const [chooser] = await Promise.all([page.waitForFileChooser(), page.click(selector)]);
    await chooser.accept(files);
}
