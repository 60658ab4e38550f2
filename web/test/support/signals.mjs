// Test signals and an estimator of a tone's frequency that knows nothing of the engine.

/** A sine of the frequency and amplitude, `seconds` long, in every one of `channels` channels. */
export function sine(frequency, amplitude, seconds, sampleRate, channels = 2) {
    const n = Math.round(seconds * sampleRate);
    const channel = new Float32Array(n);
    for (let k = 0; k < n; ++k) channel[k] = amplitude * Math.sin((2 * Math.PI * frequency * k) / sampleRate);
    return Array.from({ length: channels }, () => channel.slice());
}

/** A repeatable pseudo-random sequence in [-1, 1). */
export function noise(seed) {
    let state = seed >>> 0 || 1;
    return () => {
        state ^= state << 13;
        state ^= state >>> 17;
        state ^= state << 5;
        return (state >>> 0) / 2147483648 - 1;
    };
}

/** Music-like material: a chord of harmonic notes that changes every second, with decaying noise
    hits (onsets) and a little hiss, different in each channel. */
export function music(seconds, sampleRate, channels = 2) {
    const n = Math.round(seconds * sampleRate);
    const chords = [
        [110, 220 * 1.26, 330],
        [146.83, 185, 220],
        [98, 246.94, 293.66],
        [130.81, 164.81, 196],
    ];
    const out = [];
    for (let c = 0; c < channels; ++c) {
        const random = noise(1234 + c);
        const x = new Float32Array(n);
        let hit = 0;
        for (let k = 0; k < n; ++k) {
            const t = k / sampleRate;
            const chord = chords[Math.floor(t) % chords.length];
            let v = 0;
            for (const f of chord)
                for (let h = 1; h <= 6; ++h) v += (0.08 / h) * Math.sin(2 * Math.PI * f * h * t + c * 0.3 * h);
            if (k % Math.round(0.37 * sampleRate) === 0) hit = 0.4;
            hit *= Math.exp(-1 / (0.03 * sampleRate));
            x[k] = v + hit * random() + 0.002 * random();
        }
        out.push(x);
    }
    return out;
}

const hannWindows = new Map();

function hann(n) {
    if (!hannWindows.has(n)) {
        const w = new Float64Array(n);
        for (let k = 0; k < n; ++k) w[k] = 0.5 - 0.5 * Math.cos((2 * Math.PI * k) / (n - 1));
        hannWindows.set(n, w);
    }
    return hannWindows.get(n);
}

/** The magnitude of x's spectrum at frequency f (a Hann-windowed sum, in double). */
function magnitudeAt(x, f, sampleRate) {
    const w = (2 * Math.PI * f) / sampleRate;
    const [cw, sw] = [Math.cos(w), Math.sin(w)];
    const n = x.length;
    const window = hann(n);
    let [re, im, pr, pi] = [0, 0, 1, 0];
    for (let k = 0; k < n; ++k) {
        const g = x[k] * window[k];
        re += g * pr;
        im -= g * pi;
        [pr, pi] = [pr * cw - pi * sw, pr * sw + pi * cw];
    }
    return Math.hypot(re, im);
}

/** The frequency of the strongest tone of x between lowHz and highHz: a scan in steps of half the
    window's resolution, then a golden-section search on the spectrum's magnitude. */
export function dominantFrequency(x, sampleRate, lowHz, highHz) {
    const step = sampleRate / x.length / 2;
    let best = lowHz;
    let bestMagnitude = -1;
    for (let f = lowHz; f <= highHz; f += step) {
        const m = magnitudeAt(x, f, sampleRate);
        if (m > bestMagnitude) [best, bestMagnitude] = [f, m];
    }
    let a = best - step;
    let b = best + step;
    const ratio = (Math.sqrt(5) - 1) / 2;
    while (b - a > 1e-5) {
        const c = b - ratio * (b - a);
        const d = a + ratio * (b - a);
        if (magnitudeAt(x, c, sampleRate) > magnitudeAt(x, d, sampleRate)) b = d;
        else a = c;
    }
    return (a + b) / 2;
}

/** Interleaves planar channels into one Float32Array, and back. */
export function interleave(channels) {
    const n = channels[0].length;
    const out = new Float32Array(n * channels.length);
    for (let c = 0; c < channels.length; ++c) for (let k = 0; k < n; ++k) out[k * channels.length + c] = channels[c][k];
    return out;
}

export function deinterleave(samples, channels) {
    const n = samples.length / channels;
    return Array.from({ length: channels }, (_, c) => {
        const x = new Float32Array(n);
        for (let k = 0; k < n; ++k) x[k] = samples[k * channels + c];
        return x;
    });
}
