// The tool run: turns the selected tool, the file list and the tool's options
// into its command calls, shows the outcome and records it in the task history.
import * as api from './api';
import { inShell, pathSeparator } from './bridge';
import { baseName, makeStamp, officeStem, outputTarget, RunOutputNames, timeOfDay } from './names';
import type {
  AppSettings,
  CompressLevel,
  CompressOptions,
  CompressResult,
  FileEntry,
  ImageToPdfOptions,
  OcrFormat,
  OcrLanguage,
  OfficeFormat,
  OrganizeCompressLevel,
  PageEntry,
  PageRanges,
  SplitOptions,
  TaskRecord,
  ToolDefinition,
  WatermarkOptions,
} from './types';

export const EMPTY_LIST_ERROR = 'Vui lòng chọn ít nhất một tệp để xử lý.';
export const GENERIC_ERROR = 'Đã xảy ra lỗi khi xử lý tệp.';
export const NOT_AVAILABLE_ERROR = 'Chức năng đang được tích hợp thêm.';
export const NO_VALID_RANGES_ERROR = 'Chưa nhập khoảng trang hợp lệ (ví dụ: 1-3, 4-6)';
export const CREATOR = 'Pelvaro';

/** App's state as the run reads it when it starts. */
export interface RunState {
  tool: ToolDefinition;
  files: FileEntry[];
  outputDir: string;
  pageRanges: PageRanges;
  splitOptions: SplitOptions;
  compressOptions: CompressOptions;
  watermarkOptions: WatermarkOptions;
  imageToPdfOptions: ImageToPdfOptions;
  organizePages: PageEntry[];
  organizeCompressLevel: OrganizeCompressLevel;
  metaTitle: string;
  metaAuthor: string;
  metaStripAll: boolean;
  ocrLanguage: OcrLanguage | string;
  ocrFormat: OcrFormat;
  settings: AppSettings;
}

export interface RunSetters {
  setIsProcessing(value: boolean): void;
  setProgress(value: number): void;
  setResultMessage(value: string | null): void;
  setResultOutputFiles(value: string[]): void;
  setErrorMessage(value: string | null): void;
  /** Receives an updater that puts the new record in front of the history list. */
  setTasks(update: (previous: TaskRecord[]) => TaskRecord[]): void;
  /** The tool whose progress, result or error is on screen (kept when the user picks another meanwhile). */
  setRunTool?(tool: ToolDefinition | null): void;
}

/** A React ref: true while a run is under way. A second start is refused, not queued. */
export interface RunGuard {
  current: boolean;
}

export type RunApi = Pick<
  typeof api,
  | 'mergePdfs'
  | 'splitPdf'
  | 'organizePdf'
  | 'compressPdf'
  | 'watermarkPdf'
  | 'imagesToPdf'
  | 'editMetadata'
  | 'convertOfficeToPdf'
  | 'convertPdfToOffice'
  | 'runOcr'
  | 'saveTaskHistory'
>;

export interface RunDeps {
  api: RunApi;
  now(): Date;
  uuid(): string | undefined;
  celebrate(): void;
  separator(): string;
  /** Inside the program commands reach real files, so a file known only by its name is refused. */
  inShell(): boolean;
}

function randomUuid(): string | undefined {
  const c = (globalThis as { crypto?: Crypto }).crypto;
  return c && typeof c.randomUUID === 'function' ? c.randomUUID() : undefined;
}

type Confetti = (options: Record<string, unknown>) => unknown;
let confettiCannon: Confetti | null = null;

/** One burst; the library's default cannon uses a blob worker, which the page's policy forbids. */
export async function celebrate(): Promise<void> {
  if (!confettiCannon) {
    const mod = await import('canvas-confetti');
    confettiCannon = mod.create(undefined, { resize: true, useWorker: false }) as unknown as Confetti;
  }
  await confettiCannon({
    particleCount: 50,
    spread: 60,
    origin: { y: 0.7 },
    colors: ['#7657F6', '#A78BFA', '#22C55E'],
    disableForReducedMotion: true,
  });
}

export const defaultRunDeps: RunDeps = {
  api,
  now: () => new Date(),
  uuid: randomUuid,
  celebrate: () => {
    celebrate().catch(() => {});
  },
  separator: pathSeparator,
  inShell,
};

const MB = 1048576;
const mb = (bytes: number) => (bytes / MB).toFixed(2);
const num = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

