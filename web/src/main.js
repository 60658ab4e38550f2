// The page: the player with its switch and playlist, the converter, the service worker.
import { Player } from "./player/player.js";
import { animatePicture } from "./picture/picture.js";
import { fromDrop, fromInput, isAudioName } from "./files.js";
import { describeSupport } from "./support.js";
import { Converter } from "./convert/converter-ui.js";

const $ = (id) => document.getElementById(id);
const player = new Player();
window.velmora = { player }; // for the console, and the page's tests

const clock = (s) => `${Math.floor(s / 60)}:${String(Math.floor(s % 60)).padStart(2, "0")}`;

// The switch: the picture, as in the plug-in's window.
const switchButton = $("switch");
animatePicture($("picture"), () => player.retuned);
switchButton.addEventListener("click", () => player.setRetuned(!player.retuned));
player.addEventListener("switch", () => {
    switchButton.setAttribute("aria-checked", String(player.retuned));
    $("switch-state").textContent = player.retuned
        ? "On: you hear the music at A = 444 Hz (C = 528 Hz)."
        : "Off: you hear the music as recorded (A = 440 Hz), just as late, so nothing jumps.";
});

// Opening music.
function open(files) {
    const audio = files.filter(({ path }) => isAudioName(path));
    if (audio.length === 0) {
        $("now-playing").textContent = "None of those files is audio that Velmora opens (MP3, FLAC, Ogg, Opus, WAV, M4A).";
        return;
    }
    const first = player.add(audio);
    if (player.index < 0) player.select(first);
}

for (const id of ["open-files", "open-folder"])
    $(id).addEventListener("change", (event) => {
        open(fromInput(event.target));
        event.target.value = "";
    });

const overlay = $("drop-overlay");
document.addEventListener("dragover", (event) => {
    event.preventDefault();
    overlay.hidden = false;
});
document.addEventListener("dragleave", (event) => {
    if (event.relatedTarget === null) overlay.hidden = true;
});
document.addEventListener("drop", async (event) => {
    event.preventDefault();
    overlay.hidden = true;
    const files = await fromDrop(event.dataTransfer);
    if (event.target.closest?.("#converter")) converter.add(files);
    else open(files);
});

// The playlist and the transport.
function renderPlaylist() {
    const list = $("playlist");
    list.replaceChildren(
        ...player.tracks.map((track, i) => {
            const item = document.createElement("li");
            const button = document.createElement("button");
            button.type = "button";
            button.textContent = track.name;
            button.addEventListener("click", () => player.select(i));
            item.append(button);
            if (i === player.index) item.setAttribute("aria-current", "true");
            return item;
        }),
    );
}

function renderTransport() {
    const has = player.tracks.length > 0;
    $("play").disabled = !has;
    $("play-icon").firstElementChild.setAttribute("d", player.playing ? "M6 4h4v16H6zM14 4h4v16h-4z" : "M7 4v16l13-8z");
    $("play").setAttribute("aria-label", player.playing ? "Pause" : "Play");
    $("previous").disabled = !has || player.index < 0;
    $("next").disabled = player.index + 1 >= player.tracks.length;
    $("seek").disabled = !player.buffer;
    $("seek").max = String(player.duration);
    if (player.current) $("now-playing").textContent = player.buffer ? `Now: ${player.current.name}` : `Opening ${player.current.name}…`;
    renderTime();
}

let seeking = false;
function renderTime() {
    const [at, of] = [player.position, player.duration];
    if (!seeking) $("seek").value = String(at);
    $("seek").setAttribute("aria-valuetext", `${clock(at)} of ${clock(of)}`);
    $("time").textContent = `${clock(at)} / ${clock(of)}`;
}

player.addEventListener("playlist", () => (renderPlaylist(), renderTransport()));
player.addEventListener("track", () => (renderPlaylist(), renderTransport()));
player.addEventListener("state", renderTransport);
player.addEventListener("time", renderTime);
player.addEventListener("problem", ({ detail }) => {
    const item = document.createElement("li");
    item.textContent = detail;
    $("player-problems").append(item);
});
$("play").addEventListener("click", () => (player.playing ? player.pause() : player.play()));
$("next").addEventListener("click", () => player.next());
$("previous").addEventListener("click", () => player.previous());
$("seek").addEventListener("input", () => (seeking = true));
$("seek").addEventListener("change", () => {
    seeking = false;
    player.seek(Number($("seek").value));
});
setInterval(() => player.playing && renderTime(), 250);

// The converter.
const converter = new Converter(document);
window.velmora.converter = converter;

// What this browser does, in words.
$("support").textContent = describeSupport();

// Offline once loaded, and installable.
if ("serviceWorker" in navigator && location.protocol !== "file:") navigator.serviceWorker.register("sw.js").catch(() => {});
