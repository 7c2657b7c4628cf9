import { AlertTriangle, Check, ExternalLink, FolderOpen, Save, Settings } from 'lucide-react';
import type { ReactNode } from 'react';
import Modal, { CloseButton } from './Modal';
import { selectOutputDirectory } from '../api';
import { LIBREOFFICE_DOWNLOAD_URL, TESSERACT_DOWNLOAD_URL, withSetting } from '../settings';
import type { AppSettings, EngineStatus } from '../types';

export interface SettingsModalProps {
  isOpen: boolean;
  onClose: () => void;
  settings: AppSettings;
  setSettings: (settings: AppSettings) => void;
  engineStatus: EngineStatus;
  onSave: () => void | Promise<void>;
}

const DUPLICATE_CHOICES: [string, string][] = [
  ['rename', 'Tự đổi tên (_1)'],
  ['ask', 'Hỏi xác nhận'],
  ['overwrite', 'Ghi đè trực tiếp'],
];

function Ready() {
  return (
    <span className="flex items-center gap-1 text-sm font-semibold text-[#22C55E]">
      <Check className="h-4 w-4" aria-hidden />
      {' Đã sẵn sàng'}
    </span>
  );
}

function DownloadLink({ href }: { href: string }) {
  return (
    <a
      href={href}
      target="_blank"
      rel="noreferrer"
      className="flex items-center gap-1 text-sm font-semibold text-accent-light hover:underline"
    >
      {'Tải về '}
      <ExternalLink className="h-3.5 w-3.5" aria-hidden />
    </a>
  );
}

function EngineCard({ title, children, field }: { title: string; children: ReactNode; field?: ReactNode }) {
  return (
    <div className="rounded-xl border border-card-border bg-card p-4">
      <div className="flex flex-wrap items-center justify-between gap-2">
        <span className="font-semibold">{title}</span>
        <div className="flex items-center gap-3">{children}</div>
      </div>
      {field}
    </div>
  );
}

