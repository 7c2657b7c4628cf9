import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import App from '../App';
import { installFakeBridge, wire } from '../test/fakeBridge';

vi.mock('../preview/PdfPageThumbnail', () => ({ default: () => <span data-testid="thumb" /> }));
// No confetti canvas in jsdom.
const confetti = vi.hoisted(() => ({ bursts: [] as unknown[] }));
vi.mock('canvas-confetti', () => {
  const fire = (options: unknown) => (confetti.bursts.push(options), Promise.resolve());
  return { default: fire, create: () => fire };
});

const info = (path: string, pageCount: number) => ({
  path, name: path.slice(path.lastIndexOf('/') + 1), size: 2048, formattedSize: '2 KB', pageCount, encrypted: false,
  version: '1.7', title: null, author: null, creator: null, producer: null, creationDate: null, modificationDate: null,
});

function start(extra: Record<string, (a: Record<string, unknown> | undefined) => unknown> = {}) {
  const fake = installFakeBridge({
    cmd_get_settings: () => null,
    cmd_get_tasks: () => [],
    cmd_get_engine_status: () => ({ libreOfficeAvailable: true, msOfficeAvailable: false, officeReady: true, officeEngineName: 'LibreOffice', tesseractAvailable: true, vietnameseOcrReady: true }),
    cmd_get_pdf_info: (a) => {
      if (String(a?.path).includes('damaged')) throw 'Không thể đọc tệp PDF: không phải PDF';
      return info(String(a?.path), 3);
    },
    cmd_save_task: () => null,
    cmd_clear_tasks: () => null,
    ...extra,
  });
  render(<App />);
  return fake;
}

const pickTool = (name: string) =>
  fireEvent.click(screen.getAllByRole('button').find((b) => b.title !== '' && b.textContent?.includes(name))!);
const openHistory = () => fireEvent.click(screen.getAllByRole('button', { name: /Lịch sử/ })[0]);

