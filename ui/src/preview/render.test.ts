import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { getPdfDocument, pdfDocCache, releaseDocument, retainDocuments, setByteReader, setPdfOpener } from './documents';
import {
  DOCUMENT_CLEANUP_EVERY,
  RenderAborted,
  getCachedThumbnail,
  renderPageToCanvas,
  renderPageToDataUrl,
  setCanvasFactory,
  thumbnailDataUrlCache,
  thumbnailSlots,
  viewerPixelRatio,
} from './render';
import { PRIORITY_VISIBLE } from './slots';
import type { PdfDocument, PdfPage } from './types';

interface Drawn {
  page: number;
  width: number;
  height: number;
  rotation?: number;
}

/** A fake document of `pages` pages, each 600 x 800 at scale 1, with its own rotation. */
function fakeDoc(pages: number, drawn: Drawn[], opts: { ownRotation?: number; gate?: () => Promise<void> } = {}) {
  const destroy = vi.fn();
  const cleanup = vi.fn();
  const pageCleanups: number[] = [];
  const doc: PdfDocument = {
    numPages: pages,
    destroy,
    cleanup,
    async getPage(n: number): Promise<PdfPage> {
      return {
        rotate: opts.ownRotation ?? 0,
        cleanup: () => pageCleanups.push(n),
        getViewport: ({ scale, rotation }) => {
          const r = rotation ?? opts.ownRotation ?? 0;
          const turned = r % 180 !== 0;
          return { width: (turned ? 800 : 600) * scale, height: (turned ? 600 : 800) * scale };
        },
        render: ({ viewport }) => {
          let cancelled = false;
          let reject!: (e: unknown) => void;
          const promise = new Promise<void>((res, rej) => {
            reject = rej;
            (opts.gate ? opts.gate() : Promise.resolve()).then(() => {
              if (cancelled) return;
              drawn.push({ page: n, width: viewport.width, height: viewport.height });
              res();
            });
          });
          return {
            promise,
            cancel: () => {
              cancelled = true;
              reject(Object.assign(new Error('cancelled'), { name: 'RenderingCancelledException' }));
            },
          };
        },
      };
    },
  };
  return { doc, destroy, cleanup, pageCleanups };
}

function fakeCanvas(): HTMLCanvasElement {
  const canvas = document.createElement('canvas');
  const ctx = { fillStyle: '', fillRect: vi.fn() } as unknown as CanvasRenderingContext2D;
  canvas.getContext = (() => ctx) as unknown as HTMLCanvasElement['getContext'];
  canvas.toDataURL = ((type?: string, q?: number) => `data:${type};q=${q};w=${canvas.width}`) as HTMLCanvasElement['toDataURL'];
  return canvas;
}

let reads: string[];
let drawn: Drawn[];

beforeEach(() => {
  reads = [];
  drawn = [];
  pdfDocCache.clear();
  thumbnailDataUrlCache.clear();
  setCanvasFactory(fakeCanvas);
  setByteReader(async (path) => {
    reads.push(path);
    if (path.includes('broken')) throw new Error('Không thể đọc dữ liệu nhị phân của tệp: ' + path);
    return new Uint8Array([1]);
  });
  setPdfOpener(async () => fakeDoc(3, drawn).doc);
});

afterEach(() => vi.unstubAllGlobals());