/** The message after page editing with compression. */
export function organizeCompressMessage(firstSize: number | undefined, result: CompressResult): string {
  const before = num(firstSize) !== 0 ? num(firstSize) : num(result.originalSize) !== 0 ? num(result.originalSize) : 1;
  const after = num(result.compressedSize) !== 0 ? num(result.compressedSize) : before;
  const percent = before > after ? ((before - after) / before) * 100 : num(result.savedPercentage);
  return (
    'Đã chỉnh sửa trang & nén PDF thành công! Dung lượng: ' +
    mb(before) + ' MB → ' + mb(after) + ' MB (Tiết kiệm ' + percent.toFixed(1) + '%).'
  );
}

/** The message of the compress tool. */
export function compressMessage(firstSize: number | undefined, result: CompressResult): string {
  const before = num(result.originalSize) !== 0 ? num(result.originalSize) : num(firstSize);
  const after = num(result.compressedSize);
  return (
    'Đã nén PDF thành công! Dung lượng: ' +
    mb(before) + ' MB → ' + mb(after) + ' MB (Tiết kiệm ' + num(result.savedPercentage).toFixed(1) + '%).'
  );
}

export function errorText(err: unknown): string {
  if (err instanceof Error && err.message) return err.message;
  if (typeof err === 'string' && err !== '') return err;
  if (err && typeof err === 'object' && typeof (err as { message?: unknown }).message === 'string') {
    const m = (err as { message: string }).message;
    if (m) return m;
  }
  const text = err == null ? '' : String(err);
  return text !== '' ? text : GENERIC_ERROR;
}

const isPdfName = (name: string) => name.toLowerCase().endsWith('.pdf');

/** The file the page editor shows and the page-editing run edits: the first PDF with a known page count. */
export function organizeSource(files: FileEntry[]): FileEntry | undefined {
  return files.find((f) => isPdfName(f.name) && typeof f.pageCount === 'number' && f.pageCount > 0);
}

/** The first PDF of the list by name, with or without a page count. */
export function firstPdf(files: FileEntry[]): FileEntry | undefined {
  return files.find((f) => isPdfName(f.name));
}

/** A path the native side can find: absolute on either platform. A dropped file known only by its name is not. */
export function hasFullPath(path: string): boolean {
  return path.startsWith('/') || /^[A-Za-z]:[\\/]/.test(path) || path.startsWith('\\\\');
}

export function unknownPathError(name: string): string {
  return (
    'Không thể xử lý tệp "' + name + '": không biết đường dẫn đầy đủ của tệp trên máy. ' +
    'Hãy thêm tệp bằng nút "Chọn tệp từ máy tính" hoặc kéo thả tệp từ trình quản lý tệp.'
  );
}

/** The level of a page-editing run: the one given, else the editor's unless "none"; null means no compression. */
export function organizeLevel(state: RunState, level?: CompressLevel): CompressLevel | null {
  if (level) return level;
  return state.organizeCompressLevel === 'none' ? null : state.organizeCompressLevel;
}

/**
 * The range map as merge receives it. A field typed in and emptied again shows
 * "all pages", so it is left out rather than sent as a text that selects none.
 */
export function mergeRanges(ranges: PageRanges): PageRanges {
  const out: PageRanges = {};
  for (const [path, text] of Object.entries(ranges)) {
    if (typeof text === 'string' && text.trim() !== '') out[path] = text;
  }
  return out;
}

interface StepOutcome {
  message: string;
  outputs: string[];
}

/** A step of several files that failed part-way: the outputs written before the failure stay listed. */
export class PartialRunError extends Error {
  constructor(
    message: string,
    readonly done: StepOutcome,
  ) {
    super(message);
  }
}

const officeMessage = (count: number) => 'Đã chuyển đổi ' + count + ' tài liệu Office sang PDF!';

const OFFICE_TARGETS: Record<string, { format: OfficeFormat; message: string }> = {
  pdf_to_word: { format: 'docx', message: 'Đã chuyển đổi PDF sang tệp Word (.docx) thành công!' },
  pdf_to_excel: { format: 'xlsx', message: 'Đã chuyển đổi PDF sang tệp Excel (.xlsx) thành công!' },
  pdf_to_ppt: { format: 'pptx', message: 'Đã chuyển đổi PDF sang tệp PowerPoint (.pptx) thành công!' },
};

