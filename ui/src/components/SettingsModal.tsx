import type { AppSettings, EngineStatus } from '../types';

export interface SettingsModalProps {
  isOpen: boolean;
  onClose: () => void;
  settings: AppSettings;
  setSettings: (settings: AppSettings) => void;
  engineStatus: EngineStatus;
  onSave: () => void | Promise<void>;
}

export default function SettingsModal({ isOpen }: SettingsModalProps) {
  if (!isOpen) return null;
  return <div role="dialog">Cài đặt ứng dụng</div>;
}
export { SettingsModal };