describe('tool runs in the page', () => {
  beforeEach(() => {
    confetti.bursts = [];
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });

  it('merge with a page range: result panel, the record in the history, and clearing it', async () => {
    const fake = start({ cmd_merge_pdfs: (a) => a?.outputPath });
    fake.dialogAnswers.push(['/d/a.pdf', '/d/b.pdf']);
    fireEvent.click(await screen.findByRole('button', { name: 'Chọn tệp từ máy tính' }));
    await screen.findAllByText(/2 KB • 3 trang/);
    fireEvent.change(screen.getAllByPlaceholderText('Tất cả (VD: 1-5)')[1], { target: { value: '2-3' } });
    fireEvent.click(screen.getByRole('button', { name: 'Thực hiện: Gộp PDF' }));
    await screen.findByText('Đã gộp thành công 2 tệp PDF!');
    const merge = fake.calls.find((c) => c.cmd === 'cmd_merge_pdfs')!;
    expect(JSON.parse(wire(merge)!)).toEqual({
      files: ['/d/a.pdf', '/d/b.pdf'],
      pageRanges: { '/d/b.pdf': '2-3' },
      outputPath: expect.stringMatching(/^\/home\/u\/Pelvaro_Output\/Gop_ZAE_\d{6}\.pdf$/),
    });
    expect(screen.getByRole('button', { name: 'Mở tệp #1' })).toBeTruthy();
    await waitFor(() =>
      expect(confetti.bursts).toEqual([
        { particleCount: 50, spread: 60, origin: { y: 0.7 }, colors: ['#7657F6', '#A78BFA', '#22C55E'], disableForReducedMotion: true },
      ]),
    );

    openHistory();
    const card = await screen.findByTestId('task-card');
    expect(within(card).getByText('Hoàn thành')).toBeTruthy();
    expect(within(card).getByText(/^Gop_ZAE_\d{6}\.pdf$/)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: /Xóa lịch sử/ }));
    await screen.findByText('Chưa có tác vụ nào được thực hiện');
    expect(fake.calls.filter((c) => c.cmd === 'cmd_clear_tasks')).toHaveLength(1);
  });

  it('a damaged PDF has no page count; its failed run shows the native text and a "Thất bại" card', async () => {
    const native = 'Không thể đọc tệp PDF: /d/damaged.pdf: xref not found\n\nchi tiết';
    const fake = start({
      cmd_compress_pdf: () => {
        throw native;
      },
    });
    pickTool('Nén PDF');
    fake.dialogAnswers.push(['/d/damaged.pdf']);
    fireEvent.click(await screen.findByRole('button', { name: 'Chọn tệp từ máy tính' }));
    const row = await screen.findByTestId('file-row');
    await waitFor(() => expect(fake.calls.some((c) => c.cmd === 'cmd_get_pdf_info')).toBe(true));
    expect(row.textContent).not.toMatch(/• \d+ trang/);
    fireEvent.click(screen.getByRole('button', { name: 'Thực hiện: Nén PDF' }));
    expect((await screen.findByTestId('error-panel')).textContent).toBe(native);
    const saved = fake.calls.find((c) => c.cmd === 'cmd_save_task')!;
    expect((saved.args!.task as { status: string }).status).toBe('failed');
    openHistory();
    const card = await screen.findByTestId('task-card');
    expect(within(card).getByText('Thất bại')).toBeTruthy();
    expect(card.textContent).toContain('Lỗi: ' + native);
  });

  it('page editing with rotation, deletion, duplication, a blank page and compression sends both commands', async () => {
    const fake = start({
      cmd_organize_pdf: (a) => a?.outputPath,
      cmd_compress_pdf: (a) => ({ outputPath: a?.outputPath, originalSize: 2048, compressedSize: 1024, savedBytes: 1024, savedPercentage: 50 }),
    });
    pickTool('Chỉnh sửa trang');
    fake.dialogAnswers.push(['/d/bao-cao.final.pdf']);
    fireEvent.click(await screen.findByRole('button', { name: 'Chọn tệp từ máy tính' }));
    await screen.findByText(/3 trang được giữ/);
    const card = (i: number) => screen.getAllByTestId('page-card')[i];
    fireEvent.click(within(card(0)).getByRole('button', { name: 'Xoay 90° cùng chiều kim đồng hồ' }));
    fireEvent.click(within(card(1)).getByRole('button', { name: 'Xóa trang' }));
    fireEvent.click(within(card(2)).getByRole('button', { name: 'Nhân bản trang này' }));
    fireEvent.click(screen.getByRole('button', { name: /Chèn trang trắng/ }));
    fireEvent.click(screen.getByRole('button', { name: /Nén Mạnh/ }));
    fireEvent.click(screen.getByRole('button', { name: 'Thực hiện: Chỉnh sửa trang' }));
    await screen.findByText(/^Đã chỉnh sửa trang & nén PDF thành công!/);
    const out = '/home/u/Pelvaro_Output/bao-cao.final_da_chinh_sua_va_nen.pdf';
    const sent = fake.calls.filter((c) => c.cmd === 'cmd_organize_pdf' || c.cmd === 'cmd_compress_pdf').map(wire);
    expect(sent).toEqual([
      JSON.stringify({
        file: '/d/bao-cao.final.pdf',
        instructions: [
          { originalPage: 1, rotation: 90, deleted: false, blank: false },
          { originalPage: 2, rotation: 0, deleted: true, blank: false },
          { originalPage: 3, rotation: 0, deleted: false, blank: false },
          { originalPage: 3, rotation: 0, deleted: false, blank: false },
          { originalPage: null, rotation: 0, deleted: false, blank: true },
        ],
        outputPath: out,
      }),
      JSON.stringify({ file: out, level: 'high', stripMetadata: true, outputPath: out }),
    ]);
    expect(screen.getByText('Đã chỉnh sửa trang & nén PDF thành công! Dung lượng: 0.00 MB → 0.00 MB (Tiết kiệm 50.0%).')).toBeTruthy();
  });

  it.each(['PDF > Ảnh', 'Bảo mật & Mở khóa'])('%s fails with the placeholder text', async (name) => {
    const fake = start();
    pickTool(name);
    fake.dialogAnswers.push(['/d/a.pdf']);
    fireEvent.click(await screen.findByRole('button', { name: 'Chọn tệp từ máy tính' }));
    await screen.findByTestId('file-row');
    fireEvent.click(screen.getByRole('button', { name: 'Thực hiện: ' + name }));
    expect((await screen.findByTestId('error-panel')).textContent).toBe('Chức năng đang được tích hợp thêm.');
  });
});

