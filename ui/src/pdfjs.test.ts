import { describe, expect, it } from 'vitest';
import { documentParams, MAX_IMAGE_PIXELS } from './pdfjs';

describe('pdf.js document options', () => {
  it('point every data folder at the asset table of the page origin', () => {
    const p = documentParams(new Uint8Array([1]), 'pelvaro://localhost/index.html');
    expect([p.wasmUrl, p.standardFontDataUrl, p.cMapUrl, p.iccUrl]).toEqual([
      'pelvaro://localhost/pdfjs/wasm/',
      'pelvaro://localhost/pdfjs/standard_fonts/',
      'pelvaro://localhost/pdfjs/cmaps/',
      'pelvaro://localhost/pdfjs/iccs/',
    ]);
  });

  it('hand over bytes, never a URL, with eval and XFA off and images capped', () => {
    const data = new Uint8Array([37, 80, 68, 70]);
    const p = documentParams(data, 'pelvaro://localhost/');
    expect(p.data).toBe(data);
    expect(p.url).toBeUndefined();
    expect([p.isEvalSupported, p.enableXfa, p.cMapPacked]).toEqual([false, false, true]);
    expect(p.maxImageSize).toBe(MAX_IMAGE_PIXELS);
    expect(MAX_IMAGE_PIXELS).toBeGreaterThan(0);
  });
});
