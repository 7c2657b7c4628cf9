import { describe, expect, it, vi } from 'vitest';
import {
  compressMessage,
  errorText,
  executeRun,
  organizeCompressMessage,
  quickCompressInOrganize,
  type RunApi,
  type RunDeps,
  type RunState,
} from './run';
import type { CompressResult, FileEntry, TaskRecord, ToolDefinition } from './types';

const tool = (id: string, name = id, acceptsMultiple = false): ToolDefinition => ({
  id,
  name,
  category: 'organize',
  icon: 'Layers',
  description: '',
  acceptsMultiple,
  acceptedExtensions: ['.pdf'],
});

const file = (path: string, size = 0, pageCount?: number): FileEntry => ({
  path,
  name: path.slice(path.lastIndexOf('\\') + 1),
  size,
  formattedSize: '',
  pageCount,
});

const FILES = [file('C:\\In\\bao-cao.final.pdf', 2 * 1048576, 3), file('C:\\In\\b.pdf', 1000, 2)];
const COMPRESS: CompressResult = {
  outputPath: 'OUT',
  originalSize: 2 * 1048576,
  compressedSize: 1048576,
  savedBytes: 1048576,
  savedPercentage: 50,
};

function baseState(overrides: Partial<RunState> = {}): RunState {
  return {
    tool: tool('merge', 'Gộp PDF', true),
    files: FILES,
    outputDir: 'C:\\Out',
    pageRanges: { 'C:\\In\\b.pdf': '1-2', 'C:\\In\\bao-cao.final.pdf': ' ' },
    splitOptions: { mode: 'ranges', ranges: '1-3, 5' },
    compressOptions: { level: 'low', stripMetadata: true },
    watermarkOptions: { text: 'X', fontSize: 32, opacity: 0.25, rotation: 45, pageNumbers: true, pageNumberFormat: 'p{n}' },
    imageToPdfOptions: { pageSize: 'A4', orientation: 'portrait', marginMm: 10, centerImage: true },
    organizePages: [{ pageNumber: 1, rotation: 90, deleted: false }],
    organizeCompressLevel: 'none',
    metaTitle: 'T',
    metaAuthor: 'A',
    metaStripAll: false,
    ocrLanguage: 'vie',
    ocrFormat: 'searchable_pdf',
    settings: {
      language: 'vi',
      theme: 'dark',
      defaultOutputDir: 'C:\\Out',
      duplicateAction: 'rename',
      keepTempFiles: false,
      maxParallelTasks: 2,
      libreOfficePath: 'C:\\LO\\soffice.exe',
      tesseractPath: '',
    },
    ...overrides,
  };
}

function harness(api: Partial<RunApi> = {}) {
  const fake: RunApi = {
    mergePdfs: vi.fn(async (_f, _r, out: string) => out),
    splitPdf: vi.fn(async () => ['C:\\Out\\p1.pdf', 'C:\\Out\\p2.pdf']),
    organizePdf: vi.fn(async (_f, _p, out: string) => out),
    compressPdf: vi.fn(async (_f, _l, _s, out: string) => ({ ...COMPRESS, outputPath: out })),
    watermarkPdf: vi.fn(async (_f, _o, out: string) => out),
    imagesToPdf: vi.fn(async (_i, _o, out: string) => out),
    editMetadata: vi.fn(async (_f, _t, _a, _c, _s, out: string) => out),
    convertOfficeToPdf: vi.fn(async (f: string) => f.replace(/\.\w+$/, '.pdf')),
    convertPdfToOffice: vi.fn(async (_f, format: string) => 'C:\\Out\\x.' + format),
    runOcr: vi.fn(async (_f, _l, format: string, base: string) => base + (format === 'txt' ? '.txt' : '.pdf')),
    saveTaskHistory: vi.fn(async () => {}),
    ...api,
  };
  let clock = 1765000000123;
  const deps: RunDeps = {
    api: fake,
    now: () => new Date(clock++),
    uuid: () => 'uuid-1',
    celebrate: vi.fn(),
    separator: () => '\\',
    inShell: () => true,
  };
  const ui = {
    isProcessing: false,
    progress: 0,
    resultMessage: null as string | null,
    resultOutputFiles: [] as string[],
    errorMessage: null as string | null,
    tasks: [{ id: 'old' } as TaskRecord],
    organizeCompressLevel: 'none' as string,
    progressSteps: [] as number[],
  };
  const setters = {
    setIsProcessing: (v: boolean) => (ui.isProcessing = v),
    setProgress: (v: number) => {
      ui.progress = v;
      ui.progressSteps.push(v);
    },
    setResultMessage: (v: string | null) => (ui.resultMessage = v),
    setResultOutputFiles: (v: string[]) => (ui.resultOutputFiles = v),
    setErrorMessage: (v: string | null) => (ui.errorMessage = v),
    setTasks: (u: (p: TaskRecord[]) => TaskRecord[]) => (ui.tasks = u(ui.tasks)),
    setOrganizeCompressLevel: (v: string) => (ui.organizeCompressLevel = v),
  };
  return { api: fake, deps, ui, setters, guard: { current: false } };
}

