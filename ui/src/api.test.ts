import { describe, expect, it, vi } from 'vitest';
import * as api from './api';
import type { PageEntry, WatermarkOptions } from './types';
import { installFakeBridge, wire } from './test/fakeBridge';

const WM: WatermarkOptions = {
  text: 'PELVARO',
  fontSize: 32,
  opacity: 0.25,
  rotation: 45,
  pageNumbers: true,
  pageNumberFormat: 'Trang {n} / {total}',
};

const PAGES: PageEntry[] = [
  { pageNumber: 3, rotation: 0, deleted: false },
  { pageNumber: 1, rotation: 90, deleted: false },
  { pageNumber: 2, rotation: 0, deleted: true },
  { pageNumber: 5, rotation: 0, deleted: false, blank: true },
];

describe('command wrappers', () => {
  // [what, call, command, exact request body or undefined for none]
  const cases: [string, () => Promise<unknown>, string, string | undefined][] = [
    ['pdf info', () => api.getPdfInfo('/a.pdf'), 'cmd_get_pdf_info', '{"path":"/a.pdf"}'],
    [
      'merge sends the whole range map',
      () => api.mergePdfs(['/a.pdf', '/b.pdf'], { '/a.pdf': '1-2', '/c.pdf': '' }, '/o/m.pdf'),
      'cmd_merge_pdfs',
      '{"files":["/a.pdf","/b.pdf"],"pageRanges":{"/a.pdf":"1-2","/c.pdf":""},"outputPath":"/o/m.pdf"}',
    ],
    [
      'untouched split options send neither ranges nor pagesPerFile',
      () => api.splitPdf('/a.pdf', 'all_pages', undefined, undefined, '/o'),
      'cmd_split_pdf',
      '{"file":"/a.pdf","mode":"all_pages","outputDir":"/o"}',
    ],
    [
      'edited split options',
      () => api.splitPdf('/a.pdf', 'fixed_count', '1-3', 600, '/o'),
      'cmd_split_pdf',
      '{"file":"/a.pdf","mode":"fixed_count","ranges":"1-3","pagesPerFile":600,"outputDir":"/o"}',
    ],
    [
      'organize: deleted entries go too, a blank page has originalPage null',
      () => api.organizePdf('/a.pdf', PAGES, '/o/e.pdf'),
      'cmd_organize_pdf',
      '{"file":"/a.pdf","instructions":[' +
        '{"originalPage":3,"rotation":0,"deleted":false,"blank":false},' +
        '{"originalPage":1,"rotation":90,"deleted":false,"blank":false},' +
        '{"originalPage":2,"rotation":0,"deleted":true,"blank":false},' +
        '{"originalPage":null,"rotation":0,"deleted":false,"blank":true}],"outputPath":"/o/e.pdf"}',
    ],
    [
      'compress',
      () => api.compressPdf('/a.pdf', 'high', false, '/a.pdf'),
      'cmd_compress_pdf',
      '{"file":"/a.pdf","level":"high","stripMetadata":false,"outputPath":"/a.pdf"}',
    ],
    [
      'watermark renames text and fontSize',
      () => api.watermarkPdf('/a.pdf', WM, '/o/w.pdf'),
      'cmd_watermark_pdf',
      '{"file":"/a.pdf","watermarkText":"PELVARO","opacity":0.25,"rotation":45,"size":32,' +
        '"pageNumbers":true,"pageNumberFormat":"Trang {n} / {total}","outputPath":"/o/w.pdf"}',
    ],
    [
      'watermark: cleared texts travel as null',
      () => api.watermarkPdf('/a.pdf', { ...WM, text: '', pageNumberFormat: '' }, '/o/w.pdf'),
      'cmd_watermark_pdf',
      '{"file":"/a.pdf","watermarkText":null,"opacity":0.25,"rotation":45,"size":32,' +
        '"pageNumbers":true,"pageNumberFormat":null,"outputPath":"/o/w.pdf"}',
    ],
    [
      'images to pdf',
      () =>
        api.imagesToPdf(['/1.png', '/2.jpg'], { pageSize: 'Fit', orientation: 'auto', marginMm: 0, centerImage: false }, '/o/i.pdf'),
      'cmd_images_to_pdf',
      '{"images":["/1.png","/2.jpg"],"pageSize":"Fit","orientation":"auto","marginMm":0,"centerImage":false,"outputPath":"/o/i.pdf"}',
    ],
    [
      'metadata: empty texts as null, stripAll forced to a boolean',
      () => api.editMetadata('/a.pdf', '', 'An', 'Pelvaro', undefined, '/o/m.pdf'),
      'cmd_edit_metadata',
      '{"file":"/a.pdf","title":null,"author":"An","creator":"Pelvaro","stripAll":false,"outputPath":"/o/m.pdf"}',
    ],
    [
      'office to pdf: an empty engine path is null',
      () => api.convertOfficeToPdf('/a.docx', '/o', ''),
      'cmd_convert_office_to_pdf',
      '{"file":"/a.docx","outputDir":"/o","loCustom":null}',
    ],
    [
      'office to pdf with a path',
      () => api.convertOfficeToPdf('/a.docx', '/o', '/opt/lo/soffice'),
      'cmd_convert_office_to_pdf',
      '{"file":"/a.docx","outputDir":"/o","loCustom":"/opt/lo/soffice"}',
    ],
    [
      'office to pdf under a name of its own',
      () => api.convertOfficeToPdf('/a.odt', '/o', '', 'a_1.pdf'),
      'cmd_convert_office_to_pdf',
      '{"file":"/a.odt","outputDir":"/o","loCustom":null,"outputName":"a_1.pdf"}',
    ],
    [
      'pdf to office: a missing engine path is null',
      () => api.convertPdfToOffice('/a.pdf', 'xlsx', '/o', undefined),
      'cmd_convert_pdf_to_office',
      '{"file":"/a.pdf","format":"xlsx","outputDir":"/o","loCustom":null}',
    ],
    [
      'ocr',
      () => api.runOcr('/a.pdf', 'vie+eng', 'txt', '/o/a_ocr', ''),
      'cmd_run_ocr',
      '{"file":"/a.pdf","language":"vie+eng","format":"txt","outputBase":"/o/a_ocr","tessCustom":null}',
    ],
    [
      'engine status keeps an empty path empty',
      () => api.getEngineStatus('', ''),
      'cmd_get_engine_status',
      '{"loCustom":"","tessCustom":""}',
    ],
    [
      'engine status leaves undefined paths out',
      () => api.getEngineStatus(undefined, '/t'),
      'cmd_get_engine_status',
      '{"tessCustom":"/t"}',
    ],
    ['tasks default to 50', () => api.getTasksHistory(), 'cmd_get_tasks', '{"limit":50}'],
    [
      'save task',
      () =>
        api.saveTaskHistory({
          id: 'x', toolId: 'merge', toolName: 'Gộp PDF', inputFiles: ['/a'], outputFiles: [], status: 'failed',
          progress: 0, startedAt: '10:00:00', errorMessage: 'e', inputSize: 0, outputSize: 0,
        }),
      'cmd_save_task',
      '{"task":{"id":"x","toolId":"merge","toolName":"Gộp PDF","inputFiles":["/a"],"outputFiles":[],' +
        '"status":"failed","progress":0,"startedAt":"10:00:00","errorMessage":"e","inputSize":0,"outputSize":0}}',
    ],
    ['clear tasks', () => api.clearTasksHistory(), 'cmd_clear_tasks', undefined],
    ['get settings', () => api.getSavedSettings(), 'cmd_get_settings', undefined],
    ['reveal', () => api.openInExplorer('/o/a.pdf'), 'cmd_open_in_explorer', '{"path":"/o/a.pdf"}'],
    ['text to pdf', () => api.textToPdf('/a.txt', '/o/a.pdf'), 'cmd_text_to_pdf', '{"textFile":"/a.txt","outputPath":"/o/a.pdf"}'],
    ['pdf to text', () => api.pdfToText('/a.pdf', '/o/a.txt'), 'cmd_pdf_to_text', '{"file":"/a.pdf","outputPath":"/o/a.txt"}'],
  ];

  it.each(cases)('%s', async (_what, run, cmd, body) => {
    const fake = installFakeBridge();
    await run();
    expect(fake.calls.map((c) => c.cmd)).toEqual([cmd]);
    expect(wire(fake.calls[0])).toBe(body);
    // No key may be present with an undefined value: the object is what goes out.
    const args = fake.calls[0].args ?? {};
    expect(Object.values(args).includes(undefined)).toBe(false);
  });

  it('passes a command failure through as the same plain text', async () => {
    installFakeBridge({
      cmd_merge_pdfs: () => {
        throw 'Lỗi khi gộp PDF: disk full';
      },
    });
    await expect(api.mergePdfs(['/a.pdf'], {}, '/o.pdf')).rejects.toBe('Lỗi khi gộp PDF: disk full');
  });
});

