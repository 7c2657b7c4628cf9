// File entries made by the dialog and by drops, and the list edits of the workspace.
import { isPdfName, LOADING_SIZE_TEXT } from '../../appState';
import { fileNameOf } from '../../names';
import type { FileEntry } from '../../types';

export { LOADING_SIZE_TEXT };

export function formatDropSize(bytes: number): string {
  return (bytes / 1048576).toFixed(2) + ' MB';
}

/**
 * An entry for a chosen or dropped path with the size the shell read. Without one, a PDF waits
 * for its document information; no other kind of file has anything more to wait for.
 */
export function entryFor(path: string, size?: number | null): FileEntry {
  const name = fileNameOf(path);
  if (typeof size === 'number' && Number.isFinite(size) && size >= 0) {
    return { path, name, size, formattedSize: formatDropSize(size) };
  }
  return { path, name, size: 0, formattedSize: isPdfName(name) ? LOADING_SIZE_TEXT : '' };
}

/** Several-file tools append the new paths in order; single-file tools take the first chosen. */
export function addChosen(files: FileEntry[], chosen: FileEntry[], multiple: boolean): FileEntry[] {
  if (chosen.length === 0) return files;
  if (!multiple) return [chosen[0]];
  const known = new Set(files.map((f) => f.path));
  const added: FileEntry[] = [];
  for (const entry of chosen) {
    if (known.has(entry.path)) continue;
    known.add(entry.path);
    added.push(entry);
  }
  return [...files, ...added];
}

/** A drop replaces the list: every file for several-file tools, the first one otherwise. */
export function dropped(entries: FileEntry[], multiple: boolean): FileEntry[] | null {
  if (entries.length === 0) return null;
  return multiple ? entries : [entries[0]];
}

export function swap(files: FileEntry[], index: number, delta: -1 | 1): FileEntry[] {
  const j = index + delta;
  if (index < 0 || j < 0 || index >= files.length || j >= files.length) return files;
  const next = [...files];
  [next[index], next[j]] = [next[j], next[index]];
  return next;
}

export const isPdfEntry = (f: FileEntry) => isPdfName(f.name);

export const GRID_PREVIEW_COUNT = 12;

/** The pages a file's grid shows: the first 12 unless all are asked for; unknown counts as one page. */
export function gridPages(pageCount: number | undefined, showAll: boolean): number[] {
  const total = typeof pageCount === 'number' && pageCount > 0 ? pageCount : 1;
  const shown = showAll ? total : Math.min(total, GRID_PREVIEW_COUNT);
  return Array.from({ length: shown }, (_, i) => i + 1);
}
