import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { FileEntry } from '../types';

interface Call {
  page: number;
  zoom: number;
  rotation: number;
}

const draw = vi.hoisted(() => ({
  calls: [] as Call[],
  active: 0,
  peak: 0,
  pages: 20,
  fail: new Set<number>(),
}));

vi.mock('../preview/render', async (importActual) => {
  const actual = await importActual<typeof import('../preview/render')>();
  return {
    ...actual,
    renderPageToCanvas: async (_path: string, page: number, _c: HTMLCanvasElement, zoom = 100, rotation = 0, signal?: AbortSignal) => {
      draw.calls.push({ page, zoom, rotation });
      draw.active += 1;
      draw.peak = Math.max(draw.peak, draw.active);
      try {
        await new Promise((r) => setTimeout(r, 5));
        if (signal?.aborted) throw new actual.RenderAborted();
        if (draw.fail.has(page)) throw new Error('Invalid PDF structure.');
        return draw.pages;
      } finally {
        draw.active -= 1;
      }
    },
  };
});

import PdfViewerModal from './PdfViewerModal';

const FILE: FileEntry = { path: '/d/a.pdf', name: 'a.pdf', size: 10, formattedSize: '0.01 MB', pageCount: 3, version: '1.7' };
const pageText = () => screen.getByTestId('viewer-page').textContent;
const key = (k: string) => fireEvent.keyDown(window, { key: k });

beforeEach(() => {
  draw.calls = [];
  draw.active = 0;
  draw.peak = 0;
  draw.pages = 20;
  draw.fail = new Set();
});

describe('page viewer', () => {
  it('ten quick presses of the next-page key end on page 11 with no error, one render at a time', async () => {
    render(<PdfViewerModal file={FILE} initialPage={1} onClose={() => {}} />);
    await waitFor(() => expect(pageText()).toBe('Trang 1 / 20'));
    for (let i = 0; i < 10; i++) key('ArrowRight');
    expect(pageText()).toBe('Trang 11 / 20');
    await waitFor(() => expect(draw.calls.at(-1)?.page).toBe(11));
    await waitFor(() => expect(screen.queryByText(/Đang hiển thị trang/)).toBeNull());
    expect(screen.queryByTestId('viewer-error')).toBeNull();
    expect(draw.peak).toBe(1);
    expect(screen.getByTestId('viewer-facts').textContent).toBe('0.01 MB • 20 trang • PDF 1.7');
  });

  it('pages stay within 1 and the page count; zoom stops at 50 and 250; rotation cycles', async () => {
    draw.pages = 2;
    const onClose = vi.fn();
    render(<PdfViewerModal file={FILE} initialPage={2} onClose={onClose} />);
    await waitFor(() => expect(pageText()).toBe('Trang 2 / 2'));
    key('ArrowRight');
    expect(pageText()).toBe('Trang 2 / 2');
    expect(screen.getByRole('button', { name: /Trang sau/ })).toHaveProperty('disabled', true);
    key('ArrowLeft');
    key('ArrowLeft');
    expect(pageText()).toBe('Trang 1 / 2');
    expect(screen.getByRole('button', { name: /Trang trước/ })).toHaveProperty('disabled', true);

    const zoom = () => screen.getByTestId('viewer-zoom').textContent;
    for (let i = 0; i < 3; i++) fireEvent.click(screen.getByRole('button', { name: 'Thu nhỏ' }));
    expect(zoom()).toBe('50%');
    for (let i = 0; i < 9; i++) fireEvent.click(screen.getByRole('button', { name: 'Phóng to' }));
    expect(zoom()).toBe('250%');
    const turns: number[] = [];
    for (let i = 0; i < 4; i++) {
      fireEvent.click(screen.getByRole('button', { name: 'Xoay trang 90°' }));
      await waitFor(() => expect(draw.calls.at(-1)?.rotation).toBe(((i + 1) * 90) % 360));
      turns.push(draw.calls.at(-1)!.rotation);
    }
    expect(turns).toEqual([90, 180, 270, 0]);
    key('Escape');
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('a failed page shows its error; moving on tries again and shows the page', async () => {
    draw.fail.add(1);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    render(<PdfViewerModal file={FILE} onClose={() => {}} />);
    await screen.findByText('Không thể tải trang PDF');
    expect(screen.getByText('Invalid PDF structure.')).toBeTruthy();
    key('ArrowRight');
    await waitFor(() => expect(screen.queryByTestId('viewer-error')).toBeNull());
    await waitFor(() => expect(draw.calls.at(-1)?.page).toBe(2));
  });

  it('opening on another start page resets page, zoom and rotation', async () => {
    const { rerender } = render(<PdfViewerModal file={FILE} initialPage={1} onClose={() => {}} />);
    fireEvent.click(screen.getByRole('button', { name: 'Phóng to' }));
    fireEvent.click(screen.getByRole('button', { name: 'Xoay trang 90°' }));
    await act(async () => rerender(<PdfViewerModal file={FILE} initialPage={3} onClose={() => {}} />));
    await waitFor(() => expect(draw.calls.at(-1)).toEqual({ page: 3, zoom: 100, rotation: 0 }));
    expect(screen.getByTestId('viewer-zoom').textContent).toBe('100%');
  });
});
