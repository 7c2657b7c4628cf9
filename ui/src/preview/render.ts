// Thumbnails (bounded cache, at most three renders at once) and the viewer's
// page drawing (no limit, cancellable).
import { clampPage, getPdfDocument, onDocumentReleased, pdfDocCache } from './documents';
import { LruCache } from './lru';
import { RenderSlots } from './slots';
import type { PdfPage, RenderTask } from './types';

export const CANVAS_ERROR = 'Không thể khởi tạo Canvas 2D';
export const THUMBNAIL_CACHE_SIZE = 400;
const JPEG_QUALITY = 0.88;

export const thumbnailDataUrlCache = new LruCache<string>(THUMBNAIL_CACHE_SIZE);
export const thumbnailSlots = new RenderSlots();

const thumbKey = (path: string, page: number, width: number) => path + '::' + page + '::' + width;

onDocumentReleased((path) => {
  const prefix = path + '::';
  thumbnailDataUrlCache.deleteWhere((key) => key.startsWith(prefix));
});

export function getCachedThumbnail(path: string, page: number, width = 220): string | undefined {
  return thumbnailDataUrlCache.get(thumbKey(path, page, width));
}

let makeCanvas: () => HTMLCanvasElement = () => document.createElement('canvas');

/** For tests: where new thumbnail canvases come from. */
export function setCanvasFactory(factory: () => HTMLCanvasElement): void {
  makeCanvas = factory;
}

function context2d(canvas: HTMLCanvasElement): CanvasRenderingContext2D {
  let ctx: CanvasRenderingContext2D | null = null;
  try {
    ctx = canvas.getContext('2d');
  } catch {
    ctx = null;
  }
  if (!ctx) throw new Error(CANVAS_ERROR);
  return ctx;
}

const pageWidth = (page: PdfPage) => Math.max(1, page.getViewport({ scale: 1 }).width);

export interface RenderedThumbnail {
  dataUrl: string;
  pageCount: number;
}

export async function renderPageToDataUrl(path: string, pageNumber: number, width = 220): Promise<RenderedThumbnail> {
  const loading = getPdfDocument(path);
  const doc = await loading;
  const pageCount = doc.numPages;
  const key = thumbKey(path, pageNumber, width);
  const hit = thumbnailDataUrlCache.get(key);
  if (hit) return { dataUrl: hit, pageCount };

  return thumbnailSlots.run(async () => {
    const again = thumbnailDataUrlCache.get(key);
    if (again) return { dataUrl: again, pageCount };
    const page = await doc.getPage(clampPage(pageNumber, pageCount));
    const scale = (1.5 * width) / pageWidth(page);
    const viewport = page.getViewport({ scale });
    const canvas = makeCanvas();
    canvas.width = Math.ceil(viewport.width);
    canvas.height = Math.ceil(viewport.height);
    const ctx = context2d(canvas);
    ctx.fillStyle = '#FFFFFF';
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    await page.render({ canvas, canvasContext: ctx, viewport }).promise;
    const dataUrl = canvas.toDataURL('image/jpeg', JPEG_QUALITY);
    // A document released meanwhile keeps no thumbnails.
    if (pdfDocCache.get(path) === loading) thumbnailDataUrlCache.set(key, dataUrl);
    // The pixels live on in the data URL; the canvas can go.
    canvas.width = 0;
    canvas.height = 0;
    return { dataUrl, pageCount };
  });
}

export const MAX_PIXEL_RATIO = 2;
export const VIEWER_BASE_WIDTH = 680;

export function viewerPixelRatio(devicePixelRatio: number | undefined): number {
  const r = typeof devicePixelRatio === 'number' && devicePixelRatio > 0 ? devicePixelRatio : 1;
  return Math.min(r, MAX_PIXEL_RATIO);
}

export function isCancelled(err: unknown): boolean {
  return !!err && typeof err === 'object' && (err as { name?: string }).name === 'RenderingCancelledException';
}

export class RenderAborted extends Error {
  constructor() {
    super('render aborted');
    this.name = 'RenderAborted';
  }
}

/**
 * Draws one page into the viewer's canvas and answers the document's page
 * count. Aborting the signal cancels pdf.js's render task; the promise then
 * rejects with RenderAborted once pdf.js has let go of the canvas.
 */
export async function renderPageToCanvas(
  path: string,
  pageNumber: number,
  canvas: HTMLCanvasElement,
  zoom = 100,
  rotation = 0,
  signal?: AbortSignal,
): Promise<number> {
  const aborted = () => signal?.aborted === true;
  const doc = await getPdfDocument(path);
  if (aborted()) throw new RenderAborted();
  const pageCount = doc.numPages;
  const page = await doc.getPage(clampPage(pageNumber, pageCount));
  if (aborted()) throw new RenderAborted();

  const drawRotation = (((page.rotate + rotation) % 360) + 360) % 360;
  const ratio = viewerPixelRatio(typeof window !== 'undefined' ? window.devicePixelRatio : undefined);
  const scale = (VIEWER_BASE_WIDTH * zoom) / 100 / pageWidth(page);
  const viewport = page.getViewport({ scale: scale * ratio, rotation: drawRotation });
  canvas.width = Math.ceil(viewport.width);
  canvas.height = Math.ceil(viewport.height);
  canvas.style.width = Math.ceil(canvas.width / ratio) + 'px';
  canvas.style.height = Math.ceil(canvas.height / ratio) + 'px';
  const ctx = context2d(canvas);
  ctx.fillStyle = '#FFFFFF';
  ctx.fillRect(0, 0, canvas.width, canvas.height);

  const task: RenderTask = page.render({ canvas, canvasContext: ctx, viewport });
  const cancel = () => task.cancel();
  signal?.addEventListener('abort', cancel);
  try {
    await task.promise;
  } catch (err) {
    if (isCancelled(err) || aborted()) throw new RenderAborted();
    throw err;
  } finally {
    signal?.removeEventListener('abort', cancel);
  }
  if (aborted()) throw new RenderAborted();
  return pageCount;
}
