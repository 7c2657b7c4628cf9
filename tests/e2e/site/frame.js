// Runs inside a sandboxed frame (an opaque origin): its calls must be refused.
window.addEventListener("load", () => {
  const bridge = window.__PELVARO__;
  const report = (v) => parent.postMessage({ frame: v }, "*");
  if (!bridge) return report("no bridge");
  bridge.invoke("cmd_save_settings", { settings: { from: "frame" } }).then(
    () => report("accepted"),
    (e) => report("refused: " + String(e)),
  );
});
