import type { AppSettings } from './types';
import { defaultOutputDir } from './bridge';

// The engine paths are not in the defaults: they appear once the user types
// into their fields, or when a stored object holds them.
export function makeDefaultSettings(): AppSettings {
  return {
    language: 'vi',
    theme: 'dark',
    defaultOutputDir: defaultOutputDir(),
    duplicateAction: 'rename',
    keepTempFiles: false,
    maxParallelTasks: 2,
  };
}

/** The shell's bridge is in place before any page script runs, so this reads its folder. */
export const DEFAULT_SETTINGS: AppSettings = Object.freeze(makeDefaultSettings()) as AppSettings;

/** A copy of the settings with one key replaced or added. */
export function withSetting(settings: AppSettings, key: string, value: unknown): AppSettings {
  return { ...settings, [key]: value };
}

export const LIBREOFFICE_DOWNLOAD_URL = 'https://www.libreoffice.org/download/download-libreoffice/';
export const TESSERACT_DOWNLOAD_URL = 'https://github.com/UB-Mannheim/tesseract/wiki';
