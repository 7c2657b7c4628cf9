import { describe, expect, it, vi } from 'vitest';
import { mergePdfInfo, startupLoad, type StartupSetters } from './appState';
import type { PdfInfo } from './types';
import { installFakeBridge, wire } from './test/fakeBridge';

function recorder() {
  const log: [string, unknown][] = [];
  const set: StartupSetters = {
    setSettings: (v) => log.push(['settings', v]),
    setOutputDir: (v) => log.push(['outputDir', v]),
    setTasks: (v) => log.push(['tasks', v]),
    setEngineStatus: (v) => log.push(['engineStatus', v]),
  };
  return { log, set };
}

const STATUS = { officeReady: true, officeEngineName: 'LibreOffice' };
const TASKS = [{ id: 't1' }];

describe('start-up load', () => {
  // [what, stored settings answer, expected engine-status request body, expected state changes]
  const cases: [string, unknown, string, [string, unknown][]][] = [
    [
      'nothing stored: no engine paths in the request, folder untouched',
      null,
      '{}',
      [['tasks', TASKS], ['engineStatus', STATUS]],
    ],
    [
      'stored folder and engine paths',
      { defaultOutputDir: '/data/out', libreOfficePath: '/opt/lo/soffice', tesseractPath: '' },
      '{"loCustom":"/opt/lo/soffice","tessCustom":""}',
      [
        ['settings', { defaultOutputDir: '/data/out', libreOfficePath: '/opt/lo/soffice', tesseractPath: '' }],
        ['outputDir', '/data/out'],
        ['tasks', TASKS],
        ['engineStatus', STATUS],
      ],
    ],
    [
      'an empty stored folder leaves the output folder alone; missing keys stay missing',
      { defaultOutputDir: '', theme: 'dark' },
      '{}',
      [['settings', { defaultOutputDir: '', theme: 'dark' }], ['tasks', TASKS], ['engineStatus', STATUS]],
    ],
    [
      'a stored value that is not an object counts as nothing stored',
      'text',
      '{}',
      [['tasks', TASKS], ['engineStatus', STATUS]],
    ],
  ];

  it.each(cases)('%s', async (_what, stored, statusBody, changes) => {
    const fake = installFakeBridge({
      cmd_get_settings: () => stored,
      cmd_get_tasks: () => TASKS,
      cmd_get_engine_status: () => STATUS,
    });
    const { log, set } = recorder();
    await startupLoad(set);
    expect(fake.calls.map((c) => [c.cmd, wire(c)])).toEqual([
      ['cmd_get_settings', undefined],
      ['cmd_get_tasks', '{"limit":50}'],
      ['cmd_get_engine_status', statusBody],
    ]);
    expect(log).toEqual(changes);
  });

  // [failing command, commands asked, state changes before the failure]
  const failures: [string, string[], string[]][] = [
    ['cmd_get_settings', ['cmd_get_settings'], []],
    ['cmd_get_tasks', ['cmd_get_settings', 'cmd_get_tasks'], ['settings', 'outputDir']],
    ['cmd_get_engine_status', ['cmd_get_settings', 'cmd_get_tasks', 'cmd_get_engine_status'], ['settings', 'outputDir', 'tasks']],
  ];

  it.each(failures)('stops at a failing %s and logs it', async (failing, asked, changed) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const handlers: Record<string, () => unknown> = {
      cmd_get_settings: () => ({ defaultOutputDir: '/d' }),
      cmd_get_tasks: () => TASKS,
      cmd_get_engine_status: () => STATUS,
    };
    handlers[failing] = () => {
      throw 'no such table: tasks';
    };
    const fake = installFakeBridge(handlers);
    const { log, set } = recorder();
    await startupLoad(set);
    expect(fake.calls.map((c) => c.cmd)).toEqual(asked);
    expect(log.map(([k]) => k)).toEqual(changed);
    expect(error).toHaveBeenCalledWith('App init error:', 'no such table: tasks');
    error.mockRestore();
  });
});

describe('document information', () => {
  const info = (pageCount: number): PdfInfo => ({
    path: '/a.pdf', name: 'a.pdf', size: 2048, formattedSize: '2 KB', pageCount, encrypted: true, version: '1.7',
    title: null, author: 'An', creator: null, producer: null, creationDate: null, modificationDate: null,
  });
  const files = [
    { path: '/a.pdf', name: 'a.pdf', size: 0, formattedSize: 'Đang tải...' },
    { path: '/b.pdf', name: 'b.pdf', size: 0, formattedSize: 'Đang tải...' },
  ];

  it('merges every field into the entry with that path only', () => {
    const merged = mergePdfInfo(files, '/a.pdf', info(7));
    expect(merged[0]).toMatchObject({ size: 2048, formattedSize: '2 KB', pageCount: 7, encrypted: true, author: 'An' });
    expect(merged[0].pageCountPending).toBeUndefined();
    expect(merged[1]).toBe(files[1]);
  });

  it('keeps a page count of at least 1 and marks it for the renderer', () => {
    expect(mergePdfInfo(files, '/a.pdf', info(0))[0]).toMatchObject({ pageCount: 1, pageCountPending: true });
  });
});
