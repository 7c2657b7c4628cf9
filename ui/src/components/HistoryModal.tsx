import { CheckCircle2, Clock, Trash2, AlertCircle } from 'lucide-react';
import Modal, { CloseButton } from './Modal';
import { openInExplorer } from '../api';
import { fileNameOf } from '../names';
import type { TaskRecord } from '../types';

export interface HistoryModalProps {
  isOpen: boolean;
  onClose: () => void;
  tasks: TaskRecord[];
  onClearHistory: () => void | Promise<void>;
}

function reveal(path: string) {
  // A file deleted since the run cannot be revealed; nothing is shown for that.
  openInExplorer(path).catch(() => {});
}

function TaskCard({ task }: { task: TaskRecord }) {
  const ok = task.status === 'completed';
  const inputs = task.inputFiles ?? [];
  const outputs = task.outputFiles ?? [];
  return (
    <li className="rounded-xl border border-card-border bg-card p-4" data-testid="task-card">
      <div className="flex items-start justify-between gap-3">
        <div className="flex min-w-0 items-center gap-2">
          {ok ? (
            <CheckCircle2 className="h-5 w-5 shrink-0 text-[#22C55E]" aria-hidden />
          ) : (
            <AlertCircle className="h-5 w-5 shrink-0 text-[#EF4444]" aria-hidden />
          )}
          <span className="truncate font-bold">{task.toolName}</span>
          <span
            className={
              'shrink-0 rounded-full px-2 py-0.5 text-xs font-semibold ' +
              (ok ? 'bg-success/15 text-success' : 'bg-error/15 text-error')
            }
          >
            {ok ? 'Hoàn thành' : 'Thất bại'}
          </span>
        </div>
        <span className="shrink-0 font-mono text-xs text-muted">{task.startedAt}</span>
      </div>
      <p className="mt-2 truncate text-sm text-muted" title={inputs.join(', ')}>
        {'Đầu vào (' + inputs.length + ' tệp):'} <span className="text-ink/80">{inputs.join(', ')}</span>
      </p>
      {outputs.length > 0 && (
        <div className="mt-2 flex flex-wrap items-center gap-2 text-sm">
          <span className="text-muted">Kết quả:</span>
          {outputs.map((path, i) => (
            <button
              key={path + '#' + i}
              type="button"
              title={path}
              onClick={() => reveal(path)}
              className="max-w-[200px] truncate rounded-md border border-accent/40 bg-accent/10 px-2 py-0.5 text-xs text-accent-light hover:bg-accent/20"
            >
              {fileNameOf(path)}
            </button>
          ))}
        </div>
      )}
      {task.errorMessage ? (
        <p className="mt-2 whitespace-pre-wrap text-sm text-error">{'Lỗi: ' + task.errorMessage}</p>
      ) : null}
    </li>
  );
}

export default function HistoryModal({ isOpen, onClose, tasks, onClearHistory }: HistoryModalProps) {
  if (!isOpen) return null;
  const clear = () => {
    try {
      Promise.resolve(onClearHistory()).catch(() => {});
    } catch {
      // Failures are not shown here.
    }
  };
  return (
    <Modal label="Lịch sử tác vụ" className="max-h-[80vh] max-w-3xl">
      <div className="flex items-start justify-between gap-4 border-b border-panel-divider bg-panel-bar px-6 py-4">
        <div className="flex items-start gap-3">
          <Clock className="mt-0.5 h-6 w-6 shrink-0 text-accent-light" aria-hidden />
          <div>
            <h2 className="text-lg font-bold">Lịch sử tác vụ</h2>
            <p className="text-sm text-muted">
              {'Lưu trữ cục bộ an toàn trong cơ sở dữ liệu SQLite máy tính (' + tasks.length + ' bản ghi)'}
            </p>
          </div>
        </div>
        <div className="flex items-center gap-2">
          {tasks.length > 0 && (
            <button
              type="button"
              onClick={clear}
              className="flex items-center gap-1.5 rounded-lg bg-error/15 px-3 py-1.5 text-sm font-semibold text-error hover:bg-error/25"
            >
              <Trash2 className="h-4 w-4" aria-hidden />
              {' Xóa lịch sử'}
            </button>
          )}
          <CloseButton onClick={onClose} />
        </div>
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto px-6 py-5">
        {tasks.length === 0 ? (
          <div className="flex flex-col items-center justify-center py-12 text-center">
            <Clock className="mb-4 h-16 w-16 text-muted/50" aria-hidden />
            <p className="font-semibold">Chưa có tác vụ nào được thực hiện</p>
            <p className="mt-1 text-sm text-muted">Các tác vụ gộp, tách, chuyển đổi, nén của bạn sẽ hiển thị tại đây.</p>
          </div>
        ) : (
          <ul className="space-y-3">
            {tasks.map((task, i) => (
              <TaskCard key={task.id + '#' + i} task={task} />
            ))}
          </ul>
        )}
      </div>
    </Modal>
  );
}

export { HistoryModal };
