// Velmora's picture, drawn on a canvas as the plug-in's artwork generator draws its frames: at rest
// (off) cool rings breathing around "440 Hz", at work (on) warm ripples, sparks and travelling
// waves around "528 Hz". Each scene loops seamlessly over its phase, as the plug-in's frame
// sequences do (184 and 179 frames at 24 per second). Drawn live, it weighs nothing to download.

const twoPi = 2 * Math.PI;
const width = 300;
const height = 465;
const centreX = width / 2;
const centreY = 212;
const loopSeconds = { off: 184 / 24, on: 179 / 24 };

const css = (hex, alpha = 1) => `rgba(${(hex >> 16) & 255}, ${(hex >> 8) & 255}, ${hex & 255}, ${alpha})`;
const mix = (a, b, t) =>
    [16, 8, 0].reduce((v, s) => v | (Math.round(((a >> s) & 255) * (1 - t) + ((b >> s) & 255) * t) << s), 0);

function background(g, top, bottom, glow, glowRadius, strength) {
    const linear = g.createLinearGradient(0, 0, 0, height);
    linear.addColorStop(0, css(top));
    linear.addColorStop(1, css(bottom));
    g.fillStyle = linear;
    g.fillRect(0, 0, width, height);
    const radial = g.createRadialGradient(centreX, centreY, 0, centreX, centreY, glowRadius * 2.2);
    for (let k = 0; k <= 8; ++k) {
        const d = (k / 8) * 2.2;
        radial.addColorStop(k / 8, css(glow, strength * Math.exp(-d * d)));
    }
    g.globalCompositeOperation = "lighter";
    g.fillStyle = radial;
    g.fillRect(0, 0, width, height);
    g.globalCompositeOperation = "source-over";
}

/** A stroke with an added glow (a soft shadow in the same colour). */
function glowing(g, colour, opacity, lineWidth, glowRadius, glowStrength, path) {
    g.save();
    g.strokeStyle = css(colour, opacity);
    g.lineWidth = lineWidth;
    if (glowRadius > 0) {
        g.shadowColor = css(colour, Math.min(1, glowStrength * 3));
        g.shadowBlur = glowRadius * 2;
    }
    g.beginPath();
    path();
    g.stroke();
    g.restore();
}

function ring(g, r, lineWidth, colour, opacity, glowRadius, glowStrength, wobble = 0, lobes = 0, wobblePhase = 0) {
    glowing(g, colour, opacity, lineWidth, glowRadius, glowStrength, () => {
        for (let k = 0; k <= 180; ++k) {
            const a = (twoPi * k) / 180;
            const radius = r + wobble * Math.sin(lobes * a + wobblePhase);
            g[k ? "lineTo" : "moveTo"](centreX + radius * Math.cos(a), centreY + radius * Math.sin(a));
        }
    });
}

function disc(g, x, y, r, colour, opacity, glowRadius, glowStrength) {
    g.save();
    g.fillStyle = css(colour, opacity);
    g.shadowColor = css(colour, Math.min(1, glowStrength * 3));
    g.shadowBlur = glowRadius * 2;
    g.beginPath();
    g.arc(x, y, r, 0, twoPi);
    g.fill();
    g.restore();
}

function wave(g, f, lineWidth, colour, opacity, glowRadius, glowStrength) {
    glowing(g, colour, opacity, lineWidth, glowRadius, glowStrength, () => {
        for (let x = 0; x <= width; x += 2) g[x ? "lineTo" : "moveTo"](x, f(x));
    });
}

function caption(g, text, top, capHeight, tracking, colour, glowRadius, glowStrength, weight = 300) {
    g.save();
    g.font = `${weight} ${capHeight * 1.4}px system-ui, "DejaVu Sans", sans-serif`;
    g.letterSpacing = `${tracking * capHeight * 0.25}px`;
    g.textAlign = "center";
    g.textBaseline = "alphabetic";
    g.fillStyle = css(colour);
    if (glowRadius > 0) {
        g.shadowColor = css(colour, Math.min(1, glowStrength * 3));
        g.shadowBlur = glowRadius * 2;
    }
    g.fillText(text, centreX, top + capHeight);
    g.restore();
}

