import { Cpu, Heart, ShieldCheck } from 'lucide-react';
import LogoTile from './LogoTile';
import Modal, { CloseButton } from './Modal';

export interface AboutModalProps {
  isOpen: boolean;
  onClose: () => void;
}

const TECHNOLOGY = [
  '• Khung ứng dụng: cửa sổ GTK 3 với WebKitGTK; giao diện React 19 và TypeScript, đóng gói bằng Vite.',
  '• Lõi xử lý gốc C++23: qpdf, libjpeg-turbo, libspng, zlib, Brotli, HarfBuzz, Poppler và cơ sở dữ liệu SQLite; LibreOffice và Tesseract OCR làm động cơ bổ trợ.',
  '• Giao diện: Tailwind CSS 4, biểu tượng Lucide, hiển thị trang bằng pdf.js, hiệu ứng canvas-confetti, phông chữ Plus Jakarta Sans.',
  '• Mã nguồn mở: mỗi thư viện được dùng theo giấy phép riêng của nó (MIT, ISC, BSD, Apache 2.0, LGPL, GPL, OFL, public domain).',
];

export default function AboutModal({ isOpen, onClose }: AboutModalProps) {
  if (!isOpen) return null;
  return (
    <Modal label="Thông tin phần mềm" className="relative max-h-[90vh] max-w-lg">
      <CloseButton onClick={onClose} className="absolute top-3 right-3" />
      <div className="overflow-y-auto px-7 pt-8 pb-6 text-center text-sm">
        <div className="flex justify-center">
          <LogoTile large />
        </div>
        <h2 className="mt-4 text-2xl font-extrabold">Pelvaro</h2>
        <p className="mt-1 font-semibold text-accent-light">Phiên bản 1.0.0 (Windows 64-bit Native)</p>
        <p className="mt-2 leading-relaxed text-muted">
          Ứng dụng Windows EXE xử lý PDF chuyên nghiệp, an toàn và bảo mật trên thiết bị.
        </p>
        <div className="mt-5 rounded-xl border border-success/30 bg-success/10 p-4">
          <h3 className="mb-1.5 flex items-center justify-center gap-2 font-bold text-success">
            <ShieldCheck className="h-4 w-4" aria-hidden />
            Xử lý 100% Cục bộ &amp; Miễn phí
          </h3>
          <p className="leading-relaxed text-ink/90">
            Phần mềm được phát triển phục vụ cộng đồng, không chứa quảng cáo, không thu thập dữ liệu cá nhân, không tải file lên server.
          </p>
        </div>
        <div className="mt-4 rounded-xl border border-panel-divider bg-panel-bar p-4 text-left">
          <h3 className="mb-2 flex items-center gap-2 font-bold text-ink">
            <Cpu className="h-4 w-4 text-accent" aria-hidden />
            <span> Công nghệ &amp; Thư viện sử dụng:</span>
          </h3>
          <ul className="space-y-1 text-xs leading-relaxed text-muted">
            {TECHNOLOGY.map((line) => (
              <li key={line}>{line}</li>
            ))}
          </ul>
        </div>
        <p className="mt-5 flex items-center justify-center gap-1.5 text-xs text-error">
          <span>Phát triển bởi ZAE Team</span>
          <span>•</span>
          <span>Dành cho cộng đồng </span>
          <Heart className="h-3.5 w-3.5" fill="currentColor" aria-hidden />
        </p>
      </div>
    </Modal>
  );
}