export default function SettingsModal({ isOpen, onClose, settings, setSettings, engineStatus, onSave }: SettingsModalProps) {
  if (!isOpen) return null;
  const set = (key: string, value: unknown) => setSettings(withSetting(settings, key, value));

  const chooseFolder = async () => {
    const dir = await selectOutputDirectory('Chọn thư mục lưu mặc định');
    if (dir) set('defaultOutputDir', dir);
  };

  const save = () => {
    // The dialog closes at once; a failed save is silent.
    try {
      Promise.resolve(onSave()).catch(() => {});
    } catch {
      // Failures are not shown here.
    }
    onClose();
  };

  const s = engineStatus;
  const pathField = (key: 'libreOfficePath' | 'tesseractPath', placeholder: string) => (
    <input
      type="text"
      value={typeof settings[key] === 'string' ? (settings[key] as string) : ''}
      placeholder={placeholder}
      onChange={(e) => set(key, e.target.value)}
      className="mt-3 w-full rounded-lg border border-card-border bg-tile px-3 py-2 font-mono text-sm text-ink placeholder:text-muted/70 focus:border-accent focus:outline-none"
    />
  );

  return (
    <Modal label="Cài đặt ứng dụng" className="max-h-[85vh] max-w-[42rem]">
      <div className="flex items-start justify-between gap-4 border-b border-panel-divider bg-panel-bar px-6 py-4">
        <div className="flex items-start gap-3">
          <Settings className="mt-0.5 h-6 w-6 shrink-0 text-accent-light" aria-hidden />
          <div>
            <h2 className="text-lg font-bold">Cài đặt ứng dụng</h2>
            <p className="text-sm text-muted">Tùy chỉnh thư mục, quy tắc ghi đè và động cơ chuyển đổi</p>
          </div>
        </div>
        <CloseButton onClick={onClose} />
      </div>

      <div className="min-h-0 flex-1 space-y-6 overflow-y-auto px-6 py-5 text-sm">
        <div>
          <label className="mb-2 block font-semibold" htmlFor="settings-output-dir">
            Thư mục đầu ra mặc định:
          </label>
          <div className="flex gap-2">
            <input
              id="settings-output-dir"
              type="text"
              readOnly
              value={settings.defaultOutputDir ?? ''}
              className="min-w-0 flex-1 rounded-lg border border-card-border bg-tile px-3 py-2 font-mono text-sm text-ink"
            />
            <button
              type="button"
              onClick={chooseFolder}
              className="flex shrink-0 items-center gap-1.5 rounded-lg border border-accent/50 bg-accent/15 px-3 py-2 font-semibold text-accent-light hover:bg-accent/25"
            >
              <FolderOpen className="h-4 w-4" aria-hidden />
              {' Chọn thư mục'}
            </button>
          </div>
        </div>

        <div>
          <p className="mb-2 font-semibold">Hành vi khi tệp kết quả trùng tên:</p>
          <div className="grid grid-cols-3 gap-2">
            {DUPLICATE_CHOICES.map(([value, label]) => {
              const active = settings.duplicateAction === value;
              return (
                <button
                  key={value}
                  type="button"
                  aria-pressed={active}
                  onClick={() => set('duplicateAction', value)}
                  className={
                    'rounded-lg border px-3 py-2 font-semibold ' +
                    (active
                      ? 'border-accent bg-accent/20 text-white'
                      : 'border-card-border bg-card text-muted hover:text-ink')
                  }
                >
                  {label}
                </button>
              );
            })}
          </div>
        </div>

        <div className="space-y-3">
          <h3 className="text-xs font-bold tracking-widest text-[#A78BFA] uppercase">Trạng thái & Động cơ bổ trợ</h3>
          <EngineCard title="Microsoft Office (Word, Excel, PowerPoint)">
            {s.msOfficeAvailable ? (
              <>
                <Ready />
                <span className="text-xs text-muted">{s.msOfficeVersion || 'Office 2021/365'}</span>
              </>
            ) : (
              <span className="text-sm text-[#9692AF]">Chưa phát hiện</span>
            )}
          </EngineCard>
          <EngineCard
            title="LibreOffice (Mã nguồn mở bổ trợ)"
            field={pathField('libreOfficePath', 'Đường dẫn soffice.exe tùy chỉnh (nếu cài ở thư mục riêng)...')}
          >
            {s.libreOfficeAvailable ? (
              <Ready />
            ) : (
              <span className="text-sm text-[#9692AF]">Tùy chọn (đã có MS Office)</span>
            )}
            {!s.libreOfficeAvailable && !s.msOfficeAvailable && <DownloadLink href={LIBREOFFICE_DOWNLOAD_URL} />}
          </EngineCard>
          <EngineCard
            title="Tesseract OCR (Nhận dạng văn bản)"
            field={pathField('tesseractPath', 'Đường dẫn tesseract.exe tùy chỉnh...')}
          >
            {s.tesseractAvailable ? (
              <Ready />
            ) : (
              <span className="flex items-center gap-1 text-sm font-semibold text-[#F59E0B]">
                <AlertTriangle className="h-4 w-4" aria-hidden />
                {' Chưa cài đặt'}
              </span>
            )}
            {!s.tesseractAvailable && <DownloadLink href={TESSERACT_DOWNLOAD_URL} />}
          </EngineCard>
        </div>
      </div>

      <div className="flex justify-end gap-3 border-t border-panel-divider bg-panel-bar px-6 py-4">
        <button
          type="button"
          onClick={onClose}
          className="rounded-lg border border-card-border px-4 py-2 font-semibold text-muted hover:text-ink"
        >
          Hủy
        </button>
        <button
          type="button"
          onClick={save}
          className="flex items-center gap-1.5 rounded-lg bg-accent px-4 py-2 font-semibold text-white hover:bg-accent-hover"
        >
          <Save className="h-4 w-4" aria-hidden />
          {' Lưu cài đặt'}
        </button>
      </div>
    </Modal>
  );
}

export { SettingsModal };
