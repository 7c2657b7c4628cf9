import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import App from '../App';
import { installFakeBridge, wire } from '../test/fakeBridge';

const STATUS = {
  libreOfficeAvailable: false, libreOfficePath: null, libreOfficeVersion: null, msOfficeAvailable: false,
  msOfficeVersion: null, officeReady: false, officeEngineName: 'Không có', tesseractAvailable: false,
  tesseractPath: null, tesseractVersion: null, vietnameseOcrReady: false,
};

describe('settings in the page', () => {
  it('edits, "Hủy", then saving: the stored object, the status query and the badges follow', async () => {
    const fake = installFakeBridge({
      cmd_get_settings: () => null,
      cmd_get_tasks: () => [],
      cmd_get_engine_status: () => STATUS,
      cmd_save_settings: () => null,
    });
    render(<App />);
    await waitFor(() => expect(fake.calls.map((c) => c.cmd)).toContain('cmd_get_engine_status'));
    const openSettings = () => fireEvent.click(screen.getAllByRole('button', { name: /Cài đặt/ })[0]);

    openSettings();
    fireEvent.click(screen.getByRole('button', { name: 'Ghi đè trực tiếp' }));
    fireEvent.change(screen.getByPlaceholderText('Đường dẫn tesseract.exe tùy chỉnh...'), { target: { value: '/opt/tess' } });
    fireEvent.click(screen.getByRole('button', { name: 'Hủy' }));
    expect(fake.calls.some((c) => c.cmd === 'cmd_save_settings')).toBe(false);

    // Edits outlive "Hủy" within the page.
    openSettings();
    expect((screen.getByPlaceholderText('Đường dẫn tesseract.exe tùy chỉnh...') as HTMLInputElement).value).toBe('/opt/tess');
    fake.calls.length = 0;
    fake.handlers.cmd_get_engine_status = () => ({ ...STATUS, tesseractAvailable: true, tesseractPath: '/opt/tess' });
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: /Lưu cài đặt/ }));
    });
    expect(screen.queryByText('Cài đặt ứng dụng')).toBeNull();
    await waitFor(() => expect(fake.calls).toHaveLength(2));
    const settings =
      '{"language":"vi","theme":"dark","defaultOutputDir":"/home/u/Pelvaro_Output","duplicateAction":"overwrite","keepTempFiles":false,"maxParallelTasks":2,"tesseractPath":"/opt/tess"}';
    expect(fake.calls.map((c) => [c.cmd, wire(c)])).toEqual([
      ['cmd_save_settings', '{"settings":' + settings + '}'],
      ['cmd_get_engine_status', '{"tessCustom":"/opt/tess"}'],
    ]);
    expect(window.localStorage.getItem('pelvaro_settings')).toBe(settings);
    openSettings();
    await waitFor(() => expect(screen.getAllByText(/Đã sẵn sàng/)).toHaveLength(1));
  });
});
