// The page's lock-down, on the shell's own test pages: the served policy, inline scripts, the
// IPC's key and origin checks, navigation, and links handed to the system's opener.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { spawnSync } from "node:child_process";
import { launch } from "./lib/webdriver.mjs";
import { testSiteBinary, tempDir } from "./lib/fixtures.mjs";

const POLICY =
  "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self'; style-src 'self'; " +
  "img-src 'self' data: blob:; font-src 'self'; connect-src 'self' pelvaro-ipc:";

// A HOME holding a quote and a backslash, and a default web handler that only records the address.
const home = join(tempDir(), `ho"me\\x`);
const opened = join(home, "opened.txt");
function fakeBrowser() {
  const data = join(home, "data"), config = join(home, "config");
  mkdirSync(join(data, "applications"), { recursive: true });
  mkdirSync(config, { recursive: true });
  const script = join(home, "fake-browser");
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened.replace(/'/g, "'\\''")}'\n`);
  chmodSync(script, 0o755);
  const exec = `"${script.replace(/\\/g, "\\\\\\\\").replace(/"/g, '\\\\"')}" %u`;
  writeFileSync(join(data, "applications", "pelvaro-test-browser.desktop"),
    `[Desktop Entry]\nType=Application\nName=Test browser\nExec=${exec}\n` +
    `MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\nNoDisplay=true\n`);
  writeFileSync(join(config, "mimeapps.list"),
    "[Default Applications]\nx-scheme-handler/http=pelvaro-test-browser.desktop\n" +
    "x-scheme-handler/https=pelvaro-test-browser.desktop\nx-scheme-handler/mailto=pelvaro-test-browser.desktop\n");
  return { XDG_DATA_HOME: data, XDG_CONFIG_HOME: config };
}
const openedUrls = () => (existsSync(opened) ? readFileSync(opened, "utf8").split("\n").filter(Boolean) : []);

let app, s;
before(async () => {
  mkdirSync(home, { recursive: true });
  app = await launch({ binary: testSiteBinary, home, env: fakeBrowser() });
  s = app.session;
});
after(async () => app && (await app.quit()));

const settings = async () => (await s.run(`return await window.__PELVARO__.invoke("cmd_get_settings")`)).ok;

test("every page response carries exactly the policy", async () => {
  for (const path of ["/index.html", "/", "/about", "/test.js", "/assets/sub/deep.css"]) {
    const r = await s.run(`const r = await fetch(arguments[0]); return r.headers.get("Content-Security-Policy");`, path);
    assert.equal(r.ok, POLICY, path);
  }
});

test("an inline script does not run, an external one does", async () => {
  const r = await s.execute("return [window.inlineRan === true, window.externalRan === true, window.violations]");
  assert.equal(r[0], false);
  assert.equal(r[1], true);
  assert.ok(r[2].some((d) => d.startsWith("script-src")), JSON.stringify(r[2]));
});

test("the platform facts survive a HOME holding a quote and a backslash", async () => {
  const p = await s.execute("return window.__PELVARO__.platform");
  assert.deepEqual(p, { os: "linux", separator: "/", defaultOutputDir: `${home}/Pelvaro_Output` });
});

test("the IPC refuses a request without the invoke key", async () => {
  await s.run(`return await window.__PELVARO__.invoke("cmd_save_settings", { settings: { v: 1 } })`);
  const r = await s.run(`
    const r = await fetch("pelvaro-ipc://localhost/cmd_save_settings", {
      method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ settings: { v: 2 } }) });
    return [r.status, await r.text()];`);
  assert.equal(r.ok[0], 403);
  assert.match(r.ok[1], /invoke key/);
  const wrong = await s.run(`
    const r = await fetch("pelvaro-ipc://localhost/cmd_save_settings", {
      method: "POST", headers: { "X-Pelvaro-Invoke-Key": "00000000000000000000" }, body: JSON.stringify({ settings: { v: 3 } }) });
    return r.status;`);
  assert.equal(wrong.ok, 403);
  const get = await s.run(`return (await fetch("pelvaro-ipc://localhost/cmd_get_settings")).status`);
  assert.equal(get.ok, 403);
  assert.deepEqual(await settings(), { v: 1 });
});

test("the IPC refuses a request from another origin", async () => {
  await s.run(`return await window.__PELVARO__.invoke("cmd_save_settings", { settings: { v: 1 } })`);
  // A sandboxed frame of the application's own address has an opaque origin of its own; the bridge
  // is there (it is injected by address), its calls must still be refused.
  await s.execute(`
    const f = document.createElement("iframe");
    f.setAttribute("sandbox", "allow-scripts");
    f.src = "/frame.html";
    document.body.appendChild(f);`);
  await s.waitFor(async () => {
    await s.cmd("POST", "/frame", { id: 0 });
    const ready = await s.execute("return document.readyState === 'complete' && document.body.textContent.trim() === 'frame'");
    if (!ready) await s.cmd("POST", "/frame", { id: null });
    return ready;
  });
  const origin = await s.execute("return window.origin");
  assert.equal(origin, "null");
  const r = await s.run(`
    return await window.__PELVARO__.invoke("cmd_save_settings", { settings: { from: "frame" } });`);
  // Refused without a grant to that origin: the frame's call fails and nothing is stored.
  assert.equal(typeof r.err, "string", JSON.stringify(r));
  await s.cmd("POST", "/frame", { id: null });
  assert.deepEqual(await settings(), { v: 1 });
});

test("the view does not navigate to another origin", async () => {
  for (const target of ["https://example.com/", "file:///etc/hostname", "data:text/html,<p>x</p>"]) {
    await s.execute("location.href = arguments[0]", target);
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(await s.url(), "pelvaro://localhost/index.html", target);
    assert.equal(await s.execute("return document.getElementById('status').textContent"), "loaded");
  }
  const w = await s.execute("return window.open('https://example.com/') === null");
  assert.equal(w, true);
  const handles = await s.cmd("GET", "/window/handles");
  assert.equal(handles.length, 1);
});

test("a _blank https link goes to the opener and the page stays; a file: link does not", async () => {
  await s.click(await s.find("#web-link"));
  await s.waitFor(async () => openedUrls().includes("https://example.invalid/download"));
  assert.equal(await s.url(), "pelvaro://localhost/index.html");
  await s.click(await s.find("#mail-link"));
  await s.waitFor(async () => openedUrls().includes("mailto:team@example.invalid"));

  await s.click(await s.find("#file-link"));
  await s.click(await s.find("#plain-link"));
  await new Promise((r) => setTimeout(r, 800));
  assert.deepEqual(openedUrls(), ["https://example.invalid/download", "mailto:team@example.invalid"]);
  assert.equal(await s.url(), "pelvaro://localhost/index.html");
  assert.equal((await s.cmd("GET", "/window/handles")).length, 1);
});

test("arguments nested past the limit are refused before any work", async () => {
  await s.run(`return await window.__PELVARO__.invoke("cmd_save_settings", { settings: { v: 1 } })`);
  const r = await s.run(`
    let deep = 0; for (let i = 0; i < 2000; i++) deep = [deep];
    return await window.__PELVARO__.invoke("cmd_save_settings", { settings: deep });`);
  assert.match(r.err ?? "", /nest too deeply/);
  assert.deepEqual(await settings(), { v: 1 });
});

test("the view downloads nothing", async () => {
  await s.click(await s.find("#download-link"));
  await new Promise((r) => setTimeout(r, 800));
  const found = spawnSync("find", [home, app.work, "-name", "saved.js*"], { encoding: "utf8" }).stdout.trim();
  assert.equal(found, "");
  assert.equal(await s.url(), "pelvaro://localhost/index.html");
});

test("shell calls outside the page's grants are refused", async () => {
  const cases = [
    ["plugin:window|set_title", { title: "x" }],
    ["plugin:fs|read_file", { path: "/etc/passwd" }],
  ];
  for (const [cmd, args] of cases) {
    const r = await s.run(`return await window.__PELVARO__.invoke(...arguments)`, cmd, args);
    assert.ok(r.err && r.err.length > 0, cmd);
  }
  const url = await s.run(`return await window.__PELVARO__.invoke("plugin:opener|open_url", { url: "file:///etc/passwd" })`);
  assert.ok(url.err, JSON.stringify(url));
  assert.ok(!openedUrls().includes("file:///etc/passwd"));
});
