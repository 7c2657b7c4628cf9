import { act, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import type { CompressOptions, FileEntry, OrganizeCompressLevel, PageEntry } from '../../types';
import PageEditor from './PageEditor';
import { ESTIMATED_ROW_STRIDE, columnsForWidth, gridWindow, type GridMetrics } from './pageGrid';

vi.mock('../../preview/PdfPageThumbnail', () => ({
  default: (p: { pageNumber: number; blank?: boolean }) => <div data-testid="thumb">{p.blank ? 'Trang trắng' : 'thumb ' + p.pageNumber}</div>,
}));

describe('grid window', () => {
  const m = (columns: number, rowStride = 100, viewportHeight = 480): GridMetrics => ({ columns, rowStride, gap: 12, viewportHeight });
  // count, scrollTop, metrics → mounted [first, end) and the padding that stands for the rest.
  it.each([
    ['empty list', 0, 0, m(5), [0, 0, 0, 0]],
    ['top of a long list: visible rows 0-4, two more below', 2415, 0, m(5), [0, 35, 0, (483 - 7) * 100]],
    ['middle: two rows above and below the visible ones', 2415, 24000, m(5), [1190, 1235, 238 * 100, (483 - 247) * 100]],
    ['between rows: the row cut at the bottom counts', 2415, 24050, m(5), [1190, 1240, 238 * 100, (483 - 248) * 100]],
    ['bottom: the last row is short', 2415, 48300 - 480, m(5), [2380, 2415, 476 * 100, 0]],
    ['scrolled beyond the end counts as the end', 2415, 1e9, m(5), [2380, 2415, 476 * 100, 0]],
    ['negative scroll', 100, -50, m(4), [0, 28, 0, 18 * 100]],
    ['short list: everything', 7, 0, m(2), [0, 7, 0, 0]],
    ['unmeasured stride falls back to the estimate', 100, 0, m(5, 0), [0, 20, 0, 16 * ESTIMATED_ROW_STRIDE]],
  ])('%s', (_name, count, top, metrics, [first, end, padTop, padBottom]) => {
    expect(gridWindow(count, top, metrics)).toEqual({ first, end, padTop, padBottom });
  });

  it('keeps the whole list height: padding + mounted rows = all rows', () => {
    const metrics = m(4, 317.5, 480);
    for (const top of [0, 1, 5000, 123456.7, 192000]) {
      const w = gridWindow(2415, top, metrics);
      const rows = Math.ceil(2415 / 4);
      const mountedRows = Math.ceil((w.end - w.first) / 4);
      expect(w.padTop + mountedRows * 317.5 + w.padBottom).toBeCloseTo(rows * 317.5);
      expect(w.first % 4).toBe(0);
    }
  });

  it.each([
    [500, 2],
    [640, 3],
    [767, 3],
    [768, 4],
    [1023, 4],
    [1024, 5],
    [1920, 5],
  ])('a window %s px wide lays out %s columns', (width, columns) => {
    expect(columnsForWidth(width)).toBe(columns);
  });
});

const fresh = (n: number): PageEntry[] => Array.from({ length: n }, (_, i) => ({ pageNumber: i + 1, rotation: 0, deleted: false }));
const source: FileEntry = { path: '/d/big.pdf', name: 'big.pdf', size: 6534438, formattedSize: '6.23 MB', pageCount: 2415 };

function Harness({ seen }: { seen: { pages: PageEntry[] } }) {
  const [pages, setPages] = useState(fresh(2415));
  const [compress, setCompress] = useState<CompressOptions>({ level: 'medium', stripMetadata: true });
  const [level, setLevel] = useState<OrganizeCompressLevel>('none');
  seen.pages = pages;
  return (
    <PageEditor
      files={[source]}
      pages={pages}
      setPages={setPages}
      onPreviewPage={() => {}}
      compressOptions={compress}
      setCompressOptions={setCompress}
      level={level}
      setLevel={setLevel}
      onQuickCompress={() => {}}
    />
  );
}

const labels = () => screen.getAllByTestId('page-label').map((e) => e.textContent);
const card = (label: string) => screen.getAllByTestId('page-card').find((c) => within(c).queryByText(label))!;

describe('page editor on a long document', () => {
  it('mounts only the cards near the scroll position, and edits there reach the whole list', { timeout: 60000 }, async () => {
    // jsdom lays nothing out: five columns (1024 px window), the estimated row height, a 480 px grid.
    const seen = { pages: [] as PageEntry[] };
    render(<Harness seen={seen} />);
    const list = screen.getByTestId('page-grid-list');
    // Spacers stand for the rows not mounted; with the 12 px row gap beside each, their exact height.
    const spacers = () => [...list.querySelectorAll<HTMLElement>('[data-grid-spacer]')].map((e) => e.style.height);
    const rows = (n: number) => n * ESTIMATED_ROW_STRIDE - 12 + 'px';
    expect(labels()).toEqual(fresh(20).map((p) => 'Trang gốc ' + p.pageNumber));
    expect(spacers()).toEqual([rows(483 - 4)]);
    expect(screen.getByText(/\(2415 trang được giữ/)).toBeTruthy();

    // Scrolled to row 240 (page 1201): rows 238 to 243 are mounted.
    await act(async () => {
      list.scrollTop = 240 * ESTIMATED_ROW_STRIDE;
      fireEvent.scroll(list);
    });
    const mounted = labels();
    expect([mounted.length, mounted[0], mounted.at(-1)]).toEqual([30, 'Trang gốc 1191', 'Trang gốc 1220']);
    expect(spacers()).toEqual([rows(238), rows(483 - 244)]);
    expect(within(card('Trang gốc 1201')).getByText('#1201')).toBeTruthy();

    // The buttons of a card far down work, by pointer and by keyboard.
    fireEvent.click(within(card('Trang gốc 1201')).getByRole('button', { name: 'Đổi vị trí sang phải' }));
    expect(seen.pages.slice(1199, 1203).map((p) => p.pageNumber)).toEqual([1200, 1202, 1201, 1203]);
    expect(within(card('Trang gốc 1201')).getByText('#1202')).toBeTruthy();
    const user = userEvent.setup();
    within(card('Trang gốc 1210')).getByRole('button', { name: 'Xoay 90° cùng chiều kim đồng hồ' }).focus();
    await user.keyboard('{Enter}');
    expect(seen.pages[1209]).toEqual({ pageNumber: 1210, rotation: 90, deleted: false });
    expect(labels()).toContain('Trang gốc 1210 (90°)');

    // The end of the list: the last card's move-right is disabled; a blank page appended shows there.
    fireEvent.click(screen.getByRole('button', { name: /Chèn trang trắng/ }));
    await act(async () => {
      list.scrollTop = 1e7;
      fireEvent.scroll(list);
    });
    const last = screen.getAllByTestId('page-card').at(-1)!;
    expect(within(last).getByText('#2416')).toBeTruthy();
    expect(within(last).getByTestId('page-label').textContent).toBe('Trang trắng');
    expect(within(last).getByRole('button', { name: 'Đổi vị trí sang phải' }).hasAttribute('disabled')).toBe(true);
    expect(spacers()).toEqual([rows(480)]);
  });
});