describe('saveAppSettings', () => {
  const settings = {
    language: 'vi', theme: 'dark', defaultOutputDir: '/d', duplicateAction: 'ask', keepTempFiles: false,
    maxParallelTasks: 2, extra: 1,
  };

  it('writes local storage only after the command succeeds', async () => {
    const fake = installFakeBridge({
      cmd_save_settings: () => {
        expect(window.localStorage.getItem('pelvaro_settings')).toBeNull();
        return null;
      },
    });
    await api.saveAppSettings(settings);
    expect(wire(fake.calls[0])).toBe(JSON.stringify({ settings }));
    expect(JSON.parse(window.localStorage.getItem('pelvaro_settings')!)).toEqual(settings);
  });

  it('leaves local storage alone when the command fails', async () => {
    installFakeBridge({
      cmd_save_settings: () => {
        throw 'database is locked';
      },
    });
    await expect(api.saveAppSettings(settings)).rejects.toBe('database is locked');
    expect(window.localStorage.getItem('pelvaro_settings')).toBeNull();
  });
});

describe('readFileBytes', () => {
  const bytes = [37, 80, 68, 70, 0, 255];
  const view = () => {
    // The answer view sits in the middle of a larger buffer: only its bytes count.
    const buffer = new Uint8Array([9, 9, ...bytes, 9]).buffer;
    return new Uint8Array(buffer, 2, bytes.length);
  };
  const forms: [string, () => unknown][] = [
    ['a raw buffer', () => new Uint8Array(bytes).buffer],
    ['a typed view', view],
    ['a data view', () => { const v = view(); return new DataView(v.buffer, v.byteOffset, v.byteLength); }],
    ['a list of numbers', () => [...bytes]],
  ];

  it.each(forms)('accepts %s', async (_what, make) => {
    const fake = installFakeBridge({ cmd_read_file_bytes: () => make() });
    expect(Array.from(await api.readFileBytes('/x.pdf'))).toEqual(bytes);
    expect(wire(fake.calls[0])).toBe('{"path":"/x.pdf"}');
  });

  const failures: [string, () => unknown][] = [
    ['a text answer', () => 'abc'],
    ['null', () => null],
    ['an object', () => ({ 0: 1 })],
    ['a mixed list', () => [1, 'a']],
    ['a rejected read', () => { throw 'Lỗi đọc tệp: no such file'; }],
  ];

  it.each(failures)('fails on %s with the fixed text and the path', async (_what, make) => {
    installFakeBridge({ cmd_read_file_bytes: () => make() });
    await expect(api.readFileBytes('/x.pdf')).rejects.toThrow('Không thể đọc dữ liệu nhị phân của tệp: /x.pdf');
  });

  it('reads a registered dropped file without asking the shell', async () => {
    const fake = installFakeBridge();
    api.registerBrowserFile('/drop/a.pdf', new File([new Uint8Array(bytes)], 'a.pdf'));
    try {
      expect(Array.from(await api.readFileBytes('/drop/a.pdf'))).toEqual(bytes);
      expect(fake.calls).toEqual([]);
    } finally {
      api.unregisterBrowserFile('/drop/a.pdf');
    }
  });

  it('fails outside the shell for a path nobody registered', async () => {
    await expect(api.readFileBytes('a.pdf')).rejects.toThrow('Không thể đọc dữ liệu nhị phân của tệp: a.pdf');
  });
});

