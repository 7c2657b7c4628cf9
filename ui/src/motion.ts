// Continuous animations (the header's pulsing dot, loading spinners) run while someone uses the
// window and come to rest once it is left alone. In the web view every animated frame recomposites
// the whole window, which without a GPU costs most of a core however small the animated element
// is; an idle window must draw nothing at all.
import { useCallback, useRef, useState, useSyncExternalStore } from 'react';

/** How long after the last pointer, key or wheel event animations keep running. */
export const IDLE_AFTER_MS = 6000;

const ACTIVITY_EVENTS = ['pointermove', 'pointerdown', 'keydown', 'wheel', 'touchstart'] as const;

let active = true;
let lastActivity = 0;
let timer: ReturnType<typeof setTimeout> | null = null;
let installed = false;
const listeners = new Set<() => void>();

const now = () => Date.now();

function notify() {
  for (const l of [...listeners]) l();
}

function checkIdle() {
  timer = null;
  const quiet = now() - lastActivity;
  if (quiet >= IDLE_AFTER_MS) {
    active = false;
    notify();
  } else {
    timer = setTimeout(checkIdle, IDLE_AFTER_MS - quiet);
  }
}

/** Records use of the window; exported for the events the page causes itself. */
export function noteActivity(): void {
  lastActivity = now();
  if (timer === null) timer = setTimeout(checkIdle, IDLE_AFTER_MS);
  if (!active) {
    active = true;
    notify();
  }
}

function install() {
  if (installed || typeof window === 'undefined') return;
  installed = true;
  for (const type of ACTIVITY_EVENTS) window.addEventListener(type, noteActivity, { passive: true, capture: true });
  // The page counts as used when it starts.
  noteActivity();
}

function subscribe(listener: () => void): () => void {
  install();
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function motionActive(): boolean {
  return active;
}

/**
 * Whether an element's infinite animation should run, and the handler that lets it finish its
 * current cycle before it stops (so a pulse or a spinner comes to rest at its starting point
 * instead of jumping there).
 */
export function useMotion(): { running: boolean; onAnimationIteration: () => void } {
  const isActive = useSyncExternalStore(subscribe, motionActive, () => true);
  const [running, setRunning] = useState(isActive);
  if (isActive && !running) setRunning(true);
  const activeRef = useRef(isActive);
  activeRef.current = isActive;
  const onAnimationIteration = useCallback(() => {
    if (!activeRef.current) setRunning(false);
  }, []);
  return { running, onAnimationIteration };
}
