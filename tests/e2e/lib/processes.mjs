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

// The names of a process's threads (`/proc/PID/task/*/comm`); empty once it has gone.
export function threadNames(pid) {
  try {
    return readdirSync(`/proc/${pid}/task`).flatMap((t) => {
      try {
        return [readFileSync(`/proc/${pid}/task/${t}/comm`, "utf8").trim()];
      } catch {
        return []; // the thread ended meanwhile
      }
    });
  } catch {
    return [];
  }
}

// The environment a process started with, as a map; null once it has gone.
export function environ(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/environ`, "utf8");
    return new Map(text.split("\0").filter(Boolean).map((kv) => [kv.slice(0, kv.indexOf("=")), kv.slice(kv.indexOf("=") + 1)]));
  } catch {
    return null;
  }
}

// The web processes of the view under the application `pid` (the kernel cuts names to 15 bytes).
export function webProcesses(pid) {
  return descendants(pid).filter((p) => p.comm.startsWith("WebKitWebProces")).map((p) => p.pid);
}
