import { FolderOpen, Play, Trash2 } from 'lucide-react';
import { useEffect, useState, type Dispatch, type SetStateAction } from 'react';
import { chooseFiles, selectOutputDirectory } from '../api';
import { getPdfDocument, retainDocuments } from '../preview/documents';
import type { FileEntry, PageRanges, ToolDefinition } from '../types';
import DropZone from './workspace/DropZone';
import FileRow from './workspace/FileRow';
import { ErrorPanel, ProgressPanel, ResultPanel } from './workspace/Panels';
import { addChosen, dropped, entryFor, swap } from './workspace/entries';

type Setter<T> = Dispatch<SetStateAction<T>>;

export interface WorkspaceProps {
  tool: ToolDefinition;
  files: FileEntry[];
  setFiles: Setter<FileEntry[]>;
  outputDir: string;
  setOutputDir: Setter<string>;
  onExecute: () => void;
  isProcessing: boolean;
  progress: number;
  resultMessage: string | null | undefined;
  resultOutputFiles: string[];
  errorMessage: string | null | undefined;
  onPreviewFile: (file: FileEntry, page?: number) => void;
  pageRanges: PageRanges;
  setPageRanges: Setter<PageRanges>;
  /** The tool whose run the progress, result and error panels belong to; the selected tool when absent. */
  runTool?: ToolDefinition | null;
}

export default function Workspace(props: WorkspaceProps) {
  const { tool, files, setFiles } = props;
  const [hiddenGrids, setHiddenGrids] = useState<Record<string, boolean>>({});
  const [allPages, setAllPages] = useState<Record<string, boolean>>({});
  const shownTool = props.runTool ?? tool;
  const otherTool = shownTool.id !== tool.id ? shownTool.name : undefined;

  // A document that leaves the list leaves pdf.js too, with its thumbnails.
  useEffect(() => {
    retainDocuments(files.map((f) => f.path));
  }, [files]);

  // A PDF whose information reported no pages takes its count from the renderer, 1 when that fails too.
  useEffect(() => {
    for (const f of files) {
      if (!f.pageCountPending) continue;
      const settle = (count: number) =>
        setFiles((prev) =>
          prev.map((e) => {
            if (e.path !== f.path || !e.pageCountPending) return e;
            const { pageCountPending: _done, ...rest } = e;
            return { ...rest, pageCount: Math.max(1, count) };
          }),
        );
      getPdfDocument(f.path).then(
        (doc) => settle(doc.numPages),
        () => settle(1),
      );
    }
  }, [files, setFiles]);

  const addFromDialog = async () => {
    const chosen = await chooseFiles('Chọn tệp cho: ' + tool.name, tool.acceptsMultiple, tool.acceptedExtensions);
    if (chosen.length === 0) return;
    const multiple = tool.acceptsMultiple;
    setFiles((prev) => addChosen(prev, chosen.map((c) => entryFor(c.path, c.size)), multiple));
  };

  const onDropped = (entries: FileEntry[]) => {
    const next = dropped(entries, tool.acceptsMultiple);
    if (next) setFiles(next);
  };

  const chooseFolder = async () => {
    const dir = await selectOutputDirectory('Chọn thư mục xuất file');
    if (dir) props.setOutputDir(dir);
  };

  const flip = (set: Setter<Record<string, boolean>>, path: string) =>
    set((prev) => ({ ...prev, [path]: !prev[path] }));

  return (
    <section className="mx-auto w-full max-w-7xl px-4 pt-6 pb-8 sm:px-6" aria-label="Vùng làm việc">
      <div className="space-y-5 rounded-2xl border border-panel-border bg-panel p-5">
        {files.length === 0 ? (
          <DropZone tool={tool} onEntries={onDropped} onChoose={addFromDialog} />
        ) : (
          <div>
            <div className="mb-3 flex flex-wrap items-center justify-between gap-3">
              <p className="text-sm font-semibold">
                {'Danh sách tệp (' + files.length + ' tệp đã chọn):'}
                {tool.acceptsMultiple && (
                  <span className="ml-2 font-normal text-muted">
                    (Có thể dùng mũi tên để sắp xếp thứ tự trước khi gộp)
                  </span>
                )}
              </p>
              <div className="flex gap-2">
                {tool.acceptsMultiple && (
                  <button
                    type="button"
                    onClick={addFromDialog}
                    className="flex items-center gap-1 rounded-lg border border-accent/50 bg-accent/15 px-3 py-1.5 text-sm font-semibold text-accent-light hover:bg-accent/25"
                  >
                    + Thêm tệp khác
                  </button>
                )}
                <button
                  type="button"
                  onClick={() => setFiles([])}
                  className="flex items-center gap-1 rounded-lg border border-card-border px-3 py-1.5 text-sm font-semibold text-muted hover:border-error hover:text-error"
                >
                  <Trash2 className="h-4 w-4" aria-hidden />
                  Xóa tất cả
                </button>
              </div>
            </div>
            <ul className="max-h-[540px] space-y-2 overflow-y-auto pr-1">
              {files.map((file, i) => (
                <FileRow
                  key={file.path}
                  file={file}
                  index={i}
                  count={files.length}
                  tool={tool}
                  rangeText={props.pageRanges[file.path]}
                  onRangeChange={(text) => props.setPageRanges((prev) => ({ ...prev, [file.path]: text }))}
                  gridHidden={hiddenGrids[file.path] === true}
                  onToggleGrid={() => flip(setHiddenGrids, file.path)}
                  showAll={allPages[file.path] === true}
                  onToggleShowAll={() => flip(setAllPages, file.path)}
                  onMove={(delta) => setFiles((prev) => swap(prev, prev.findIndex((f) => f.path === file.path), delta))}
                  onRemove={() => setFiles((prev) => prev.filter((f) => f.path !== file.path))}
                  onPreview={(page) => props.onPreviewFile(file, page)}
                />
              ))}
            </ul>
          </div>
        )}

        <div className="flex flex-wrap items-center gap-3 rounded-xl border border-card-border bg-tile px-4 py-3 text-sm">
          <span className="font-semibold text-muted">Lưu kết quả tại:</span>
          <span className="min-w-0 flex-1 truncate font-mono text-ink" title={props.outputDir} data-testid="output-dir">
            {props.outputDir}
          </span>
          <button
            type="button"
            onClick={chooseFolder}
            className="flex items-center gap-1.5 rounded-lg border border-card-border bg-card px-3 py-1.5 font-semibold hover:border-accent"
          >
            <FolderOpen className="h-4 w-4" aria-hidden />
            Đổi thư mục...
          </button>
        </div>

        {props.isProcessing && <ProgressPanel toolName={shownTool.name} progress={props.progress} />}
        {props.resultMessage && (
          <ResultPanel
            message={props.resultMessage}
            outputs={props.resultOutputFiles}
            outputDir={props.outputDir}
            otherTool={otherTool}
          />
        )}
        {props.errorMessage && <ErrorPanel message={props.errorMessage} otherTool={otherTool} />}

        <button
          type="button"
          onClick={() => props.onExecute()}
          disabled={props.isProcessing || files.length === 0}
          className="flex w-full items-center justify-center gap-2 rounded-xl bg-accent px-6 py-3.5 text-base font-bold text-white shadow-lg shadow-accent/30 hover:bg-accent-hover disabled:cursor-not-allowed disabled:opacity-50"
        >
          <Play className="h-5 w-5" aria-hidden />
          {'Thực hiện: ' + tool.name}
        </button>
      </div>
    </section>
  );
}

export { Workspace };
