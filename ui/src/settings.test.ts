import { describe, expect, it } from 'vitest';
import { makeDefaultSettings, withSetting } from './settings';
import { installFakeBridge } from './test/fakeBridge';

describe('default settings', () => {
  it('take the output folder from the shell, in key order, without engine paths', () => {
    installFakeBridge({}, { os: 'linux', separator: '/', defaultOutputDir: '/home/o\'neil/Pelvaro_Output' });
    const s = makeDefaultSettings();
    expect(JSON.stringify(s)).toBe(
      '{"language":"vi","theme":"dark","defaultOutputDir":"/home/o\'neil/Pelvaro_Output","duplicateAction":"rename","keepTempFiles":false,"maxParallelTasks":2}',
    );
  });

  it('fall back to the Windows folder outside the shell', () => {
    expect(makeDefaultSettings().defaultOutputDir).toBe('C:\\Pelvaro_Output');
  });

  it('an edit copies the object with one key replaced, keeping unknown keys', () => {
    const stored = { ...makeDefaultSettings(), extra: 1 };
    const edited = withSetting(stored, 'tesseractPath', '');
    expect(edited).toEqual({ ...stored, tesseractPath: '' });
    expect(stored).not.toHaveProperty('tesseractPath');
  });
});
