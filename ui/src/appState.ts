// State rules of App that do not need React: initial values, the start-up load,
// merging document information and rebuilding the page editor's list.
import * as api from './api';
import type {
  AppSettings,
  CompressOptions,
  EngineStatus,
  FileEntry,
  ImageToPdfOptions,
  PageEntry,
  PdfInfo,
  SecurityOptions,
  SplitOptions,
  TaskRecord,
  WatermarkOptions,
} from './types';

export const INITIAL_TOOL_ID = 'merge';

export const ENGINE_STATUS_PLACEHOLDER: EngineStatus = {
  libreOfficeAvailable: false,
  msOfficeAvailable: false,
  officeReady: false,
  officeEngineName: 'Đang kiểm tra...',
  tesseractAvailable: false,
  vietnameseOcrReady: false,
};

export const INITIAL_SPLIT_OPTIONS: SplitOptions = { mode: 'all_pages' };
export const INITIAL_COMPRESS_OPTIONS: CompressOptions = { level: 'medium', stripMetadata: true };
export const INITIAL_WATERMARK_OPTIONS: WatermarkOptions = {
  text: 'PELVARO',
  fontSize: 32,
  opacity: 0.25,
  rotation: 45,
  pageNumbers: true,
  pageNumberFormat: 'Trang {n} / {total}',
};
export const INITIAL_IMAGE_TO_PDF_OPTIONS: ImageToPdfOptions = {
  pageSize: 'A4',
  orientation: 'portrait',
  marginMm: 10,
  centerImage: true,
};
export const INITIAL_SECURITY_OPTIONS: SecurityOptions = { userPassword: '', ownerPassword: '' };

export interface StartupSetters {
  setSettings(settings: AppSettings): void;
  setOutputDir(dir: string): void;
  setTasks(tasks: TaskRecord[]): void;
  setEngineStatus(status: EngineStatus): void;
}

export type StartupClient = Pick<typeof api, 'getSavedSettings' | 'getTasksHistory' | 'getEngineStatus'>;

const textField = (value: unknown): string | undefined => (typeof value === 'string' ? value : undefined);

/**
 * Settings, then the newest 50 tasks, then the engine status with the stored
 * engine paths; the first failure is logged and ends the sequence.
 */
export async function startupLoad(set: StartupSetters, client: StartupClient = api): Promise<void> {
  try {
    const answer = await client.getSavedSettings();
    // Only an object can stand in for the settings; anything else would break
    // every reader of them, so it counts as nothing stored.
    const stored = answer !== null && typeof answer === 'object' && !Array.isArray(answer) ? answer : null;
    if (stored) {
      set.setSettings(stored);
      const dir = textField(stored.defaultOutputDir);
      if (dir) set.setOutputDir(dir);
    }
    const tasks = await client.getTasksHistory(50);
    set.setTasks(Array.isArray(tasks) ? tasks : []);
    const status = await client.getEngineStatus(
      textField(stored?.libreOfficePath),
      textField(stored?.tesseractPath),
    );
    set.setEngineStatus(status);
  } catch (err) {
    console.error('App init error:', err);
  }
}

export const isPdfName = (name: string) => name.toLowerCase().endsWith('.pdf');

/** The size text of a PDF whose size only its document information will bring. */
export const LOADING_SIZE_TEXT = 'Đang tải...';

/** PDF entries still waiting for their document information, in list order. */
export function filesNeedingInfo(files: FileEntry[]): FileEntry[] {
  return files.filter((f) => isPdfName(f.name) && f.pageCount === undefined && f.infoError === undefined);
}

/** Copies every field of the answer into the entry with that path; the page count is at least 1. */
export function mergePdfInfo(files: FileEntry[], path: string, info: PdfInfo): FileEntry[] {
  const count = typeof info.pageCount === 'number' && info.pageCount > 0 ? info.pageCount : 0;
  return files.map((f) => {
    if (f.path !== path) return f;
    const merged: FileEntry = { ...f, ...info, path: f.path, pageCount: Math.max(count, 1) };
    if (count === 0) merged.pageCountPending = true;
    else delete merged.pageCountPending;
    delete merged.infoError;
    return merged;
  });
}

/** A failed information fetch: no page count, nothing left loading, the failure kept for the row's tooltip. */
export function markInfoFailed(files: FileEntry[], path: string, message: string): FileEntry[] {
  return files.map((f) => {
    if (f.path !== path || f.pageCount !== undefined) return f;
    return { ...f, infoError: message, formattedSize: f.formattedSize === LOADING_SIZE_TEXT ? '' : f.formattedSize };
  });
}

/** The page editor's source: the first PDF by name with a known page count above 0. */
export function pageListSource(files: FileEntry[]): FileEntry | undefined {
  return files.find((f) => isPdfName(f.name) && typeof f.pageCount === 'number' && f.pageCount > 0);
}

export function freshPageList(count: number): PageEntry[] {
  return Array.from({ length: count }, (_, i) => ({ pageNumber: i + 1, rotation: 0, deleted: false }));
}
