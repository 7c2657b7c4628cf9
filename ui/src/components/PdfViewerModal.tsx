import { ChevronLeft, ChevronRight, FileText, RotateCw, X, ZoomIn, ZoomOut } from 'lucide-react';
import Spinner from './Spinner';
import IconButton from './IconButton';
import { useEffect, useRef, useState } from 'react';
import { RenderAborted, renderPageToCanvas } from '../preview/render';
import type { FileEntry } from '../types';
import Modal from './Modal';

export interface PdfViewerModalProps {
  file: FileEntry | null | undefined;
  initialPage?: number;
  onClose: () => void;
}

export const ZOOM_MIN = 50;
export const ZOOM_MAX = 250;
export const ZOOM_STEP = 25;

export const zoomOut = (zoom: number) => Math.max(ZOOM_MIN, zoom - ZOOM_STEP);
export const zoomIn = (zoom: number) => Math.min(ZOOM_MAX, zoom + ZOOM_STEP);
export const rotateView = (rotation: number) => (rotation + 90) % 360;

const controlButton =
  'rounded-lg border border-card-border bg-card p-2 text-ink hover:border-accent disabled:cursor-not-allowed disabled:opacity-30';

export default function PdfViewerModal({ file, initialPage = 1, onClose }: PdfViewerModalProps) {
  const [page, setPage] = useState(initialPage || 1);
  const [pageCount, setPageCount] = useState(file?.pageCount || 1);
  const [zoom, setZoom] = useState(100);
  const [rotation, setRotation] = useState(0);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  // The render under way: cancelled and awaited before the canvas is touched again.
  const current = useRef<{ controller: AbortController; done: Promise<unknown> } | null>(null);
  const pageCountRef = useRef(pageCount);
  pageCountRef.current = pageCount;

  useEffect(() => {
    setPage(initialPage || 1);
    setPageCount(file?.pageCount || 1);
    setZoom(100);
    setRotation(0);
    setError(null);
  }, [file, initialPage]);

  useEffect(() => {
    if (!file) return;
    const previous = current.current;
    previous?.controller.abort();
    const controller = new AbortController();
    setError(null);
    setBusy(true);
    const done = (async () => {
      if (previous) await previous.done.catch(() => {});
      if (controller.signal.aborted) return;
      const canvas = canvasRef.current;
      if (!canvas) return;
      try {
        const count = await renderPageToCanvas(file.path, page, canvas, zoom, rotation, controller.signal);
        if (controller.signal.aborted) return;
        setPageCount(count);
        setBusy(false);
      } catch (err) {
        if (err instanceof RenderAborted || controller.signal.aborted) return;
        console.error('PDF Viewer render error:', err);
        const message = err instanceof Error ? err.message : typeof err === 'string' ? err : '';
        setError(message || 'Không thể hiển thị trang PDF này.');
        setBusy(false);
      }
    })();
    current.current = { controller, done };
    return () => controller.abort();
  }, [file, page, zoom, rotation]);

  useEffect(() => {
    if (!file) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onClose();
      else if (e.key === 'ArrowLeft') setPage((p) => Math.max(1, p - 1));
      else if (e.key === 'ArrowRight') setPage((p) => Math.min(pageCountRef.current, p + 1));
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [file, onClose]);

  if (!file) return null;

  return (
    <Modal label={file.name} className="h-[88vh] max-w-5xl">
      <div className="flex flex-wrap items-center justify-between gap-3 border-b border-panel-divider bg-panel-bar px-5 py-3">
        <div className="flex min-w-0 items-center gap-3">
          <FileText className="h-6 w-6 shrink-0 text-accent-light" aria-hidden />
          <div className="min-w-0">
            <p className="truncate font-bold" title={file.name}>
              {file.name}
            </p>
            <p className="text-xs text-muted" data-testid="viewer-facts">
              {file.formattedSize + ' • ' + pageCount + ' trang ' + (file.version ? '• PDF ' + file.version : '')}
            </p>
          </div>
        </div>
        <div className="flex items-center gap-1.5">
          <IconButton
            label="Trang trước (Phím mũi tên trái)"
            icon={ChevronLeft}
            disabled={page <= 1}
            onClick={() => setPage((p) => Math.max(1, p - 1))}
            className={controlButton}
            iconClassName="h-4 w-4"
          />
          <span className="min-w-24 text-center text-sm font-semibold" data-testid="viewer-page">
            {'Trang ' + page + ' / ' + pageCount}
          </span>
          <IconButton
            label="Trang sau (Phím mũi tên phải)"
            icon={ChevronRight}
            disabled={page >= pageCount}
            onClick={() => setPage((p) => Math.min(pageCountRef.current, p + 1))}
            className={controlButton}
            iconClassName="h-4 w-4"
          />
          <span className="mx-1 h-6 w-px bg-panel-divider" />
          <IconButton
            label="Thu nhỏ"
            icon={ZoomOut}
            onClick={() => setZoom(zoomOut)}
            className={controlButton}
            iconClassName="h-4 w-4"
          />
          <span className="w-14 text-center text-sm font-semibold" data-testid="viewer-zoom">
            {zoom + '%'}
          </span>
          <IconButton
            label="Phóng to"
            icon={ZoomIn}
            onClick={() => setZoom(zoomIn)}
            className={controlButton}
            iconClassName="h-4 w-4"
          />
          <IconButton
            label="Xoay trang 90°"
            icon={RotateCw}
            onClick={() => setRotation(rotateView)}
            className={controlButton}
            iconClassName="h-4 w-4"
          />
          <span className="mx-1 h-6 w-px bg-panel-divider" />
          <IconButton
            label="Đóng (Esc)"
            icon={X}
            onClick={onClose}
            className={controlButton}
            iconClassName="h-4 w-4"
          />
        </div>
      </div>
      <div className="relative min-h-0 flex-1 overflow-auto bg-[#0D0B18] p-6">
        {error !== null ? (
          <div className="flex h-full flex-col items-center justify-center text-center" data-testid="viewer-error">
            <FileText className="mb-3 h-12 w-12 text-muted" aria-hidden />
            <p className="font-semibold">Không thể tải trang PDF</p>
            <p className="mt-1 max-w-lg text-sm text-muted">{error}</p>
          </div>
        ) : null}
        <div className={'flex min-h-full min-w-fit items-center justify-center ' + (error !== null ? 'hidden' : '')}>
          <canvas ref={canvasRef} className="bg-white shadow-2xl shadow-black/60" data-testid="viewer-canvas" />
        </div>
        {busy && error === null && (
          <div className="absolute inset-0 flex items-center justify-center bg-black/30">
            <span className="flex items-center gap-2 rounded-lg bg-panel px-4 py-2 text-sm font-semibold">
              <Spinner className="h-4 w-4 text-accent-light" />
              {'Đang hiển thị trang ' + page + '...'}
            </span>
          </div>
        )}
      </div>
    </Modal>
  );
}

export { PdfViewerModal };
