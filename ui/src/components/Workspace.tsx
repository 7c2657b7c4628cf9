import type { Dispatch, SetStateAction } from 'react';
import type { FileEntry, PageRanges, ToolDefinition } from '../types';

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
  return <section className="workspace">{props.files.length}</section>;
}
export { Workspace };
