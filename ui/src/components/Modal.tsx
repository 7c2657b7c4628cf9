import type { ReactNode } from 'react';
import { X } from 'lucide-react';

export interface ModalProps {
  /** Width and height limits of the panel, as utility classes (e.g. "max-w-3xl max-h-[85vh]"). */
  className?: string;
  /** Accessible name of the dialog. */
  label: string;
  children: ReactNode;
}

/**
 * The frame every dialog shares: a blurred black layer over the whole window
 * (above the top bar) centring one panel. It closes only through the dialog's
 * own buttons, so neither a click on the backdrop nor Escape is handled.
 */
export default function Modal({ className = '', label, children }: ModalProps) {
  return (
    <div
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/80 p-4 backdrop-blur-sm"
      data-modal-backdrop=""
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-label={label}
        className={
          'flex w-full flex-col overflow-hidden rounded-2xl border border-panel-border bg-panel text-ink shadow-2xl shadow-black/60 ' +
          className
        }
      >
        {children}
      </div>
    </div>
  );
}

/** The × button at the top right of a dialog. */
export function CloseButton({ onClick, className = '' }: { onClick: () => void; className?: string }) {
  return (
    <button
      type="button"
      onClick={onClick}
      aria-label="Đóng"
      title="Đóng"
      className={'rounded-lg p-1.5 text-muted hover:bg-white/5 hover:text-ink ' + className}
    >
      <X className="h-5 w-5" />
    </button>
  );
}
