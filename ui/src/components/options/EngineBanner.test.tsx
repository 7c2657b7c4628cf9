import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { EngineStatus } from '../../types';
import EngineBanner from './EngineBanner';

const NONE: EngineStatus = {
  libreOfficeAvailable: false,
  msOfficeAvailable: false,
  officeReady: false,
  officeEngineName: '',
  tesseractAvailable: false,
  vietnameseOcrReady: false,
};

describe('engine banners', () => {
  it.each([
    ['libreoffice', { officeReady: true, msOfficeAvailable: true }, 'Động cơ Microsoft Office (Word, Excel, PowerPoint) đã sẵn sàng.'],
    ['libreoffice', { officeReady: true, libreOfficeVersion: 'LibreOffice 7.4.7.2' }, 'Engine LibreOffice đã sẵn sàng (LibreOffice 7.4.7.2).'],
    ['libreoffice', { officeReady: true, libreOfficeVersion: '' }, 'Engine LibreOffice đã sẵn sàng (Đã phát hiện).'],
    ['tesseract', { tesseractAvailable: true, vietnameseOcrReady: true }, 'Engine Tesseract OCR đã sẵn sàng. Hỗ trợ Tiếng Việt (vie.traineddata) đầy đủ.'],
    ['tesseract', { tesseractAvailable: true }, 'Engine Tesseract OCR đã sẵn sàng. (Lưu ý: Chưa phát hiện file ngôn ngữ Tiếng Việt)'],
  ] as const)('%s ready with %j reads its line', (engine, status, line) => {
    render(<EngineBanner engine={engine} status={{ ...NONE, ...status }} onOpenSettings={() => {}} />);
    expect(screen.getByText(line)).toBeTruthy();
  });

  it.each([
    ['libreoffice', 'Chưa phát hiện Microsoft Office hoặc LibreOffice', 'Tải LibreOffice miễn phí', 'Cấu hình đường dẫn trong Cài đặt'],
    ['tesseract', 'Chưa phát hiện Tesseract OCR', 'Tải Tesseract Windows', 'Cấu hình trong Cài đặt'],
  ] as const)('%s missing shows the amber box whose button opens the settings', (engine, title, link, button) => {
    const open = vi.fn();
    render(<EngineBanner engine={engine} status={NONE} onOpenSettings={open} />);
    expect(screen.getByText(title)).toBeTruthy();
    expect(screen.getByRole('link', { name: link }).getAttribute('target')).toBe('_blank');
    fireEvent.click(screen.getByRole('button', { name: button }));
    expect(open).toHaveBeenCalledTimes(1);
  });
});
