import type { ComponentType, ReactNode } from 'react';
import { CircleHelp, History, Info, Settings, ShieldCheck, type LucideProps } from 'lucide-react';
import { useMotion } from '../motion';
import LogoTile from './LogoTile';

export interface HeaderProps {
  onOpenHistory: () => void;
  onOpenSettings: () => void;
  onOpenHelp: () => void;
  onOpenAbout: () => void;
  historyCount: number;
}

export function historyBadgeText(count: number): string | null {
  if (!(count > 0)) return null;
  return count > 99 ? '99+' : String(count);
}

export default function Header({ onOpenHistory, onOpenSettings, onOpenHelp, onOpenAbout, historyCount }: HeaderProps) {
  const badge = historyBadgeText(historyCount);
  return (
    <header className="sticky top-0 z-40 border-b border-topbar-border">
      {/* The blur sits on a layer of its own, below the content: nothing animated is inside it. */}
      <div className="pointer-events-none absolute inset-0 -z-10 bg-topbar/95 backdrop-blur-md" aria-hidden data-header-backdrop="" />
      <div className="mx-auto flex w-full max-w-7xl items-center justify-between gap-4 px-4 py-3 sm:px-6">
        <button type="button" onClick={onOpenAbout} className="flex min-w-0 items-center gap-3 text-left" data-brand="">
          <LogoTile />
          <span className="min-w-0">
            <span className="flex items-center gap-2">
              <span className="bg-linear-to-r from-white to-[#C4B5FD] bg-clip-text text-xl font-extrabold tracking-tight text-transparent">
                Pelvaro
              </span>
              <span className="hidden items-center gap-1.5 rounded-full border border-success/30 bg-success/10 px-2 py-0.5 text-[11px] font-semibold text-success sm:inline-flex">
                <PulseDot />
                Xử lý trên thiết bị
              </span>
            </span>
            <span className="mt-0.5 flex items-center gap-1 truncate text-xs text-muted">
              <span>Gộp • Chỉnh sửa • Chuyển đổi PDF</span>
              <span className="opacity-50">•</span>
              <ShieldCheck className="h-3.5 w-3.5 text-accent-light" aria-hidden />
              <span> Miễn phí &amp; Bảo mật 100%</span>
            </span>
          </span>
        </button>
        <nav className="flex shrink-0 items-center gap-1.5">
          <HeaderButton icon={History} label="Lịch sử" tooltip="Lịch sử tác vụ" onClick={onOpenHistory}>
            {badge && (
              <span className="absolute -top-1.5 -right-1.5 min-w-5 rounded-full bg-accent px-1.5 text-center text-[10px] leading-5 font-bold text-white" data-history-badge="">
                {badge}
              </span>
            )}
          </HeaderButton>
          <HeaderButton icon={CircleHelp} label="Hướng dẫn" tooltip="Hướng dẫn sử dụng" onClick={onOpenHelp} />
          <HeaderButton icon={Settings} label="Cài đặt" tooltip="Cài đặt hệ thống" onClick={onOpenSettings} />
          <HeaderButton icon={Info} tooltip="Thông tin phần mềm" onClick={onOpenAbout} />
        </nav>
      </div>
    </header>
  );
}

function PulseDot() {
  const motion = useMotion();
  return (
    <span
      className={'h-1.5 w-1.5 rounded-full bg-success' + (motion.running ? ' motion-safe:animate-pulse' : '')}
      onAnimationIteration={motion.onAnimationIteration}
      data-pulse-dot=""
    />
  );
}

function HeaderButton({
  icon: Icon,
  label,
  tooltip,
  onClick,
  children,
}: {
  icon: ComponentType<LucideProps>;
  label?: string;
  tooltip: string;
  onClick: () => void;
  children?: ReactNode;
}) {
  return (
    <button
      type="button"
      title={tooltip}
      aria-label={label ? undefined : tooltip}
      onClick={onClick}
      className="relative flex items-center gap-2 rounded-lg border border-card-border bg-card px-3 py-2 text-sm font-semibold text-ink hover:border-[#3d3474] hover:bg-[#1a1633]"
    >
      <Icon className="h-4 w-4 text-accent-light" aria-hidden />
      {label && <span className="hidden md:inline">{label}</span>}
      {children}
    </button>
  );
}
