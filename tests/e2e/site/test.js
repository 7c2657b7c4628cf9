// Records what the page's policy lets through: this external script runs, inline ones are reported.
window.externalRan = true;
window.violations = [];
document.addEventListener("securitypolicyviolation", (e) => {
  window.violations.push(e.violatedDirective);
});
window.frameReports = [];
window.addEventListener("message", (e) => {
  if (e.data && e.data.frame) window.frameReports.push(e.data.frame);
});
window.frames_ = 0;
(function tick() {
  window.frames_++;
  requestAnimationFrame(tick);
})();
