import { describe, expect, it } from 'vitest';
import { baseName, fileNameOf, makeStamp, outputTarget, timeOfDay } from './names';

describe('output names', () => {
  it('keeps the leading zeros of the stamp and repeats every 1,000,000 ms', () => {
    expect(makeStamp(1765000000123)).toBe('000123');
    expect(makeStamp(1765001000123)).toBe('000123');
    expect(makeStamp(1765123456789)).toBe('456789');
  });

  it.each([
    ['bao-cao.final.pdf', 'bao-cao.final'],
    ['README', 'README'],
    ['scan.PDF', 'scan'],
    ['archive.tar.gz', 'archive.tar'],
    ['trailing.', 'trailing.'],
  ])('base name of %s is %s', (name, base) => {
    expect(baseName(name)).toBe(base);
  });

  it.each([
    ['/home/an/docs/a.pdf', 'a.pdf'],
    ['C:\\Users\\An\\b.pdf', 'b.pdf'],
    ['C:\\mixed/dir\\c.pdf', 'c.pdf'],
    ['/home/an/dir/', '/home/an/dir/'],
    ['plain.pdf', 'plain.pdf'],
  ])('file name of %s is %s', (path, name) => {
    expect(fileNameOf(path)).toBe(name);
  });

  const n = { dir: 'C:\\Out', base: 'bao-cao.final', stamp: '000123', separator: '\\' };
  it.each([
    ['merge', false, 'C:\\Out\\Gop_ZAE_000123.pdf'],
    ['organize', false, 'C:\\Out\\bao-cao.final_da_chinh_sua.pdf'],
    ['organize', true, 'C:\\Out\\bao-cao.final_da_chinh_sua_va_nen.pdf'],
    ['compress', false, 'C:\\Out\\bao-cao.final_nen.pdf'],
    ['watermark', false, 'C:\\Out\\bao-cao.final_watermark.pdf'],
    ['image_to_pdf', false, 'C:\\Out\\Bo_anh_000123.pdf'],
    ['metadata', false, 'C:\\Out\\bao-cao.final_metadata.pdf'],
    ['ocr', false, 'C:\\Out\\bao-cao.final_ocr'],
    ['split', false, 'C:\\Out'],
    ['word_to_pdf', false, 'C:\\Out'],
    ['pdf_to_word', false, 'C:\\Out'],
  ] as const)('%s (compressed %s) targets %s', (tool, compressed, expected) => {
    expect(outputTarget(tool, n, compressed)).toBe(expected);
  });

  it('joins with the platform separator and doubles a trailing one', () => {
    expect(outputTarget('merge', { ...n, dir: '/home/an/Pelvaro_Output', separator: '/' })).toBe(
      '/home/an/Pelvaro_Output/Gop_ZAE_000123.pdf',
    );
    expect(outputTarget('compress', { ...n, dir: 'D:\\Out\\' })).toBe('D:\\Out\\\\bao-cao.final_nen.pdf');
    expect(outputTarget('compress', { ...n, dir: '/tmp/out/', separator: '/' })).toBe('/tmp/out//bao-cao.final_nen.pdf');
  });

  it('writes the time of day with 24-hour hours, minutes and seconds', () => {
    expect(timeOfDay(new Date(2026, 0, 2, 21, 5, 9))).toBe('21:05:09');
    expect(timeOfDay(new Date(2026, 0, 2, 0, 0, 0))).toBe('00:00:00');
  });
});
