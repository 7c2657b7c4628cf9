import { fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../test/fakeBridge';
import type { AppSettings, EngineStatus } from '../types';
import SettingsModal from './SettingsModal';

const DEFAULTS: AppSettings = {
  language: 'vi',
  theme: 'dark',
  defaultOutputDir: '/home/u/Pelvaro_Output',
  duplicateAction: 'rename',
  keepTempFiles: false,
  maxParallelTasks: 2,
};
const NONE: EngineStatus = {
  libreOfficeAvailable: false,
  msOfficeAvailable: false,
  officeReady: false,
  officeEngineName: '',
  tesseractAvailable: false,
  vietnameseOcrReady: false,
};

function Harness(props: { status?: EngineStatus; onSave: (s: AppSettings) => Promise<void>; onClose: () => void; log: AppSettings[] }) {
  const [settings, setSettings] = useState<AppSettings>(DEFAULTS);
  const set = (s: AppSettings) => {
    props.log.push(s);
    setSettings(s);
  };
  return (
    <SettingsModal
      isOpen
      onClose={props.onClose}
      settings={settings}
      setSettings={set}
      engineStatus={props.status ?? NONE}
      onSave={() => props.onSave(settings)}
    />
  );
}

describe('settings dialog', () => {
  it('edits replace one key each, and saving starts the save and closes at once', async () => {
    const fake = installFakeBridge();
    fake.dialogAnswers.push('/data/out', null);
    const log: AppSettings[] = [];
    let saved: AppSettings | undefined;
    let finish!: () => void;
    const onSave = vi.fn((s: AppSettings) => {
      saved = s;
      return new Promise<void>((r) => (finish = r));
    });
    const onClose = vi.fn();
    render(<Harness onSave={onSave} onClose={onClose} log={log} />);

    fireEvent.click(screen.getByRole('button', { name: /Chọn thư mục/ }));
    await screen.findByDisplayValue('/data/out');
    expect(fake.dialogCalls[0]).toEqual({ directory: true, multiple: false, title: 'Chọn thư mục lưu mặc định' });
    fireEvent.click(screen.getByRole('button', { name: /Chọn thư mục/ }));
    await vi.waitFor(() => expect(fake.dialogCalls).toHaveLength(2));
    expect(log).toHaveLength(1); // a cancelled dialog changes nothing

    fireEvent.click(screen.getByRole('button', { name: 'Hỏi xác nhận' }));
    expect(screen.getByRole('button', { name: 'Hỏi xác nhận' }).getAttribute('aria-pressed')).toBe('true');
    const lo = screen.getByPlaceholderText('Đường dẫn soffice.exe tùy chỉnh (nếu cài ở thư mục riêng)...');
    fireEvent.change(lo, { target: { value: '/opt/lo/soffice' } });
    fireEvent.change(lo, { target: { value: '' } });
    expect(log.at(-1)).toEqual({ ...DEFAULTS, defaultOutputDir: '/data/out', duplicateAction: 'ask', libreOfficePath: '' });
    expect('tesseractPath' in log.at(-1)!).toBe(false);

    fireEvent.click(screen.getByRole('button', { name: /Lưu cài đặt/ }));
    expect(onSave).toHaveBeenCalledTimes(1);
    expect(onClose).toHaveBeenCalledTimes(1); // before the save has finished
    expect(saved).toEqual(log.at(-1));
    finish();
  });

  it('"Hủy" and × close without saving; a failing save stays silent', async () => {
    const onSave = vi.fn(() => Promise.reject('disk I/O error'));
    const onClose = vi.fn();
    render(<Harness onSave={onSave} onClose={onClose} log={[]} />);
    fireEvent.click(screen.getByRole('button', { name: 'Hủy' }));
    fireEvent.click(screen.getByRole('button', { name: 'Đóng' }));
    expect(onSave).not.toHaveBeenCalled();
    expect(onClose).toHaveBeenCalledTimes(2);
    fireEvent.click(screen.getByRole('button', { name: /Lưu cài đặt/ }));
    await Promise.resolve();
    expect(onClose).toHaveBeenCalledTimes(3);
  });

  it.each([
    ['nothing found', NONE, { office: 'Chưa phát hiện', lo: 'Tùy chọn (đã có MS Office)', tess: ' Chưa cài đặt', links: 2 }],
    ['Office without a version', { ...NONE, msOfficeAvailable: true }, { office: 'Office 2021/365', lo: 'Tùy chọn (đã có MS Office)', tess: ' Chưa cài đặt', links: 1 }],
    ['Office with a version', { ...NONE, msOfficeAvailable: true, msOfficeVersion: 'Office 16' }, { office: 'Office 16', lo: 'Tùy chọn (đã có MS Office)', tess: ' Chưa cài đặt', links: 1 }],
    ['LibreOffice and Tesseract', { ...NONE, libreOfficeAvailable: true, tesseractAvailable: true }, { office: 'Chưa phát hiện', lo: ' Đã sẵn sàng', tess: ' Đã sẵn sàng', links: 0 }],
  ])('badges with %s', (_name, status, want) => {
    render(<Harness status={status as EngineStatus} onSave={async () => {}} onClose={() => {}} log={[]} />);
    const card = (title: string) => screen.getByText(title).parentElement!;
    expect(card('Microsoft Office (Word, Excel, PowerPoint)').textContent).toContain(want.office);
    expect(card('LibreOffice (Mã nguồn mở bổ trợ)').textContent).toContain(want.lo);
    expect(card('Tesseract OCR (Nhận dạng văn bản)').textContent).toContain(want.tess);
    expect(screen.queryAllByRole('link', { name: /Tải về/ })).toHaveLength(want.links);
  });
});
