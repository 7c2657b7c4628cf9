// The shell injects a frozen `window.__PELVARO__` at document start; outside the
// shell (an ordinary browser, the unit tests) it is missing and the page runs in
// its fallback mode. Look it up on every call so tests can install a fake one.

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  multiple?: boolean;
  directory?: boolean;
  title?: string;
  filters?: DialogFilter[];
}

export interface PlatformFacts {
  os: 'linux' | 'windows';
  separator: '/' | '\\';
  defaultOutputDir: string;
}

/** A dialog's choice with each chosen file's size in bytes (null when the shell could not read it). */
export interface DialogChoice {
  selected: string | string[] | null;
  sizes: (number | null)[];
}

export type DropListener = (paths: string[], sizes?: (number | null)[]) => void;

export interface PelvaroBridge {
  invoke(cmd: string, args?: object): Promise<unknown>;
  dialog: {
    open(options: OpenDialogOptions): Promise<string | string[] | null>;
    /** Absent in shells that know no sizes. */
    openWithSizes?(options: OpenDialogOptions): Promise<DialogChoice>;
  };
  platform: PlatformFacts;
  /** The sizes list runs parallel to the paths. */
  onFileDrop(listener: DropListener): () => void;
}

declare global {
  interface Window {
    __PELVARO__?: PelvaroBridge;
  }
}

/** The platform facts the page uses when no shell is there. */
export const FALLBACK_PLATFORM: PlatformFacts = {
  os: 'windows',
  separator: '\\',
  defaultOutputDir: 'C:\\Pelvaro_Output',
};

export function getBridge(): PelvaroBridge | null {
  if (typeof window === 'undefined') return null;
  const bridge = window.__PELVARO__;
  return bridge && typeof bridge.invoke === 'function' ? bridge : null;
}

export function inShell(): boolean {
  return getBridge() !== null;
}

export function platformFacts(): PlatformFacts {
  const p = getBridge()?.platform;
  if (!p) return FALLBACK_PLATFORM;
  return {
    os: p.os === 'linux' ? 'linux' : 'windows',
    separator: p.separator === '/' ? '/' : '\\',
    defaultOutputDir: typeof p.defaultOutputDir === 'string' ? p.defaultOutputDir : FALLBACK_PLATFORM.defaultOutputDir,
  };
}

/** The default output folder: HOME/Pelvaro_Output here, C:\Pelvaro_Output on Windows. */
export function defaultOutputDir(): string {
  return platformFacts().defaultOutputDir;
}

/** The separator used to join an output folder and a file name. */
export function pathSeparator(): '/' | '\\' {
  return platformFacts().separator;
}

/**
 * Subscribes to the file paths of drops on the window. Outside the shell there
 * are none; the drop zone then works from the DOM event alone.
 */
export function onFileDrop(listener: DropListener): () => void {
  const bridge = getBridge();
  if (!bridge || typeof bridge.onFileDrop !== 'function') return () => {};
  return bridge.onFileDrop(listener);
}
