// Records what the page's policy lets through: this external script runs, inline ones are reported.
window.externalRan = true;
window.violations = [];
document.addEventListener("securitypolicyviolation", (e) => {
  window.violations.push(e.violatedDirective);
});
window.frames_ = 0;
(function tick() {
  window.frames_++;
  requestAnimationFrame(tick);
})();

// A drop zone over the whole page: accepts dragged files, and keeps the paths the shell hands over.
window.dropped = [];
document.addEventListener("dragover", (e) => e.preventDefault());
document.addEventListener("drop", (e) => e.preventDefault());
if (window.__PELVARO__) window.__PELVARO__.onFileDrop((paths) => window.dropped.push(paths));
