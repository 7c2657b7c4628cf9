import type { Dispatch, ReactNode, SetStateAction } from 'react';
import EngineBanner from './options/EngineBanner';
import PageEditor from './options/PageEditor';
import {
  CompressPanel,
  ImageToPdfPanel,
  MetadataPanel,
  OcrPanel,
  SecurityPanel,
  SplitPanel,
  WatermarkPanel,
} from './options/ToolPanels';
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

/** Calls a setter with a plain value (both state setters and plain functions take one). */
const put = <T,>(setter: Setter<T>) => (value: T) => (setter as (v: T) => void)(value);

export default function ToolOptions(props: ToolOptionsProps) {
  const { tool } = props;
  const level = props.organizeCompressLevel ?? 'none';

  let body: ReactNode = null;
  switch (tool.id) {
    case 'split':
      body = <SplitPanel options={props.splitOptions} setOptions={put(props.setSplitOptions)} />;
      break;
    case 'compress':
      body = <CompressPanel options={props.compressOptions} setOptions={put(props.setCompressOptions)} />;
      break;
    case 'watermark':
      body = <WatermarkPanel options={props.watermarkOptions} setOptions={put(props.setWatermarkOptions)} />;
      break;
    case 'image_to_pdf':
      body = <ImageToPdfPanel options={props.imageToPdfOptions} setOptions={put(props.setImageToPdfOptions)} />;
      break;
    case 'security':
      body = <SecurityPanel options={props.securityOptions} setOptions={put(props.setSecurityOptions)} />;
      break;
    case 'ocr':
      body = (
        <OcrPanel
          language={props.ocrLanguage}
          setLanguage={put(props.setOcrLanguage)}
          format={props.ocrFormat}
          setFormat={put(props.setOcrFormat)}
        />
      );
      break;
    case 'metadata':
      body = (
        <MetadataPanel
          title={props.metaTitle}
          setTitle={put(props.setMetaTitle)}
          author={props.metaAuthor}
          setAuthor={put(props.setMetaAuthor)}
          stripAll={props.metaStripAll}
          setStripAll={put(props.setMetaStripAll)}
        />
      );
      break;
    case 'organize':
      body = (
        <PageEditor
          files={props.files}
          pages={props.organizePages}
          setPages={put(props.setOrganizePages)}
          onPreviewPage={props.onPreviewPage}
          compressOptions={props.compressOptions}
          setCompressOptions={put(props.setCompressOptions)}
          level={level}
          setLevel={put(props.setOrganizeCompressLevel)}
          onQuickCompress={props.onQuickCompressInOrganize}
        />
      );
      break;
    default:
      body = null;
  }

  return (
    <section className="mx-auto w-full max-w-7xl px-4 pt-6 sm:px-6" aria-label="Tùy chọn công cụ">
      <div className="rounded-2xl border border-panel-border bg-panel p-5">
        <div className="flex flex-col gap-1 md:flex-row md:items-baseline md:justify-between md:gap-6">
          <h2 className="text-lg font-bold">
            {'Tùy chọn cấu hình: '}
            <span className="text-accent-light">{tool.name}</span>
          </h2>
          <p className="text-sm text-muted md:text-right">{tool.description}</p>
        </div>
        {tool.requiresEngine && (
          <div className="mt-4">
            <EngineBanner engine={tool.requiresEngine} status={props.engineStatus} onOpenSettings={props.onOpenSettings} />
          </div>
        )}
        {body && <div className="mt-5">{body}</div>}
      </div>
    </section>
  );
}
export { ToolOptions };
