// pdf.js set up for this page: the modern build, its worker and the data folders
// served from the program's own asset table, no eval, no XFA, a cap on image size.
import type { DocumentInitParameters, PDFDocumentProxy } from 'pdfjs-dist/types/src/display/api';

/** Where the build puts pdf.js's wasm/, standard_fonts/, cmaps/ and iccs/ folders. */
export const PDFJS_ASSET_BASE = '/pdfjs/';

/** Images above this many pixels are not drawn (a crafted file must not exhaust memory). */
export const MAX_IMAGE_PIXELS = 64 * 1024 * 1024;

/** Absolute folder URL; pdf.js appends file names to it. */
export function assetUrl(dir: 'wasm' | 'standard_fonts' | 'cmaps' | 'iccs', base: string = document.baseURI): string {
  return new URL(PDFJS_ASSET_BASE + dir + '/', base).href;
}

export type PdfjsParams = DocumentInitParameters & { isEvalSupported: boolean };

/** Options of every document the page opens; the bytes are handed over, never a URL. */
export function documentParams(data: Uint8Array, base?: string): PdfjsParams {
  return {
    data,
    wasmUrl: assetUrl('wasm', base),
    standardFontDataUrl: assetUrl('standard_fonts', base),
    cMapUrl: assetUrl('cmaps', base),
    cMapPacked: true,
    iccUrl: assetUrl('iccs', base),
    isEvalSupported: false,
    enableXfa: false,
    maxImageSize: MAX_IMAGE_PIXELS,
    disableWorkerRendering: true,
    disableRange: true,
    disableStream: true,
  };
}

type PdfjsModule = typeof import('pdfjs-dist');
let loading: Promise<PdfjsModule> | null = null;

/** Loads pdf.js once, with its worker from the bundle. */
export function loadPdfjs(): Promise<PdfjsModule> {
  loading ??= Promise.all([import('pdfjs-dist'), import('pdfjs-dist/build/pdf.worker.min.mjs?url')]).then(
    ([lib, worker]) => {
      lib.GlobalWorkerOptions.workerSrc = worker.default;
      return lib;
    },
  );
  return loading;
}

export async function openPdfDocument(data: Uint8Array): Promise<PDFDocumentProxy> {
  const lib = await loadPdfjs();
  return lib.getDocument(documentParams(data)).promise;
}
