import { fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../test/fakeBridge';
import type { TaskRecord } from '../types';
import HistoryModal from './HistoryModal';

const record = (over: Partial<TaskRecord>): TaskRecord => ({
  id: 'id',
  toolId: 'merge',
  toolName: 'Gộp PDF',
  inputFiles: ['/in/a.pdf', 'C:\\in\\b.pdf'],
  outputFiles: [],
  status: 'completed',
  progress: 100,
  startedAt: '09:05:01',
  inputSize: 0,
  outputSize: 0,
  ...over,
});

describe('history dialog', () => {
  it('an empty list shows the empty text, a count of 0 and no clear button', () => {
    render(<HistoryModal isOpen onClose={() => {}} tasks={[]} onClearHistory={() => {}} />);
    expect(screen.getByText('Lưu trữ cục bộ an toàn trong cơ sở dữ liệu SQLite máy tính (0 bản ghi)')).toBeTruthy();
    expect(screen.getByText('Chưa có tác vụ nào được thực hiện')).toBeTruthy();
    expect(screen.getByText('Các tác vụ gộp, tách, chuyển đổi, nén của bạn sẽ hiển thị tại đây.')).toBeTruthy();
    expect(screen.queryByRole('button', { name: /Xóa lịch sử/ })).toBeNull();
  });

  it('shows completed and failed cards; each output button reveals its own file', () => {
    const fake = installFakeBridge();
    const tasks = [
      record({ id: 'a', outputFiles: ['/out/p1.pdf', 'C:\\out\\p2.pdf', '/out/p3.pdf'] }),
      record({ id: 'b', toolName: 'Nén PDF', status: 'failed', progress: 0, errorMessage: 'Không thể đọc tệp PDF: hỏng' }),
      record({ id: 'c', toolName: 'Lạ', status: 'Completed' }),
    ];
    const clear = vi.fn();
    render(<HistoryModal isOpen onClose={() => {}} tasks={tasks} onClearHistory={clear} />);
    expect(screen.getByText(/\(3 bản ghi\)$/)).toBeTruthy();
    const [done, failed, odd] = screen.getAllByTestId('task-card');

    expect(within(done).getByText('Hoàn thành')).toBeTruthy();
    expect(within(done).getByText('09:05:01')).toBeTruthy();
    expect(done.textContent).toContain('Đầu vào (2 tệp): /in/a.pdf, C:\\in\\b.pdf');
    const buttons = within(done).getAllByRole('button');
    expect(buttons.map((b) => b.textContent)).toEqual(['p1.pdf', 'p2.pdf', 'p3.pdf']);
    buttons.forEach((b) => fireEvent.click(b));
    expect(fake.calls.map((c) => c.args?.path)).toEqual(['/out/p1.pdf', 'C:\\out\\p2.pdf', '/out/p3.pdf']);

    expect(within(failed).getByText('Thất bại')).toBeTruthy();
    expect(within(failed).queryByText('Kết quả:')).toBeNull();
    expect(within(failed).getByText('Lỗi: Không thể đọc tệp PDF: hỏng')).toBeTruthy();
    // Only the exact status text counts as completed.
    expect(within(odd).getByText('Thất bại')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: /Xóa lịch sử/ }));
    expect(clear).toHaveBeenCalledTimes(1);
  });
});