describe('tool runs', () => {
  it.each([
    ['merge', 'mergePdfs', [['C:\\In\\bao-cao.final.pdf', 'C:\\In\\b.pdf'], { 'C:\\In\\b.pdf': '1-2' }, 'C:\\Out\\Gop_ZAE_000123.pdf'],
      ['C:\\Out\\Gop_ZAE_000123.pdf'], 'Đã gộp thành công 2 tệp PDF!'],
    ['split', 'splitPdf', ['C:\\In\\bao-cao.final.pdf', 'ranges', '1-3, 5', undefined, 'C:\\Out'],
      ['C:\\Out\\p1.pdf', 'C:\\Out\\p2.pdf'], 'Đã tách thành công thành 2 tệp PDF!'],
    ['organize', 'organizePdf', ['C:\\In\\bao-cao.final.pdf', [{ pageNumber: 1, rotation: 90, deleted: false }], 'C:\\Out\\bao-cao.final_da_chinh_sua.pdf'],
      ['C:\\Out\\bao-cao.final_da_chinh_sua.pdf'], 'Đã hoàn thành xoay, sắp xếp và chỉnh sửa trang!'],
    ['compress', 'compressPdf', ['C:\\In\\bao-cao.final.pdf', 'low', true, 'C:\\Out\\bao-cao.final_nen.pdf'],
      ['C:\\Out\\bao-cao.final_nen.pdf'], 'Đã nén PDF thành công! Dung lượng: 2.00 MB → 1.00 MB (Tiết kiệm 50.0%).'],
    ['watermark', 'watermarkPdf', ['C:\\In\\bao-cao.final.pdf', expect.objectContaining({ text: 'X' }), 'C:\\Out\\bao-cao.final_watermark.pdf'],
      ['C:\\Out\\bao-cao.final_watermark.pdf'], 'Đã chèn dấu watermark và số trang thành công!'],
    ['image_to_pdf', 'imagesToPdf', [['C:\\In\\bao-cao.final.pdf', 'C:\\In\\b.pdf'], expect.objectContaining({ pageSize: 'A4' }), 'C:\\Out\\Bo_anh_000123.pdf'],
      ['C:\\Out\\Bo_anh_000123.pdf'], 'Đã chuyển đổi 2 ảnh sang PDF thành công!'],
    ['metadata', 'editMetadata', ['C:\\In\\bao-cao.final.pdf', 'T', 'A', 'Pelvaro', false, 'C:\\Out\\bao-cao.final_metadata.pdf'],
      ['C:\\Out\\bao-cao.final_metadata.pdf'], 'Đã cập nhật thông tin metadata của tài liệu!'],
    ['pdf_to_word', 'convertPdfToOffice', ['C:\\In\\bao-cao.final.pdf', 'docx', 'C:\\Out', 'C:\\LO\\soffice.exe'],
      ['C:\\Out\\x.docx'], 'Đã chuyển đổi PDF sang tệp Word (.docx) thành công!'],
    ['pdf_to_excel', 'convertPdfToOffice', ['C:\\In\\bao-cao.final.pdf', 'xlsx', 'C:\\Out', 'C:\\LO\\soffice.exe'],
      ['C:\\Out\\x.xlsx'], 'Đã chuyển đổi PDF sang tệp Excel (.xlsx) thành công!'],
    ['pdf_to_ppt', 'convertPdfToOffice', ['C:\\In\\bao-cao.final.pdf', 'pptx', 'C:\\Out', 'C:\\LO\\soffice.exe'],
      ['C:\\Out\\x.pptx'], 'Đã chuyển đổi PDF sang tệp PowerPoint (.pptx) thành công!'],
    ['ocr', 'runOcr', ['C:\\In\\bao-cao.final.pdf', 'vie', 'searchable_pdf', 'C:\\Out\\bao-cao.final_ocr', ''],
      ['C:\\Out\\bao-cao.final_ocr.pdf'], 'Đã nhận dạng văn bản tiếng Việt thành công!'],
  ] as const)('%s calls %s with its output target', async (id, method, args, outputs, message) => {
    const h = harness();
    await executeRun(baseState({ tool: tool(id) }), h.setters, h.guard, undefined, h.deps);
    expect(h.api[method]).toHaveBeenCalledTimes(1);
    expect(h.api[method]).toHaveBeenCalledWith(...args);
    expect(h.ui.resultOutputFiles).toEqual(outputs);
    expect(h.ui.resultMessage).toBe(message);
    expect(h.ui.errorMessage).toBeNull();
    expect(h.ui.isProcessing).toBe(false);
    expect(h.ui.progressSteps).toEqual([15, 40, 100]);
  });

  it('converts Office files one after the other and lists every output', async () => {
    const h = harness();
    const files = [file('C:\\In\\a.docx'), file('C:\\In\\b.odt')];
    await executeRun(baseState({ tool: tool('word_to_pdf'), files }), h.setters, h.guard, undefined, h.deps);
    expect(vi.mocked(h.api.convertOfficeToPdf).mock.calls).toEqual([
      ['C:\\In\\a.docx', 'C:\\Out', 'C:\\LO\\soffice.exe'],
      ['C:\\In\\b.odt', 'C:\\Out', 'C:\\LO\\soffice.exe'],
    ]);
    expect(h.ui.resultOutputFiles).toEqual(['C:\\In\\a.pdf', 'C:\\In\\b.pdf']);
    expect(h.ui.resultMessage).toBe('Đã chuyển đổi 2 tài liệu Office sang PDF!');
  });

  const answerAsNative = (sep: string) =>
    vi.fn(async (f: string, dir: string, _lo?: string | null, name?: string) => {
      const cut = sep === '\\' ? Math.max(f.lastIndexOf('\\'), f.lastIndexOf('/')) : f.lastIndexOf('/');
      return dir + sep + (name ?? f.slice(cut + 1).replace(/(.)\.[^.]*$/, '$1') + '.pdf');
    });

  it.each([
    ['three stems alike', '\\', ['C:\\In\\baocao.docx', 'C:\\In\\baocao.odt', 'C:\\In\\baocao.rtf'],
      [undefined, 'baocao_1.pdf', 'baocao_2.pdf']],
    ['Windows ignores case', '\\', ['C:\\A\\Report.docx', 'D:/B/report.odt'], [undefined, 'report_1.pdf']],
    ['Linux keeps case', '/', ['/a/Report.docx', '/b/report.odt'], [undefined, undefined]],
    ['Linux: a backslash is part of the name', '/', ['/a/x\\y.docx', '/b/y.docx'], [undefined, undefined]],
    ['a name already taken by a _1 stem', '/', ['/a/b_1.docx', '/a/b.docx', '/a/b.odt'], [undefined, undefined, 'b_2.pdf']],
    ['only the last extension goes', '/', ['/a/a.b.xlsx', '/b/a.b.ods', '/c/a.csv'], [undefined, 'a.b_1.pdf', undefined]],
    ['a leading dot stays in the stem', '/', ['/a/.rtf', '/b/.rtf'], [undefined, '.rtf_1.pdf']],
  ] as const)('Office outputs of one run never share a name: %s', async (_, sep, paths, names) => {
    const convert = answerAsNative(sep);
    const h = harness({ convertOfficeToPdf: convert });
    const files = paths.map((p) => file(p));
    const dir = sep === '/' ? '/out' : 'C:\\Out';
    await executeRun(baseState({ tool: tool('word_to_pdf'), files, outputDir: dir }), h.setters, h.guard, undefined, {
      ...h.deps,
      separator: () => sep,
    });
    const lo = 'C:\\LO\\soffice.exe';
    expect(convert.mock.calls).toEqual(paths.map((p, i) => (names[i] === undefined ? [p, dir, lo] : [p, dir, lo, names[i]])));
    const answers = await Promise.all(convert.mock.results.map((r) => r.value));
    expect(h.ui.resultOutputFiles).toEqual(answers);
    expect(new Set(answers.map((a) => (sep === '\\' ? a.toLowerCase() : a))).size).toBe(paths.length);
    expect(h.ui.resultMessage).toBe('Đã chuyển đổi ' + paths.length + ' tài liệu Office sang PDF!');
  });

  it('every run starts its names afresh: a second run replaces the first one\'s outputs', async () => {
    const convert = answerAsNative('\\');
    const h = harness({ convertOfficeToPdf: convert });
    const state = baseState({ tool: tool('ppt_to_pdf'), files: [file('C:\\In\\s.pptx'), file('C:\\In\\s.odp')] });
    await executeRun(state, h.setters, h.guard, undefined, h.deps);
    await executeRun(state, h.setters, h.guard, undefined, h.deps);
    expect(convert.mock.calls.map((c) => c[3])).toEqual([undefined, 's_1.pdf', undefined, 's_1.pdf']);
  });

  const NATIVE_FAILURE = 'Chuyển đổi bằng LibreOffice thất bại (mã thoát 1).';
  it.each([
    ['the middle file of three', ['a.docx', 'broken.docx', 'c.docx'], 1, 'broken.docx: ' + NATIVE_FAILURE,
      'Đã chuyển đổi 1 tài liệu Office sang PDF!', ['C:\\Out\\a.pdf']],
    ['the first file of two', ['broken.docx', 'c.docx'], 0, 'broken.docx: ' + NATIVE_FAILURE, null, []],
    ['a single file: the native text unchanged', ['broken.docx'], 0, NATIVE_FAILURE, null, []],
  ] as const)('an Office run that fails at %s says which file and lists what it wrote', async (_, names, failAt, error, message, listed) => {
    const convert = vi.fn(async (f: string, dir: string) => {
      if (f.endsWith('broken.docx')) throw NATIVE_FAILURE;
      return dir + '\\' + f.slice(f.lastIndexOf('\\') + 1).replace(/\.\w+$/, '.pdf');
    });
    const h = harness({ convertOfficeToPdf: convert });
    const files = names.map((n) => file('C:\\In\\' + n));
    await executeRun(baseState({ tool: tool('word_to_pdf'), files }), h.setters, h.guard, undefined, h.deps);
    expect(convert).toHaveBeenCalledTimes(failAt + 1);
    expect([h.ui.errorMessage, h.ui.resultMessage, h.ui.resultOutputFiles]).toEqual([error, message, listed]);
    const records = vi.mocked(h.api.saveTaskHistory).mock.calls.map((c) => c[0]);
    expect(records.map((r) => [r.status, r.errorMessage, r.outputFiles, r.inputFiles])).toEqual([
      ['failed', error, [], files.map((f) => f.path)],
    ]);
    expect(h.deps.celebrate).not.toHaveBeenCalled();
    expect(h.ui.isProcessing).toBe(false);
  });

  it.each([
    ['a range field never typed into', { mode: 'ranges' }, ''],
    ['a range field emptied', { mode: 'ranges', ranges: '' }, ''],
    ['typed ranges', { mode: 'ranges', ranges: '2-3, 5' }, '2-3, 5'],
    ['one file per page', { mode: 'all_pages' }, undefined],
    ['fixed count', { mode: 'fixed_count', pagesPerFile: 4 }, undefined],
  ] as const)('split sends %s as its ranges', async (_, splitOptions, sent) => {
    const h = harness();
    await executeRun(baseState({ tool: tool('split'), splitOptions }), h.setters, h.guard, undefined, h.deps);
    expect(h.api.splitPdf).toHaveBeenCalledWith(
      'C:\\In\\bao-cao.final.pdf', splitOptions.mode, sent, 'pagesPerFile' in splitOptions ? 4 : undefined, 'C:\\Out');
  });

  it('records a completed run field by field and puts it in front of the history', async () => {
    const h = harness();
    await executeRun(baseState(), h.setters, h.guard, undefined, h.deps);
    const record = vi.mocked(h.api.saveTaskHistory).mock.calls[0][0];
    const d = (ms: number) => new Date(ms).toLocaleTimeString('vi-VN', { hour12: false });
    expect(Object.keys(record)).toEqual([
      'id', 'toolId', 'toolName', 'inputFiles', 'outputFiles', 'status', 'progress', 'startedAt', 'finishedAt',
      'inputSize', 'outputSize',
    ]);
    expect(record).toEqual({
      id: 'uuid-1',
      toolId: 'merge',
      toolName: 'Gộp PDF',
      inputFiles: ['C:\\In\\bao-cao.final.pdf', 'C:\\In\\b.pdf'],
      outputFiles: ['C:\\Out\\Gop_ZAE_000123.pdf'],
      status: 'completed',
      progress: 100,
      startedAt: d(1765000000123),
      finishedAt: d(1765000000124),
      inputSize: 2 * 1048576 + 1000,
      outputSize: 0,
    });
    expect(h.ui.tasks.map((t) => t.id)).toEqual(['uuid-1', 'old']);
    expect(h.deps.celebrate).toHaveBeenCalledTimes(1);
  });

  it('shows the native error unchanged and records a failed run field by field', async () => {
    const native = 'Không thể đọc tệp PDF: C:\\In\\bao-cao.final.pdf: file is damaged\n\nchi tiết';
    const h = harness({ mergePdfs: vi.fn(async () => Promise.reject(native)) });
    const uuidless = { ...h.deps, uuid: () => undefined };
    await executeRun(baseState(), h.setters, h.guard, undefined, uuidless);
    expect(h.ui.errorMessage).toBe(native);
    expect(h.ui.resultMessage).toBeNull();
    const record = vi.mocked(h.api.saveTaskHistory).mock.calls[0][0];
    expect(record).toEqual({
      id: expect.stringMatching(/^task_\d+$/),
      toolId: 'merge',
      toolName: 'Gộp PDF',
      inputFiles: ['C:\\In\\bao-cao.final.pdf', 'C:\\In\\b.pdf'],
      outputFiles: [],
      status: 'failed',
      progress: 0,
      startedAt: expect.stringMatching(/^\d\d:\d\d:\d\d$/),
      errorMessage: native,
      inputSize: 0,
      outputSize: 0,
    });
    expect('finishedAt' in record).toBe(false);
    expect(h.ui.tasks[0]).toBe(record);
    expect(h.ui.isProcessing).toBe(false);
    expect(h.deps.celebrate).not.toHaveBeenCalled();
  });

  it('a split that writes no file is a failed run', async () => {
    const h = harness({ splitPdf: vi.fn(async () => []) });
    await executeRun(baseState({ tool: tool('split'), splitOptions: { mode: 'ranges', ranges: '300-400' } }), h.setters, h.guard, undefined, h.deps);
    expect(h.ui.errorMessage).toBe('Chưa nhập khoảng trang hợp lệ (ví dụ: 1-3, 4-6)');
    expect([h.ui.resultMessage, h.ui.resultOutputFiles, h.ui.isProcessing]).toEqual([null, [], false]);
    expect(h.deps.celebrate).not.toHaveBeenCalled();
    const records = vi.mocked(h.api.saveTaskHistory).mock.calls.map((c) => c[0]);
    expect(records.map((r) => [r.status, r.errorMessage, r.outputFiles])).toEqual([
      ['failed', 'Chưa nhập khoảng trang hợp lệ (ví dụ: 1-3, 4-6)', []],
    ]);
    expect(h.ui.tasks.map((t) => t.status)).toEqual(['failed', undefined]);
  });

  it.each(['pdf_to_image', 'security'])('%s fails with the placeholder text', async (id) => {
    const h = harness();
    await executeRun(baseState({ tool: tool(id) }), h.setters, h.guard, undefined, h.deps);
    expect(h.ui.errorMessage).toBe('Chức năng đang được tích hợp thêm.');
    expect(vi.mocked(h.api.saveTaskHistory).mock.calls[0][0].status).toBe('failed');
  });

  it('refuses an empty list and a file known only by its name, recording nothing', async () => {
    for (const files of [[], [file('C:\\In\\a.pdf'), { ...file('x'), name: 'dropped.pdf', path: 'dropped.pdf' }]]) {
      const h = harness();
      await executeRun(baseState({ files }), h.setters, h.guard, undefined, h.deps);
      expect(h.ui.errorMessage).toMatch(files.length ? /dropped\.pdf/ : /^Vui lòng chọn ít nhất một tệp để xử lý\.$/);
      expect(h.api.mergePdfs).not.toHaveBeenCalled();
      expect(h.api.saveTaskHistory).not.toHaveBeenCalled();
      expect(h.ui.progressSteps).toEqual([]);
    }
  });

  it('outside the program a picked file known by its name runs against the sample answers', async () => {
    const h = harness();
    const files = [{ ...file('x'), name: 'picked.pdf', path: 'picked.pdf' }];
    await executeRun(baseState({ files }), h.setters, h.guard, undefined, { ...h.deps, inShell: () => false });
    expect(h.api.mergePdfs).toHaveBeenCalledWith(['picked.pdf'], expect.any(Object), 'C:\\Out\\Gop_ZAE_000123.pdf');
  });

  it('a failed save after a completed run keeps the result, shows the error and tries a failed record', async () => {
    const save = vi.fn().mockRejectedValueOnce('database is locked').mockResolvedValueOnce(undefined);
    const h = harness({ saveTaskHistory: save });
    await executeRun(baseState(), h.setters, h.guard, undefined, h.deps);
    expect(h.ui.resultMessage).toBe('Đã gộp thành công 2 tệp PDF!');
    expect(h.ui.errorMessage).toBe('database is locked');
    expect(save.mock.calls.map((c) => c[0].status)).toEqual(['completed', 'failed']);
    expect(h.ui.tasks.map((t) => t.status)).toEqual(['failed', undefined]);
    expect(h.ui.isProcessing).toBe(false);
  });

  it('starts one run when started twice at once', async () => {
    let finish!: (v: string) => void;
    const merge = vi
      .fn(async () => 'C:\\Out\\again.pdf')
      .mockImplementationOnce(() => new Promise<string>((r) => (finish = r)));
    const h = harness({ mergePdfs: merge });
    const first = executeRun(baseState(), h.setters, h.guard, undefined, h.deps);
    const second = await executeRun(baseState(), h.setters, h.guard, undefined, h.deps);
    expect(second).toBe(false);
    await vi.waitFor(() => expect(merge).toHaveBeenCalledTimes(1));
    finish('C:\\Out\\m.pdf');
    expect(await first).toBe(true);
    expect(h.api.saveTaskHistory).toHaveBeenCalledTimes(1);
    expect(await executeRun(baseState(), h.setters, h.guard, undefined, h.deps)).toBe(true);
    expect(merge).toHaveBeenCalledTimes(2);
  });

  it('page editing with a level compresses the edited file in place', async () => {
    const h = harness();
    await executeRun(baseState({ tool: tool('organize'), organizeCompressLevel: 'high' }), h.setters, h.guard, undefined, h.deps);
    const out = 'C:\\Out\\bao-cao.final_da_chinh_sua_va_nen.pdf';
    expect(h.api.organizePdf).toHaveBeenCalledWith('C:\\In\\bao-cao.final.pdf', expect.any(Array), out);
    expect(h.api.compressPdf).toHaveBeenCalledWith(out, 'high', true, out);
    expect(h.ui.progressSteps).toEqual([15, 40, 75, 100]);
    expect(h.ui.resultOutputFiles).toEqual([out]);
  });

  it('page editing edits the first PDF with a known page count', async () => {
    const h = harness();
    const files = [file('C:\\In\\notes.txt'), file('C:\\In\\broken.pdf'), file('C:\\In\\good.pdf', 10, 4)];
    await executeRun(baseState({ tool: tool('organize'), files }), h.setters, h.guard, undefined, h.deps);
    expect(h.api.organizePdf).toHaveBeenCalledWith('C:\\In\\good.pdf', expect.any(Array), 'C:\\Out\\good_da_chinh_sua.pdf');
  });

  it('the quick button at "none" runs at "medium" and leaves the editor on "medium"', async () => {
    const h = harness();
    await quickCompressInOrganize(baseState({ tool: tool('organize') }), h.setters, h.guard, 'medium', h.deps);
    expect(h.ui.organizeCompressLevel).toBe('medium');
    expect(h.api.compressPdf).toHaveBeenCalledWith(expect.any(String), 'medium', true, expect.any(String));

    const g = harness();
    await quickCompressInOrganize(baseState({ tool: tool('organize') }), g.setters, g.guard, undefined, g.deps);
    expect(g.api.compressPdf).toHaveBeenCalledWith(expect.any(String), 'medium', true, expect.any(String));
  });
});

