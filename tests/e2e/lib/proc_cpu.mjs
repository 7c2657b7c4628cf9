// CPU time of the application's processes, read from /proc: the program started for a test and
// every process below it (the web, network and GPU processes of the view).
import { execFileSync } from "node:child_process";
import { readFileSync, readdirSync, readlinkSync } from "node:fs";

const TICKS_PER_SECOND = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }).trim()) || 100;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// pid, parent pid, command name and CPU time (user + system, in ticks) of every process we can see.
function processTable() {
  const table = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${name}/stat`, "utf8");
    } catch {
      continue; // gone meanwhile
    }
    // The command name sits in parentheses and may hold spaces or parentheses itself.
    const open = stat.indexOf("("), close = stat.lastIndexOf(")");
    const fields = stat.slice(close + 2).split(" ");
    table.set(Number(name), {
      pid: Number(name),
      comm: stat.slice(open + 1, close),
      ppid: Number(fields[1]),
      ticks: Number(fields[11]) + Number(fields[12]),
    });
  }
  return table;
}

function environHas(pid, entry) {
  try {
    return readFileSync(`/proc/${pid}/environ`, "latin1").split("\0").includes(entry);
  } catch {
    return false;
  }
}

function exeOf(pid) {
  try {
    return readlinkSync(`/proc/${pid}/exe`);
  } catch {
    return "";
  }
}

// The program a `launch()` started (found by the exit-file marker in its environment, which is
// unique per launch) and all its descendants.
export function appProcesses(app) {
  const table = processTable();
  const marker = `PELVARO_E2E_EXIT=${app.env.PELVARO_E2E_EXIT}`;
  const binary = app.env.PELVARO_E2E_BIN;
  const roots = [...table.values()].filter((p) => exeOf(p.pid) === binary && environHas(p.pid, marker));
  const children = new Map();
  for (const p of table.values()) {
    if (!children.has(p.ppid)) children.set(p.ppid, []);
    children.get(p.ppid).push(p);
  }
  const out = [];
  const walk = (p) => {
    out.push(p);
    for (const c of children.get(p.pid) ?? []) walk(c);
  };
  roots.forEach(walk);
  return out;
}

// Share of one core the application's processes used over `seconds`, in total and per process
// (processes that start meanwhile count from zero).
export async function measureCpu(app, seconds) {
  const before = new Map(appProcesses(app).map((p) => [p.pid, p.ticks]));
  if (before.size === 0) throw new Error("no process of the application found");
  const start = process.hrtime.bigint();
  await sleep(seconds * 1000);
  const after = appProcesses(app);
  const elapsed = Number(process.hrtime.bigint() - start) / 1e9;
  const per = after.map((p) => ({
    pid: p.pid,
    comm: p.comm,
    cores: (p.ticks - (before.get(p.pid) ?? 0)) / TICKS_PER_SECOND / elapsed,
  }));
  return { cores: per.reduce((s, p) => s + p.cores, 0), processes: per, seconds: elapsed };
}
