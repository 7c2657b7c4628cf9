// CPU time of the application's processes, read from /proc: the program started for a test and
// every process below it (the web, network and GPU processes of the view).
import { execFileSync } from "node:child_process";
import { descendants, stat } from "./processes.mjs";

const TICKS_PER_SECOND = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }).trim()) || 100;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The program a `launch()` started and all its descendants.
export function appProcesses(app) {
  const pid = app.pid();
  const root = pid === null ? null : stat(pid);
  return root ? [root, ...descendants(pid)] : [];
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
