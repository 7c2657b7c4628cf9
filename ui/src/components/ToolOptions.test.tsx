import { fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { organizePdf } from '../api';
import { installFakeBridge, wire } from '../test/fakeBridge';
import { TOOLS } from '../tools';
import type { CompressOptions, FileEntry, OrganizeCompressLevel, PageEntry, SplitOptions, WatermarkOptions } from '../types';
import ToolOptions, { type ToolOptionsProps } from './ToolOptions';

// Thumbnails draw through pdf.js, which jsdom lacks; the editor's logic is what is tested here.
vi.mock('../preview/PdfPageThumbnail', () => ({
  default: (p: { pageNumber: number; blank?: boolean; onClick?: () => void }) => (
    <button type="button" data-testid="thumb" onClick={p.onClick}>
      {p.blank ? 'Trang trắng' : 'thumb ' + p.pageNumber}
    </button>
  ),
}));

const tool = (id: string) => TOOLS.find((t) => t.id === id)!;
const pdf = (path: string, pageCount?: number): FileEntry => ({
  path,
  name: path.slice(path.lastIndexOf('/') + 1),
  size: 1000,
  formattedSize: '0.01 MB',
  pageCount,
});
const fresh = (n: number): PageEntry[] => Array.from({ length: n }, (_, i) => ({ pageNumber: i + 1, rotation: 0, deleted: false }));

interface Seen {
  pages: PageEntry[];
  level: OrganizeCompressLevel;
  compress: CompressOptions;
  split: SplitOptions;
  watermark: WatermarkOptions;
}

function Harness({ toolId, files, seen, extra = {} }: { toolId: string; files: FileEntry[]; seen: Seen; extra?: Partial<ToolOptionsProps> }) {
  const [pages, setPages] = useState<PageEntry[]>(fresh(files.find((f) => f.pageCount)?.pageCount ?? 0));
  const [level, setLevel] = useState<OrganizeCompressLevel>('none');
  const [compress, setCompress] = useState<CompressOptions>({ level: 'medium', stripMetadata: true });
  const [split, setSplit] = useState<SplitOptions>({ mode: 'all_pages' });
  const [watermark, setWatermark] = useState<WatermarkOptions>({
    text: 'PELVARO', fontSize: 32, opacity: 0.25, rotation: 45, pageNumbers: true, pageNumberFormat: 'Trang {n} / {total}',
  });
  Object.assign(seen, { pages, level, compress, split, watermark });
  const noop = () => {};
  return (
    <ToolOptions
      tool={tool(toolId)}
      files={files}
      onPreviewPage={noop}
      engineStatus={{ libreOfficeAvailable: false, msOfficeAvailable: false, officeReady: false, officeEngineName: '', tesseractAvailable: false, vietnameseOcrReady: false }}
      splitOptions={split}
      setSplitOptions={setSplit}
      compressOptions={compress}
      setCompressOptions={setCompress}
      organizeCompressLevel={level}
      setOrganizeCompressLevel={setLevel}
      onQuickCompressInOrganize={noop}
      watermarkOptions={watermark}
      setWatermarkOptions={setWatermark}
      imageToPdfOptions={{ pageSize: 'A4', orientation: 'portrait', marginMm: 10, centerImage: true }}
      setImageToPdfOptions={noop}
      securityOptions={{ userPassword: '', ownerPassword: '' }}
      setSecurityOptions={noop}
      organizePages={pages}
      setOrganizePages={setPages}
      metaTitle=""
      setMetaTitle={noop}
      metaAuthor=""
      setMetaAuthor={noop}
      metaStripAll={false}
      setMetaStripAll={noop}
      ocrLanguage="vie"
      setOcrLanguage={noop}
      ocrFormat="searchable_pdf"
      setOcrFormat={noop}
      onOpenSettings={noop}
      {...extra}
    />
  );
}

const cards = () => screen.getAllByTestId('page-card');
const press = (card: number, label: string) => fireEvent.click(within(cards()[card]).getByRole('button', { name: label }));

describe('page editor', () => {
  it('the worked example sends exactly its five instructions', async () => {
    const seen = {} as Seen;
    render(<Harness toolId="organize" files={[pdf('/d/a.pdf', 3)]} seen={seen} />);
    press(2, 'Đổi vị trí sang trái');
    press(1, 'Đổi vị trí sang trái'); // list 3, 1, 2
    press(1, 'Xoay 90° cùng chiều kim đồng hồ'); // page 1 turned
    press(2, 'Xóa trang'); // page 2 deleted
    press(0, 'Nhân bản trang này'); // list 3, 3, 1, 2
    fireEvent.click(screen.getByRole('button', { name: /Chèn trang trắng/ }));
    expect(screen.getByText(/Danh sách các trang tài liệu \(4 trang được giữ/)).toBeTruthy();
    expect(screen.getAllByTestId('page-label').map((e) => e.textContent)).toEqual([
      'Trang gốc 3', 'Trang gốc 3', 'Trang gốc 1 (90°)', 'Trang gốc 2', 'Trang trắng',
    ]);

    const fake = installFakeBridge({ cmd_organize_pdf: () => '/out.pdf' });
    await organizePdf('/d/a.pdf', seen.pages, '/out.pdf');
    expect(JSON.parse(wire(fake.calls[0])!).instructions).toEqual([
      { originalPage: 3, rotation: 0, deleted: false, blank: false },
      { originalPage: 3, rotation: 0, deleted: false, blank: false },
      { originalPage: 1, rotation: 90, deleted: false, blank: false },
      { originalPage: 2, rotation: 0, deleted: true, blank: false },
      { originalPage: null, rotation: 0, deleted: false, blank: true },
    ]);
  });

  it('four turns bring an entry back to 0 and drop the degree suffix; rotate all turns deleted and blank entries too', () => {
    const seen = {} as Seen;
    render(<Harness toolId="organize" files={[pdf('/d/a.pdf', 2)]} seen={seen} />);
    const label = () => screen.getAllByTestId('page-label')[0].textContent;
    const seenLabels: (string | null)[] = [];
    for (let i = 0; i < 4; i++) {
      press(0, 'Xoay 90° cùng chiều kim đồng hồ');
      seenLabels.push(label());
    }
    expect(seenLabels).toEqual(['Trang gốc 1 (90°)', 'Trang gốc 1 (180°)', 'Trang gốc 1 (270°)', 'Trang gốc 1']);
    press(1, 'Xóa trang');
    fireEvent.click(screen.getByRole('button', { name: /Chèn trang trắng/ }));
    fireEvent.click(screen.getByRole('button', { name: /Xoay tất cả 90°/ }));
    expect(seen.pages).toEqual([
      { pageNumber: 1, rotation: 90, deleted: false },
      { pageNumber: 2, rotation: 90, deleted: true },
      { pageNumber: 3, rotation: 90, deleted: false, blank: true },
    ]);
    // A deleted entry keeps its buttons and can be restored; its duplicate is deleted too.
    press(1, 'Nhân bản trang này');
    expect(seen.pages.map((p) => p.deleted)).toEqual([false, true, true, false]);
    press(1, 'Khôi phục trang');
    expect(seen.pages[1].deleted).toBe(false);
    expect(within(cards()[0]).getByRole('button', { name: 'Đổi vị trí sang trái' })).toHaveProperty('disabled', true);
    expect(within(cards()[3]).getByRole('button', { name: 'Đổi vị trí sang phải' })).toHaveProperty('disabled', true);
  });

  it('levels: choosing one sets the compress level too, except "Không nén"; the quick button runs "medium" for "none"', () => {
    const seen = {} as Seen;
    const quick = vi.fn();
    render(<Harness toolId="organize" files={[pdf('/d/a.pdf', 1)]} seen={seen} extra={{ onQuickCompressInOrganize: quick }} />);
    fireEvent.click(screen.getByRole('button', { name: 'Nén PDF ngay (Mức Cân bằng)' }));
    expect(quick).toHaveBeenLastCalledWith('medium');
    fireEvent.click(screen.getByRole('button', { name: /Nén Nhẹ \(~20-30%\)/ }));
    expect([seen.level, seen.compress.level]).toEqual(['low', 'low']);
    fireEvent.click(screen.getByRole('button', { name: 'Nén PDF ngay (Mức Nhẹ)' }));
    expect(quick).toHaveBeenLastCalledWith('low');
    fireEvent.click(screen.getByRole('button', { name: /Không nén/ }));
    expect([seen.level, seen.compress.level]).toEqual(['none', 'low']);
    fireEvent.click(screen.getByRole('button', { name: /Nén Mạnh/ }));
    expect(screen.getByRole('button', { name: 'Nén PDF ngay (Mức Mạnh)' })).toBeTruthy();
  });

  it('shows the first PDF with a known page count, and only the hint without one', () => {
    const { unmount } = render(
      <Harness toolId="organize" files={[{ ...pdf('/d/notes.txt'), name: 'notes.txt' }, pdf('/d/x.PDF', 2), pdf('/d/y.pdf', 5)]} seen={{} as Seen} />,
    );
    expect(cards()).toHaveLength(2);
    unmount();
    render(<Harness toolId="organize" files={[pdf('/d/broken.pdf')]} seen={{} as Seen} />);
    expect(screen.queryAllByTestId('page-card')).toEqual([]);
    expect(screen.getByText(/Hãy chọn một tệp PDF ở bên dưới/)).toBeTruthy();
    expect(screen.getByText('Nén & Giảm dung lượng PDF')).toBeTruthy();
  });
});

describe('option fields', () => {
  it.each([
    ['', 1],
    ['abc', 1],
    ['0', 1],
    ['7', 7],
    ['600', 600],
  ])('pages per file "%s" is sent as %s', (typed, sent) => {
    const seen = {} as Seen;
    render(<Harness toolId="split" files={[]} seen={seen} />);
    fireEvent.click(screen.getByRole('button', { name: /Chia theo số trang/ }));
    const field = screen.getByLabelText('Số trang trên mỗi file:') as HTMLInputElement;
    expect(field.value).toBe('1');
    fireEvent.change(field, { target: { value: typed } });
    expect(seen.split.pagesPerFile).toBe(sent);
    fireEvent.click(screen.getByRole('button', { name: /Theo khoảng trang/ }));
    expect(seen.split).toEqual({ mode: 'ranges', pagesPerFile: sent });
  });

  it.each([
    ['select-all, 5, Backspace shows 1', '{Control>}a{/Control}5{Backspace}', 1],
    ['select-all, 5, Backspace, 4', '{Control>}a{/Control}5{Backspace}4', 4],
    ['Backspace on the shown 1, then 7', '{Control>}a{/Control}{Backspace}7', 7],
    ['Backspace twice, then 3 and 2', '{Control>}a{/Control}12{Backspace}{Backspace}32', 32],
    ['a 0 is shown as 1, then 9', '{Control>}a{/Control}09', 9],
  ])('pages per file: %s', async (_, keys, sent) => {
    const user = userEvent.setup();
    const seen = {} as Seen;
    render(<Harness toolId="split" files={[]} seen={seen} />);
    fireEvent.click(screen.getByRole('button', { name: /Chia theo số trang/ }));
    const field = screen.getByLabelText('Số trang trên mỗi file:') as HTMLInputElement;
    await user.click(field);
    await user.keyboard(keys);
    expect(field.value).toBe(String(sent));
    expect(seen.split.pagesPerFile).toBe(sent);
  });

  it('the opacity label rounds to whole percent', () => {
    const seen = {} as Seen;
    render(<Harness toolId="watermark" files={[]} seen={seen} />);
    expect(screen.getByText('Độ mờ: 25%')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Độ mờ: 25%'), { target: { value: '0.8' } });
    expect(screen.getByText('Độ mờ: 80%')).toBeTruthy();
    fireEvent.click(screen.getByLabelText('Chèn số trang chân trang (Footer)'));
    expect(screen.queryByText('Định dạng số trang:')).toBeNull();
    expect(seen.watermark.pageNumbers).toBe(false);
  });
});
