import { describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, within } from '@testing-library/react';
import Header from './Header';
import Footer from './Footer';
import HelpModal from './HelpModal';
import AboutModal from './AboutModal';
import ToolGrid from './ToolGrid';

function renderHeader(historyCount: number) {
  const handlers = { onOpenHistory: vi.fn(), onOpenSettings: vi.fn(), onOpenHelp: vi.fn(), onOpenAbout: vi.fn() };
  const view = render(<Header {...handlers} historyCount={historyCount} />);
  return { handlers, view };
}

describe('Header', () => {
  it.each([
    [0, null],
    [1, '1'],
    [99, '99'],
    [100, '99+'],
    [250, '99+'],
  ])('with %i records the badge reads %s', (count, text) => {
    const { view } = renderHeader(count);
    const badge = view.container.querySelector('[data-history-badge]');
    expect(badge?.textContent ?? null).toBe(text);
  });

  it('opens each dialog from its own button; brand and info both open the about box', () => {
    const { handlers } = renderHeader(3);
    fireEvent.click(screen.getByTitle('Lịch sử tác vụ'));
    fireEvent.click(screen.getByTitle('Hướng dẫn sử dụng'));
    fireEvent.click(screen.getByTitle('Cài đặt hệ thống'));
    fireEvent.click(screen.getByTitle('Thông tin phần mềm'));
    fireEvent.click(screen.getByText('Pelvaro'));
    expect([
      handlers.onOpenHistory.mock.calls.length,
      handlers.onOpenHelp.mock.calls.length,
      handlers.onOpenSettings.mock.calls.length,
      handlers.onOpenAbout.mock.calls.length,
    ]).toEqual([1, 1, 1, 2]);
  });
});

describe('Footer', () => {
  it('opens the about box from the product and from "Ủng hộ", the help from "Hướng Dẫn"', () => {
    const onOpenHelp = vi.fn();
    const onOpenAbout = vi.fn();
    render(<Footer onOpenHelp={onOpenHelp} onOpenAbout={onOpenAbout} />);
    fireEvent.click(screen.getByText('Pelvaro'));
    fireEvent.click(screen.getByText('Ủng hộ'));
    expect(onOpenAbout).toHaveBeenCalledTimes(2);
    expect(onOpenHelp).not.toHaveBeenCalled();
    fireEvent.click(screen.getByText('Hướng Dẫn'));
    expect(onOpenHelp).toHaveBeenCalledTimes(1);
  });
});

describe('help and about dialogs', () => {
  const dialogs = [
    ['HelpModal', HelpModal, ['Đóng', 'Đã hiểu']],
    ['AboutModal', AboutModal, ['Đóng']],
  ] as const;

  it.each(dialogs)('%s renders only while open and closes only through its buttons', (_name, Dialog, buttons) => {
    const onClose = vi.fn();
    const { rerender, container } = render(<Dialog isOpen={false} onClose={onClose} />);
    expect(container.innerHTML).toBe('');
    rerender(<Dialog isOpen onClose={onClose} />);
    const dialog = container.querySelector<HTMLElement>('[role="dialog"]')!;
    fireEvent.click(container.querySelector('[data-modal-backdrop]')!);
    fireEvent.keyDown(dialog, { key: 'Escape' });
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(onClose).not.toHaveBeenCalled();
    for (const name of buttons) fireEvent.click(name === 'Đóng' ? within(dialog).getByTitle(name) : within(dialog).getByText(name));
    expect(onClose).toHaveBeenCalledTimes(buttons.length);
  });
});

describe('ToolGrid', () => {
  const cardIds = (container: HTMLElement) =>
    Array.from(container.querySelectorAll('[data-tool-id]')).map((el) => el.getAttribute('data-tool-id'));

  it('filters by search text and tab, and clears the search with its button', () => {
    const { container } = render(<ToolGrid selectedToolId="merge" onSelectTool={() => {}} />);
    const box = screen.getByPlaceholderText('Tìm kiếm công cụ PDF...');
    expect(screen.queryByLabelText('Xóa tìm kiếm')).toBeNull();
    fireEvent.change(box, { target: { value: 'Word' } });
    expect(cardIds(container)).toEqual(['word_to_pdf', 'pdf_to_word']);
    fireEvent.click(screen.getByText('Bảo mật'));
    expect(cardIds(container)).toEqual([]);
    fireEvent.click(screen.getByLabelText('Xóa tìm kiếm'));
    expect((box as HTMLInputElement).value).toBe('');
    expect(cardIds(container)).toEqual(['security']);
    expect(container.querySelector('[data-tab="security"]')!.getAttribute('aria-selected')).toBe('true');
    fireEvent.click(screen.getByText('Tất cả công cụ'));
    expect(cardIds(container)).toHaveLength(16);
  });

  it('reports every click, also on the selected card, and marks only the selected one', () => {
    const onSelectTool = vi.fn();
    const { container } = render(<ToolGrid selectedToolId="ocr" onSelectTool={onSelectTool} />);
    const pressed = Array.from(container.querySelectorAll('[aria-pressed="true"]')).map((el) => el.getAttribute('data-tool-id'));
    expect(pressed).toEqual(['ocr']);
    const ocr = container.querySelector('[data-tool-id="ocr"]')!;
    expect(ocr.getAttribute('title')).toBe('Nhận dạng chữ tiếng Việt và tiếng Anh trong PDF scan và xuất thành văn bản.');
    expect(ocr.textContent).toContain('Tiếng Việt');
    fireEvent.click(ocr);
    fireEvent.click(ocr);
    fireEvent.click(container.querySelector('[data-tool-id="split"]')!);
    expect(onSelectTool.mock.calls).toEqual([['ocr'], ['ocr'], ['split']]);
  });
});
