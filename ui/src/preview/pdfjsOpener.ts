import { openPdfDocument } from '../pdfjs';
import type { PdfDocument } from './types';

export async function openPdfBytes(bytes: Uint8Array): Promise<PdfDocument> {
  return (await openPdfDocument(bytes)) as unknown as PdfDocument;
}
