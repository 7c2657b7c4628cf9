import { UploadCloud } from 'lucide-react';
import { useEffect, useRef, useState, type DragEvent } from 'react';
import { registerBrowserFile } from '../../api';
import { inShell, onFileDrop } from '../../bridge';
import { fileNameOf } from '../../names';
import type { FileEntry, ToolDefinition } from '../../types';
import { entryFor, formatDropSize } from './entries';

/** How long a DOM drop waits for the shell's paths before the files count as pathless. */
const NATIVE_DROP_GRACE_MS = 400;

export function pathlessDropNotice(names: string[]): string {
  return (
    'Không thể dùng ' +
    names.map((n) => '"' + n + '"').join(', ') +
    ': không nhận được đường dẫn đầy đủ của tệp. Hãy kéo thả tệp từ trình quản lý tệp hoặc dùng nút "Chọn tệp từ máy tính".'
  );
}

export default function DropZone({
  tool,
  onEntries,
  onChoose,
}: {
  tool: ToolDefinition;
  onEntries: (entries: FileEntry[]) => void;
  onChoose: () => void;
}) {
  const [over, setOver] = useState(false);
  const [notice, setNotice] = useState<string | null>(null);
  const lastNativeDrop = useRef(0);
  const onEntriesRef = useRef(onEntries);
  onEntriesRef.current = onEntries;

  // The shell hands over the full paths of files dropped on the window.
  useEffect(
    () =>
      onFileDrop((paths, sizes) => {
        lastNativeDrop.current = Date.now();
        setOver(false);
        const entries: FileEntry[] = [];
        paths.forEach((p, i) => {
          if (typeof p === 'string' && p !== '') entries.push(entryFor(p, sizes?.[i]));
        });
        if (entries.length > 0) {
          setNotice(null);
          onEntriesRef.current(entries);
        }
      }),
    [],
  );

  const onDragOver = (e: DragEvent) => {
    e.preventDefault();
    setOver(true);
  };
  const onDrop = (e: DragEvent) => {
    e.preventDefault();
    setOver(false);
    const files = Array.from(e.dataTransfer?.files ?? []);
    if (files.length === 0) return;
    if (inShell()) {
      // The web view's file objects carry no path; the shell's own drop report
      // brings the paths. Without one the files cannot be used.
      const at = Date.now();
      window.setTimeout(() => {
        if (lastNativeDrop.current < at - NATIVE_DROP_GRACE_MS) setNotice(pathlessDropNotice(files.map((f) => f.name)));
      }, NATIVE_DROP_GRACE_MS);
      return;
    }
    // Outside the program the browser gives names only; previews read the file
    // objects, and a run refuses entries without a full path.
    const entries = files.map((f) => {
      const path = (f as File & { path?: string }).path || f.name;
      registerBrowserFile(path, f);
      return { path, name: f.name || fileNameOf(path), size: f.size, formattedSize: formatDropSize(f.size) };
    });
    onEntries(entries);
  };

  return (
    <div
      onDragEnter={onDragOver}
      onDragOver={onDragOver}
      onDragLeave={() => setOver(false)}
      onDrop={onDrop}
      data-testid="drop-zone"
      className={
        'flex flex-col items-center justify-center rounded-2xl border-2 border-dashed px-6 py-12 text-center ' +
        (over ? 'scale-[1.01] border-accent bg-accent/10' : 'border-card-border bg-tile')
      }
    >
      <UploadCloud className="mb-3 h-12 w-12 text-accent-light" aria-hidden />
      <h3 className="text-lg font-bold">Kéo thả file vào đây</h3>
      <p className="mt-1 text-sm text-muted">
        {'Hỗ trợ ' +
          tool.acceptedExtensions.join(', ') +
          ' • ' +
          (tool.acceptsMultiple ? 'Nhiều tệp' : '1 tệp duy nhất')}
      </p>
      <button
        type="button"
        onClick={onChoose}
        className="mt-5 rounded-lg bg-accent px-5 py-2.5 text-sm font-semibold text-white shadow-lg shadow-accent/30 hover:bg-accent-hover"
      >
        Chọn tệp từ máy tính
      </button>
      <p className="mt-4 text-xs text-muted">
        {'🔒'}
        {'File của bạn được xử lý 100% offline trên thiết bị, không tải lên bất kỳ máy chủ nào.'}
      </p>
      {notice && (
        <p className="mt-3 text-sm text-error" role="alert">
          {notice}
        </p>
      )}
    </div>
  );
}