async function runStep(
  state: RunState,
  deps: RunDeps,
  setters: RunSetters,
  stamp: string,
  level: CompressLevel | undefined,
): Promise<StepOutcome> {
  const a = deps.api;
  const { tool, files, outputDir: dir, settings } = state;
  const first = files[0];
  const all = files.map((f) => f.path);
  const names = { dir, stamp, separator: deps.separator(), base: baseName(first.name) };

  switch (tool.id) {
    case 'merge': {
      const out = await a.mergePdfs(all, mergeRanges(state.pageRanges), outputTarget('merge', names));
      return { message: 'Đã gộp thành công ' + files.length + ' tệp PDF!', outputs: [out] };
    }
    case 'split': {
      const { mode, ranges, pagesPerFile } = state.splitOptions;
      // The range field shows empty whether or not it was typed in, so it is sent as the empty
      // text it shows: the native default for an absent range ("1") would split off page 1 unasked.
      const sentRanges = mode === 'ranges' ? (ranges ?? '') : ranges;
      const outs = await a.splitPdf(first.path, mode, sentRanges, pagesPerFile, dir);
      // Ranges that all lie outside the document write nothing: no success to report.
      if (!Array.isArray(outs) || outs.length === 0) throw new Error(NO_VALID_RANGES_ERROR);
      return { message: 'Đã tách thành công thành ' + outs.length + ' tệp PDF!', outputs: outs };
    }
    case 'organize': {
      const source = organizeSource(files) ?? first;
      const applied = organizeLevel(state, level);
      const out = outputTarget('organize', { ...names, base: baseName(source.name) }, applied !== null);
      const edited = await a.organizePdf(source.path, state.organizePages, out);
      if (applied === null) {
        return { message: 'Đã hoàn thành xoay, sắp xếp và chỉnh sửa trang!', outputs: [edited] };
      }
      setters.setProgress(75);
      const res = await a.compressPdf(edited, applied, state.compressOptions.stripMetadata, edited);
      return { message: organizeCompressMessage(source.size, res), outputs: [res.outputPath] };
    }
    case 'compress': {
      const { level: lvl, stripMetadata } = state.compressOptions;
      const res = await a.compressPdf(first.path, lvl, stripMetadata, outputTarget('compress', names));
      return { message: compressMessage(first.size, res), outputs: [res.outputPath] };
    }
    case 'watermark': {
      const out = await a.watermarkPdf(first.path, state.watermarkOptions, outputTarget('watermark', names));
      return { message: 'Đã chèn dấu watermark và số trang thành công!', outputs: [out] };
    }
    case 'image_to_pdf': {
      const out = await a.imagesToPdf(all, state.imageToPdfOptions, outputTarget('image_to_pdf', names));
      return { message: 'Đã chuyển đổi ' + files.length + ' ảnh sang PDF thành công!', outputs: [out] };
    }
    case 'metadata': {
      const out = await a.editMetadata(
        first.path,
        state.metaTitle,
        state.metaAuthor,
        CREATOR,
        state.metaStripAll,
        outputTarget('metadata', names),
      );
      return { message: 'Đã cập nhật thông tin metadata của tài liệu!', outputs: [out] };
    }
    case 'word_to_pdf':
    case 'excel_to_pdf':
    case 'ppt_to_pdf': {
      const outs: string[] = [];
      const given = new RunOutputNames(names.separator === '\\');
      for (const f of files) {
        const stem = officeStem(f.path, names.separator);
        const name = stem === null ? undefined : given.claim(stem, '.pdf');
        try {
          const lo = settings.libreOfficePath;
          // Only a name that differs from the native default is sent; the call is otherwise unchanged.
          const renamed = name !== undefined && name !== stem + '.pdf';
          outs.push(await (renamed ? a.convertOfficeToPdf(f.path, dir, lo, name) : a.convertOfficeToPdf(f.path, dir, lo)));
        } catch (err) {
          if (files.length === 1) throw err;
          throw new PartialRunError(f.name + ': ' + errorText(err), { message: officeMessage(outs.length), outputs: outs });
        }
      }
      return { message: officeMessage(outs.length), outputs: outs };
    }
    case 'pdf_to_word':
    case 'pdf_to_excel':
    case 'pdf_to_ppt': {
      const target = OFFICE_TARGETS[tool.id];
      const out = await a.convertPdfToOffice(first.path, target.format, dir, settings.libreOfficePath);
      return { message: target.message, outputs: [out] };
    }
    case 'ocr': {
      const out = await a.runOcr(
        first.path,
        state.ocrLanguage,
        state.ocrFormat,
        outputTarget('ocr', names),
        settings.tesseractPath,
      );
      return { message: 'Đã nhận dạng văn bản tiếng Việt thành công!', outputs: [out] };
    }
    default:
      throw new Error(NOT_AVAILABLE_ERROR);
  }
}

