// The page editor's grid mounts only the rows near its scroll position; the
// rows above and below are stood for by spacers of their exact height, so the scrollbar,
// the card positions and the scroll range are those of the whole list.
import { startTransition, useCallback, useLayoutEffect, useRef, useState, type RefObject } from 'react';

export interface GridMetrics {
  columns: number;
  /** Distance from one row's top to the next row's top (card height + row gap). */
  rowStride: number;
  gap: number;
  viewportHeight: number;
}

export interface GridWindow {
  /** Index of the first mounted entry. */
  first: number;
  /** One past the last mounted entry. */
  end: number;
  padTop: number;
  padBottom: number;
}

/** Rows mounted beyond each edge of the visible area: keyboard focus and short scrolls find cards there. */
export const OVERSCAN_ROWS = 2;
/** Used until the first card has been laid out. */
export const ESTIMATED_ROW_STRIDE = 320;
export const GRID_HEIGHT = 480;

/** The grid's columns at a window width (two to five, as its classes lay them out). */
export function columnsForWidth(windowWidth: number): number {
  if (windowWidth >= 1024) return 5;
  if (windowWidth >= 768) return 4;
  if (windowWidth >= 640) return 3;
  return 2;
}

export function gridWindow(count: number, scrollTop: number, m: GridMetrics, overscan = OVERSCAN_ROWS): GridWindow {
  const columns = Math.max(1, Math.floor(m.columns) || 1);
  const stride = m.rowStride > 0 ? m.rowStride : ESTIMATED_ROW_STRIDE;
  const rows = Math.ceil(Math.max(0, count) / columns);
  if (rows === 0) return { first: 0, end: 0, padTop: 0, padBottom: 0 };
  const height = Math.max(0, m.viewportHeight);
  // Beyond the ends (elastic scrolling, a list that just got shorter) counts as the end.
  const top = Math.min(Math.max(0, scrollTop), Math.max(0, rows * stride - height));
  const firstRow = Math.min(rows - 1, Math.max(0, Math.floor(top / stride) - overscan));
  const lastRow = Math.min(rows - 1, Math.max(firstRow, Math.floor((top + height) / stride) + overscan));
  return {
    first: firstRow * columns,
    end: Math.min(count, (lastRow + 1) * columns),
    padTop: firstRow * stride,
    padBottom: (rows - 1 - lastRow) * stride,
  };
}

const sameWindow = (a: GridWindow, b: GridWindow) =>
  a.first === b.first && a.end === b.end && a.padTop === b.padTop && a.padBottom === b.padBottom;

function measure(list: HTMLElement, previous: GridMetrics): GridMetrics {
  const style = getComputedStyle(list);
  const tracks = style.gridTemplateColumns.split(' ').filter((t) => /px$/.test(t)).length;
  const columns = tracks > 0 ? tracks : columnsForWidth(window.innerWidth);
  const gap = parseFloat(style.rowGap) || previous.gap;
  const cards = list.querySelectorAll(':scope > :not([data-grid-spacer])');
  let rowStride = previous.rowStride;
  const first = cards[0] as HTMLElement | undefined;
  const below = cards[columns] as HTMLElement | undefined;
  if (first && below && below.offsetTop > first.offsetTop) rowStride = below.offsetTop - first.offsetTop;
  else if (first && first.offsetHeight > 0) rowStride = first.offsetHeight + gap;
  const viewportHeight = list.clientHeight > 0 ? list.clientHeight : previous.viewportHeight;
  return { columns, rowStride, gap, viewportHeight };
}

/**
 * The window of entries to mount in the scrolling list `ref`, kept up to date
 * with its scroll position and size.
 */
export function useGridWindow(ref: RefObject<HTMLElement | null>, count: number): GridWindow & { gap: number } {
  const metrics = useRef<GridMetrics>({
    columns: typeof window !== 'undefined' ? columnsForWidth(window.innerWidth) : 5,
    rowStride: ESTIMATED_ROW_STRIDE,
    gap: 12,
    viewportHeight: GRID_HEIGHT,
  });
  const [win, setWin] = useState<GridWindow>(() => gridWindow(count, 0, metrics.current));

  const update = useCallback(
    (scrolled = false) => {
      const list = ref.current;
      if (!list) return;
      metrics.current = measure(list, metrics.current);
      const next = gridWindow(count, list.scrollTop, metrics.current);
      const set = () => setWin((prev) => (sameWindow(prev, next) ? prev : next));
      // While scrolling, a transition: React draws the new cards in slices
      // between frames, so a drag of the scrollbar keeps moving (the spacer
      // shows until they are in).
      if (scrolled) startTransition(set);
      else set();
    },
    [ref, count],
  );

  // After every layout: the cards' real size may differ from the estimate.
  useLayoutEffect(() => {
    update();
  });

  useLayoutEffect(() => {
    const list = ref.current;
    if (!list) return;
    const onScroll = () => update(true);
    const onResize = () => update();
    list.addEventListener('scroll', onScroll, { passive: true });
    window.addEventListener('resize', onResize);
    const resize = typeof ResizeObserver !== 'undefined' ? new ResizeObserver(onResize) : null;
    resize?.observe(list);
    return () => {
      list.removeEventListener('scroll', onScroll);
      window.removeEventListener('resize', onResize);
      resize?.disconnect();
    };
  }, [ref, update]);

  return { ...win, gap: metrics.current.gap };
}