describe('file rows and what they count', () => {
  beforeEach(() => {
    confetti.bursts = [];
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });

  const rowText = (name: string) => screen.getAllByTestId('file-row').find((r) => r.textContent?.includes(name))!;

  it('every row shows the size the shell read; a damaged PDF settles without pages and keeps its failure', async () => {
    const fake = start({ cmd_convert_office_to_pdf: (a) => String(a?.file).replace(/\.\w+$/, '.pdf') });
    pickTool('Word > PDF');
    fake.dialogAnswers.push({
      selected: ['/d/damaged.pdf', '/d/Báo cáo.docx', '/d/ảnh.png', '/d/gone.xlsx'],
      sizes: [10240, 1572864, 524288, null],
    });
    fireEvent.click(await screen.findByRole('button', { name: 'Chọn tệp từ máy tính' }));
    await waitFor(() => expect(rowText('damaged.pdf').getAttribute('title')).toBe('Không thể đọc tệp PDF: không phải PDF'));
    const cases: [string, RegExp][] = [
      ['damaged.pdf', /0\.01 MB/],
      ['Báo cáo.docx', /1\.50 MB/],
      ['ảnh.png', /0\.50 MB/],
      ['gone.xlsx', /gone\.xlsx$/],
    ];
    for (const [name, size] of cases) {
      const row = rowText(name);
      expect(row.textContent, name).toMatch(size);
      expect(row.textContent, name).not.toContain('Đang tải...');
      expect(row.textContent, name).not.toMatch(/trang$|• \d+ trang/);
    }
    expect(fake.calls.filter((c) => c.cmd === 'cmd_get_pdf_info').map((c) => c.args?.path)).toEqual(['/d/damaged.pdf']);

    fireEvent.click(screen.getByRole('button', { name: 'Thực hiện: Word > PDF' }));
    await screen.findByText('Đã chuyển đổi 4 tài liệu Office sang PDF!');
    const task = fake.calls.find((c) => c.cmd === 'cmd_save_task')!.args!.task as { inputSize: number };
    expect(task.inputSize).toBe(10240 + 1572864 + 524288);
  });

  it('a dropped Word file shows its size and counts in the record', async () => {
    const fake = start({ cmd_convert_office_to_pdf: () => '/home/u/Pelvaro_Output/x.pdf' });
    pickTool('Word > PDF');
    await screen.findByTestId('drop-zone');
    act(() => fake.dropListeners.forEach((l) => l(['/d/x.docx'], [3145728])));
    expect((await screen.findByTestId('file-row')).textContent).toMatch(/x\.docx3\.00 MB/);
    fireEvent.click(screen.getByRole('button', { name: 'Thực hiện: Word > PDF' }));
    await screen.findByText('Đã chuyển đổi 1 tài liệu Office sang PDF!');
    const task = fake.calls.find((c) => c.cmd === 'cmd_save_task')!.args!.task as { inputSize: number };
    expect(task.inputSize).toBe(3145728);
    expect(fake.calls.some((c) => c.cmd === 'cmd_get_pdf_info')).toBe(false);
  });

  it('Office files of one stem get distinct names; a failure names its file and keeps the PDFs written before it', async () => {
    const fake = start({
      cmd_convert_office_to_pdf: (a) => {
        if (String(a?.file).endsWith('.rtf')) throw 'Chuyển đổi bằng LibreOffice thất bại (mã thoát 1).';
        return '/out/' + String(a?.outputName ?? 'baocao.pdf');
      },
    });
    pickTool('Word > PDF');
    fake.dialogAnswers.push(['/d/baocao.docx', '/e/baocao.odt', '/d/baocao.rtf', '/d/later.docx']);
    fireEvent.click(await screen.findByRole('button', { name: 'Chọn tệp từ máy tính' }));
    await waitFor(() => expect(screen.getAllByTestId('file-row')).toHaveLength(4));
    fireEvent.click(screen.getByRole('button', { name: 'Thực hiện: Word > PDF' }));
    expect((await screen.findByTestId('error-panel')).textContent).toBe(
      'baocao.rtf: Chuyển đổi bằng LibreOffice thất bại (mã thoát 1).',
    );
    const sent = fake.calls.filter((c) => c.cmd === 'cmd_convert_office_to_pdf').map((c) => JSON.parse(wire(c)!));
    expect(sent.map((a) => [a.file, a.outputName])).toEqual([
      ['/d/baocao.docx', undefined],
      ['/e/baocao.odt', 'baocao_1.pdf'],
      ['/d/baocao.rtf', 'baocao_2.pdf'],
    ]);
    const result = screen.getByTestId('result-panel');
    expect(within(result).getByText('Đã chuyển đổi 2 tài liệu Office sang PDF!')).toBeTruthy();
    expect(within(result).getAllByRole('button', { name: /^Mở tệp #/ }).map((b) => b.title)).toEqual([
      '/out/baocao.pdf',
      '/out/baocao_1.pdf',
    ]);
    await waitFor(() => expect(fake.calls.some((c) => c.cmd === 'cmd_save_task')).toBe(true));
    const task = fake.calls.find((c) => c.cmd === 'cmd_save_task')!.args!.task as { status: string; errorMessage: string };
    expect([task.status, task.errorMessage]).toEqual(['failed', 'baocao.rtf: Chuyển đổi bằng LibreOffice thất bại (mã thoát 1).']);
    expect(confetti.bursts).toEqual([]);
  });

  it('a split that writes no file is a failure, with no confetti and a failed card', async () => {
    const fake = start({ cmd_split_pdf: () => [] });
    pickTool('Tách PDF');
    fake.dialogAnswers.push(['/d/manual.pdf']);
    fireEvent.click(await screen.findByRole('button', { name: 'Chọn tệp từ máy tính' }));
    await screen.findByText(/• 3 trang/);
    fireEvent.click(screen.getByRole('button', { name: 'Thực hiện: Tách PDF' }));
    expect((await screen.findByTestId('error-panel')).textContent).toBe('Chưa nhập khoảng trang hợp lệ (ví dụ: 1-3, 4-6)');
    expect(screen.queryByTestId('result-panel')).toBeNull();
    const task = fake.calls.find((c) => c.cmd === 'cmd_save_task')!.args!.task as { status: string };
    expect(task.status).toBe('failed');
    openHistory();
    expect(within(await screen.findByTestId('task-card')).getByText('Thất bại')).toBeTruthy();
    expect(confetti.bursts).toEqual([]);
  });
});
