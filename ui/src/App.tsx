import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import * as api from './api';
import { defaultOutputDir } from './bridge';
import {
  ENGINE_STATUS_PLACEHOLDER,
  INITIAL_COMPRESS_OPTIONS,
  INITIAL_IMAGE_TO_PDF_OPTIONS,
  INITIAL_SECURITY_OPTIONS,
  INITIAL_SPLIT_OPTIONS,
  INITIAL_TOOL_ID,
  INITIAL_WATERMARK_OPTIONS,
  filesNeedingInfo,
  freshPageList,
  markInfoFailed,
  mergePdfInfo,
  pageListSource,
  startupLoad,
} from './appState';
import { errorText, executeRun, quickCompressInOrganize, type RunSetters, type RunState } from './run';
import { makeDefaultSettings } from './settings';
import { findTool } from './tools';
import type {
  AppSettings,
  CompressLevel,
  CompressOptions,
  EngineStatus,
  FileEntry,
  ImageToPdfOptions,
  OcrFormat,
  OcrLanguage,
  OrganizeCompressLevel,
  PageEntry,
  PageRanges,
  SecurityOptions,
  SplitOptions,
  TaskRecord,
  ToolDefinition,
  WatermarkOptions,
} from './types';
import AboutModal from './components/AboutModal';
import Footer from './components/Footer';
import Header from './components/Header';
import HelpModal from './components/HelpModal';
import HistoryModal from './components/HistoryModal';
import PdfViewerModal from './components/PdfViewerModal';
import SettingsModal from './components/SettingsModal';
import ToolGrid from './components/ToolGrid';
import ToolOptions from './components/ToolOptions';
import Workspace from './components/Workspace';

