// The command client: one wrapper per native command, the two native dialogs
// and the reading of a file's bytes. Every request of the page goes through here.
import { defaultOutputDir, getBridge } from './bridge';
import type {
  AppSettings,
  CompressResult,
  EngineStatus,
  ImageToPdfOptions,
  OcrFormat,
  OfficeFormat,
  PageEditInstruction,
  PageEntry,
  PageRanges,
  PdfInfo,
  SplitMode,
  TaskRecord,
  WatermarkOptions,
} from './types';
import * as fallback from './fallback';

export const SETTINGS_STORAGE_KEY = 'pelvaro_settings';
export const READ_BYTES_ERROR = 'Không thể đọc dữ liệu nhị phân của tệp: ';

/** An empty optional text travels as null. */
function textOrNull(value: string | null | undefined): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

/** Drops undefined keys, keeping the order of the rest. */
function defined<T extends Record<string, unknown>>(args: T): Partial<T> {
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(args)) {
    if (value !== undefined) out[key] = value;
  }
  return out as Partial<T>;
}

async function call<T>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  const bridge = getBridge();
  if (!bridge) return fallback.answer(cmd, args) as Promise<T>;
  return (args === undefined ? bridge.invoke(cmd) : bridge.invoke(cmd, defined(args))) as Promise<T>;
}

export function getPdfInfo(path: string): Promise<PdfInfo> {
  return call('cmd_get_pdf_info', { path });
}

export function mergePdfs(files: string[], pageRanges: PageRanges, outputPath: string): Promise<string> {
  return call('cmd_merge_pdfs', { files, pageRanges, outputPath });
}

export function splitPdf(
  file: string,
  mode: SplitMode,
  ranges: string | undefined,
  pagesPerFile: number | undefined,
  outputDir: string,
): Promise<string[]> {
  return call('cmd_split_pdf', { file, mode, ranges, pagesPerFile, outputDir });
}

export function toInstruction(page: PageEntry): PageEditInstruction {
  return {
    originalPage: page.blank ? null : page.pageNumber,
    rotation: page.rotation,
    deleted: page.deleted,
    blank: page.blank ?? false,
  };
}

export function organizePdf(file: string, pages: PageEntry[], outputPath: string): Promise<string> {
  return call('cmd_organize_pdf', { file, instructions: pages.map(toInstruction), outputPath });
}

export function compressPdf(
  file: string,
  level: string,
  stripMetadata: boolean,
  outputPath: string,
): Promise<CompressResult> {
  return call('cmd_compress_pdf', { file, level, stripMetadata, outputPath });
}

export function watermarkPdf(file: string, options: WatermarkOptions, outputPath: string): Promise<string> {
  return call('cmd_watermark_pdf', {
    file,
    watermarkText: textOrNull(options.text),
    opacity: options.opacity,
    rotation: options.rotation,
    size: options.fontSize,
    pageNumbers: options.pageNumbers,
    pageNumberFormat: textOrNull(options.pageNumberFormat),
    outputPath,
  });
}

export function imagesToPdf(images: string[], options: ImageToPdfOptions, outputPath: string): Promise<string> {
  return call('cmd_images_to_pdf', {
    images,
    pageSize: options.pageSize,
    orientation: options.orientation,
    marginMm: options.marginMm,
    centerImage: options.centerImage,
    outputPath,
  });
}

export function editMetadata(
  file: string,
  title: string | null | undefined,
  author: string | null | undefined,
  creator: string | null | undefined,
  stripAll: unknown,
  outputPath: string,
): Promise<string> {
  return call('cmd_edit_metadata', {
    file,
    title: textOrNull(title),
    author: textOrNull(author),
    creator: textOrNull(creator),
    stripAll: Boolean(stripAll),
    outputPath,
  });
}

/** `outputName` is a bare file name, sent only when it differs from the stem + ".pdf" the native side picks. */
export function convertOfficeToPdf(
  file: string,
  outputDir: string,
  loCustom?: string | null,
  outputName?: string,
): Promise<string> {
  return call('cmd_convert_office_to_pdf', { file, outputDir, loCustom: textOrNull(loCustom), outputName });
}

export function convertPdfToOffice(
  file: string,
  format: OfficeFormat,
  outputDir: string,
  loCustom?: string | null,
): Promise<string> {
  return call('cmd_convert_pdf_to_office', { file, format, outputDir, loCustom: textOrNull(loCustom) });
}

export function runOcr(
  file: string,
  language: string,
  format: OcrFormat,
  outputBase: string,
  tessCustom?: string | null,
): Promise<string> {
  return call('cmd_run_ocr', { file, language, format, outputBase, tessCustom: textOrNull(tessCustom) });
}

/** The engine paths go as they are: an empty text stays empty, undefined is left out. */
export function getEngineStatus(loCustom?: string | null, tessCustom?: string | null): Promise<EngineStatus> {
  return call('cmd_get_engine_status', { loCustom, tessCustom });
}

export function getTasksHistory(limit: number = 50): Promise<TaskRecord[]> {
  return call('cmd_get_tasks', { limit });
}

export async function saveTaskHistory(task: TaskRecord): Promise<void> {
  await call('cmd_save_task', { task });
}

