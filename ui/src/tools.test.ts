import { describe, expect, it } from 'vitest';
import { FileText, Layers } from 'lucide-react';
import { TOOLS, filterTools, findTool, toolIcon, type ToolTab } from './tools';

const ALL_IDS = TOOLS.map((t) => t.id);
const without = (...ids: string[]) => ALL_IDS.filter((id) => !ids.includes(id));

describe('tool filter', () => {
  // [search text, tab, ids shown in grid order]
  const cases: [string, ToolTab, string[]][] = [
    ['', 'all', ALL_IDS],
    ['pdf', 'all', without('metadata')],
    ['PDF', 'all', without('metadata')],
    ['gộp', 'all', ['merge']],
    ['gop', 'all', []],
    ['Word', 'all', ['word_to_pdf', 'pdf_to_word']],
    // The blank is part of the needle: "tài liệu PDF." (watermark) has no blank after PDF.
    ['pdf ', 'all', without('watermark', 'metadata')],
    [' pdf ', 'organize', ['merge', 'organize', 'split', 'compress']],
    ['', 'security', ['security']],
    ['pdf', 'security', ['security']],
    ['mật khẩu', 'security', ['security']],
    ['word', 'security', []],
    ['', 'ocr', ['ocr']],
    ['', 'edit', ['watermark', 'metadata']],
    ['xlsx', 'convert', ['excel_to_pdf', 'pdf_to_excel']],
    ['zzz', 'all', []],
  ];

  it.each(cases)('%j under %s', (search, tab, ids) => {
    expect(filterTools(TOOLS, search, tab).map((t) => t.id)).toEqual(ids);
  });
});

describe('catalogue', () => {
  it('keeps the grid order and unique ids', () => {
    expect(ALL_IDS).toEqual([
      'merge', 'organize', 'watermark', 'word_to_pdf', 'ppt_to_pdf', 'excel_to_pdf', 'image_to_pdf', 'pdf_to_word',
      'pdf_to_ppt', 'pdf_to_excel', 'pdf_to_image', 'split', 'compress', 'security', 'ocr', 'metadata',
    ]);
    expect(new Set(ALL_IDS).size).toBe(ALL_IDS.length);
  });

  it('finds a tool by id, else the first one; icons fall back to the file-text icon', () => {
    expect(findTool('ocr').name).toBe('OCR Ký tự');
    expect(findTool('nope').id).toBe('merge');
    expect(toolIcon('Layers')).toBe(Layers);
    expect(toolIcon('Missing')).toBe(FileText);
    for (const t of TOOLS) expect(toolIcon(t.icon)).not.toBe(undefined);
  });
});
