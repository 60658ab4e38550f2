// A zip file of finished outputs, for browsers that cannot write into a folder: the files stored
// as they are (audio does not compress further), with their folder tree, as one Blob made of the
// files themselves (kept on disk by the browser) and the few bytes of zip headers between them,
// so nothing is copied into memory. Zip64 fields where sizes or offsets pass 4 GiB.

const encoder = new TextEncoder();
const big = 0xffffffff;

function dosDateTime(date) {
    const time = (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1);
    const day = ((date.getFullYear() - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate();
    return { time, day };
}

/** The fields local and central headers share, from `at`: version needed, flags, method, time,
    date, checksum, sizes, name and extra field lengths. */
function sharedFields(view, at, { zip64, time, day, crc, size, nameLength, extraLength }) {
    view.setUint16(at, zip64 ? 45 : 20, true);
    view.setUint16(at + 2, 0x0800, true); // names in UTF-8
    view.setUint16(at + 4, 0, true); // stored
    view.setUint16(at + 6, time, true);
    view.setUint16(at + 8, day, true);
    view.setUint32(at + 10, crc, true);
    view.setUint32(at + 14, zip64 ? big : size, true);
    view.setUint32(at + 18, zip64 ? big : size, true);
    view.setUint16(at + 22, nameLength, true);
    view.setUint16(at + 24, extraLength, true);
}

function header(size) {
    const bytes = new Uint8Array(size);
    return { bytes, view: new DataView(bytes.buffer) };
}

/** entries: [{ path, blob, crc, size }] → a Blob of the zip file. */
export function zipBlob(entries, date = new Date()) {
    const { time, day } = dosDateTime(date);
    const parts = [];
    const central = [];
    let offset = 0;

    for (const entry of entries) {
        const name = encoder.encode(entry.path);
        const zip64 = entry.size >= big || offset >= big;
        const fields = { zip64, time, day, crc: entry.crc, size: entry.size, nameLength: name.length };
        const local = header(30 + name.length + (zip64 ? 20 : 0));
        local.view.setUint32(0, 0x04034b50, true);
        sharedFields(local.view, 4, { ...fields, extraLength: zip64 ? 20 : 0 });
        local.bytes.set(name, 30);
        if (zip64) {
            local.view.setUint16(30 + name.length, 1, true);
            local.view.setUint16(32 + name.length, 16, true);
            local.view.setBigUint64(34 + name.length, BigInt(entry.size), true);
            local.view.setBigUint64(42 + name.length, BigInt(entry.size), true);
        }
        parts.push(local.bytes, entry.blob);

        const cd = header(46 + name.length + (zip64 ? 28 : 0));
        cd.view.setUint32(0, 0x02014b50, true);
        cd.view.setUint16(4, 0x031e, true); // made by: Unix, spec 3.0
        sharedFields(cd.view, 6, { ...fields, extraLength: zip64 ? 28 : 0 });
        cd.view.setUint32(38, 0o100644 << 16, true);
        cd.view.setUint32(42, zip64 ? big : offset, true);
        cd.bytes.set(name, 46);
        if (zip64) {
            cd.view.setUint16(46 + name.length, 1, true);
            cd.view.setUint16(48 + name.length, 24, true);
            cd.view.setBigUint64(50 + name.length, BigInt(entry.size), true);
            cd.view.setBigUint64(58 + name.length, BigInt(entry.size), true);
            cd.view.setBigUint64(66 + name.length, BigInt(offset), true);
        }
        central.push(cd.bytes);
        offset += local.bytes.length + entry.size;
    }

    const centralSize = central.reduce((n, b) => n + b.length, 0);
    const zip64 = offset >= big || entries.length >= 0xffff || centralSize >= big;
    const tail = [];
    if (zip64) {
        const record = header(56);
        record.view.setUint32(0, 0x06064b50, true);
        record.view.setBigUint64(4, 44n, true);
        record.view.setUint16(12, 45, true);
        record.view.setUint16(14, 45, true);
        record.view.setBigUint64(24, BigInt(entries.length), true);
        record.view.setBigUint64(32, BigInt(entries.length), true);
        record.view.setBigUint64(40, BigInt(centralSize), true);
        record.view.setBigUint64(48, BigInt(offset), true);
        const locator = header(20);
        locator.view.setUint32(0, 0x07064b50, true);
        locator.view.setBigUint64(8, BigInt(offset + centralSize), true);
        locator.view.setUint32(16, 1, true);
        tail.push(record.bytes, locator.bytes);
    }
    const end = header(22);
    end.view.setUint32(0, 0x06054b50, true);
    end.view.setUint16(8, zip64 ? 0xffff : entries.length, true);
    end.view.setUint16(10, zip64 ? 0xffff : entries.length, true);
    end.view.setUint32(12, zip64 ? big : centralSize, true);
    end.view.setUint32(16, zip64 ? big : offset, true);
    tail.push(end.bytes);
    return new Blob([...parts, ...central, ...tail], { type: "application/zip" });
}
