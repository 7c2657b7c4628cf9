// The small part of pdf.js the render layer uses; tests put fakes behind it.

export interface Viewport {
  width: number;
  height: number;
}

export interface RenderTask {
  promise: Promise<void>;
  cancel(): void;
}

export interface PdfPage {
  /** The page's own rotation in degrees. */
  rotate: number;
  getViewport(params: { scale: number; rotation?: number }): Viewport;
  render(params: {
    canvas: HTMLCanvasElement;
    canvasContext: CanvasRenderingContext2D;
    viewport: Viewport;
  }): RenderTask;
  cleanup?(): void;
}

export interface PdfDocument {
  numPages: number;
  getPage(pageNumber: number): Promise<PdfPage>;
  destroy(): Promise<void> | void;
  /** Empties the caches of parsed objects and fonts; refused while a page draws. */
  cleanup?(): Promise<void> | void;
}

export type PdfOpener = (bytes: Uint8Array) => Promise<PdfDocument>;
