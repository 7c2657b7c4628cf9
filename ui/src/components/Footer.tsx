import { BookOpen, Heart, User } from 'lucide-react';

export interface FooterProps {
  onOpenHelp: () => void;
  onOpenAbout: () => void;
}

export default function Footer({ onOpenHelp, onOpenAbout }: FooterProps) {
  return (
    <footer className="mt-10 border-t border-footer-border bg-footer text-footer-text">
      <div className="mx-auto flex w-full max-w-7xl items-center justify-between gap-4 px-4 py-3 text-xs sm:px-6">
        <div className="flex items-center gap-2">
          <button type="button" onClick={onOpenAbout} className="flex items-center gap-2 font-semibold hover:text-ink" data-footer-product="">
            <span className="flex h-6 w-6 items-center justify-center rounded-full bg-accent/20 text-accent-light">
              <User className="h-3.5 w-3.5" aria-hidden />
            </span>
            Pelvaro
          </button>
          <span className="opacity-50">•</span>
          <span>v1.0.0</span>
        </div>
        <div className="min-w-0 truncate text-center" />
        <div className="flex items-center gap-2">
          <button type="button" onClick={onOpenHelp} className="flex items-center gap-1.5 rounded-lg px-2.5 py-1.5 font-semibold hover:bg-white/5 hover:text-ink">
            <BookOpen className="h-3.5 w-3.5" aria-hidden />
            Hướng Dẫn
          </button>
          <button
            type="button"
            onClick={onOpenAbout}
            className="flex items-center gap-1.5 rounded-lg border border-support/30 bg-support/10 px-2.5 py-1.5 font-semibold text-support hover:bg-support/20"
          >
            <Heart className="h-3.5 w-3.5 text-heart" fill="currentColor" aria-hidden />
            Ủng hộ
          </button>
        </div>
      </div>
    </footer>
  );
}
