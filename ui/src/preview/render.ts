// Thumbnails (bounded cache, at most three renders at once) and the viewer's
// page drawing (no limit, cancellable).
import { clampPage, getPdfDocument, onDocumentReleased, pdfDocCache } from './documents';
import { LruCache } from './lru';
import { RenderAborted, RenderSlots, type RenderRequest } from './slots';
import type { PdfDocument, PdfPage, RenderTask } from './types';

export const CANVAS_ERROR = 'Không thể khởi tạo Canvas 2D';
export const THUMBNAIL_CACHE_SIZE = 400;
const JPEG_QUALITY = 0.88;

export const thumbnailDataUrlCache = new LruCache<string>(THUMBNAIL_CACHE_SIZE);
export const thumbnailSlots = new RenderSlots();

// Renders in progress per document, so a document's caches are emptied only
// while nothing draws from it.
const drawing = new Map<string, number>();
const drawnSinceCleanup = new Map<string, number>();

const thumbKey = (path: string, page: number, width: number) => path + '::' + page + '::' + width;

onDocumentReleased((path) => {
  const prefix = path + '::';
  thumbnailDataUrlCache.deleteWhere((key) => key.startsWith(prefix));
  drawnSinceCleanup.delete(path);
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

/** Lets pdf.js drop what it parsed for a page (operator list, images) once it is drawn. */
function releasePage(page: PdfPage): void {
  try {
    page.cleanup?.();
  } catch {
    // A page still in use by another render is cleaned by that render.
  }
}

/** Thumbnails drawn from one document before its parsed objects and fonts are let go. */
export const DOCUMENT_CLEANUP_EVERY = 150;

function beginDrawing(path: string): void {
  drawing.set(path, (drawing.get(path) ?? 0) + 1);
}

function endDrawing(path: string, loading: Promise<PdfDocument>, drewThumbnail: boolean): void {
  const left = (drawing.get(path) ?? 1) - 1;
  if (left > 0) drawing.set(path, left);
  else drawing.delete(path);
  if (drewThumbnail) drawnSinceCleanup.set(path, (drawnSinceCleanup.get(path) ?? 0) + 1);
  if (left > 0 || (drawnSinceCleanup.get(path) ?? 0) < DOCUMENT_CLEANUP_EVERY) return;
  if (pdfDocCache.get(path) !== loading) return;
  drawnSinceCleanup.delete(path);
  // The worker's object cache grows with every page parsed; pdf.js empties it
  // only on request, and only while no page of the document is drawing.
  void loading.then((doc) => doc.cleanup?.()).catch(() => {});
}

/**
 * The thumbnail of one page as a JPEG data URL. `request` places the render in
 * the queue (visible thumbnails before those only near the view) and its
 * signal takes a waiting render out of the queue or cancels a running one;
 * the promise then rejects with RenderAborted.
 */
export async function renderPageToDataUrl(
  path: string,
  pageNumber: number,
  width = 220,
  request?: RenderRequest,
): Promise<RenderedThumbnail> {
  const signal = request?.signal;
  const aborted = () => signal?.aborted === true;
  const loading = getPdfDocument(path);
  const doc = await loading;
  const pageCount = doc.numPages;
  const key = thumbKey(path, pageNumber, width);
  const hit = thumbnailDataUrlCache.get(key);
  if (hit) return { dataUrl: hit, pageCount };

  return thumbnailSlots.run(async () => {
    const again = thumbnailDataUrlCache.get(key);
    if (again) return { dataUrl: again, pageCount };
    if (aborted()) throw new RenderAborted();
    beginDrawing(path);
    let drew = false;
    let page: PdfPage | null = null;
    const canvas = makeCanvas();
    try {
      page = await doc.getPage(clampPage(pageNumber, pageCount));
      if (aborted()) throw new RenderAborted();
      const scale = (1.5 * width) / pageWidth(page);
      const viewport = page.getViewport({ scale });
      canvas.width = Math.ceil(viewport.width);
      canvas.height = Math.ceil(viewport.height);
      const ctx = context2d(canvas);
      ctx.fillStyle = '#FFFFFF';
      ctx.fillRect(0, 0, canvas.width, canvas.height);
      await finishRender(page.render({ canvas, canvasContext: ctx, viewport }), signal);
      const dataUrl = canvas.toDataURL('image/jpeg', JPEG_QUALITY);
      drew = true;
      // A document released meanwhile keeps no thumbnails.
      if (pdfDocCache.get(path) === loading) thumbnailDataUrlCache.set(key, dataUrl);
      return { dataUrl, pageCount };
    } finally {
      // The pixels live on in the data URL; the canvas can go.
      canvas.width = 0;
      canvas.height = 0;
      if (page) releasePage(page);
      endDrawing(path, loading, drew);
    }
  }, request);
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

export { RenderAborted };

/** Waits for a pdf.js render; aborting the signal cancels it, and a cancelled render rejects with RenderAborted. */
async function finishRender(task: RenderTask, signal?: AbortSignal): Promise<void> {
  const cancel = () => task.cancel();
  signal?.addEventListener('abort', cancel);
  try {
    await task.promise;
  } catch (err) {
    if (isCancelled(err) || signal?.aborted === true) throw new RenderAborted();
    throw err;
  } finally {
    signal?.removeEventListener('abort', cancel);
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
  const loading = getPdfDocument(path);
  const doc = await loading;
  if (aborted()) throw new RenderAborted();
  beginDrawing(path);
  try {
    return await drawViewerPage(doc, pageNumber, canvas, zoom, rotation, signal);
  } finally {
    endDrawing(path, loading, false);
  }
}

async function drawViewerPage(
  doc: PdfDocument,
  pageNumber: number,
  canvas: HTMLCanvasElement,
  zoom: number,
  rotation: number,
  signal?: AbortSignal,
): Promise<number> {
  const aborted = () => signal?.aborted === true;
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

  await finishRender(page.render({ canvas, canvasContext: ctx, viewport }), signal);
  if (aborted()) throw new RenderAborted();
  return pageCount;
}
