import { describe, expect, it } from 'vitest';
import { defaultOutputDir, pathSeparator } from './bridge';

describe('platform facts', () => {
  it('come from the shell when it is there, else from the fallback', () => {
    expect([defaultOutputDir(), pathSeparator()]).toEqual(['C:\\Pelvaro_Output', '\\']);
    window.__PELVARO__ = {
      invoke: async () => null,
      dialog: { open: async () => null },
      platform: { os: 'linux', separator: '/', defaultOutputDir: '/home/o\'neil "x"/Pelvaro_Output' },
      onFileDrop: () => () => {},
    };
    expect([defaultOutputDir(), pathSeparator()]).toEqual(['/home/o\'neil "x"/Pelvaro_Output', '/']);
  });
});
