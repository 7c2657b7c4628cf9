import type { TaskRecord } from '../types';

export interface HistoryModalProps {
  isOpen: boolean;
  onClose: () => void;
  tasks: TaskRecord[];
  onClearHistory: () => void | Promise<void>;
}

export default function HistoryModal({ isOpen }: HistoryModalProps) {
  if (!isOpen) return null;
  return <div role="dialog">Lịch sử tác vụ</div>;
}
export { HistoryModal };
