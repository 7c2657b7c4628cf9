// File entries made by the dialog and by drops, and the list edits of the workspace.
import { fileNameOf } from '../../names';
import type { FileEntry } from '../../types';

export const LOADING_SIZE_TEXT = 'Đang tải...';

/** An entry for a path whose size is not known yet (the document information fills it in). */
export function entryForPath(path: string): FileEntry {
  return { path, name: fileNameOf(path), size: 0, formattedSize: LOADING_SIZE_TEXT };
}

export function formatDropSize(bytes: number): string {
  return (bytes / 1048576).toFixed(2) + ' MB';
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

export const isPdfEntry = (f: FileEntry) => f.name.toLowerCase().endsWith('.pdf');

export const GRID_PREVIEW_COUNT = 12;

/** The pages a file's grid shows: the first 12 unless all are asked for; unknown counts as one page. */
export function gridPages(pageCount: number | undefined, showAll: boolean): number[] {
  const total = typeof pageCount === 'number' && pageCount > 0 ? pageCount : 1;
  const shown = showAll ? total : Math.min(total, GRID_PREVIEW_COUNT);
  return Array.from({ length: shown }, (_, i) => i + 1);
}
