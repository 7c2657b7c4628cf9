// Marks that external scripts run under the page's policy.
window.externalRan = true;
