import { FileText } from 'lucide-react';
import Spinner from '../components/Spinner';
import { useEffect, useRef, useState } from 'react';
import { getCachedThumbnail, renderPageToDataUrl } from './render';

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

/** True once the element has come within 280 px of the visible area (at once without an observer). */
function useNearView(ref: React.RefObject<HTMLElement | null>, enabled: boolean): boolean {
  const [near, setNear] = useState(false);
  useEffect(() => {
    if (!enabled || near) return;
    const el = ref.current;
    if (typeof IntersectionObserver === 'undefined' || !el) {
      setNear(true);
      return;
    }
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting)) {
          setNear(true);
          observer.disconnect();
        }
      },
      { rootMargin: NEAR_VIEW_MARGIN },
    );
    observer.observe(el);
    return () => observer.disconnect();
  }, [ref, enabled, near]);
  return near;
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
  const near = useNearView(ref, !blank && !cached);

  useEffect(() => {
    if (blank) return;
    const hit = getCachedThumbnail(filePath, pageNumber, width);
    if (hit) {
      setState({ status: 'ready', url: hit });
      return;
    }
    setState({ status: 'loading' });
    if (!near) return;
    let live = true;
    renderPageToDataUrl(filePath, pageNumber, width).then(
      ({ dataUrl }) => {
        if (live) setState({ status: 'ready', url: dataUrl });
      },
      (err) => {
        console.error('Thumbnail render error (' + filePath + ' p.' + pageNumber + '):', err);
        if (live) setState({ status: 'failed' });
      },
    );
    return () => {
      live = false;
    };
  }, [filePath, pageNumber, width, blank, near]);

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