function drawOff(g, phase) {
    const breath = Math.sin(twoPi * phase);
    background(g, 0x0a1528, 0x051c26, 0x1d5a86, 130, 0.32 + 0.05 * breath);
    for (let k = 0; k < 6; ++k) {
        const radius = (58 + 21 * k) * (1 + 0.035 * Math.sin(twoPi * phase - 0.6 * k));
        ring(g, radius, 1.4, 0x6cc9f0, 0.6 - 0.07 * k, 0, 0);
    }
    for (let i = 0; i < 12; ++i) {
        const a = (twoPi * (i + phase)) / 12;
        disc(g, centreX + 136 * Math.cos(a), centreY + 136 * Math.sin(a), 1.6, 0xbfe9ff, 0.8, 4, 0.18);
    }
    for (let k = 0; k < 3; ++k)
        wave(g, (x) => 372 + 11 * k + (4 - k) * Math.sin(twoPi * (x / 150 - phase) + 1.3 * k), 1.2, 0x3f93bd, 0.75 - 0.18 * k, 4, 0.06);
    caption(g, "VELMORA", 19, 13, 1.6, 0x9dbfd8, 0, 0, 400);
    caption(g, "440 Hz", centreY - 17, 34, 0.4, 0xd6f1ff, 9, 0.16 + 0.04 * breath);
    caption(g, "INACTIVE", 428, 10, 1.8, 0x6d93ae, 0, 0, 400);
}

function drawOn(g, phase) {
    const pulse = Math.sin(twoPi * 2 * phase);
    background(g, 0x2a0920, 0x3a1106, 0xff6a2a, 120, 0.27 + 0.07 * pulse);
    const ripples = 7;
    for (let i = 0; i < ripples; ++i) {
        const position = ((i + ripples * phase) / ripples) % 1;
        const fade = Math.sin(Math.PI * position) ** 1.4;
        ring(g, 30 + position * 236, 2, mix(0xffd27a, 0xff4f7b, position), 0.85 * fade, 3, 0.22 * fade, 2.5 + 3.5 * position, 6, twoPi * 3 * phase);
    }
    for (let i = 0; i < 10; ++i) {
        const a = twoPi * (i / 10 + phase) * (i % 2 === 0 ? 1 : -1);
        const r = 70 + 6 * Math.sin(twoPi * (2 * phase + i * 0.1));
        disc(g, centreX + r * Math.cos(a), centreY + r * Math.sin(a), 1.8, 0xfff0c8, 0.9, 5, 0.3);
    }
    const colours = [0xffb347, 0xff7a59, 0xff4f8b];
    for (let k = 0; k < 3; ++k)
        wave(g, (x) => {
            const envelope = 0.6 + 0.4 * Math.sin(twoPi * (phase + k / 3));
            return 380 + (11 - 2 * k) * envelope * Math.sin(twoPi * (x / (110 - 18 * k) - 2 * phase) + 2.1 * k);
        }, 1.6, colours[k], 0.85, 5, 0.12);
    caption(g, "VELMORA", 19, 13, 1.6, 0xffcfa6, 4, 0.08, 400);
    caption(g, "528 Hz", centreY - 17, 34, 0.4, 0xfff3dc, 10, 0.32 + 0.08 * pulse);
    caption(g, "ACTIVE", 428, 10, 1.8, 0xffb27a, 3, 0.1, 400);
}

/** Animates the picture on the canvas; on() tells which scene. Still (one frame per change)
    for people who ask their system for reduced motion, and while the page is hidden. */
export function animatePicture(canvas, on) {
    const g = canvas.getContext("2d");
    const still = matchMedia("(prefers-reduced-motion: reduce)");
    const start = performance.now();
    let shown = null;

    function frame(now) {
        const scene = on() ? "on" : "off";
        if (!still.matches || shown !== scene) {
            const phase = still.matches ? 0 : (((now - start) / 1000) / loopSeconds[scene]) % 1;
            (scene === "on" ? drawOn : drawOff)(g, phase);
            shown = scene;
        }
        requestAnimationFrame(frame);
    }
    requestAnimationFrame(frame);
}
