// The start page and the stylesheet load nothing from outside the program and
// carry nothing the page's content-security policy would refuse.
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';

const ROOT = join(__dirname, '..');
const html = readFileSync(join(ROOT, 'index.html'), 'utf8');

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sources(path);
    return /\.(css|tsx?|html)$/.test(name) && !/\.test\.tsx?$/.test(name) ? [path] : [];
  });
}

describe('start page', () => {
  it('has the document frame the shell expects', () => {
    const doc = new DOMParser().parseFromString(html, 'text/html');
    expect(doc.documentElement.getAttribute('lang')).toBe('vi');
    expect(doc.documentElement.className).toBe('dark');
    expect(doc.title).toBe('Pelvaro - Gộp, Chỉnh sửa & Chuyển đổi PDF');
    expect(doc.querySelector('link[rel="icon"]')?.getAttribute('href')).toBe('/favicon.svg');
    expect(doc.querySelectorAll('#root')).toHaveLength(1);
  });

  it('loads only its own files: no remote link or script, no inline script or style', () => {
    const doc = new DOMParser().parseFromString(html, 'text/html');
    for (const el of Array.from(doc.querySelectorAll('link[href], script[src], img[src]'))) {
      const url = el.getAttribute('href') ?? el.getAttribute('src') ?? '';
      expect(url, el.outerHTML).toMatch(/^\/(?!\/)/);
    }
    for (const script of Array.from(doc.querySelectorAll('script'))) {
      expect(script.getAttribute('src'), 'inline script').toBeTruthy();
      expect(script.textContent?.trim()).toBe('');
    }
    expect(doc.querySelectorAll('style, [style]')).toHaveLength(0);
  });

  it('no page source fetches a remote font, stylesheet or script', () => {
    const remote = /@import\s+(url\()?\s*['"]?(https?:)?\/\/|url\(\s*['"]?(https?:)?\/\/|fonts\.(googleapis|gstatic)|<script[^>]+src=["']?(https?:)?\/\//i;
    const offenders = [join(ROOT, 'index.html'), ...sources(join(ROOT, 'src'))].filter((f) =>
      remote.test(readFileSync(f, 'utf8')),
    );
    expect(offenders).toEqual([]);
  });
});
