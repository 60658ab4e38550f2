// How many samples a file's headers say it holds, read from the file itself: what the decoder's
// output is cut to (the priming and padding of lossy codecs are not the file's), and what a file
// cut short is measured against.
import { mp3Length } from "./mp3-gapless.js";
import { oggLength } from "./ogg.js";

const ascii = (bytes, at, n) => String.fromCharCode(...bytes.subarray(at, at + n));

/** A WAV file's data chunk size over its frame size; null for a size left open (streamed). */
function wavLength(head) {
    const view = new DataView(head.buffer, head.byteOffset, head.length);
    let blockAlign = 0;
    for (let at = 12; at + 8 <= head.length; ) {
        const id = ascii(head, at, 4);
        const size = view.getUint32(at + 4, true);
        if (id === "fmt " && at + 22 <= head.length) blockAlign = view.getUint16(at + 20, true);
        if (id === "data") return blockAlign > 0 && size > 0 && size !== 0xffffffff ? Math.floor(size / blockAlign) : null;
        at += 8 + size + (size & 1);
    }
    return null;
}

/** A FLAC file's STREAMINFO total sample count; null where it says 0 (unknown). */
function flacLength(head) {
    for (let at = 0; at + 26 < head.length; ++at)
        if (ascii(head, at, 4) === "fLaC") {
            const s = at + 8; // the STREAMINFO block's data
            const low = ((head[s + 14] << 24) | (head[s + 15] << 16) | (head[s + 16] << 8) | head[s + 17]) >>> 0;
            const total = (head[s + 13] & 15) * 2 ** 32 + low;
            return total > 0 ? total : null;
        }
    return null;
}

/** The samples the file's headers announce, or null where they do not say. */
export async function statedLength(format, codec, file, head) {
    if (format === "MP3") return mp3Length(head);
    if (format === "Ogg") return oggLength(file, codec, head);
    if (format === "WAVE") return wavLength(head);
    if (format === "FLAC") return flacLength(head);
    return null;
}
