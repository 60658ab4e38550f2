// The processes and threads of a Chromium started by openPage (its profile folder
// names it on every process's command line): CPU time and memory from /proc.
import { readFileSync, readdirSync } from "node:fs";

const ticksPerSecond = 100; // USER_HZ on Linux

/** Every process of the browser whose profile folder is `profile`: [{ pid, type }]. */
export function browserProcesses(profile) {
    return readdirSync("/proc")
        .filter((p) => /^\d+$/.test(p))
        .flatMap((pid) => {
            try {
                const cmdline = readFileSync(`/proc/${pid}/cmdline`, "utf8");
                if (!cmdline.includes(profile)) return [];
                return [{ pid, type: cmdline.match(/--type=([a-z-]+)/)?.[1] ?? "browser" }];
            } catch {
                return [];
            }
        });
}

/** CPU seconds (user + system) a thread has used. */
export function threadCpuSeconds(pid, tid) {
    const fields = readFileSync(`/proc/${pid}/task/${tid}/stat`, "utf8").split(") ")[1].split(" ");
    return (Number(fields[11]) + Number(fields[12])) / ticksPerSecond;
}

/** The first thread whose name matches, in any of the processes: { pid, tid, name }. */
export function findThread(processes, pattern) {
    for (const { pid } of processes)
        for (const tid of readdirSync(`/proc/${pid}/task`)) {
            const name = readFileSync(`/proc/${pid}/task/${tid}/comm`, "utf8").trim();
            if (pattern.test(name)) return { pid, tid, name };
        }
    return null;
}

/** Resident memory of a process now and at its peak, in bytes. */
export function memory(pid) {
    const status = readFileSync(`/proc/${pid}/status`, "utf8");
    const kb = (key) => Number(status.match(new RegExp(`${key}:\\s+(\\d+)`))?.[1] ?? 0) * 1024;
    return { rss: kb("VmRSS"), peak: kb("VmHWM") };
}
