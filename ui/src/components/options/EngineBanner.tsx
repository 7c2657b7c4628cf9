import { AlertTriangle, CheckCircle2, ExternalLink } from 'lucide-react';
import { LIBREOFFICE_DOWNLOAD_URL, TESSERACT_DOWNLOAD_URL } from '../../settings';
import type { EngineKind, EngineStatus } from '../../types';

function ReadyLine({ children }: { children: string }) {
  return (
    <p className="flex items-center gap-2 rounded-lg border border-success/30 bg-success/10 px-3 py-2 text-sm text-success">
      <CheckCircle2 className="h-4 w-4 shrink-0" aria-hidden />
      <span>{children}</span>
    </p>
  );
}

function MissingBox(props: { title: string; text: string; link: string; href: string; button: string; onOpenSettings: () => void }) {
  return (
    <div className="rounded-xl border border-warning/40 bg-warning/10 p-4 text-sm" role="note">
      <p className="flex items-center gap-2 font-bold text-warning">
        <AlertTriangle className="h-4 w-4 shrink-0" aria-hidden />
        {props.title}
      </p>
      <p className="mt-1.5 text-ink/85">{props.text}</p>
      <div className="mt-3 flex flex-wrap gap-3">
        <a
          href={props.href}
          target="_blank"
          rel="noreferrer"
          className="flex items-center gap-1 rounded-lg bg-warning/20 px-3 py-1.5 font-semibold text-warning hover:bg-warning/30"
        >
          {props.link}
          <ExternalLink className="h-3.5 w-3.5" aria-hidden />
        </a>
        <button
          type="button"
          onClick={props.onOpenSettings}
          className="rounded-lg border border-card-border px-3 py-1.5 font-semibold text-ink hover:border-accent"
        >
          {props.button}
        </button>
      </div>
    </div>
  );
}

export function libreOfficeReadyText(s: EngineStatus): string {
  return s.msOfficeAvailable
    ? 'Động cơ Microsoft Office (Word, Excel, PowerPoint) đã sẵn sàng.'
    : 'Engine LibreOffice đã sẵn sàng (' + (s.libreOfficeVersion || 'Đã phát hiện') + ').';
}

export function tesseractReadyText(s: EngineStatus): string {
  return (
    'Engine Tesseract OCR đã sẵn sàng.' +
    (s.vietnameseOcrReady
      ? ' Hỗ trợ Tiếng Việt (vie.traineddata) đầy đủ.'
      : ' (Lưu ý: Chưa phát hiện file ngôn ngữ Tiếng Việt)')
  );
}

export default function EngineBanner({
  engine,
  status,
  onOpenSettings,
}: {
  engine: EngineKind | undefined;
  status: EngineStatus;
  onOpenSettings: () => void;
}) {
  if (engine === 'libreoffice') {
    if (status.officeReady) return <ReadyLine>{libreOfficeReadyText(status)}</ReadyLine>;
    return (
      <MissingBox
        title="Chưa phát hiện Microsoft Office hoặc LibreOffice"
        text="Để chuyển đổi Word, Excel, PowerPoint sang PDF trên máy tính offline, ứng dụng sử dụng Microsoft Office có sẵn hoặc LibreOffice headless (miễn phí)."
        link="Tải LibreOffice miễn phí "
        href={LIBREOFFICE_DOWNLOAD_URL}
        button="Cấu hình đường dẫn trong Cài đặt"
        onOpenSettings={onOpenSettings}
      />
    );
  }
  if (engine === 'tesseract') {
    if (status.tesseractAvailable) return <ReadyLine>{tesseractReadyText(status)}</ReadyLine>;
    return (
      <MissingBox
        title="Chưa phát hiện Tesseract OCR"
        text="Để nhận dạng văn bản tiếng Việt từ PDF scan hoặc ảnh, vui lòng cài đặt Tesseract OCR."
        link="Tải Tesseract Windows "
        href={TESSERACT_DOWNLOAD_URL}
        button="Cấu hình trong Cài đặt"
        onOpenSettings={onOpenSettings}
      />
    );
  }
  return null;
}
