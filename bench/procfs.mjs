// What /proc says of the till's processes, for the benchmarks that measure them.
import { readdirSync, readFileSync, writeFileSync } from "node:fs";

// Every descendant of `root` (the web and network processes of the program).
export function descendants(root) {
  const kids = new Map();
  for (const d of readdirSync("/proc")) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = readFileSync(`/proc/${d}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!kids.has(ppid)) kids.set(ppid, []);
      kids.get(ppid).push(Number(d));
    } catch {}
  }
  const out = [];
  const walk = (pid) => {
    for (const k of kids.get(pid) || []) {
      out.push(k);
      walk(k);
    }
  };
  walk(root);
  return out;
}

// A "VmRSS"/"VmHWM"-style line of /proc/<pid>/status, in KiB.
export const statusKiB = (pid, field) =>
  Number(readFileSync(`/proc/${pid}/status`, "utf8").match(new RegExp(`${field}:\\s+(\\d+) kB`))[1]);
export const comm = (pid) => readFileSync(`/proc/${pid}/comm`, "utf8").trim();
// Peak resident memory counts from here on.
export const resetPeak = (pid) => writeFileSync(`/proc/${pid}/clear_refs`, "5");
