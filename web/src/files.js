// Files the user opens, from a picker or dropped, folders included, as { file, path }: path is
// where the file sits under the folder that was opened ("Album/01 Song.flac"), or its name.

const audioExtensions = /\.(mp3|flac|ogg|oga|opus|wav|wave|m4a|mp4|aac)$/i;

export const isAudioName = (name) => audioExtensions.test(name);

/** The files of an <input type=file>, with the paths of a folder picker. */
export function fromInput(input) {
    return sortByPath([...input.files].map((file) => ({ file, path: file.webkitRelativePath || file.name })));
}

/** Every file of a drop, walking dropped folders. */
export async function fromDrop(dataTransfer) {
    const entries = [...dataTransfer.items].map((item) => item.webkitGetAsEntry?.()).filter(Boolean);
    if (entries.length === 0) return sortByPath([...dataTransfer.files].map((file) => ({ file, path: file.name })));
    const found = [];
    await Promise.all(entries.map((entry) => walk(entry, "", found)));
    return sortByPath(found);
}

async function walk(entry, prefix, found) {
    if (entry.isFile) {
        const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
        found.push({ file, path: prefix + entry.name });
        return;
    }
    const reader = entry.createReader();
    for (;;) {
        const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
        if (batch.length === 0) break;
        await Promise.all(batch.map((child) => walk(child, `${prefix}${entry.name}/`, found)));
    }
}

function sortByPath(files) {
    return files.sort((a, b) => a.path.localeCompare(b.path, undefined, { numeric: true }));
}
