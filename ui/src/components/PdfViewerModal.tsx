import type { FileEntry } from '../types';

export interface PdfViewerModalProps {
  file: FileEntry | null | undefined;
  initialPage?: number;
  onClose: () => void;
}

export default function PdfViewerModal({ file }: PdfViewerModalProps) {
  if (!file) return null;
  return <div role="dialog">{file.name}</div>;
}
export { PdfViewerModal };
