import { cpSync, existsSync } from 'node:fs';
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

// pdf.js loads these at run time by URL (wasm decoders, the 14 standard fonts,
// CMaps for CJK text, the ICC profile), so they are copied next to the bundle
// and served from the program's own asset table.
const ROOT = fileURLToPath(new URL('.', import.meta.url));
const PDFJS_DIRS = ['wasm', 'standard_fonts', 'cmaps', 'iccs'];

function pdfjsAssets(): Plugin {
  const pkg = resolve(ROOT, 'node_modules/pdfjs-dist');
  let outDir = resolve(ROOT, 'dist');
  return {
    name: 'pelvaro-pdfjs-assets',
    apply: 'build',
    configResolved(config) {
      outDir = resolve(config.root, config.build.outDir);
    },
    writeBundle() {
      for (const dir of PDFJS_DIRS) {
        const from = resolve(pkg, dir);
        if (!existsSync(from)) throw new Error(`pdfjs-dist is missing ${dir}/`);
        cpSync(from, resolve(outDir, 'pdfjs', dir), { recursive: true });
      }
    },
  };
}

export default defineConfig({
  plugins: [react(), tailwindcss(), pdfjsAssets()],
  base: '/',
  build: {
    target: 'es2022',
    outDir: 'dist',
    emptyOutDir: true,
    // The asset table serves every file by path; inlining small assets as data:
    // URLs would only hide them from it.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
  worker: { format: 'es' },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['src/test/setup.ts'],
    css: false,
    testTimeout: 20000,
  },
});