export async function clearTasksHistory(): Promise<void> {
  await call('cmd_clear_tasks');
}

export function getSavedSettings(): Promise<AppSettings | null> {
  return call('cmd_get_settings');
}

export async function saveAppSettings(settings: AppSettings): Promise<void> {
  await call('cmd_save_settings', { settings });
  try {
    window.localStorage.setItem(SETTINGS_STORAGE_KEY, JSON.stringify(settings));
  } catch {
    // A full or disabled local storage loses only the page's own copy.
  }
}

export async function openInExplorer(path: string): Promise<void> {
  await call('cmd_open_in_explorer', { path });
}

export function textToPdf(textFile: string, outputPath: string): Promise<string> {
  return call('cmd_text_to_pdf', { textFile, outputPath });
}

export function pdfToText(file: string, outputPath: string): Promise<string> {
  return call('cmd_pdf_to_text', { file, outputPath });
}

// ---- dropped files and their bytes ----

/** Browser file objects of dropped or picked files, by the path key of their entry. */
export const browserFileMap = new Map<string, File>();

export function registerBrowserFile(path: string, file: File): void {
  browserFileMap.set(path, file);
}

export function unregisterBrowserFile(path: string): void {
  browserFileMap.delete(path);
}

/** Accepts the three forms a byte answer may take; null for anything else. */
export function bytesFromAnswer(answer: unknown): Uint8Array | null {
  if (answer instanceof ArrayBuffer) return new Uint8Array(answer);
  if (ArrayBuffer.isView(answer)) {
    // Only the bytes inside the view, copied so a transfer to a worker cannot
    // detach a buffer someone else holds.
    return new Uint8Array(answer.buffer.slice(answer.byteOffset, answer.byteOffset + answer.byteLength));
  }
  if (Array.isArray(answer) && answer.every((n) => typeof n === 'number')) return Uint8Array.from(answer);
  return null;
}

function readBlob(file: Blob): Promise<ArrayBuffer> {
  if (typeof file.arrayBuffer === 'function') return file.arrayBuffer();
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as ArrayBuffer);
    reader.onerror = () => reject(reader.error);
    reader.readAsArrayBuffer(file);
  });
}

export async function readFileBytes(path: string): Promise<Uint8Array> {
  const failure = () => new Error(READ_BYTES_ERROR + path);
  const file = browserFileMap.get(path);
  if (file) {
    try {
      return new Uint8Array(await readBlob(file));
    } catch {
      throw failure();
    }
  }
  const bridge = getBridge();
  if (!bridge) throw failure();
  let answer: unknown;
  try {
    answer = await bridge.invoke('cmd_read_file_bytes', { path });
  } catch {
    throw failure();
  }
  const bytes = bytesFromAnswer(answer);
  if (!bytes) throw failure();
  return bytes;
}

// ---- native dialogs ----

/** One file chosen in the open dialog; `size` (bytes) when the shell could read it. */
export interface ChosenFile {
  path: string;
  size?: number;
}

const knownSize = (n: unknown): number | undefined =>
  typeof n === 'number' && Number.isFinite(n) && n >= 0 ? n : undefined;

/** The dialog's paths as a list, each with its size where the answer gives one. */
export function chosenFiles(selected: unknown, sizes?: unknown): ChosenFile[] {
  const paths = selected == null ? [] : typeof selected === 'string' ? [selected] : Array.isArray(selected) ? selected : [];
  const out: ChosenFile[] = [];
  paths.forEach((p, i) => {
    if (typeof p !== 'string') return;
    const size = knownSize(Array.isArray(sizes) ? sizes[i] : undefined);
    out.push(size === undefined ? { path: p } : { path: p, size });
  });
  return out;
}

/** The open dialog with the files' sizes; `selectFiles` is the same without them. */
export async function chooseFiles(title: string, multiple: boolean, extensions: string[]): Promise<ChosenFile[]> {
  const bridge = getBridge();
  const filters = [
    { name: 'Supported Documents', extensions: extensions.map((e) => e.replace(/^\./, '')) },
    { name: 'All Files', extensions: ['*'] },
  ];
  try {
    if (!bridge) {
      const files = await fallback.pickFiles(multiple, extensions);
      for (const f of files) registerBrowserFile(f.name, f);
      return files.map((f) => ({ path: f.name, size: f.size }));
    }
    const options = { multiple, title, filters };
    if (typeof bridge.dialog.openWithSizes === 'function') {
      const choice = await bridge.dialog.openWithSizes(options);
      return chosenFiles(choice?.selected, choice?.sizes);
    }
    return chosenFiles(await bridge.dialog.open(options));
  } catch (err) {
    console.error('File dialog error:', err);
    return [];
  }
}

export async function selectFiles(title: string, multiple: boolean, extensions: string[]): Promise<string[]> {
  return (await chooseFiles(title, multiple, extensions)).map((f) => f.path);
}

export async function selectOutputDirectory(title: string): Promise<string | null> {
  const bridge = getBridge();
  try {
    if (!bridge) return defaultOutputDir();
    const picked = await bridge.dialog.open({ directory: true, multiple: false, title });
    return typeof picked === 'string' ? picked : null;
  } catch (err) {
    console.error('Directory dialog error:', err);
    return null;
  }
}