export default function App() {
  const [selectedToolId, setSelectedToolId] = useState(INITIAL_TOOL_ID);
  const [files, setFiles] = useState<FileEntry[]>([]);
  const [outputDir, setOutputDir] = useState<string>(() => defaultOutputDir());
  const [pageRanges, setPageRanges] = useState<PageRanges>({});
  const [splitOptions, setSplitOptions] = useState<SplitOptions>(INITIAL_SPLIT_OPTIONS);
  const [compressOptions, setCompressOptions] = useState<CompressOptions>(INITIAL_COMPRESS_OPTIONS);
  const [watermarkOptions, setWatermarkOptions] = useState<WatermarkOptions>(INITIAL_WATERMARK_OPTIONS);
  const [imageToPdfOptions, setImageToPdfOptions] = useState<ImageToPdfOptions>(INITIAL_IMAGE_TO_PDF_OPTIONS);
  const [securityOptions, setSecurityOptions] = useState<SecurityOptions>(INITIAL_SECURITY_OPTIONS);
  const [organizePages, setOrganizePages] = useState<PageEntry[]>([]);
  const [organizeCompressLevel, setOrganizeCompressLevel] = useState<OrganizeCompressLevel>('none');
  const [metaTitle, setMetaTitle] = useState('');
  const [metaAuthor, setMetaAuthor] = useState('');
  const [metaStripAll, setMetaStripAll] = useState(false);
  const [ocrLanguage, setOcrLanguage] = useState<OcrLanguage>('vie');
  const [ocrFormat, setOcrFormat] = useState<OcrFormat>('searchable_pdf');
  const [isProcessing, setIsProcessing] = useState(false);
  const [progress, setProgress] = useState(0);
  const [resultMessage, setResultMessage] = useState<string | null>(null);
  const [resultOutputFiles, setResultOutputFiles] = useState<string[]>([]);
  const [errorMessage, setErrorMessage] = useState<string | null>(null);
  const [runTool, setRunTool] = useState<ToolDefinition | null>(null);
  const [viewerFile, setViewerFile] = useState<FileEntry | null>(null);
  const [viewerPage, setViewerPage] = useState(1);
  const [isHistoryOpen, setIsHistoryOpen] = useState(false);
  const [isSettingsOpen, setIsSettingsOpen] = useState(false);
  const [isHelpOpen, setIsHelpOpen] = useState(false);
  const [isAboutOpen, setIsAboutOpen] = useState(false);
  const [tasks, setTasks] = useState<TaskRecord[]>([]);
  const [settings, setSettings] = useState<AppSettings>(makeDefaultSettings);
  const [engineStatus, setEngineStatus] = useState<EngineStatus>(ENGINE_STATUS_PLACEHOLDER);

  const tool = useMemo(() => findTool(selectedToolId), [selectedToolId]);

  // Start-up load, once after the first render (strict mode mounts twice in development).
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void startupLoad({ setSettings, setOutputDir, setTasks, setEngineStatus });
  }, []);

  // Document information of PDF entries, one file after the other, by a single
  // walker that always reads the latest list. Each added entry is asked once: the
  // list seen here may still be the one before the last answer was merged, so what
  // was asked is remembered per entry object (a file added anew is a new object).
  const filesRef = useRef(files);
  filesRef.current = files;
  const infoAsked = useRef(new WeakSet<FileEntry>());
  const infoWalking = useRef(false);
  const infoAgain = useRef(false);
  useEffect(() => {
    if (infoWalking.current) {
      infoAgain.current = true;
      return;
    }
    infoWalking.current = true;
    void (async () => {
      do {
        infoAgain.current = false;
        for (;;) {
          const next = filesNeedingInfo(filesRef.current).find((f) => !infoAsked.current.has(f));
          if (!next) break;
          infoAsked.current.add(next);
          try {
            const info = await api.getPdfInfo(next.path);
            setFiles((prev) => mergePdfInfo(prev, next.path, info));
          } catch (err) {
            console.error('Cannot read info for file:', next.path, err);
            setFiles((prev) => markInfoFailed(prev, next.path, errorText(err)));
          }
        }
      } while (infoAgain.current);
      infoWalking.current = false;
    })();
  }, [files]);

  // The page editor's list follows the first PDF with a known page count.
  const pageKey = useRef<string | null>(null);
  useEffect(() => {
    if (files.length === 0) {
      pageKey.current = null;
      setOrganizePages([]);
      return;
    }
    const source = pageListSource(files);
    if (!source?.pageCount) return;
    const key = source.path + '::' + source.pageCount;
    if (key !== pageKey.current) {
      pageKey.current = key;
      setOrganizePages(freshPageList(source.pageCount));
    }
  }, [files]);

  // One run at a time: a ref, so a second click before React re-renders is refused too.
  const runGuard = useRef(false);

  const onSelectTool = useCallback((id: string) => {
    setSelectedToolId(id);
    setResultMessage(null);
    setErrorMessage(null);
    setResultOutputFiles([]);
    // A run still under way keeps its own tool for its progress and outcome.
    if (!runGuard.current) setRunTool(null);
  }, []);

  const onPreviewFile = useCallback((file: FileEntry, page?: number) => {
    setViewerPage(page ?? 1);
    setViewerFile(file);
  }, []);
  const onPreviewPage = useCallback((file: FileEntry, page: number) => {
    setViewerPage(page);
    setViewerFile(file);
  }, []);
  const onCloseViewer = useCallback(() => setViewerFile(null), []);

  const runSetters: RunSetters = {
    setIsProcessing,
    setProgress,
    setResultMessage,
    setResultOutputFiles,
    setErrorMessage,
    setTasks,
    setRunTool,
  };
  const runState: RunState = {
    tool,
    files,
    outputDir,
    pageRanges,
    splitOptions,
    compressOptions,
    watermarkOptions,
    imageToPdfOptions,
    organizePages,
    organizeCompressLevel,
    metaTitle,
    metaAuthor,
    metaStripAll,
    ocrLanguage,
    ocrFormat,
    settings,
  };
  const onExecute = () => {
    void executeRun(runState, runSetters, runGuard);
  };
  const onQuickCompressInOrganize = (level?: CompressLevel) => {
    void quickCompressInOrganize(runState, { ...runSetters, setOrganizeCompressLevel }, runGuard, level);
  };

  const onOpenSettings = useCallback(() => setIsSettingsOpen(true), []);

  const onClearHistory = async () => {
    try {
      await api.clearTasksHistory();
      setTasks([]);
    } catch (err) {
      console.error('Clear history error:', err);
    }
  };

  const onSave = async () => {
    const saved = settings;
    try {
      await api.saveAppSettings(saved);
    } catch (err) {
      console.error('Save settings error:', err);
      return;
    }
    try {
      setEngineStatus(await api.getEngineStatus(saved.libreOfficePath, saved.tesseractPath));
    } catch (err) {
      console.error('Engine status error:', err);
    }
  };

  return (
    <div className="flex min-h-screen flex-col bg-page text-ink">
      <Header
        onOpenHistory={() => setIsHistoryOpen(true)}
        onOpenSettings={onOpenSettings}
        onOpenHelp={() => setIsHelpOpen(true)}
        onOpenAbout={() => setIsAboutOpen(true)}
        historyCount={tasks.length}
      />
      <main className="flex-1">
        <ToolGrid selectedToolId={selectedToolId} onSelectTool={onSelectTool} />
        <ToolOptions
          tool={tool}
          files={files}
          onPreviewPage={onPreviewPage}
          engineStatus={engineStatus}
          splitOptions={splitOptions}
          setSplitOptions={setSplitOptions}
          compressOptions={compressOptions}
          setCompressOptions={setCompressOptions}
          organizeCompressLevel={organizeCompressLevel}
          setOrganizeCompressLevel={setOrganizeCompressLevel}
          onQuickCompressInOrganize={onQuickCompressInOrganize}
          watermarkOptions={watermarkOptions}
          setWatermarkOptions={setWatermarkOptions}
          imageToPdfOptions={imageToPdfOptions}
          setImageToPdfOptions={setImageToPdfOptions}
          securityOptions={securityOptions}
          setSecurityOptions={setSecurityOptions}
          organizePages={organizePages}
          setOrganizePages={setOrganizePages}
          metaTitle={metaTitle}
          setMetaTitle={setMetaTitle}
          metaAuthor={metaAuthor}
          setMetaAuthor={setMetaAuthor}
          metaStripAll={metaStripAll}
          setMetaStripAll={setMetaStripAll}
          ocrLanguage={ocrLanguage}
          setOcrLanguage={setOcrLanguage}
          ocrFormat={ocrFormat}
          setOcrFormat={setOcrFormat}
          onOpenSettings={onOpenSettings}
        />
        <Workspace
          tool={tool}
          files={files}
          setFiles={setFiles}
          outputDir={outputDir}
          setOutputDir={setOutputDir}
          onExecute={onExecute}
          isProcessing={isProcessing}
          progress={progress}
          resultMessage={resultMessage}
          resultOutputFiles={resultOutputFiles}
          errorMessage={errorMessage}
          onPreviewFile={onPreviewFile}
          pageRanges={pageRanges}
          setPageRanges={setPageRanges}
          runTool={runTool}
        />
      </main>
      <Footer onOpenHelp={() => setIsHelpOpen(true)} onOpenAbout={() => setIsAboutOpen(true)} />
      <PdfViewerModal file={viewerFile} initialPage={viewerPage} onClose={onCloseViewer} />
      <HistoryModal
        isOpen={isHistoryOpen}
        onClose={() => setIsHistoryOpen(false)}
        tasks={tasks}
        onClearHistory={onClearHistory}
      />
      <SettingsModal
        isOpen={isSettingsOpen}
        onClose={() => setIsSettingsOpen(false)}
        settings={settings}
        setSettings={setSettings}
        engineStatus={engineStatus}
        onSave={onSave}
      />
      <HelpModal isOpen={isHelpOpen} onClose={() => setIsHelpOpen(false)} />
      <AboutModal isOpen={isAboutOpen} onClose={() => setIsAboutOpen(false)} />
    </div>
  );
}
