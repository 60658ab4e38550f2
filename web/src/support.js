// What this browser can do with the page, said in words.

export function canConvert() {
    return typeof AudioDecoder === "function" && typeof Worker === "function";
}

export function describeSupport() {
    const parts = [];
    if (typeof AudioWorkletNode !== "function" || typeof WebAssembly !== "object")
        parts.push("This browser cannot run the player: it lacks audio worklets or WebAssembly.");
    if (!canConvert())
        parts.push("This browser cannot convert files here: it has no WebCodecs audio decoders (Chromium-based browsers and Firefox from version 130 have them). Playing still works.");
    else if (typeof showDirectoryPicker !== "function")
        parts.push("This browser does not let a page write into a folder: a converted folder comes back as one zip file with the same tree.");
    return parts.join(" ");
}
