import { CheckCircle2, FolderOpen, XCircle } from 'lucide-react';
import { openInExplorer } from '../../api';
import Spinner from '../Spinner';

function reveal(path: string) {
  openInExplorer(path).catch((err) => console.error('Open in explorer failed:', err));
}

export function ProgressPanel({ toolName, progress }: { toolName: string; progress: number }) {
  return (
    <div className="rounded-xl border border-accent/40 bg-accent/10 p-4" role="status">
      <div className="flex items-center justify-between text-sm font-semibold">
        <span className="flex items-center gap-2">
          <Spinner className="h-4 w-4 text-accent-light" />
          {'Đang xử lý tác vụ ' + toolName + '...'}
        </span>
        <span className="text-accent-light">{progress + '%'}</span>
      </div>
      <div className="mt-3 h-2 overflow-hidden rounded-full bg-tile">
        <div
          className="h-full rounded-full bg-accent transition-[width] duration-300"
          style={{ width: progress + '%' }}
        />
      </div>
    </div>
  );
}

/** Names the tool a result belongs to when the user has picked another one since. */
function RunOf({ name }: { name?: string }) {
  return name ? <p className="mb-1 text-xs font-semibold text-muted">{name}</p> : null;
}

export function ResultPanel({
  message,
  outputs,
  outputDir,
  otherTool,
}: {
  message: string;
  outputs: string[];
  outputDir: string;
  otherTool?: string;
}) {
  return (
    <div className="rounded-xl border border-success/40 bg-success/10 p-4" data-testid="result-panel">
      <RunOf name={otherTool} />
      <p className="flex items-start gap-2 text-sm font-semibold text-success">
        <CheckCircle2 className="mt-0.5 h-4 w-4 shrink-0" aria-hidden />
        <span>{message}</span>
      </p>
      {outputs.length > 0 && (
        <div className="mt-3 flex flex-wrap gap-2">
          {outputs.map((path, i) => (
            <button
              key={path + '#' + i}
              type="button"
              title={path}
              onClick={() => reveal(path)}
              className="rounded-lg border border-success/40 bg-success/15 px-3 py-1.5 text-xs font-semibold text-success hover:bg-success/25"
            >
              {'Mở tệp #' + (i + 1)}
            </button>
          ))}
          <button
            type="button"
            onClick={() => reveal(outputDir)}
            className="flex items-center gap-1.5 rounded-lg border border-card-border bg-card px-3 py-1.5 text-xs font-semibold text-ink hover:border-accent"
          >
            <FolderOpen className="h-3.5 w-3.5" aria-hidden />
            Mở thư mục chứa kết quả
          </button>
        </div>
      )}
    </div>
  );
}

export function ErrorPanel({ message, otherTool }: { message: string; otherTool?: string }) {
  return (
    <div className="rounded-xl border border-error/40 bg-error/10 p-4" role="alert" data-testid="error-panel">
      <RunOf name={otherTool} />
      <p className="flex items-start gap-2 text-sm text-error">
        <XCircle className="mt-0.5 h-4 w-4 shrink-0" aria-hidden />
        <span className="whitespace-pre-wrap">{message}</span>
      </p>
    </div>
  );
}
