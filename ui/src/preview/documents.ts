// One load per document path, shared by every thumbnail and the viewer. A
// document leaves the cache (and pdf.js) when it leaves the file list or its
// load fails, so the next request tries again.
import { readFileBytes } from '../api';
import type { PdfDocument, PdfOpener } from './types';

let opener: PdfOpener | null = null;
let readBytes: (path: string) => Promise<Uint8Array> = readFileBytes;

export function setPdfOpener(open: PdfOpener): void {
  opener = open;
}

/** For tests: where the bytes come from. */
export function setByteReader(read: (path: string) => Promise<Uint8Array>): void {
  readBytes = read;
}

async function defaultOpener(): Promise<PdfOpener> {
  if (opener) return opener;
  // pdf.js is loaded on first use, so the page draws before it arrives.
  const mod = await import('./pdfjsOpener');
  opener ??= mod.openPdfBytes;
  return opener;
}

export const pdfDocCache = new Map<string, Promise<PdfDocument>>();
const releaseListeners = new Set<(path: string) => void>();

export function getPdfDocument(path: string): Promise<PdfDocument> {
  const cached = pdfDocCache.get(path);
  if (cached) return cached;
  const loading = (async () => {
    const bytes = await readBytes(path);
    const open = await defaultOpener();
    return open(bytes);
  })();
  pdfDocCache.set(path, loading);
  loading.catch(() => {
    if (pdfDocCache.get(path) === loading) pdfDocCache.delete(path);
  });
  return loading;
}

export function clampPage(page: number, count: number): number {
  const n = Math.max(1, Math.floor(count) || 1);
  if (!Number.isFinite(page)) return 1;
  return Math.min(Math.max(1, Math.trunc(page)), n);
}

/** Called with each path whose document is released (its thumbnails go with it). */
export function onDocumentReleased(listener: (path: string) => void): () => void {
  releaseListeners.add(listener);
  return () => releaseListeners.delete(listener);
}

export function releaseDocument(path: string): void {
  const loading = pdfDocCache.get(path);
  pdfDocCache.delete(path);
  releaseListeners.forEach((l) => l(path));
  loading?.then(
    (doc) => {
      try {
        return doc.destroy();
      } catch {
        return undefined;
      }
    },
    () => {},
  );
}

/** Releases every loaded document whose path is not among the given ones. */
export function retainDocuments(paths: Iterable<string>): void {
  const keep = new Set(paths);
  for (const path of [...pdfDocCache.keys()]) {
    if (!keep.has(path)) releaseDocument(path);
  }
}
