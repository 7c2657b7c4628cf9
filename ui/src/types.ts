// Records shared by the page's components and its command client.

export type ToolCategory = 'organize' | 'convert' | 'edit' | 'security' | 'ocr';
export type EngineKind = 'libreoffice' | 'tesseract';

export interface ToolDefinition {
  id: string;
  name: string;
  category: ToolCategory;
  /** A key of ICON_MAP. */
  icon: string;
  badge?: string;
  description: string;
  acceptsMultiple: boolean;
  /** Each with its leading dot, e.g. ".pdf". */
  acceptedExtensions: string[];
  requiresEngine?: EngineKind;
}

/** Facts of one PDF file as "cmd_get_pdf_info" answers them. */
export interface PdfInfo {
  path: string;
  name: string;
  size: number;
  formattedSize: string;
  pageCount: number;
  encrypted: boolean;
  version: string;
  title: string | null;
  author: string | null;
  creator: string | null;
  producer: string | null;
  creationDate: string | null;
  modificationDate: string | null;
}

/** One chosen input file; the PdfInfo fields are merged in once they arrive. */
export interface FileEntry extends Partial<Omit<PdfInfo, 'path' | 'name' | 'size' | 'formattedSize'>> {
  /** The key of the entry. */
  path: string;
  name: string;
  size: number;
  formattedSize: string;
  /**
   * Set when the document information reported no pages: pageCount then holds 1
   * until the renderer's own count of the loaded document replaces it.
   */
  pageCountPending?: boolean;
  /** The failure text when the document information could not be read. */
  infoError?: string;
}

/** One entry of the page editor, in display order. */
export interface PageEntry {
  /** 1-based source page; for a blank page the list length at insertion plus one. */
  pageNumber: number;
  /** 0, 90, 180 or 270, clockwise. */
  rotation: number;
  deleted: boolean;
  /** Present only on inserted blank pages. */
  blank?: boolean;
}

/** What "cmd_organize_pdf" receives for each PageEntry. */
export interface PageEditInstruction {
  originalPage: number | null;
  rotation: number;
  deleted: boolean;
  blank: boolean;
}

export interface CompressResult {
  outputPath: string;
  originalSize: number;
  compressedSize: number;
  savedBytes: number;
  savedPercentage: number;
}

export interface EngineStatus {
  libreOfficeAvailable: boolean;
  libreOfficePath?: string | null;
  libreOfficeVersion?: string | null;
  msOfficeAvailable: boolean;
  msOfficeVersion?: string | null;
  officeReady: boolean;
  officeEngineName: string;
  tesseractAvailable: boolean;
  tesseractPath?: string | null;
  tesseractVersion?: string | null;
  vietnameseOcrReady: boolean;
}

export type TaskStatus = 'completed' | 'failed';

export interface TaskRecord {
  id: string;
  toolId: string;
  toolName: string;
  inputFiles: string[];
  outputFiles: string[];
  status: TaskStatus | string;
  progress: number;
  startedAt: string;
  finishedAt?: string | null;
  errorMessage?: string | null;
  inputSize: number;
  outputSize: number;
}

export type DuplicateAction = 'rename' | 'ask' | 'overwrite';

/**
 * The page's settings object. A stored object is taken back as it is, so keys
 * the page does not know stay in it and known keys may be missing.
 */
export interface AppSettings {
  language: string;
  theme: string;
  defaultOutputDir: string;
  duplicateAction: DuplicateAction | string;
  keepTempFiles: boolean;
  maxParallelTasks: number;
  libreOfficePath?: string;
  tesseractPath?: string;
  [key: string]: unknown;
}

export type SplitMode = 'all_pages' | 'ranges' | 'fixed_count';

export interface SplitOptions {
  mode: SplitMode;
  /** Absent until edited. */
  ranges?: string;
  /** Absent until edited. */
  pagesPerFile?: number;
}

export type CompressLevel = 'low' | 'medium' | 'high';
export type OrganizeCompressLevel = 'none' | CompressLevel;

export interface CompressOptions {
  level: CompressLevel;
  stripMetadata: boolean;
}

export interface WatermarkOptions {
  text: string;
  fontSize: number;
  opacity: number;
  rotation: number;
  pageNumbers: boolean;
  pageNumberFormat: string;
}

export type PageSize = 'A4' | 'A3' | 'Letter' | 'Fit';
export type PageOrientation = 'auto' | 'portrait' | 'landscape';

export interface ImageToPdfOptions {
  pageSize: PageSize;
  orientation: PageOrientation;
  marginMm: number;
  centerImage: boolean;
}

export interface SecurityOptions {
  userPassword: string;
  ownerPassword: string;
}

export type OcrLanguage = 'vie' | 'eng' | 'vie+eng';
export type OcrFormat = 'searchable_pdf' | 'txt';
export type OfficeFormat = 'docx' | 'xlsx' | 'pptx';

/** The page-range map: file path to page-range text. */
export type PageRanges = Record<string, string>;
