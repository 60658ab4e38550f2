// Where a worker writes an output file: a FileSystemFileHandle, in a folder the user chose or in
// the page's private storage. Either way the bytes go straight to disk, at the positions the
// muxer asks for, and never collect in memory. createWritable writes to a swap file that becomes
// the file only when closed, so an interrupted or failed conversion leaves nothing behind;
// where a browser offers only synchronous access handles (in workers), those are used.

/** { stream, patch(position, bytes), finish(), abort() }: stream is a WritableStream of the
    muxer's { type: "write", data, position } chunks, whose close leaves the file open for
    patches until finish. */
export async function openSink(handle) {
    const direct = typeof handle.createWritable === "function" ? await handle.createWritable({ keepExistingData: false }) : null;
    const sync = direct ? null : await handle.createSyncAccessHandle();
    if (sync) sync.truncate(0);

    const write = async (position, data) => {
        if (direct) await direct.write({ type: "write", position, data });
        else sync.write(data, { at: position });
    };

    return {
        stream: new WritableStream({ write: (chunk) => write(chunk.position, chunk.data) }),
        patch: write,
        async finish() {
            if (direct) await direct.close();
            else {
                sync.flush();
                sync.close();
            }
        },
        async abort() {
            if (direct) await direct.abort().catch(() => {});
            else {
                sync.truncate(0);
                sync.close();
            }
        },
    };
}

const crcTable = new Int32Array(256).map((_, n) => {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c;
});

/** CRC-32 (as zip files state it) and size of a finished file, read back in pieces. */
export async function checksum(handle) {
    const file = await handle.getFile();
    let crc = -1;
    const reader = file.stream().getReader();
    for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        for (let k = 0; k < value.length; ++k) crc = crcTable[(crc ^ value[k]) & 0xff] ^ (crc >>> 8);
    }
    return { crc: (crc ^ -1) >>> 0, size: file.size };
}
