import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { useRef, useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { executeRun, type RunDeps, type RunState } from '../run';
import { installFakeBridge } from '../test/fakeBridge';
import { TOOLS } from '../tools';
import type { FileEntry, PageRanges } from '../types';
import Workspace, { type WorkspaceProps } from './Workspace';

vi.mock('../preview/PdfPageThumbnail', () => ({
  default: (p: { pageNumber: number; onClick?: () => void }) => (
    <button type="button" data-testid="thumb" onClick={p.onClick}>
      {'thumb ' + p.pageNumber}
    </button>
  ),
}));

const tool = (id: string) => TOOLS.find((t) => t.id === id)!;
const pdf = (path: string, pageCount?: number): FileEntry => ({
  path,
  name: path.slice(path.lastIndexOf('/') + 1),
  size: 0,
  formattedSize: '1.00 MB',
  pageCount,
});

function Harness(props: { toolId: string; initial?: FileEntry[]; seen: { files: FileEntry[]; ranges: PageRanges }; extra?: Partial<WorkspaceProps> }) {
  const [files, setFiles] = useState<FileEntry[]>(props.initial ?? []);
  const [ranges, setRanges] = useState<PageRanges>({});
  const [dir, setDir] = useState('/home/u/Pelvaro_Output');
  props.seen.files = files;
  props.seen.ranges = ranges;
  return (
    <Workspace
      tool={tool(props.toolId)}
      files={files}
      setFiles={setFiles}
      outputDir={dir}
      setOutputDir={setDir}
      onExecute={() => {}}
      isProcessing={false}
      progress={0}
      resultMessage={null}
      resultOutputFiles={[]}
      errorMessage={null}
      onPreviewFile={() => {}}
      pageRanges={ranges}
      setPageRanges={setRanges}
      {...props.extra}
    />
  );
}

const seenBox = () => ({ files: [] as FileEntry[], ranges: {} as PageRanges });

describe('workspace', () => {
  it('the dialog appends new paths for merge and replaces the file of a single-file tool', async () => {
    const fake = installFakeBridge();
    fake.dialogAnswers.push(['/d/a.pdf', '/d/b.pdf'], ['/d/b.pdf', '/d/c.pdf'], null);
    const seen = seenBox();
    const first = render(<Harness toolId="merge" seen={seen} />);
    fireEvent.click(screen.getByRole('button', { name: 'Chọn tệp từ máy tính' }));
    await screen.findByText('Danh sách tệp (2 tệp đã chọn):');
    expect(fake.dialogCalls[0]).toEqual({
      multiple: true,
      title: 'Chọn tệp cho: Gộp PDF',
      filters: [
        { name: 'Supported Documents', extensions: ['pdf'] },
        { name: 'All Files', extensions: ['*'] },
      ],
    });
    fireEvent.click(screen.getByRole('button', { name: '+ Thêm tệp khác' }));
    await screen.findByText('Danh sách tệp (3 tệp đã chọn):');
    fireEvent.click(screen.getByRole('button', { name: '+ Thêm tệp khác' }));
    await vi.waitFor(() => expect(fake.dialogCalls).toHaveLength(3));
    expect(seen.files.map((f) => [f.path, f.name, f.size, f.formattedSize])).toEqual([
      ['/d/a.pdf', 'a.pdf', 0, 'Đang tải...'],
      ['/d/b.pdf', 'b.pdf', 0, 'Đang tải...'],
      ['/d/c.pdf', 'c.pdf', 0, 'Đang tải...'],
    ]);

    first.unmount();
    const single = seenBox();
    fake.dialogAnswers.push(['/d/x.pdf', '/d/y.pdf']);
    render(<Harness toolId="compress" initial={[pdf('/d/old.pdf')]} seen={single} />);
    expect(screen.queryByRole('button', { name: '+ Thêm tệp khác' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Xóa tất cả' }));
    fireEvent.click(screen.getByRole('button', { name: 'Chọn tệp từ máy tính' }));
    await vi.waitFor(() => expect(single.files.map((f) => f.path)).toEqual(['/d/x.pdf']));
  });

  it.each([
    ['merge', ['/d/a.pdf', '/d/b.txt']],
    ['compress', ['/d/a.pdf']],
  ])('a drop on the window for %s gives the list %j with the full paths', async (id, expected) => {
    const fake = installFakeBridge();
    const seen = seenBox();
    render(<Harness toolId={id} seen={seen} />);
    await act(async () => fake.dropListeners.forEach((l) => l(['/d/a.pdf', '/d/b.txt'])));
    expect(seen.files.map((f) => f.path)).toEqual(expected);
    // Drops go to the drop zone only, which is gone once files are listed.
    expect(fake.dropListeners.size).toBe(0);
  });

  it('rows: a damaged PDF has no page count; merge rows keep range texts; moving swaps neighbours', () => {
    const seen = seenBox();
    render(<Harness toolId="merge" initial={[pdf('/d/broken.pdf'), { ...pdf('/d/ok.pdf', 2), encrypted: true }]} seen={seen} />);
    const [broken, ok] = screen.getAllByTestId('file-row');
    expect(within(broken).getByText('1.00 MB').textContent).toBe('1.00 MB');
    expect(within(ok).getByText(/1.00 MB • 2 trang/)).toBeTruthy();
    expect(within(ok).getByText('• Có mật khẩu')).toBeTruthy();
    fireEvent.change(within(ok).getByPlaceholderText('Tất cả (VD: 1-5)'), { target: { value: '2-' } });
    expect(seen.ranges).toEqual({ '/d/ok.pdf': '2-' });
    expect(within(broken).getByRole('button', { name: 'Di chuyển tệp lên' })).toHaveProperty('disabled', true);
    fireEvent.click(within(broken).getByRole('button', { name: 'Di chuyển tệp xuống' }));
    expect(seen.files.map((f) => f.path)).toEqual(['/d/ok.pdf', '/d/broken.pdf']);
    fireEvent.click(within(screen.getAllByTestId('file-row')[0]).getByRole('button', { name: 'Xóa tệp khỏi danh sách' }));
    expect(seen.files.map((f) => f.path)).toEqual(['/d/broken.pdf']);
    expect(seen.ranges).toEqual({ '/d/ok.pdf': '2-' });
  });

  it.each([
    [13, 12, 'Xem toàn bộ 13 trang'],
    [12, 12, null],
    [undefined, 1, null],
  ])('a PDF of %s pages shows %s page thumbnails and toggle %s', (count, shown, toggle) => {
    render(<Harness toolId="split" initial={[pdf('/d/a.pdf', count)]} seen={seenBox()} />);
    const grid = screen.getByTestId('page-grid');
    expect(within(grid).getAllByTestId('thumb')).toHaveLength(shown);
    if (toggle) {
      fireEvent.click(within(grid).getByRole('button', { name: toggle }));
      expect(within(grid).getAllByTestId('thumb')).toHaveLength(13);
      expect(within(grid).getByRole('button', { name: 'Thu gọn bớt (12 trang đầu)' })).toBeTruthy();
    } else {
      expect(within(grid).queryByRole('button', { name: /Xem toàn bộ/ })).toBeNull();
    }
    fireEvent.click(screen.getByRole('button', { name: 'Ẩn trang' }));
    expect(screen.queryByTestId('page-grid')).toBeNull();
    expect(screen.getByTitle('Hiện lưới ảnh các trang')).toBeTruthy();
  });

  it('the result panel reveals each output and the folder; the error panel keeps the native text', () => {
    const fake = installFakeBridge();
    const native = 'Không tìm thấy LibreOffice.\n\nHãy cài đặt LibreOffice.';
    render(
      <Harness
        toolId="split"
        initial={[pdf('/d/a.pdf', 1)]}
        seen={seenBox()}
        extra={{ resultMessage: 'Đã tách thành công thành 2 tệp PDF!', resultOutputFiles: ['/o/a_1.pdf', '/o/a_2.pdf'], errorMessage: native }}
      />,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Mở tệp #2' }));
    fireEvent.click(screen.getByRole('button', { name: /Mở thư mục chứa kết quả/ }));
    expect(fake.calls.map((c) => [c.cmd, c.args?.path])).toEqual([
      ['cmd_open_in_explorer', '/o/a_2.pdf'],
      ['cmd_open_in_explorer', '/home/u/Pelvaro_Output'],
    ]);
    expect(screen.getByTestId('error-panel').textContent).toBe(native);
  });

  it('a run that ended after another tool was picked shows its panels under its own name', () => {
    render(
      <Harness
        toolId="compress"
        initial={[pdf('/d/a.pdf', 1)]}
        seen={seenBox()}
        extra={{ runTool: tool('merge'), isProcessing: true, progress: 40, resultMessage: 'Đã gộp thành công 1 tệp PDF!' }}
      />,
    );
    expect(screen.getByText('Đang xử lý tác vụ Gộp PDF...')).toBeTruthy();
    expect(screen.getByTestId('result-panel').textContent).toMatch(/^Gộp PDFĐã gộp thành công/);
    expect(screen.getByRole('button', { name: 'Thực hiện: Nén PDF' })).toHaveProperty('disabled', true);
  });

  it('two quick presses of the run button start one run', async () => {
    let finish!: (out: string) => void;
    const merge = vi.fn(() => new Promise<string>((r) => (finish = r)));
    const deps: RunDeps = {
      api: { mergePdfs: merge, saveTaskHistory: vi.fn(async () => {}) } as unknown as RunDeps['api'],
      now: () => new Date(),
      uuid: () => 'u',
      celebrate: () => {},
      separator: () => '/',
      inShell: () => true,
    };
    function Runner() {
      const guard = useRef(false);
      const [busy, setBusy] = useState(false);
      const [message, setMessage] = useState<string | null>(null);
      const files = [pdf('/d/a.pdf', 1)];
      const state = { tool: tool('merge'), files, outputDir: '/o', pageRanges: {} } as unknown as RunState;
      const setters = {
        setIsProcessing: setBusy,
        setProgress: () => {},
        setResultMessage: setMessage,
        setResultOutputFiles: () => {},
        setErrorMessage: () => {},
        setTasks: () => {},
      };
      return (
        <Harness
          toolId="merge"
          initial={files}
          seen={seenBox()}
          extra={{ isProcessing: busy, resultMessage: message, onExecute: () => void executeRun(state, setters, guard, undefined, deps) }}
        />
      );
    }
    render(<Runner />);
    const run = screen.getByRole('button', { name: 'Thực hiện: Gộp PDF' });
    fireEvent.click(run);
    fireEvent.click(run);
    await vi.waitFor(() => expect(merge).toHaveBeenCalledTimes(1));
    expect(screen.getByText('Đang xử lý tác vụ Gộp PDF...')).toBeTruthy();
    finish('/o/m.pdf');
    await screen.findByText('Đã gộp thành công 1 tệp PDF!');
    expect(merge).toHaveBeenCalledTimes(1);
  });
});
