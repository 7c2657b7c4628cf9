// The option controls of the tools other than the page editor.
import { useLayoutEffect, useRef, useState } from 'react';
import { Lock } from 'lucide-react';
import type {
  CompressLevel,
  CompressOptions,
  ImageToPdfOptions,
  OcrFormat,
  OcrLanguage,
  PageOrientation,
  PageSize,
  SecurityOptions,
  SplitMode,
  SplitOptions,
  WatermarkOptions,
} from '../../types';
import { CheckBox, ChoiceCard, FieldLabel, inputClass } from './common';

const SPLIT_MODES: [SplitMode, string, string][] = [
  ['all_pages', 'Tách từng trang', 'Mỗi trang xuất thành 1 tệp PDF riêng biệt'],
  ['ranges', 'Theo khoảng trang', 'Nhập phạm vi mong muốn (ví dụ: 1-3, 4-6)'],
  ['fixed_count', 'Chia theo số trang', 'Chia đều mỗi tệp N trang'],
];

/** A typed pages-per-file text: a whole decimal number; empty, unreadable or 0 gives 1. */
export function readPagesPerFile(text: string): number {
  const t = text.trim();
  if (!/^[+-]?\d+$/.test(t)) return 1;
  const n = parseInt(t, 10);
  return n === 0 || !Number.isFinite(n) ? 1 : n;
}

/** A typed margin: a decimal number; empty or unreadable gives 0. */
export function readMargin(text: string): number {
  const n = parseFloat(text);
  return Number.isFinite(n) ? n : 0;
}

export function SplitPanel({ options, setOptions }: { options: SplitOptions; setOptions: (o: SplitOptions) => void }) {
  // A cleared or unreadable count shows 1; that 1 is selected so the next digit replaces it
  // instead of landing after it (Backspace then "4" gives 4, not 14).
  const countRef = useRef<HTMLInputElement>(null);
  const [fallbackShown, setFallbackShown] = useState(0);
  useLayoutEffect(() => {
    if (fallbackShown > 0) countRef.current?.select();
  }, [fallbackShown]);

  return (
    <div className="space-y-4">
      <div className="grid gap-3 sm:grid-cols-3">
        {SPLIT_MODES.map(([mode, title, subtitle]) => (
          <ChoiceCard
            key={mode}
            active={options.mode === mode}
            title={title}
            subtitle={subtitle}
            onSelect={() => setOptions({ ...options, mode })}
          />
        ))}
      </div>
      {options.mode === 'ranges' && (
        <div>
          <FieldLabel htmlFor="split-ranges">Khoảng trang cần tách (phân tách bởi dấu phẩy):</FieldLabel>
          <input
            id="split-ranges"
            type="text"
            className={inputClass}
            placeholder="Ví dụ: 1-3, 5, 7-10"
            value={options.ranges ?? ''}
            onChange={(e) => setOptions({ ...options, ranges: e.target.value })}
          />
        </div>
      )}
      {options.mode === 'fixed_count' && (
        <div className="max-w-xs">
          <FieldLabel htmlFor="split-count">Số trang trên mỗi file:</FieldLabel>
          <input
            id="split-count"
            type="number"
            min={1}
            max={500}
            className={inputClass}
            ref={countRef}
            value={options.pagesPerFile ?? 1}
            onChange={(e) => {
              const pagesPerFile = readPagesPerFile(e.target.value);
              if (pagesPerFile === 1 && e.target.value.trim() !== '1') setFallbackShown((n) => n + 1);
              setOptions({ ...options, pagesPerFile });
            }}
          />
        </div>
      )}
    </div>
  );
}

const COMPRESS_LEVELS: [CompressLevel, string, string][] = [
  ['low', 'Mức nhẹ (Bảo toàn nét)', 'Giảm ~20-30%, giữ nguyên chất lượng đồ họa tối đa'],
  ['medium', 'Cân bằng (Khuyên dùng)', 'Giảm ~40-60%, cân đối tối ưu giữa dung lượng và độ rõ'],
  ['high', 'Mức mạnh (Email/Lưu trữ)', 'Giảm tới ~70-80%, phù hợp tài liệu gửi thư điện tử'],
];