interface RecordBase {
  id: string;
  tool: ToolDefinition;
  files: FileEntry[];
  startedAt: string;
}

export function completedRecord(b: RecordBase, outputs: string[], finishedAt: string): TaskRecord {
  return {
    id: b.id,
    toolId: b.tool.id,
    toolName: b.tool.name,
    inputFiles: b.files.map((f) => f.path),
    outputFiles: outputs,
    status: 'completed',
    progress: 100,
    startedAt: b.startedAt,
    finishedAt,
    inputSize: b.files.reduce((sum, f) => sum + num(f.size), 0),
    outputSize: 0,
  };
}

export function failedRecord(b: RecordBase, errorMessage: string): TaskRecord {
  return {
    id: b.id,
    toolId: b.tool.id,
    toolName: b.tool.name,
    inputFiles: b.files.map((f) => f.path),
    outputFiles: [],
    status: 'failed',
    progress: 0,
    startedAt: b.startedAt,
    errorMessage,
    inputSize: 0,
    outputSize: 0,
  };
}

/**
 * Runs the selected tool once. Returns false when the run was refused because
 * another one is still under way (the window stays live while a command runs).
 */
export async function executeRun(
  state: RunState,
  setters: RunSetters,
  guard: RunGuard,
  level?: CompressLevel,
  deps: RunDeps = defaultRunDeps,
): Promise<boolean> {
  if (guard.current) return false;
  const { tool, files } = state;
  setters.setRunTool?.(tool);

  if (files.length === 0) {
    setters.setErrorMessage(EMPTY_LIST_ERROR);
    return true;
  }
  const pathless = deps.inShell() ? files.find((f) => !hasFullPath(f.path)) : undefined;
  if (pathless) {
    setters.setErrorMessage(unknownPathError(pathless.name));
    return true;
  }

  guard.current = true;
  try {
    setters.setIsProcessing(true);
    setters.setProgress(15);
    setters.setResultMessage(null);
    setters.setErrorMessage(null);
    setters.setResultOutputFiles([]);

    const started = deps.now();
    const base: RecordBase = {
      id: '',
      tool,
      files,
      startedAt: timeOfDay(started),
    };
    const stamp = makeStamp(started.getTime());
    const newId = () => deps.uuid() ?? 'task_' + deps.now().getTime();

    const saveFailed = async (message: string) => {
      const record = failedRecord({ ...base, id: newId() }, message);
      try {
        await deps.api.saveTaskHistory(record);
        setters.setTasks((prev) => [record, ...prev]);
      } catch (err) {
        console.error('Execution failed:', err);
      }
    };

    let outcome: StepOutcome;
    try {
      setters.setProgress(40);
      outcome = await runStep(state, deps, setters, stamp, level);
    } catch (err) {
      console.error('Execution failed:', err);
      const message = errorText(err);
      if (err instanceof PartialRunError && err.done.outputs.length > 0) {
        setters.setResultMessage(err.done.message);
        setters.setResultOutputFiles(err.done.outputs);
      }
      setters.setErrorMessage(message);
      await saveFailed(message);
      return true;
    }

    setters.setProgress(100);
    setters.setResultMessage(outcome.message);
    setters.setResultOutputFiles(outcome.outputs);
    try {
      deps.celebrate();
    } catch {
      // The animation is decoration only.
    }
    const record = completedRecord({ ...base, id: newId() }, outcome.outputs, timeOfDay(deps.now()));
    try {
      await deps.api.saveTaskHistory(record);
      setters.setTasks((prev) => [record, ...prev]);
    } catch (err) {
      console.error('Execution failed:', err);
      const message = errorText(err);
      setters.setErrorMessage(message);
      await saveFailed(message);
    }
    return true;
  } finally {
    setters.setIsProcessing(false);
    guard.current = false;
  }
}

export interface QuickCompressSetters extends RunSetters {
  setOrganizeCompressLevel(level: OrganizeCompressLevel): void;
}

/** The page editor's quick button: remember the level, then run page editing with it ("medium" when none). */
export function quickCompressInOrganize(
  state: RunState,
  setters: QuickCompressSetters,
  guard: RunGuard,
  level?: CompressLevel,
  deps: RunDeps = defaultRunDeps,
): Promise<boolean> {
  if (guard.current) return Promise.resolve(false);
  if (level) setters.setOrganizeCompressLevel(level);
  return executeRun(state, setters, guard, level ?? 'medium', deps);
}
