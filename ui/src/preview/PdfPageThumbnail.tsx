import { FileText } from 'lucide-react';
import Spinner from '../components/Spinner';
import { useEffect, useRef, useState } from 'react';
import { getCachedThumbnail, renderPageToDataUrl } from './render';
import { SETTLE_MS, whenScrollSettled } from './settle';
import { PRIORITY_NEAR, PRIORITY_VISIBLE, RenderAborted, type RenderRequest } from './slots';

export interface PdfPageThumbnailProps {
  filePath: string;
  pageNumber: number;
  rotation?: number;
  width?: number;
  blank?: boolean;
  className?: string;
  onClick?: () => void;
}

export const NEAR_VIEW_MARGIN = '280px';
export { SETTLE_MS };

export type Nearness = 'far' | 'near' | 'visible';

/**
 * Where the element is: in the visible area, within 280 px of it, or farther.
 * Watched for as long as it is enabled, so a thumbnail that scrolls away can
 * give its place in the render queue to one that came into view. Without an
 * intersection observer everything counts as visible.
 */
function useNearness(ref: React.RefObject<HTMLElement | null>, enabled: boolean): Nearness {
  const [near, setNear] = useState(false);
  const [visible, setVisible] = useState(false);
  const observable = typeof IntersectionObserver !== 'undefined';
  useEffect(() => {
    const el = ref.current;
    if (!enabled || !observable || !el) return;
    const watch = (margin: string, set: (v: boolean) => void) => {
      const observer = new IntersectionObserver(
        (entries) => {
          const last = entries[entries.length - 1];
          if (last) set(last.isIntersecting);
        },
        { rootMargin: margin },
      );
      observer.observe(el);
      return observer;
    };
    const observers = [watch(NEAR_VIEW_MARGIN, setNear), watch('0px', setVisible)];
    return () => observers.forEach((o) => o.disconnect());
  }, [ref, enabled, observable]);
  if (!observable) return 'visible';
  return visible ? 'visible' : near ? 'near' : 'far';
}

/** Quarter turns shrink to fit: the thumbnail frames are 3:4, so a turned page needs 3/4 of the size. */
export function turnTransform(rotation: number): string {
  const quarter = ((rotation % 180) + 180) % 180 === 90;
  return quarter ? `rotate(${rotation}deg) scale(0.75)` : `rotate(${rotation}deg)`;
}

type ThumbState = { status: 'loading' } | { status: 'ready'; url: string } | { status: 'failed' };

export default function PdfPageThumbnail({
  filePath,
  pageNumber,
  rotation = 0,
  width = 180,
  blank = false,
  className = '',
  onClick,
}: PdfPageThumbnailProps) {
  const ref = useRef<HTMLDivElement>(null);
  const cached = blank ? undefined : getCachedThumbnail(filePath, pageNumber, width);
  const [state, setState] = useState<ThumbState>(cached ? { status: 'ready', url: cached } : { status: 'loading' });
  const nearness = useNearness(ref, !blank && state.status !== 'ready');
  const wanted = nearness !== 'far';
  const priority = nearness === 'visible' ? PRIORITY_VISIBLE : PRIORITY_NEAR;
  // The waiting render follows the thumbnail: one scrolled out of sight goes
  // behind those in sight.
  const request = useRef<RenderRequest | null>(null);
  const priorityNow = useRef(priority);
  useEffect(() => {
    priorityNow.current = priority;
    if (request.current) request.current.priority = priority;
  }, [priority]);

  useEffect(() => {
    if (blank) return;
    const hit = getCachedThumbnail(filePath, pageNumber, width);
    if (hit) {
      setState({ status: 'ready', url: hit });
      return;
    }
    setState({ status: 'loading' });
    if (!wanted) return;
    // Leaving the view (or the page) takes a waiting render out of the queue
    // and cancels a running one.
    const controller = new AbortController();
    const start = () => {
      const req: RenderRequest = { priority: priorityNow.current, signal: controller.signal };
      request.current = req;
      renderPageToDataUrl(filePath, pageNumber, width, req).then(
        ({ dataUrl }) => {
          if (!controller.signal.aborted) setState({ status: 'ready', url: dataUrl });
        },
        (err) => {
          if (err instanceof RenderAborted || controller.signal.aborted) return;
          console.error('Thumbnail render error (' + filePath + ' p.' + pageNumber + '):', err);
          setState({ status: 'failed' });
        },
      );
    };
    const cancelStart = whenScrollSettled(start);
    return () => {
      cancelStart();
      controller.abort();
      request.current = null;
    };
  }, [filePath, pageNumber, width, blank, wanted]);

  const clickable = onClick
    ? ' cursor-pointer hover:ring-2 hover:ring-accent hover:ring-offset-1 hover:ring-offset-page'
    : '';
  const frame = 'relative flex items-center justify-center overflow-hidden rounded-md bg-white ' + className + clickable;

  if (blank) {
    return (
      <div ref={ref} className={frame} onClick={onClick} data-testid="thumb-blank">
        <span className="text-xs font-semibold text-slate-400">Trang trắng</span>
      </div>
    );
  }

  return (
    <div ref={ref} className={frame} onClick={onClick} data-testid="thumb">
      {state.status === 'ready' && (
        <img
          src={state.url}
          alt={'Trang ' + pageNumber}
          draggable={false}
          className="h-full w-full bg-white object-contain transition-transform duration-200"
          style={{ transform: turnTransform(rotation) }}
        />
      )}
      {state.status === 'loading' && (
        <div className="flex flex-col items-center gap-1 text-slate-400">
          <Spinner className="h-5 w-5" />
          <span className="text-[10px]">{'Trang ' + pageNumber}</span>
        </div>
      )}
      {state.status === 'failed' && (
        <div className="flex flex-col items-center gap-1 text-slate-400">
          <FileText className="h-6 w-6" aria-hidden />
          <span className="text-[10px]">{'P.' + pageNumber}</span>
        </div>
      )}
    </div>
  );
}

export { PdfPageThumbnail };
