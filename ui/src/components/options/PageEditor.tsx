import { ArrowLeft, ArrowRight, Copy, FilePlus2, Minimize2, RotateCcw, RotateCw, Trash2, ZoomIn } from 'lucide-react';
import { useRef, type ReactNode } from 'react';
import IconButton from '../IconButton';
import PdfPageThumbnail from '../../preview/PdfPageThumbnail';
import { organizeSource } from '../../run';
import type {
  CompressLevel,
  CompressOptions,
  FileEntry,
  OrganizeCompressLevel,
  PageEntry,
} from '../../types';
import { CheckBox, ChoiceCard } from './common';
import {
  duplicateAt,
  insertBlank,
  keptCount,
  move,
  pageLabel,
  quickLevel,
  quickLevelLabel,
  rotateAll,
  rotateAt,
  toggleDeleted,
} from './pageEdits';
import { useGridWindow } from './pageGrid';

const LEVELS: [OrganizeCompressLevel, string, string][] = [
  ['none', 'Không nén', 'Chỉ chỉnh sửa trang, giữ nguyên dung lượng gốc'],
  ['low', 'Nén Nhẹ (~20-30%)', 'Bảo toàn độ sắc nét đồ họa và hình ảnh cao nhất'],
  ['medium', 'Nén Cân bằng (~40-60%)', 'Khuyên dùng: Cân đối tối ưu giữa dung lượng và độ nét'],
  ['high', 'Nén Mạnh (~65-80%)', 'Tối ưu hóa kích thước nhỏ nhất để gửi Email / Zalo'],
];

export interface PageEditorProps {
  files: FileEntry[];
  pages: PageEntry[];
  setPages: (pages: PageEntry[]) => void;
  onPreviewPage: (file: FileEntry, page: number) => void;
  compressOptions: CompressOptions;
  setCompressOptions: (o: CompressOptions) => void;
  level: OrganizeCompressLevel;
  setLevel: (l: OrganizeCompressLevel) => void;
  onQuickCompress: (level?: CompressLevel) => void;
}

const iconButton =
  'rounded-md border border-card-border bg-tile p-1.5 text-muted hover:border-accent hover:text-ink disabled:cursor-not-allowed disabled:opacity-30';

/**
 * The cards near the scroll position only: a document of thousands of pages
 * keeps a few dozen cards in the page, and a spacer row above and below stands
 * for the rest, so the scrollbar and every card's position stay true. (Padding
 * would not do: it cannot shrink, so it would stretch the scrolling box.)
 */
function PageGrid({ pages, children }: { pages: PageEntry[]; children: (p: PageEntry, i: number) => ReactNode }) {
  const ref = useRef<HTMLUListElement>(null);
  const { first, end, padTop, padBottom, gap } = useGridWindow(ref, pages.length);
  const cards: ReactNode[] = [];
  for (let i = first; i < end && i < pages.length; i++) cards.push(children(pages[i], i));
  return (
    <ul
      ref={ref}
      data-testid="page-grid-list"
      className="grid max-h-[480px] grid-cols-2 gap-3 overflow-y-auto pr-1 sm:grid-cols-3 md:grid-cols-4 lg:grid-cols-5"
      style={{ overflowAnchor: 'none' }}
    >
      {padTop > 0 && <GridSpacer height={padTop - gap} />}
      {cards}
      {padBottom > 0 && <GridSpacer height={padBottom - gap} />}
    </ul>
  );
}

/** A full-width row standing for rows of cards; with the row gap beside it, it is exactly their height. */
function GridSpacer({ height }: { height: number }) {
  return <li aria-hidden data-grid-spacer="" style={{ gridColumn: '1 / -1', height: Math.max(0, height) }} />;
}

