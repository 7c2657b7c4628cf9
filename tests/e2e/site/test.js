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
