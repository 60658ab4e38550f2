// Ogg pages: their checksum, their granule position, and the header packets of an Ogg Vorbis
// stream. Used to give an encoder's Ogg Vorbis stream the input's comments (tags and pictures)
// and an Ogg Opus stream its exact end.

const crcTable = new Uint32Array(256).map((_, n) => {
    let c = n << 24;
    for (let k = 0; k < 8; ++k) c = c & 0x80000000 ? (c << 1) ^ 0x04c11db7 : c << 1;
    return c >>> 0;
});

function crc(bytes) {
    let c = 0;
    for (const b of bytes) c = ((c << 8) ^ crcTable[((c >>> 24) ^ b) & 0xff]) >>> 0;
    return c;
}

/** The page at bytes[at], or null where it is not complete there. */
export function readPage(bytes, at = 0) {
    if (at + 27 > bytes.length) return null;
    if (bytes[at] !== 0x4f || bytes[at + 1] !== 0x67 || bytes[at + 2] !== 0x67 || bytes[at + 3] !== 0x53) throw new Error("not an Ogg page");
    const count = bytes[at + 26];
    if (at + 27 + count > bytes.length) return null;
    const lacing = bytes.subarray(at + 27, at + 27 + count);
    const bodyLength = lacing.reduce((n, v) => n + v, 0);
    const length = 27 + count + bodyLength;
    if (at + length > bytes.length) return null;
    const view = new DataView(bytes.buffer, bytes.byteOffset + at, length);
    return {
        bytes: bytes.subarray(at, at + length),
        flags: bytes[at + 5],
        granule: view.getBigInt64(6, true),
        serial: view.getUint32(14, true),
        sequence: view.getUint32(18, true),
        lacing,
        body: bytes.subarray(at + 27 + count, at + length),
    };
}

/** A copy of the page with its sequence number and granule position set, its checksum renewed. */
export function restamp(page, { sequence = page.sequence, granule = page.granule } = {}) {
    const out = page.bytes.slice();
    const view = new DataView(out.buffer);
    view.setBigInt64(6, BigInt(granule), true);
    view.setUint32(18, sequence, true);
    view.setUint32(22, 0, true);
    view.setUint32(22, crc(out), true);
    return out;
}

/** Pages holding the packets, in order, from sequence number `sequence` on, granule 0. */
function pagesOf(packets, serial, sequence, flags = 0) {
    const pages = [];
    let lacing = [];
    let body = [];
    let continued = false;
    const flush = (nextContinues) => {
        const size = body.reduce((n, b) => n + b.length, 0);
        const page = new Uint8Array(27 + lacing.length + size);
        page.set([0x4f, 0x67, 0x67, 0x53, 0, (continued ? 1 : 0) | flags]);
        const view = new DataView(page.buffer);
        view.setUint32(14, serial, true);
        view.setUint32(18, sequence++, true);
        page[26] = lacing.length;
        page.set(lacing, 27);
        let at = 27 + lacing.length;
        for (const b of body) page.set(b, (at += b.length) - b.length);
        view.setUint32(22, crc(page), true);
        pages.push(page);
        [lacing, body, continued, flags] = [[], [], nextContinues, 0];
    };
    for (const packet of packets) {
        for (let at = 0; ; at += 255) {
            const piece = packet.subarray(at, Math.min(at + 255, packet.length));
            if (lacing.length === 255) flush(true);
            lacing.push(piece.length);
            body.push(piece);
            if (piece.length < 255) break;
        }
    }
    if (lacing.length) flush(false);
    return pages;
}

/** A Vorbis comment header packet: vendor, then every "KEY=value". */
export function vorbisComments(vendor, comments) {
    const enc = new TextEncoder();
    const items = comments.map((c) => enc.encode(c));
    const vendorBytes = enc.encode(vendor);
    const out = new Uint8Array(7 + 4 + vendorBytes.length + 4 + items.reduce((n, i) => n + 4 + i.length, 0) + 1);
    const view = new DataView(out.buffer);
    out.set([3, 0x76, 0x6f, 0x72, 0x62, 0x69, 0x73]);
    let at = 7;
    view.setUint32(at, vendorBytes.length, true);
    out.set(vendorBytes, at + 4);
    at += 4 + vendorBytes.length;
    view.setUint32(at, items.length, true);
    at += 4;
    for (const item of items) {
        view.setUint32(at, item.length, true);
        out.set(item, at + 4);
        at += 4 + item.length;
    }
    out[at] = 1;
    return out;
}

/**
    Rewrites an encoder's Ogg Vorbis stream as it arrives, with another comment header: feed()
    takes the encoder's bytes in any pieces and returns the pages to write, in order. The identification
    and setup headers stay as the encoder made them; the audio pages keep their granule
    positions, renumbered after the header pages.
*/
export class VorbisCommentRewriter {
    constructor(comments) {
        this.comments = comments; // a comment packet, from vorbisComments
        this.pending = new Uint8Array(0);
        this.packets = [];
        this.partial = [];
        this.headerPages = 0;
        this.shift = null;
    }

    feed(bytes) {
        const joined = new Uint8Array(this.pending.length + bytes.length);
        joined.set(this.pending);
        joined.set(bytes, this.pending.length);
        const out = [];
        let at = 0;
        for (let page; (page = readPage(joined, at)); at += page.bytes.length) out.push(...this.page(page));
        this.pending = joined.slice(at);
        return out;
    }

    page(page) {
        if (this.shift !== null) return [restamp(page, { sequence: page.sequence + this.shift })];
        // A header page: gather its packets until the three headers are complete.
        this.headerPages += 1;
        let offset = 0;
        for (const size of page.lacing) {
            this.partial.push(page.body.subarray(offset, offset + size));
            offset += size;
            if (size < 255) {
                const total = this.partial.reduce((n, b) => n + b.length, 0);
                const packet = new Uint8Array(total);
                this.partial.reduce((p, b) => (packet.set(b, p), p + b.length), 0);
                this.packets.push(packet);
                this.partial = [];
            }
        }
        if (this.packets.length < 3) return [];
        if (this.packets.length > 3 || this.partial.length) throw new Error("audio on a Vorbis header page");
        const [identification, , setup] = this.packets;
        const pages = [...pagesOf([identification], page.serial, 0, 2), ...pagesOf([this.comments, setup], page.serial, 1)];
        this.shift = pages.length - this.headerPages;
        return pages;
    }
}

/** The pre-skip an Ogg Opus stream's first page (its OpusHead) states. */
export function opusPreSkip(firstPage) {
    const page = readPage(firstPage);
    return new DataView(page.body.buffer, page.body.byteOffset).getUint16(10, true);
}

/** The samples an Ogg Vorbis or Opus file decodes to: its last page's granule position (less the
    pre-skip for Opus), read from the file's tail; null where no page is found there. */
export async function oggLength(file, codec, head) {
    const tail = new Uint8Array(await file.slice(Math.max(0, file.size - 65536)).arrayBuffer());
    for (let at = tail.length - 27; at >= 0; --at) {
        if (tail[at] !== 0x4f || tail[at + 1] !== 0x67 || tail[at + 2] !== 0x67 || tail[at + 3] !== 0x53) continue;
        const granule = new DataView(tail.buffer, at + 6, 8).getBigInt64(0, true);
        if (granule < 0n) continue;
        return Number(granule) - (codec === "opus" ? opusPreSkip(head) : 0);
    }
    return null;
}
