import type { Dispatch, SetStateAction } from 'react';
import type {
  CompressLevel,
  CompressOptions,
  EngineStatus,
  FileEntry,
  ImageToPdfOptions,
  OcrFormat,
  OcrLanguage,
  OrganizeCompressLevel,
  PageEntry,
  SecurityOptions,
  SplitOptions,
  ToolDefinition,
  WatermarkOptions,
} from '../types';

type Setter<T> = Dispatch<SetStateAction<T>> | ((value: T) => void);

export interface ToolOptionsProps {
  tool: ToolDefinition;
  files: FileEntry[];
  onPreviewPage: (file: FileEntry, page: number) => void;
  engineStatus: EngineStatus;
  splitOptions: SplitOptions;
  setSplitOptions: Setter<SplitOptions>;
  compressOptions: CompressOptions;
  setCompressOptions: Setter<CompressOptions>;
  organizeCompressLevel?: OrganizeCompressLevel;
  setOrganizeCompressLevel: Setter<OrganizeCompressLevel>;
  onQuickCompressInOrganize: (level?: CompressLevel) => void;
  watermarkOptions: WatermarkOptions;
  setWatermarkOptions: Setter<WatermarkOptions>;
  imageToPdfOptions: ImageToPdfOptions;
  setImageToPdfOptions: Setter<ImageToPdfOptions>;
  securityOptions: SecurityOptions;
  setSecurityOptions: Setter<SecurityOptions>;
  organizePages: PageEntry[];
  setOrganizePages: Setter<PageEntry[]>;
  metaTitle: string;
  setMetaTitle: Setter<string>;
  metaAuthor: string;
  setMetaAuthor: Setter<string>;
  metaStripAll: boolean;
  setMetaStripAll: Setter<boolean>;
  ocrLanguage: OcrLanguage | string;
  setOcrLanguage: Setter<OcrLanguage>;
  ocrFormat: OcrFormat;
  setOcrFormat: Setter<OcrFormat>;
  onOpenSettings: () => void;
}

export default function ToolOptions(props: ToolOptionsProps) {
  return <section className="tool-options">{props.tool.name}</section>;
}
export { ToolOptions };