describe('thumbnails', () => {
  it('renders at 1.5 times the width as JPEG 0.88, clamps the page and keys the cache by the requested page', async () => {
    const { dataUrl, pageCount } = await renderPageToDataUrl('/a.pdf', 9, 100);
    expect(pageCount).toBe(3);
    expect(drawn).toEqual([{ page: 3, width: 150, height: 200 }]);
    expect(dataUrl).toBe('data:image/jpeg;q=0.88;w=150');
    expect(getCachedThumbnail('/a.pdf', 9, 100)).toBe(dataUrl);
    expect(getCachedThumbnail('/a.pdf', 3, 100)).toBeUndefined();
    await renderPageToDataUrl('/a.pdf', 0, 100);
    expect(drawn.at(-1)?.page).toBe(1);
    // Same key again: from the cache, no drawing; each width is its own entry.
    await renderPageToDataUrl('/a.pdf', 9, 100);
    await renderPageToDataUrl('/a.pdf', 9, 160);
    expect(drawn.map((d) => d.width)).toEqual([150, 150, 240]);
  });

  it('reads and opens each document once however many renders ask', async () => {
    const opener = vi.fn(async () => fakeDoc(5, drawn).doc);
    setPdfOpener(opener);
    await Promise.all([1, 2, 3, 4, 5].map((p) => renderPageToDataUrl('/b.pdf', p, 100)));
    expect(reads).toEqual(['/b.pdf']);
    expect(opener).toHaveBeenCalledTimes(1);
  });

  it('forgets a failed load so the next request tries again', async () => {
    await expect(getPdfDocument('/broken.pdf')).rejects.toThrow('/broken.pdf');
    expect(pdfDocCache.has('/broken.pdf')).toBe(false);
    await expect(renderPageToDataUrl('/broken.pdf', 1)).rejects.toThrow();
    expect(reads).toEqual(['/broken.pdf', '/broken.pdf']);
  });

  it('never draws more than three thumbnails at once', async () => {
    let open = 0;
    let peak = 0;
    const gate = async () => {
      open += 1;
      peak = Math.max(peak, open);
      await new Promise((r) => setTimeout(r, 1));
      open -= 1;
    };
    setPdfOpener(async () => fakeDoc(10, drawn, { gate }).doc);
    await Promise.all(Array.from({ length: 10 }, (_, i) => renderPageToDataUrl('/c.pdf', i + 1, 100)));
    expect(peak).toBe(3);
    expect(drawn.map((d) => d.page)).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
  });

  it('a document released from the list is destroyed with its thumbnails; others stay', async () => {
    const docs = new Map<string, ReturnType<typeof fakeDoc>>();
    setByteReader(async (path) => new TextEncoder().encode(path));
    setPdfOpener(async (bytes) => {
      const d = fakeDoc(2, drawn);
      docs.set(new TextDecoder().decode(bytes), d);
      return d.doc;
    });
    await renderPageToDataUrl('/keep.pdf', 1, 100);
    await renderPageToDataUrl('/gone.pdf', 1, 100);
    retainDocuments(['/keep.pdf']);
    await Promise.resolve();
    await Promise.resolve();
    expect(docs.get('/gone.pdf')?.destroy).toHaveBeenCalled();
    expect(docs.get('/keep.pdf')?.destroy).not.toHaveBeenCalled();
    expect(getCachedThumbnail('/gone.pdf', 1, 100)).toBeUndefined();
    expect(getCachedThumbnail('/keep.pdf', 1, 100)).toBeDefined();
    releaseDocument('/keep.pdf');
    expect(pdfDocCache.size).toBe(0);
  });

  it('a thumbnail finished after its document was released is not kept', async () => {
    let release!: () => void;
    setPdfOpener(async () => fakeDoc(1, drawn, { gate: () => new Promise<void>((r) => (release = r)) }).doc);
    const pending = renderPageToDataUrl('/late.pdf', 1, 100);
    await vi.waitFor(() => expect(release).toBeTypeOf('function'));
    releaseDocument('/late.pdf');
    release();
    await pending;
    expect(getCachedThumbnail('/late.pdf', 1, 100)).toBeUndefined();
  });

  it('a render whose thumbnail left stops: waiting ones leave the queue, a running one is cancelled', async () => {
    const gates: (() => void)[] = [];
    const gate = () => new Promise<void>((r) => gates.push(r));
    const made = fakeDoc(10, drawn, { gate });
    setPdfOpener(async () => made.doc);
    const controllers = Array.from({ length: 5 }, () => new AbortController());
    const outcomes = controllers.map((c, i) =>
      renderPageToDataUrl('/q.pdf', i + 1, 100, { priority: PRIORITY_VISIBLE, signal: c.signal }).then(
        () => 'drawn',
        (e) => (e instanceof RenderAborted ? 'aborted' : 'failed'),
      ),
    );
    await vi.waitFor(() => expect(gates.length).toBe(3));
    expect(thumbnailSlots.waiting).toBe(2);
    controllers[3].abort(); // waiting
    controllers[1].abort(); // drawing
    expect(await outcomes[1]).toBe('aborted');
    // Page 2's slot went to page 5, the next request still wanted.
    await vi.waitFor(() => expect(gates.length).toBe(4));
    gates.forEach((g) => g());
    expect(await Promise.all(outcomes)).toEqual(['drawn', 'aborted', 'drawn', 'aborted', 'drawn']);
    expect(drawn.map((d) => d.page)).toEqual([1, 3, 5]);
    expect(getCachedThumbnail('/q.pdf', 2, 100)).toBeUndefined();
    // Every page taken from pdf.js is let go again, also the cancelled one.
    expect([...made.pageCleanups].sort()).toEqual([1, 2, 3, 5]);
    expect([thumbnailSlots.running, thumbnailSlots.waiting]).toEqual([0, 0]);
  });

  it("empties a document's caches after many thumbnails, only while none of its pages draws", async () => {
    let hold: Promise<void> | null = null;
    const made = fakeDoc(DOCUMENT_CLEANUP_EVERY + 10, drawn, { gate: () => hold ?? Promise.resolve() });
    setPdfOpener(async () => made.doc);
    for (let p = 1; p < DOCUMENT_CLEANUP_EVERY; p++) await renderPageToDataUrl('/many.pdf', p, 100);
    expect(made.cleanup).not.toHaveBeenCalled();
    // The last of the batch ends while the viewer draws from the same document: not yet.
    let release!: () => void;
    hold = new Promise<void>((r) => (release = r));
    const viewer = renderPageToCanvas('/many.pdf', 1, fakeCanvas());
    await vi.waitFor(() => expect(release).toBeTypeOf('function'));
    await new Promise((r) => setTimeout(r, 0));
    hold = null;
    await renderPageToDataUrl('/many.pdf', DOCUMENT_CLEANUP_EVERY, 100);
    await new Promise((r) => setTimeout(r, 0));
    expect(made.cleanup).not.toHaveBeenCalled();
    release();
    await viewer;
    await vi.waitFor(() => expect(made.cleanup).toHaveBeenCalledTimes(1));
    // The count starts again.
    await renderPageToDataUrl('/many.pdf', DOCUMENT_CLEANUP_EVERY + 1, 100);
    await new Promise((r) => setTimeout(r, 0));
    expect(made.cleanup).toHaveBeenCalledTimes(1);
  });

  it('fails with the canvas text when no 2D context is to be had', async () => {
    setCanvasFactory(() => {
      const c = document.createElement('canvas');
      c.getContext = (() => null) as unknown as HTMLCanvasElement['getContext'];
      return c;
    });
    await expect(renderPageToDataUrl('/a.pdf', 1)).rejects.toThrow('Không thể khởi tạo Canvas 2D');
  });
});