export function CompressPanel({
  options,
  setOptions,
}: {
  options: CompressOptions;
  setOptions: (o: CompressOptions) => void;
}) {
  return (
    <div className="space-y-4">
      <div className="grid gap-3 sm:grid-cols-3">
        {COMPRESS_LEVELS.map(([level, title, subtitle]) => (
          <ChoiceCard
            key={level}
            active={options.level === level}
            title={title}
            subtitle={subtitle}
            onSelect={() => setOptions({ ...options, level })}
          />
        ))}
      </div>
      <CheckBox checked={options.stripMetadata} onChange={(v) => setOptions({ ...options, stripMetadata: v })}>
        Xóa thông tin metadata ẩn (tác giả, ngày tạo, phần mềm) để tăng tỷ lệ tiết kiệm dung lượng
      </CheckBox>
    </div>
  );
}

export function opacityLabel(opacity: number): string {
  return 'Độ mờ: ' + Math.round(opacity * 100) + '%';
}

export function WatermarkPanel({
  options,
  setOptions,
}: {
  options: WatermarkOptions;
  setOptions: (o: WatermarkOptions) => void;
}) {
  return (
    <div className="grid gap-5 md:grid-cols-2">
      <div className="space-y-4">
        <div>
          <FieldLabel htmlFor="wm-text">Chữ Watermark chìm:</FieldLabel>
          <input
            id="wm-text"
            type="text"
            className={inputClass}
            placeholder="Ví dụ: BẢN QUYỀN - PELVARO"
            value={options.text}
            onChange={(e) => setOptions({ ...options, text: e.target.value })}
          />
        </div>
        <div>
          <FieldLabel htmlFor="wm-size">{'Cỡ chữ: ' + options.fontSize + 'pt'}</FieldLabel>
          <input
            id="wm-size"
            type="range"
            min={14}
            max={72}
            step={1}
            className="w-full accent-[#7657F6]"
            value={options.fontSize}
            onChange={(e) => setOptions({ ...options, fontSize: Number(e.target.value) })}
          />
        </div>
        <div>
          <FieldLabel htmlFor="wm-opacity">{opacityLabel(options.opacity)}</FieldLabel>
          <input
            id="wm-opacity"
            type="range"
            min={0.1}
            max={0.8}
            step={0.05}
            className="w-full accent-[#7657F6]"
            value={options.opacity}
            onChange={(e) => setOptions({ ...options, opacity: Number(e.target.value) })}
          />
        </div>
      </div>
      <div className="space-y-4">
        <CheckBox checked={options.pageNumbers} onChange={(v) => setOptions({ ...options, pageNumbers: v })}>
          Chèn số trang chân trang (Footer)
        </CheckBox>
        {options.pageNumbers && (
          <div>
            <FieldLabel htmlFor="wm-format">Định dạng số trang:</FieldLabel>
            <input
              id="wm-format"
              type="text"
              className={inputClass}
              placeholder="Trang {n} / {total}"
              value={options.pageNumberFormat}
              onChange={(e) => setOptions({ ...options, pageNumberFormat: e.target.value })}
            />
            <p className="mt-1.5 text-xs text-muted">
              {'Dùng '}
              <code className="text-accent-light">{'{n}'}</code>
              {' đại diện cho số trang hiện tại, '}
              <code className="text-accent-light">{'{total}'}</code>
              {' là tổng số trang'}
            </p>
          </div>
        )}
      </div>
    </div>
  );
}

const selectClass = inputClass + ' appearance-none';

export function ImageToPdfPanel({
  options,
  setOptions,
}: {
  options: ImageToPdfOptions;
  setOptions: (o: ImageToPdfOptions) => void;
}) {
  return (
    <div className="grid grid-cols-2 gap-4 md:grid-cols-4">
      <div>
        <FieldLabel htmlFor="img-size">Khổ giấy:</FieldLabel>
        <select
          id="img-size"
          className={selectClass}
          value={options.pageSize}
          onChange={(e) => setOptions({ ...options, pageSize: e.target.value as PageSize })}
        >
          <option value="A4">A4 (Chuẩn văn phòng)</option>
          <option value="A3">A3 (Bản vẽ lớn)</option>
          <option value="Letter">Letter (Mỹ)</option>
          <option value="Fit">Vừa đúng kích thước ảnh</option>
        </select>
      </div>
      <div>
        <FieldLabel htmlFor="img-orientation">Hướng trang:</FieldLabel>
        <select
          id="img-orientation"
          className={selectClass}
          value={options.orientation}
          onChange={(e) => setOptions({ ...options, orientation: e.target.value as PageOrientation })}
        >
          <option value="auto">Tự động xoay theo ảnh</option>
          <option value="portrait">Trang Dọc</option>
          <option value="landscape">Trang Ngang</option>
        </select>
      </div>
      <div>
        <FieldLabel htmlFor="img-margin">Lề trang (mm):</FieldLabel>
        <input
          id="img-margin"
          type="number"
          min={0}
          max={50}
          className={inputClass}
          value={options.marginMm}
          onChange={(e) => setOptions({ ...options, marginMm: readMargin(e.target.value) })}
        />
      </div>
      <div className="flex items-end pb-2">
        <CheckBox checked={options.centerImage} onChange={(v) => setOptions({ ...options, centerImage: v })}>
          Căn giữa ảnh
        </CheckBox>
      </div>
    </div>
  );
}

