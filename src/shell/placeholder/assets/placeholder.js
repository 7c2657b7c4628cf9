// Shows whether the window's bridge is present.
document.getElementById("shell").textContent = window.__PELVARO__ ? "Pelvaro " + window.__PELVARO__.platform.os : "";
