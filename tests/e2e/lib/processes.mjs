// The processes under a pid, read from /proc: the application under the driver, its web process.
import { readdirSync, readFileSync } from "node:fs";

export function stat(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, "utf8");
    // The name may hold spaces and parentheses: it ends at the last ")".
    const close = text.lastIndexOf(")");
    const fields = text.slice(close + 2).split(" ");
    return {
      pid,
      comm: text.slice(text.indexOf("(") + 1, close),
      state: fields[0],
      ppid: Number(fields[1]),
      pgid: Number(fields[2]),
      ticks: Number(fields[11]) + Number(fields[12]), // user + system CPU time
    };
  } catch {
    return null;
  }
}

export function processes() {
  const out = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    const s = stat(Number(name));
    if (s) out.push(s);
  }
  return out;
}

// Every live process below `pid` (not `pid` itself), parents before children.
export function descendants(pid) {
  const all = processes().filter((p) => p.state !== "Z");
  const out = [];
  const queue = [pid];
  while (queue.length) {
    const parent = queue.shift();
    for (const p of all) {
      if (p.ppid === parent) {
        out.push(p);
        queue.push(p.pid);
      }
    }
  }
  return out;
}

export function alive(pid) {
  const s = stat(pid);
  return s !== null && s.state !== "Z";
}

export function signal(pid, sig) {
  try {
    process.kill(pid, sig);
    return true;
  } catch {
    return false;
  }
}