export function SecurityPanel({
  options,
  setOptions,
}: {
  options: SecurityOptions;
  setOptions: (o: SecurityOptions) => void;
}) {
  return (
    <div className="rounded-xl border border-card-border bg-card p-4">
      <p className="mb-3 flex items-center gap-2 font-bold">
        <Lock className="h-4 w-4 text-accent-light" aria-hidden />
        Thiết lập bảo mật mật khẩu
      </p>
      <div className="grid gap-4 md:grid-cols-2">
        <div>
          <FieldLabel htmlFor="sec-user">Mật khẩu mở file (User Password):</FieldLabel>
          <input
            id="sec-user"
            type="password"
            className={inputClass}
            placeholder="Nhập mật khẩu để khóa file..."
            value={options.userPassword}
            onChange={(e) => setOptions({ ...options, userPassword: e.target.value })}
          />
        </div>
        <div>
          <FieldLabel htmlFor="sec-owner">Xác nhận mật khẩu:</FieldLabel>
          <input
            id="sec-owner"
            type="password"
            className={inputClass}
            placeholder="Nhập lại mật khẩu..."
            value={options.ownerPassword}
            onChange={(e) => setOptions({ ...options, ownerPassword: e.target.value })}
          />
        </div>
      </div>
      <p className="mt-3 text-xs text-muted">
        Để mở khóa tài liệu đang có mật khẩu, hãy nhập mật khẩu hiện tại vào ô trên để phần mềm giải mã và lưu bản mới.
      </p>
    </div>
  );
}

export function OcrPanel(props: {
  language: OcrLanguage | string;
  setLanguage: (l: OcrLanguage) => void;
  format: OcrFormat;
  setFormat: (f: OcrFormat) => void;
}) {
  return (
    <div className="grid gap-4 md:grid-cols-2">
      <div>
        <FieldLabel htmlFor="ocr-lang">Ngôn ngữ nhận dạng:</FieldLabel>
        <select
          id="ocr-lang"
          className={selectClass}
          value={props.language}
          onChange={(e) => props.setLanguage(e.target.value as OcrLanguage)}
        >
          <option value="vie">Tiếng Việt (vie)</option>
          <option value="eng">Tiếng Anh (eng)</option>
          <option value="vie+eng">Song ngữ Tiếng Việt &amp; Tiếng Anh (vie+eng)</option>
        </select>
      </div>
      <div>
        <FieldLabel htmlFor="ocr-format">Định dạng kết quả đầu ra:</FieldLabel>
        <select
          id="ocr-format"
          className={selectClass}
          value={props.format}
          onChange={(e) => props.setFormat(e.target.value as OcrFormat)}
        >
          <option value="searchable_pdf">PDF có lớp chữ tìm kiếm được (.pdf)</option>
          <option value="txt">Tệp văn bản thuần (.txt)</option>
        </select>
      </div>
    </div>
  );
}

export function MetadataPanel(props: {
  title: string;
  setTitle: (v: string) => void;
  author: string;
  setAuthor: (v: string) => void;
  stripAll: boolean;
  setStripAll: (v: boolean) => void;
}) {
  return (
    <div className="space-y-4">
      <div className="grid gap-4 md:grid-cols-2">
        <div>
          <FieldLabel htmlFor="meta-title">Tiêu đề tài liệu (Title):</FieldLabel>
          <input
            id="meta-title"
            type="text"
            className={inputClass}
            placeholder="Nhập tiêu đề tài liệu mới..."
            value={props.title}
            onChange={(e) => props.setTitle(e.target.value)}
          />
        </div>
        <div>
          <FieldLabel htmlFor="meta-author">Tác giả (Author):</FieldLabel>
          <input
            id="meta-author"
            type="text"
            className={inputClass}
            placeholder="Tên tác giả hoặc cơ quan ban hành..."
            value={props.author}
            onChange={(e) => props.setAuthor(e.target.value)}
          />
        </div>
      </div>
      <CheckBox checked={props.stripAll} onChange={props.setStripAll}>
        Xóa sạch toàn bộ Metadata ẩn (bảo mật tuyệt đối thông tin thiết bị và ngày tạo)
      </CheckBox>
    </div>
  );
}
