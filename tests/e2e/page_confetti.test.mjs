// The run's confetti is a full-window canvas; fired burst after burst for a minute in the real
// window, the web process must live through it (an accelerated 2D canvas crashed it within 40 s).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launch } from "./lib/webdriver.mjs";
import { appBinary } from "./lib/fixtures.mjs";
import { descendants } from "./lib/processes.mjs";

const MINUTE = 60000;

let app, s;
before(async () => {
  app = await launch({ binary: appBinary });
  s = app.session;
});
after(async () => app && (await app.quit()));

const webProcesses = () => descendants(app.pid()).filter((p) => p.comm.startsWith("WebKitWebProces")).map((p) => p.pid);

test("a minute of confetti bursts back to back leaves the page and its web process alive", async () => {
  const before = webProcesses();
  assert.ok(before.length > 0, "no web process found under the application");

  // The page's own confetti: the bundle's canvas-confetti chunk, named in the page's script, made
  // into a cannon exactly as a finished run makes it.
  const started = await s.run(`
    const main = [...document.querySelectorAll("script[src]")].map((e) => e.src).find((u) => /\\/assets\\/index-[^/]*\\.js$/.test(u));
    const chunk = (await (await fetch(main)).text()).match(/confetti\\.module-[\\w-]+\\.js/);
    if (!chunk) throw new Error("the page's script names no confetti chunk");
    const mod = await import("/assets/" + chunk[0]);
    const cannon = mod.create(undefined, { resize: true, useWorker: false });
    const fire = () => cannon({ particleCount: 50, spread: 60, origin: { y: 0.7 }, colors: ["#7657F6", "#A78BFA", "#22C55E"] });
    // A few overlapping bursts, then wait until the last ends and its canvas goes; the next
    // round makes a new canvas.
    window.__confetti = { fired: 0, stop: false };
    (async () => {
      while (!window.__confetti.stop) {
        let last;
        for (let i = 0; i < 3; i++) {
          last = fire();
          window.__confetti.fired++;
          await new Promise((r) => setTimeout(r, 300));
        }
        await last;
      }
    })();
    return chunk[0];`);
  assert.ok(started.ok, `confetti did not start: ${started.err}`);

  const end = Date.now() + MINUTE;
  let fired = 0;
  while (Date.now() < end) {
    await new Promise((r) => setTimeout(r, 1000));
    assert.equal(app.exitCode(), null, "the application ended during the bursts");
    fired = await s.execute("return window.__confetti.fired");
  }
  await s.screenshot("page-confetti.png");
  await s.execute("window.__confetti.stop = true");

  assert.ok(fired >= 6, `only ${fired} bursts were fired`);
  // The same web process: nothing crashed and was silently replaced.
  assert.deepEqual(webProcesses(), before);
  assert.equal(await s.execute("return document.readyState"), "complete");
});
