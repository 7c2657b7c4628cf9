// Thumbnails start drawing once scrolling has paused: during a drag of the
// scrollbar, cards pass by every frame and none of them is worth drawing.
// Starts are released together, in one task, so the render queue sees them
// all before it hands out its slots and can serve the visible ones first.

export const SETTLE_MS = 80;

let lastScroll = -Infinity;
let timer: ReturnType<typeof setTimeout> | null = null;
const waiting = new Set<() => void>();
let listening = false;

const now = () => (typeof performance !== 'undefined' ? performance.now() : Date.now());

function arm(): void {
  if (timer !== null || waiting.size === 0) return;
  timer = setTimeout(release, Math.max(0, lastScroll + SETTLE_MS - now()));
}

function release(): void {
  timer = null;
  if (now() - lastScroll < SETTLE_MS) {
    arm();
    return;
  }
  const starts = [...waiting];
  waiting.clear();
  starts.forEach((start) => start());
}

function listen(): void {
  if (listening || typeof document === 'undefined') return;
  listening = true;
  // Scroll events do not bubble; capturing sees those of every scrolling box.
  document.addEventListener(
    'scroll',
    () => {
      lastScroll = now();
    },
    { capture: true, passive: true },
  );
}

/** Calls `start` once no scroll has happened for SETTLE_MS; answers a cancel. */
export function whenScrollSettled(start: () => void): () => void {
  listen();
  waiting.add(start);
  arm();
  return () => {
    waiting.delete(start);
  };
}
