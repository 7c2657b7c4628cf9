import { ArrowDown, ArrowUp, Eye, EyeOff, FileText, Maximize2, X } from 'lucide-react';
import IconButton from '../IconButton';
import PdfPageThumbnail from '../../preview/PdfPageThumbnail';
import type { FileEntry, ToolDefinition } from '../../types';
import { GRID_PREVIEW_COUNT, gridPages, isPdfEntry } from './entries';

const rowButton =
  'rounded-md border border-card-border bg-tile p-1.5 text-muted hover:border-accent hover:text-ink disabled:cursor-not-allowed disabled:opacity-30';

export interface FileRowProps {
  file: FileEntry;
  index: number;
  count: number;
  tool: ToolDefinition;
  rangeText: string | undefined;
  onRangeChange: (text: string) => void;
  gridHidden: boolean;
  onToggleGrid: () => void;
  showAll: boolean;
  onToggleShowAll: () => void;
  onMove: (delta: -1 | 1) => void;
  onRemove: () => void;
  onPreview: (page: number) => void;
}

export default function FileRow(props: FileRowProps) {
  const { file, index, count, tool } = props;
  const pdf = isPdfEntry(file);
  const multiple = tool.acceptsMultiple;
  const withGrid = pdf && tool.id !== 'organize';
  const total = typeof file.pageCount === 'number' && file.pageCount > 0 ? file.pageCount : 1;

  return (
    <li className="rounded-xl border border-card-border bg-card p-3" data-testid="file-row" title={file.infoError}>
      <div className="flex items-center gap-3">
        <span className="w-7 shrink-0 text-center text-xs font-bold text-muted">{'#' + (index + 1)}</span>
        {pdf ? (
          <PdfPageThumbnail
            filePath={file.path}
            pageNumber={1}
            width={100}
            className="h-16 w-12 shrink-0"
            onClick={() => props.onPreview(1)}
          />
        ) : (
          <div className="flex h-16 w-12 shrink-0 items-center justify-center rounded-md bg-tile">
            <FileText className="h-6 w-6 text-muted" aria-hidden />
          </div>
        )}
        <div className="min-w-0 flex-1">
          <p className="truncate text-sm font-semibold" title={file.path}>
            {file.name}
          </p>
          <p className="text-xs text-muted">
            {file.formattedSize}
            {typeof file.pageCount === 'number' && ' • ' + file.pageCount + ' trang'}
            {file.encrypted && <span className="ml-1 text-error">• Có mật khẩu</span>}
          </p>
          {tool.id === 'merge' && (
            <div className="mt-2 flex items-center gap-2">
              <label className="shrink-0 text-xs text-muted" htmlFor={'range-' + index}>
                Phạm vi trang gộp:
              </label>
              <input
                id={'range-' + index}
                type="text"
                value={props.rangeText ?? ''}
                placeholder="Tất cả (VD: 1-5)"
                onChange={(e) => props.onRangeChange(e.target.value)}
                className="w-44 rounded-md border border-card-border bg-tile px-2 py-1 text-xs text-ink placeholder:text-muted/70 focus:border-accent focus:outline-none"
              />
            </div>
          )}
        </div>
        <div className="flex shrink-0 items-center gap-1">
          {withGrid && (
            <button
              type="button"
              title={props.gridHidden ? 'Hiện lưới ảnh các trang' : 'Ẩn lưới ảnh các trang'}
              onClick={props.onToggleGrid}
              className="flex items-center gap-1 rounded-md border border-card-border bg-tile px-2 py-1.5 text-xs text-muted hover:border-accent hover:text-ink"
            >
              {props.gridHidden ? <Eye className="h-3.5 w-3.5" aria-hidden /> : <EyeOff className="h-3.5 w-3.5" aria-hidden />}
              {props.gridHidden ? 'Hiện trang' : 'Ẩn trang'}
            </button>
          )}
          {multiple && (
            <>
              <IconButton
                label="Di chuyển tệp lên"
                icon={ArrowUp}
                disabled={index === 0}
                onClick={() => props.onMove(-1)}
                className={rowButton}
              />
              <IconButton
                label="Di chuyển tệp xuống"
                icon={ArrowDown}
                disabled={index === count - 1}
                onClick={() => props.onMove(1)}
                className={rowButton}
              />
            </>
          )}
          {pdf && (
            <IconButton
              label="Xem trước PDF toàn màn hình"
              icon={Maximize2}
              onClick={() => props.onPreview(1)}
              className={rowButton}
            />
          )}
          <IconButton
            label="Xóa tệp khỏi danh sách"
            icon={X}
            onClick={props.onRemove}
            className={rowButton + ' hover:text-error'}
          />
        </div>
      </div>

      {withGrid && !props.gridHidden && (
        <div className="mt-3 border-t border-panel-divider pt-3" data-testid="page-grid">
          <div className="mb-2 flex flex-wrap items-center justify-between gap-2">
            <p className="text-xs text-muted">
              {'Hình ảnh các trang trong '}
              <strong className="text-ink">{file.name}</strong>
              {' (Nhấn vào trang bất kỳ để phóng to):'}
            </p>
            {total > GRID_PREVIEW_COUNT && (
              <button
                type="button"
                onClick={props.onToggleShowAll}
                className="text-xs font-semibold text-accent-light hover:underline"
              >
                {props.showAll ? 'Thu gọn bớt (12 trang đầu)' : 'Xem toàn bộ ' + total + ' trang'}
              </button>
            )}
          </div>
          <div className="flex flex-wrap gap-3">
            {gridPages(file.pageCount, props.showAll).map((page) => (
              <figure key={page} className="w-[106px]">
                <PdfPageThumbnail
                  filePath={file.path}
                  pageNumber={page}
                  width={160}
                  className="aspect-[3/4] w-full"
                  onClick={() => props.onPreview(page)}
                />
                <figcaption className="mt-1 text-center text-[11px] text-muted">{'Trang ' + page}</figcaption>
              </figure>
            ))}
          </div>
        </div>
      )}
    </li>
  );
}