describe('viewer drawing', () => {
  it('draws 680 px wide at zoom 100, scales with zoom and rotation, and caps the pixel ratio at 2', async () => {
    vi.stubGlobal('devicePixelRatio', 3);
    const canvas = fakeCanvas();
    expect(await renderPageToCanvas('/a.pdf', 1, canvas)).toBe(3);
    expect([canvas.width, canvas.height, canvas.style.width, canvas.style.height]).toEqual([1360, 1814, '680px', '907px']);
    await renderPageToCanvas('/a.pdf', 2, canvas, 50, 90);
    expect([canvas.width, canvas.height, canvas.style.width]).toEqual([907, 680, '454px']);
  });

  it('adds the requested rotation to the page own rotation', async () => {
    vi.stubGlobal('devicePixelRatio', 1);
    setPdfOpener(async () => fakeDoc(1, drawn, { ownRotation: 90 }).doc);
    const canvas = fakeCanvas();
    await renderPageToCanvas('/r.pdf', 1, canvas, 100, 270);
    // 90 + 270 = 360 → upright: 680 wide; the scale comes from the page's own (turned) width of 800.
    expect([canvas.width, canvas.height]).toEqual([510, 680]);
  });

  it('an aborted render rejects with RenderAborted and draws nothing', async () => {
    let release!: () => void;
    const gate = () => new Promise<void>((r) => (release = r));
    setPdfOpener(async () => fakeDoc(2, drawn, { gate }).doc);
    const controller = new AbortController();
    const pending = renderPageToCanvas('/g.pdf', 1, fakeCanvas(), 100, 0, controller.signal);
    await vi.waitFor(() => expect(release).toBeTypeOf('function'));
    controller.abort();
    await expect(pending).rejects.toBeInstanceOf(RenderAborted);
    release();
    expect(drawn).toEqual([]);
  });

  it.each([
    [undefined, 1],
    [0, 1],
    [1.5, 1.5],
    [2, 2],
    [3, 2],
  ])('pixel ratio %s draws at %s', (given, used) => {
    expect(viewerPixelRatio(given)).toBe(used);
  });
});