describe('compression messages', () => {
  const r = (originalSize: number, compressedSize: number, savedPercentage: number): CompressResult => ({
    outputPath: 'o',
    originalSize,
    compressedSize,
    savedBytes: 0,
    savedPercentage,
  });
  it.each([
    // first file size known: it is "before", the percentage is worked out from it
    [3 * 1048576, r(5 * 1048576, 1048576, 80), '3.00 MB → 1.00 MB (Tiết kiệm 66.7%).'],
    // unknown size: the answer's original size
    [0, r(2 * 1048576, 524288, 75), '2.00 MB → 0.50 MB (Tiết kiệm 75.0%).'],
    // nothing known: before 1 byte; after falls back to before; no gain, so the answer's percentage
    [undefined, r(0, 0, 12.345), '0.00 MB → 0.00 MB (Tiết kiệm 12.3%).'],
    // grew: the answer's percentage
    [1048576, r(1048576, 2 * 1048576, -100), '1.00 MB → 2.00 MB (Tiết kiệm -100.0%).'],
  ])('after page editing (size %s)', (size, res, tail) => {
    expect(organizeCompressMessage(size, res)).toBe('Đã chỉnh sửa trang & nén PDF thành công! Dung lượng: ' + tail);
  });

  it.each([
    [3 * 1048576, r(5 * 1048576, 1048576, 80), '5.00 MB → 1.00 MB (Tiết kiệm 80.0%).'],
    [3 * 1048576, r(0, 1048576, 66.66), '3.00 MB → 1.00 MB (Tiết kiệm 66.7%).'],
    [undefined, r(0, 0, 0), '0.00 MB → 0.00 MB (Tiết kiệm 0.0%).'],
  ])('of the compress tool (size %s)', (size, res, tail) => {
    expect(compressMessage(size, res)).toBe('Đã nén PDF thành công! Dung lượng: ' + tail);
  });
});

describe('error text', () => {
  it.each([
    [new Error('boom'), 'boom'],
    ['Lỗi gốc', 'Lỗi gốc'],
    [{ message: 'from object' }, 'from object'],
    [42, '42'],
    [new Error(''), 'Error'],
    ['', 'Đã xảy ra lỗi khi xử lý tệp.'],
    [null, 'Đã xảy ra lỗi khi xử lý tệp.'],
  ])('%s gives %s', (err, text) => {
    expect(errorText(err)).toBe(text);
  });
});
