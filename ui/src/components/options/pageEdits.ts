// Edits of the page editor's list; each returns a new list.
import type { CompressLevel, OrganizeCompressLevel, PageEntry } from '../../types';

const turn = (rotation: number) => (rotation + 90) % 360;

export function rotateAll(pages: PageEntry[]): PageEntry[] {
  return pages.map((p) => ({ ...p, rotation: turn(p.rotation) }));
}

export function rotateAt(pages: PageEntry[], index: number): PageEntry[] {
  return pages.map((p, i) => (i === index ? { ...p, rotation: turn(p.rotation) } : p));
}

export function insertBlank(pages: PageEntry[]): PageEntry[] {
  return [...pages, { pageNumber: pages.length + 1, rotation: 0, deleted: false, blank: true }];
}

/** Swaps the entry with its neighbour (-1 left, +1 right); out of range changes nothing. */
export function move(pages: PageEntry[], index: number, delta: -1 | 1): PageEntry[] {
  const j = index + delta;
  if (index < 0 || index >= pages.length || j < 0 || j >= pages.length) return pages;
  const next = [...pages];
  [next[index], next[j]] = [next[j], next[index]];
  return next;
}

export function duplicateAt(pages: PageEntry[], index: number): PageEntry[] {
  if (index < 0 || index >= pages.length) return pages;
  return [...pages.slice(0, index + 1), { ...pages[index] }, ...pages.slice(index + 1)];
}

export function toggleDeleted(pages: PageEntry[], index: number): PageEntry[] {
  return pages.map((p, i) => (i === index ? { ...p, deleted: !p.deleted } : p));
}

export function keptCount(pages: PageEntry[]): number {
  return pages.filter((p) => !p.deleted).length;
}

export function pageLabel(p: PageEntry): string {
  const head = p.blank ? 'Trang trắng' : 'Trang gốc ' + p.pageNumber;
  return p.rotation > 0 ? head + ' (' + p.rotation + '°)' : head;
}

/** The quick button runs at the editor's level, "medium" in place of "none". */
export function quickLevel(level: OrganizeCompressLevel): CompressLevel {
  return level === 'none' ? 'medium' : level;
}

export function quickLevelLabel(level: OrganizeCompressLevel): string {
  if (level === 'low') return 'Mức Nhẹ';
  if (level === 'high') return 'Mức Mạnh';
  return 'Mức Cân bằng';
}
