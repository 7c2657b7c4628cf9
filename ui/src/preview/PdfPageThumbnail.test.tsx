import { act, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

const renders = vi.hoisted(() => ({
  calls: [] as [string, number, number][],
  requests: [] as { priority: number; signal?: AbortSignal }[],
  next: null as null | ((url: string) => void),
  fail: false,
}));

vi.mock('./render', () => ({
  getCachedThumbnail: (path: string, page: number) => (path === '/cached.pdf' ? 'data:image/jpeg;cached' + page : undefined),
  renderPageToDataUrl: (path: string, page: number, width: number, request?: { priority: number; signal?: AbortSignal }) => {
    renders.calls.push([path, page, width]);
    if (request) renders.requests.push(request);
    if (renders.fail) return Promise.reject(new Error('bad'));
    return new Promise((resolve) => {
      renders.next = (url) => resolve({ dataUrl: url, pageCount: 3 });
    });
  },
}));

import PdfPageThumbnail, { SETTLE_MS } from './PdfPageThumbnail';
import { PRIORITY_NEAR, PRIORITY_VISIBLE } from './slots';

// The thumbnail watches two edges: 280 px around the visible area, and the visible area itself.
const watchers = new Map<string, (hit: boolean) => void>();
class FakeObserver {
  constructor(cb: IntersectionObserverCallback, options?: IntersectionObserverInit) {
    const margin = options?.rootMargin ?? '';
    expect(['280px', '0px']).toContain(margin);
    watchers.set(margin, (hit) => cb([{ isIntersecting: hit } as IntersectionObserverEntry], this as unknown as IntersectionObserver));
  }
  observe() {}
  disconnect() {}
}
// Coming within 280 px (or into view) and staying there long enough to be drawn.
const settle = () => new Promise((r) => setTimeout(r, SETTLE_MS + 20));
const observed = (hit: boolean) => watchers.get('280px')!(hit);
const seen = (hit: boolean) => watchers.get('0px')!(hit);

afterEach(() => {
  renders.calls = [];
  renders.requests = [];
  renders.next = null;
  renders.fail = false;
  watchers.clear();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('page thumbnail', () => {
  it('renders only once near the visible area, and drops a render whose page changed meanwhile', async () => {
    vi.stubGlobal('IntersectionObserver', FakeObserver);
    const { rerender } = render(<PdfPageThumbnail filePath="/a.pdf" pageNumber={1} width={160} />);
    expect(screen.getByText('Trang 1')).toBeTruthy();
    expect(renders.calls).toEqual([]);
    await act(async () => observed(true));
    await act(settle);
    expect(renders.calls).toEqual([['/a.pdf', 1, 160]]);
    const stale = renders.next!;
    rerender(<PdfPageThumbnail filePath="/a.pdf" pageNumber={2} width={160} />);
    await act(async () => stale('data:image/jpeg;old'));
    await act(settle);
    expect(screen.queryByRole('img')).toBeNull();
    await act(async () => renders.next!('data:image/jpeg;new'));
    expect(screen.getByRole('img', { name: 'Trang 2' }).getAttribute('src')).toBe('data:image/jpeg;new');
  });

  it('starts from the cache, never reads a blank page, and shows P.n after a failure', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    render(<PdfPageThumbnail filePath="/cached.pdf" pageNumber={4} rotation={90} />);
    const img = screen.getByRole('img', { name: 'Trang 4' });
    expect(img.getAttribute('src')).toBe('data:image/jpeg;cached4');
    expect((img as HTMLImageElement).style.transform).toBe('rotate(90deg) scale(0.75)');
    render(<PdfPageThumbnail filePath="/x.pdf" pageNumber={1} blank />);
    expect(screen.getByText('Trang trắng')).toBeTruthy();
    expect(renders.calls).toEqual([]);
    renders.fail = true;
    // Without an intersection observer the thumbnail counts as visible at once.
    vi.stubGlobal('IntersectionObserver', undefined);
    render(<PdfPageThumbnail filePath="/bad.pdf" pageNumber={7} />);
    expect(await screen.findByText('P.7')).toBeTruthy();
  });

  it('follows the view: nothing while scrolling goes on, visible before near, cancelled once scrolled past', async () => {
    vi.stubGlobal('IntersectionObserver', FakeObserver);
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { unmount } = render(<PdfPageThumbnail filePath="/a.pdf" pageNumber={5} width={220} />);

    // A scroll brings the card near and takes it away again while it goes on: no render.
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance'] });
    const scroll = () => document.dispatchEvent(new Event('scroll'));
    scroll();
    await act(async () => observed(true));
    for (let i = 0; i < 6; i++) {
      await act(async () => vi.advanceTimersByTime(SETTLE_MS / 2));
      scroll();
    }
    expect(renders.calls).toEqual([]);
    await act(async () => observed(false));
    await act(async () => vi.advanceTimersByTime(SETTLE_MS * 2));
    expect(renders.calls).toEqual([]);
    vi.useRealTimers();

    // Near only: queued behind visible cards; in view: moves ahead; scrolled out: back again.
    await act(async () => observed(true));
    await act(settle);
    expect(renders.calls).toEqual([['/a.pdf', 5, 220]]);
    const request = renders.requests[0];
    expect([request.priority, request.signal?.aborted]).toEqual([PRIORITY_NEAR, false]);
    await act(async () => seen(true));
    expect(request.priority).toBe(PRIORITY_VISIBLE);
    await act(async () => seen(false));
    expect(request.priority).toBe(PRIORITY_NEAR);

    // Beyond the margin the pending render is cancelled, silently; coming back asks again.
    await act(async () => observed(false));
    expect(request.signal?.aborted).toBe(true);
    expect(screen.getByText('Trang 5')).toBeTruthy();
    await act(async () => {
      observed(true);
      seen(true);
    });
    await act(settle);
    expect(renders.requests.map((r) => [r.priority, r.signal?.aborted])).toEqual([
      [PRIORITY_NEAR, true],
      [PRIORITY_VISIBLE, false],
    ]);
    unmount();
    expect(renders.requests[1].signal?.aborted).toBe(true);
    expect(error).not.toHaveBeenCalled();
  });
});
