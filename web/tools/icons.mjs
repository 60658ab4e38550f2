// The page's icons for the web app manifest, drawn here rather than shipped: the active picture's
// colours, a warm glow behind rings rippling out from the centre. PNG files written with zlib.
import { writeFileSync } from "node:fs";
import path from "node:path";
import { deflateSync } from "node:zlib";

const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
});

function crc32(bytes) {
    let c = 0xffffffff;
    for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    out.write(type, 4, "latin1");
    data.copy(out, 8);
    out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
    return out;
}

function png(size, pixel) {
    const raw = Buffer.alloc(size * (size * 4 + 1));
    for (let y = 0; y < size; ++y) {
        raw[y * (size * 4 + 1)] = 0;
        for (let x = 0; x < size; ++x) {
            const [r, g, b, a] = pixel((x + 0.5) / size, (y + 0.5) / size);
            raw.set([r, g, b, a].map((v) => Math.max(0, Math.min(255, Math.round(v * 255)))), y * (size * 4 + 1) + 1 + x * 4);
        }
    }
    const header = Buffer.alloc(13);
    header.writeUInt32BE(size, 0);
    header.writeUInt32BE(size, 4);
    header.set([8, 6, 0, 0, 0], 8);
    return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk("IHDR", header), chunk("IDAT", deflateSync(raw, { level: 9 })), chunk("IEND", Buffer.alloc(0))]);
}

const mix = (a, b, t) => a.map((v, i) => v + (b[i] - v) * t);
const rgb = (hex) => [(hex >> 16) & 255, (hex >> 8) & 255, hex & 255].map((v) => v / 255);

/** The picture at (u, v) in [0, 1]^2; full bleed, so that it also serves as a maskable icon. */
function icon(u, v) {
    const d = Math.hypot(u - 0.5, v - 0.5);
    let colour = mix(rgb(0x2a0920), rgb(0x3a1106), v);
    colour = colour.map((c, i) => c + rgb(0xff6a2a)[i] * 0.45 * Math.exp(-((d / 0.28) ** 2)));
    for (let k = 0; k < 4; ++k) {
        const radius = 0.1 + 0.09 * k;
        const ring = Math.exp(-(((d - radius) / 0.012) ** 2)) * (0.95 - 0.18 * k);
        colour = mix(colour, mix(rgb(0xffd27a), rgb(0xff4f7b), k / 3), ring);
    }
    colour = mix(colour, rgb(0xfff3dc), Math.exp(-((d / 0.04) ** 2)));
    return [...colour, 1];
}

export function writeIcons(outDir) {
    for (const size of [192, 512]) writeFileSync(path.join(outDir, `icon-${size}.png`), png(size, icon));
}
