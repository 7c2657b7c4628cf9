import { act, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

const renders = vi.hoisted(() => ({ calls: [] as [string, number, number][], next: null as null | ((url: string) => void), fail: false }));

vi.mock('./render', () => ({
  getCachedThumbnail: (path: string, page: number) => (path === '/cached.pdf' ? 'data:image/jpeg;cached' + page : undefined),
  renderPageToDataUrl: (path: string, page: number, width: number) => {
    renders.calls.push([path, page, width]);
    if (renders.fail) return Promise.reject(new Error('bad'));
    return new Promise((resolve) => {
      renders.next = (url) => resolve({ dataUrl: url, pageCount: 3 });
    });
  },
}));

import PdfPageThumbnail from './PdfPageThumbnail';

let observed: ((hit: boolean) => void) | null = null;
class FakeObserver {
  options: IntersectionObserverInit | undefined;
  constructor(cb: IntersectionObserverCallback, options?: IntersectionObserverInit) {
    this.options = options;
    expect(options?.rootMargin).toBe('280px');
    observed = (hit) => cb([{ isIntersecting: hit } as IntersectionObserverEntry], this as unknown as IntersectionObserver);
  }
  observe() {}
  disconnect() {}
}

afterEach(() => {
  renders.calls = [];
  renders.next = null;
  renders.fail = false;
  observed = null;
  vi.unstubAllGlobals();
});

describe('page thumbnail', () => {
  it('renders only once near the visible area, and drops a render whose page changed meanwhile', async () => {
    vi.stubGlobal('IntersectionObserver', FakeObserver);
    const { rerender } = render(<PdfPageThumbnail filePath="/a.pdf" pageNumber={1} width={160} />);
    expect(screen.getByText('Trang 1')).toBeTruthy();
    expect(renders.calls).toEqual([]);
    await act(async () => observed!(true));
    expect(renders.calls).toEqual([['/a.pdf', 1, 160]]);
    const stale = renders.next!;
    rerender(<PdfPageThumbnail filePath="/a.pdf" pageNumber={2} width={160} />);
    await act(async () => stale('data:image/jpeg;old'));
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
});
