import { StrictMode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import type { WorkspaceProps } from './components/Workspace';
import type { ToolOptionsProps } from './components/ToolOptions';
import type { SettingsModalProps } from './components/SettingsModal';
import type { HistoryModalProps } from './components/HistoryModal';
import { installFakeBridge, wire, type FakeBridge } from './test/fakeBridge';

// The children are stand-ins that hand their properties to the test, so what is
// checked here is App's own state and wiring.
const seen: {
  workspace?: WorkspaceProps;
  options?: ToolOptionsProps;
  settings?: SettingsModalProps;
  history?: HistoryModalProps;
} = {};
vi.mock('./components/Workspace', () => ({ default: (p: WorkspaceProps) => ((seen.workspace = p), null) }));
vi.mock('./components/ToolOptions', () => ({ default: (p: ToolOptionsProps) => ((seen.options = p), null) }));
vi.mock('./components/SettingsModal', () => ({ default: (p: SettingsModalProps) => ((seen.settings = p), null) }));
vi.mock('./components/HistoryModal', () => ({ default: (p: HistoryModalProps) => ((seen.history = p), null) }));
vi.mock('./components/PdfViewerModal', () => ({ default: () => null }));
// jsdom has no canvas drawing.
vi.mock('canvas-confetti', () => ({ default: () => Promise.resolve(), create: () => () => Promise.resolve() }));

import App from './App';

const STATUS = {
  libreOfficeAvailable: true, libreOfficePath: '/usr/bin/soffice', libreOfficeVersion: '7.4', msOfficeAvailable: false,
  msOfficeVersion: null, officeReady: true, officeEngineName: 'LibreOffice', tesseractAvailable: true,
  tesseractPath: '/usr/bin/tesseract', tesseractVersion: '5.3', vietnameseOcrReady: true,
};

const task = (i: number) => ({
  id: 't' + i, toolId: 'merge', toolName: 'Gộp PDF', inputFiles: [], outputFiles: [], status: 'completed',
  progress: 100, startedAt: '10:00:00', inputSize: 0, outputSize: 0,
});

function start(handlers: Parameters<typeof installFakeBridge>[0] = {}): FakeBridge {
  const fake = installFakeBridge({
    cmd_get_settings: () => null,
    cmd_get_tasks: () => [],
    cmd_get_engine_status: () => STATUS,
    ...handlers,
  });
  render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
  return fake;
}

const startupDone = (fake: FakeBridge) =>
  waitFor(() => expect(fake.calls.some((c) => c.cmd === 'cmd_get_engine_status')).toBe(true));

beforeEach(() => {
  for (const k of Object.keys(seen)) delete seen[k as keyof typeof seen];
});
afterEach(() => vi.restoreAllMocks());

describe('App start-up', () => {
  it('loads once, in order, and takes the stored output folder', async () => {
    const fake = start({
      cmd_get_settings: () => ({ defaultOutputDir: '/data/out', libreOfficePath: '/opt/soffice' }),
      cmd_get_tasks: () => Array.from({ length: 120 }, (_, i) => task(i)),
    });
    expect(seen.workspace?.outputDir).toBe('/home/u/Pelvaro_Output');
    expect(seen.options?.engineStatus.officeEngineName).toBe('Đang kiểm tra...');
    await startupDone(fake);
    await waitFor(() => expect(seen.options?.engineStatus).toEqual(STATUS));
    expect(fake.calls.map((c) => [c.cmd, wire(c)])).toEqual([
      ['cmd_get_settings', undefined],
      ['cmd_get_tasks', '{"limit":50}'],
      ['cmd_get_engine_status', '{"loCustom":"/opt/soffice"}'],
    ]);
    expect(seen.workspace?.outputDir).toBe('/data/out');
    expect(seen.settings?.settings).toEqual({ defaultOutputDir: '/data/out', libreOfficePath: '/opt/soffice' });
    expect(seen.history?.tasks).toHaveLength(120);
    expect(document.querySelector('[data-history-badge]')?.textContent).toBe('99+');
  });

  it('keeps the platform folder for an empty stored one and the defaults when nothing is stored', async () => {
    const fake = start({ cmd_get_settings: () => ({ defaultOutputDir: '' }) });
    await startupDone(fake);
    expect(seen.workspace?.outputDir).toBe('/home/u/Pelvaro_Output');
    expect(document.querySelector('[data-history-badge]')).toBeNull();
  });

  it('starts with the documented initial state', async () => {
    const fake = start();
    await startupDone(fake);
    const o = seen.options!;
    expect(o.tool.id).toBe('merge');
    expect([o.splitOptions, o.compressOptions, o.watermarkOptions, o.imageToPdfOptions, o.securityOptions]).toEqual([
      { mode: 'all_pages' },
      { level: 'medium', stripMetadata: true },
      { text: 'PELVARO', fontSize: 32, opacity: 0.25, rotation: 45, pageNumbers: true, pageNumberFormat: 'Trang {n} / {total}' },
      { pageSize: 'A4', orientation: 'portrait', marginMm: 10, centerImage: true },
      { userPassword: '', ownerPassword: '' },
    ]);
    expect([o.organizePages, o.organizeCompressLevel, o.metaTitle, o.metaAuthor, o.metaStripAll, o.ocrLanguage, o.ocrFormat]).toEqual(
      [[], 'none', '', '', false, 'vie', 'searchable_pdf'],
    );
    const w = seen.workspace!;
    expect([w.files, w.pageRanges, w.isProcessing, w.progress, w.resultMessage, w.resultOutputFiles, w.errorMessage]).toEqual(
      [[], {}, false, 0, null, [], null],
    );
    expect(seen.settings?.settings).toMatchObject({ defaultOutputDir: '/home/u/Pelvaro_Output', duplicateAction: 'rename' });
  });
});

describe('App handlers', () => {
  it('selecting a tool, even the selected one, clears the error and result panels', async () => {
    const fake = start();
    await startupDone(fake);
    act(() => seen.workspace!.onExecute());
    await waitFor(() => expect(seen.workspace?.errorMessage).toBe('Vui lòng chọn ít nhất một tệp để xử lý.'));
    fireEvent.click(document.querySelector('[data-tool-id="merge"]')!);
    expect(seen.workspace?.errorMessage).toBeNull();
    fireEvent.click(document.querySelector('[data-tool-id="split"]')!);
    expect(seen.workspace?.tool.id).toBe('split');
    expect(seen.options?.tool.name).toBe('Tách PDF');
  });

  it('a run keeps its own tool when another is picked while it runs, and refuses a second start', async () => {
    let finish: (path: string) => void = () => {};
    const fake = start({
      cmd_get_pdf_info: (args) => ({ path: args?.path, name: 'a.pdf', size: 10, formattedSize: '10 B', pageCount: 2 }),
      cmd_merge_pdfs: () => new Promise((resolve) => (finish = resolve)),
      cmd_save_task: () => null,
    });
    await startupDone(fake);
    act(() => seen.workspace!.setFiles([{ path: '/in/a.pdf', name: 'a.pdf', size: 0, formattedSize: 'Đang tải...' }]));
    act(() => seen.workspace!.onExecute());
    await waitFor(() => expect(fake.calls.some((c) => c.cmd === 'cmd_merge_pdfs')).toBe(true));
    act(() => seen.workspace!.onExecute());
    fireEvent.click(document.querySelector('[data-tool-id="split"]')!);
    expect(seen.workspace?.isProcessing).toBe(true);
    await act(async () => finish('/home/u/Pelvaro_Output/Gop_ZAE_000001.pdf'));
    await waitFor(() => expect(seen.workspace?.isProcessing).toBe(false));
    expect(fake.calls.filter((c) => c.cmd === 'cmd_merge_pdfs')).toHaveLength(1);
    expect([seen.workspace?.tool.id, seen.workspace?.runTool?.id]).toEqual(['split', 'merge']);
    expect(seen.workspace?.resultOutputFiles).toEqual(['/home/u/Pelvaro_Output/Gop_ZAE_000001.pdf']);
    await waitFor(() => expect(seen.history?.tasks.map((t) => t.toolId)).toEqual(['merge']));
  });

  it('fetches document information of PDF entries one by one and builds the page list from the first', async () => {
    const order: string[] = [];
    const fake = start({
      cmd_get_pdf_info: (args) => {
        const path = String(args?.path);
        order.push(path);
        if (path === '/bad.pdf') throw 'Lỗi khi đọc PDF: damaged';
        return { path, name: path.slice(1), size: 10, formattedSize: '10 B', pageCount: path === '/a.PDF' ? 3 : 5 };
      },
    });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await startupDone(fake);
    act(() =>
      seen.workspace!.setFiles([
        { path: '/notes.txt', name: 'notes.txt', size: 0, formattedSize: 'Đang tải...' },
        { path: '/bad.pdf', name: 'bad.pdf', size: 0, formattedSize: 'Đang tải...' },
        { path: '/a.PDF', name: 'a.PDF', size: 0, formattedSize: 'Đang tải...' },
        { path: '/b.pdf', name: 'b.pdf', size: 0, formattedSize: 'Đang tải...' },
      ]),
    );
    await waitFor(() => expect(seen.workspace?.files.map((f) => f.pageCount)).toEqual([undefined, undefined, 3, 5]));
    expect(order).toEqual(['/bad.pdf', '/a.PDF', '/b.pdf']);
    await waitFor(() =>
      expect(seen.options?.organizePages).toEqual([
        { pageNumber: 1, rotation: 0, deleted: false },
        { pageNumber: 2, rotation: 0, deleted: false },
        { pageNumber: 3, rotation: 0, deleted: false },
      ]),
    );

    expect(seen.workspace?.files[1]).toMatchObject({ infoError: 'Lỗi khi đọc PDF: damaged', formattedSize: '' });

    // Edits survive a change of list that keeps the first PDF and its page count.
    act(() => seen.options!.setOrganizePages([{ pageNumber: 3, rotation: 90, deleted: false }]));
    act(() => seen.workspace!.setFiles((prev) => prev.filter((f) => f.path !== '/b.pdf')));
    await waitFor(() => expect(seen.workspace?.files).toHaveLength(3));
    expect(seen.options?.organizePages).toEqual([{ pageNumber: 3, rotation: 90, deleted: false }]);
    expect(order).toEqual(['/bad.pdf', '/a.PDF', '/b.pdf']);

    act(() => seen.workspace!.setFiles([]));
    await waitFor(() => expect(seen.options?.organizePages).toEqual([]));
  });

  it('asks once per added file, also when answers arrive between renders', async () => {
    const asked: string[] = [];
    const later = <T,>(v: () => T) => new Promise<T>((resolve, reject) => setTimeout(() => {
      try { resolve(v()); } catch (e) { reject(e); }
    }, 5));
    const fake = start({
      cmd_get_pdf_info: (args) => {
        const path = String(args?.path);
        asked.push(path);
        return later(() => {
          if (path.includes('bad')) throw 'Không thể mở file PDF: damaged';
          return { path, name: path.slice(4), size: 2048, formattedSize: '2.0 KB', pageCount: 4 };
        });
      },
    });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await startupDone(fake);
    const batch = ['/in/a.pdf', '/in/bad.pdf', '/in/c.pdf'].map((path) => ({ path, name: path.slice(4), size: 0, formattedSize: 'Đang tải...' }));
    act(() => seen.workspace!.setFiles(batch));
    await waitFor(() => expect(seen.workspace?.files.map((f) => f.pageCount ?? f.infoError)).toEqual([4, 'Không thể mở file PDF: damaged', 4]));
    // A later batch asks only for its own new file; the damaged one is not asked again.
    act(() => seen.workspace!.setFiles((prev) => [...prev, { path: '/in/d.pdf', name: 'd.pdf', size: 0, formattedSize: 'Đang tải...' }]));
    await waitFor(() => expect(seen.workspace?.files[3].pageCount).toBe(4));
    await new Promise((r) => setTimeout(r, 50));
    expect(asked).toEqual(['/in/a.pdf', '/in/bad.pdf', '/in/c.pdf', '/in/d.pdf']);
    // The same file added anew is a new entry and is asked again.
    act(() => seen.workspace!.setFiles([{ path: '/in/bad.pdf', name: 'bad.pdf', size: 0, formattedSize: 'Đang tải...' }]));
    await waitFor(() => expect(asked).toHaveLength(5));
    await waitFor(() => expect(seen.workspace?.files[0].infoError).toBe('Không thể mở file PDF: damaged'));
    expect(seen.workspace?.files[0].formattedSize).toBe('');
  });

  it('saving the settings stores them, then asks the engine status with their paths', async () => {
    const saved = { ...STATUS, tesseractAvailable: false };
    const fake = start({ cmd_save_settings: () => null });
    await startupDone(fake);
    const edited = { ...seen.settings!.settings, libreOfficePath: '', tesseractPath: '/t/tesseract' };
    act(() => seen.settings!.setSettings(edited));
    fake.handlers.cmd_get_engine_status = () => saved;
    fake.calls.length = 0;
    await act(() => seen.settings!.onSave());
    expect(fake.calls.map((c) => [c.cmd, wire(c)])).toEqual([
      ['cmd_save_settings', JSON.stringify({ settings: edited })],
      ['cmd_get_engine_status', '{"loCustom":"","tessCustom":"/t/tesseract"}'],
    ]);
    expect(seen.options?.engineStatus).toEqual(saved);
    expect(seen.workspace?.outputDir).toBe('/home/u/Pelvaro_Output');
  });

  it('a failed save asks nothing more and changes nothing', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const fake = start({
      cmd_save_settings: () => {
        throw 'database is locked';
      },
    });
    await startupDone(fake);
    fake.calls.length = 0;
    await act(() => seen.settings!.onSave());
    expect(fake.calls.map((c) => c.cmd)).toEqual(['cmd_save_settings']);
    expect(window.localStorage.getItem('pelvaro_settings')).toBeNull();
  });

  it('clearing the history empties the list only after the command succeeds', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    let fail = true;
    const fake = start({
      cmd_get_tasks: () => [task(1), task(2)],
      cmd_clear_tasks: () => {
        if (fail) throw 'database is locked';
        return null;
      },
    });
    await startupDone(fake);
    await waitFor(() => expect(seen.history?.tasks).toHaveLength(2));
    await act(() => seen.history!.onClearHistory());
    expect(seen.history?.tasks).toHaveLength(2);
    fail = false;
    await act(() => seen.history!.onClearHistory());
    expect(seen.history?.tasks).toEqual([]);
  });

  it('opens and closes the dialogs through their flags', async () => {
    const fake = start();
    await startupDone(fake);
    fireEvent.click(screen.getByTitle('Lịch sử tác vụ'));
    expect(seen.history?.isOpen).toBe(true);
    act(() => seen.history!.onClose());
    expect(seen.history?.isOpen).toBe(false);
    fireEvent.click(screen.getByTitle('Cài đặt hệ thống'));
    expect(seen.settings?.isOpen).toBe(true);
    act(() => seen.settings!.onClose());
    act(() => seen.options!.onOpenSettings());
    expect(seen.settings?.isOpen).toBe(true);
    act(() => seen.settings!.onClose());
    fireEvent.click(screen.getByTitle('Hướng dẫn sử dụng'));
    expect(document.querySelector('[role="dialog"][aria-label="Hướng dẫn sử dụng Pelvaro"]')).not.toBeNull();
    fireEvent.click(screen.getByText('Đã hiểu'));
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    fireEvent.click(screen.getByTitle('Thông tin phần mềm'));
    expect(document.querySelector('[role="dialog"][aria-label="Thông tin phần mềm"]')).not.toBeNull();
    fireEvent.click(screen.getByTitle('Đóng'));
    expect(document.querySelector('[role="dialog"]')).toBeNull();
  });
});