export default function PageEditor(props: PageEditorProps) {
  const { files, pages, setPages, onPreviewPage, compressOptions, setCompressOptions, level, setLevel } = props;
  // The same file the page-editing run edits: the first PDF whose page count is known.
  const source = organizeSource(files);

  const chooseLevel = (l: OrganizeCompressLevel) => {
    setLevel(l);
    if (l !== 'none') setCompressOptions({ ...compressOptions, level: l });
  };

  return (
    <div className="space-y-5">
      {!source ? (
        <p className="rounded-xl border border-dashed border-card-border bg-card p-5 text-center text-sm text-muted">
          Hãy chọn một tệp PDF ở bên dưới để hiển thị hình ảnh trực quan của từng trang tài liệu và chỉnh sửa (xoay,
          đổi thứ tự, nhân bản, xóa trang).
        </p>
      ) : (
        <div>
          <div className="mb-3 flex flex-wrap items-center justify-between gap-3">
            <p className="text-sm font-semibold text-ink/90">
              {'Danh sách các trang tài liệu (' +
                keptCount(pages) +
                ' trang được giữ • Nhấn vào ảnh trang để phóng to):'}
            </p>
            <div className="flex gap-2">
              <button
                type="button"
                onClick={() => setPages(rotateAll(pages))}
                className="flex items-center gap-1.5 rounded-lg border border-card-border bg-card px-3 py-1.5 text-sm font-semibold hover:border-accent"
              >
                <RotateCw className="h-4 w-4" aria-hidden />
                Xoay tất cả 90°
              </button>
              <button
                type="button"
                onClick={() => setPages(insertBlank(pages))}
                className="flex items-center gap-1.5 rounded-lg border border-card-border bg-card px-3 py-1.5 text-sm font-semibold hover:border-accent"
              >
                <FilePlus2 className="h-4 w-4" aria-hidden />
                Chèn trang trắng
              </button>
            </div>
          </div>
          <PageGrid pages={pages}>
            {(p, i) => (
              <li
                key={i}
                data-testid="page-card"
                className={
                  'group relative rounded-xl border p-2 ' +
                  (p.deleted ? 'border-error/40 bg-error/10 opacity-50' : 'border-card-border bg-card')
                }
              >
                <div className="relative">
                  <PdfPageThumbnail
                    filePath={source.path}
                    pageNumber={p.pageNumber}
                    rotation={p.rotation}
                    width={220}
                    blank={p.blank === true}
                    className="aspect-[3/4] w-full"
                    onClick={p.blank ? undefined : () => onPreviewPage(source, p.pageNumber)}
                  />
                  <span className="absolute top-1 left-1 rounded bg-black/70 px-1.5 py-0.5 text-[10px] font-bold text-white">
                    {'#' + (i + 1)}
                  </span>
                  {!p.blank && (
                    <button
                      type="button"
                      title="Phóng to xem trang này"
                      aria-label="Phóng to xem trang này"
                      onClick={() => onPreviewPage(source, p.pageNumber)}
                      className="absolute top-1 right-1 rounded bg-black/70 p-1 text-white opacity-0 group-hover:opacity-100"
                    >
                      <ZoomIn className="h-3.5 w-3.5" aria-hidden />
                    </button>
                  )}
                </div>
                <p className="mt-2 truncate text-center text-xs font-semibold" data-testid="page-label">
                  {pageLabel(p)}
                </p>
                <div className="mt-2 flex justify-center gap-1">
                  <IconButton
                    label="Đổi vị trí sang trái"
                    icon={ArrowLeft}
                    disabled={i === 0}
                    onClick={() => setPages(move(pages, i, -1))}
                    className={iconButton}
                  />
                  <IconButton
                    label="Đổi vị trí sang phải"
                    icon={ArrowRight}
                    disabled={i === pages.length - 1}
                    onClick={() => setPages(move(pages, i, 1))}
                    className={iconButton}
                  />
                  <IconButton
                    label="Xoay 90° cùng chiều kim đồng hồ"
                    icon={RotateCw}
                    onClick={() => setPages(rotateAt(pages, i))}
                    className={iconButton}
                  />
                  <IconButton
                    label="Nhân bản trang này"
                    icon={Copy}
                    onClick={() => setPages(duplicateAt(pages, i))}
                    className={iconButton}
                  />
                  <button
                    type="button"
                    title={p.deleted ? 'Khôi phục trang' : 'Xóa trang'}
                    aria-label={p.deleted ? 'Khôi phục trang' : 'Xóa trang'}
                    onClick={() => setPages(toggleDeleted(pages, i))}
                    className={iconButton + (p.deleted ? ' text-success' : ' hover:text-error')}
                  >
                    {p.deleted ? <RotateCcw className="h-3.5 w-3.5" aria-hidden /> : <Trash2 className="h-3.5 w-3.5" aria-hidden />}
                  </button>
                </div>
              </li>
            )}
          </PageGrid>
        </div>
      )}

      <div className="rounded-xl border border-accent/30 bg-accent/5 p-4">
        <div className="flex flex-wrap items-start justify-between gap-3">
          <div>
            <p className="flex items-center gap-2 font-bold">
              <Minimize2 className="h-4 w-4 text-accent-light" aria-hidden />
              Nén & Giảm dung lượng PDF
              <span className="rounded-full bg-accent/20 px-2 py-0.5 text-[10px] font-bold text-accent-light">Tích hợp</span>
            </p>
            <p className="mt-1 text-xs text-muted">
              Tùy chọn nén giảm dung lượng tệp PDF ngay sau khi chỉnh sửa trang hoặc nén trực tiếp
            </p>
          </div>
          {source && (
            <div className="flex flex-wrap items-center gap-3">
              <span className="text-xs text-muted">{'Dung lượng hiện tại: ' + source.formattedSize}</span>
              <button
                type="button"
                onClick={() => props.onQuickCompress(quickLevel(level))}
                className="rounded-lg bg-accent px-3 py-1.5 text-sm font-semibold text-white hover:bg-accent-hover"
              >
                {'Nén PDF ngay (' + quickLevelLabel(level) + ')'}
              </button>
            </div>
          )}
        </div>
        <div className="mt-4 grid gap-3 sm:grid-cols-2 lg:grid-cols-4">
          {LEVELS.map(([l, title, subtitle]) => (
            <ChoiceCard key={l} active={level === l} title={title} subtitle={subtitle} onSelect={() => chooseLevel(l)} />
          ))}
        </div>
        <div className="mt-3">
          <CheckBox
            checked={compressOptions.stripMetadata}
            onChange={(v) => setCompressOptions({ ...compressOptions, stripMetadata: v })}
          >
            Xóa thông tin metadata ẩn (tác giả, ngày tạo, phần mềm) và luồng thừa để giảm tối đa dung lượng
          </CheckBox>
        </div>
      </div>
    </div>
  );
}