describe('native dialogs', () => {
  it('selectFiles sends the filters and normalises every answer to a list', async () => {
    const fake = installFakeBridge();
    fake.dialogAnswers.push(null, '/a.pdf', ['/a.pdf', '/b.pdf']);
    const results = [];
    for (let i = 0; i < 3; i++) results.push(await api.selectFiles('Chọn tệp cho: Gộp PDF', true, ['.pdf', '.docx']));
    expect(results).toEqual([[], ['/a.pdf'], ['/a.pdf', '/b.pdf']]);
    expect(fake.dialogCalls[0]).toEqual({
      multiple: true,
      title: 'Chọn tệp cho: Gộp PDF',
      filters: [
        { name: 'Supported Documents', extensions: ['pdf', 'docx'] },
        { name: 'All Files', extensions: ['*'] },
      ],
    });
    expect(Object.keys(fake.dialogCalls[0])).toEqual(['multiple', 'title', 'filters']);
  });

  it('chooseFiles pairs each path with the size the shell read, when it is a plain byte count', async () => {
    const fake = installFakeBridge();
    fake.dialogAnswers.push(
      { selected: ['/a.pdf', '/b.docx', '/c.png', '/d.xlsx'], sizes: [0, 1572864, -1, null] },
      { selected: '/one.pdf', sizes: [7] },
      { selected: null, sizes: [] },
    );
    expect(await api.chooseFiles('t', true, ['.pdf'])).toEqual([
      { path: '/a.pdf', size: 0 },
      { path: '/b.docx', size: 1572864 },
      { path: '/c.png' },
      { path: '/d.xlsx' },
    ]);
    expect(await api.chooseFiles('t', false, ['.pdf'])).toEqual([{ path: '/one.pdf', size: 7 }]);
    expect(await api.chooseFiles('t', true, ['.pdf'])).toEqual([]);

    // A shell whose dialog knows no sizes still gives the paths.
    const bridge = window.__PELVARO__!;
    window.__PELVARO__ = { ...bridge, dialog: { open: bridge.dialog.open } };
    fake.dialogAnswers.push(['/x.pdf']);
    expect(await api.chooseFiles('t', true, ['.pdf'])).toEqual([{ path: '/x.pdf' }]);
  });

  it('dialog failures are logged and answered as nothing chosen', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const fake = installFakeBridge();
    fake.dialogAnswers.push(new Error('boom'), new Error('boom'));
    expect(await api.selectFiles('t', false, ['.pdf'])).toEqual([]);
    expect(await api.selectOutputDirectory('t')).toBeNull();
    expect(log.mock.calls.map((c) => c[0])).toEqual(['File dialog error:', 'Directory dialog error:']);
    log.mockRestore();
  });

  it('selectOutputDirectory asks for one folder and takes only a path', async () => {
    const fake = installFakeBridge();
    fake.dialogAnswers.push('/out', null, ['/x']);
    const results = [];
    for (let i = 0; i < 3; i++) results.push(await api.selectOutputDirectory('Chọn thư mục xuất file'));
    expect(results).toEqual(['/out', null, null]);
    expect(fake.dialogCalls[0]).toEqual({ directory: true, multiple: false, title: 'Chọn thư mục xuất file' });
  });
});
