import { CircleHelp, Cpu, ShieldCheck, Zap } from 'lucide-react';
import Modal, { CloseButton } from './Modal';

export interface HelpModalProps {
  isOpen: boolean;
  onClose: () => void;
}

const STEPS: [string, string][] = [
  ['Chọn công cụ:', ' Nhấp chọn công cụ bạn cần ở thanh menu phía trên (Gộp PDF, Chỉnh sửa trang, Nén PDF, Ảnh sang PDF, OCR...).'],
  ['Thêm tệp:', ' Kéo và thả tệp PDF hoặc ảnh vào vùng làm việc, hoặc nhấn nút “Chọn tệp từ máy tính”.'],
  ['Tùy chỉnh thông số:', ' Điều chỉnh khoảng trang, mức độ nén, chữ watermark chìm hoặc khổ giấy nếu cần.'],
  ['Thực hiện:', ' Nhấn nút “Thực hiện” màu tím. Tiến trình sẽ hiển thị thời gian thực và tự động thông báo khi hoàn thành kèm nút mở tệp.'],
];

const GROUPS: [string, string][] = [
  ['Gộp PDF (Merge)', 'Ghép nhiều tệp PDF lại với nhau. Bạn có thể kéo thả thay đổi thứ tự và chọn phạm vi trang riêng biệt cho từng tệp (ví dụ trang 1-5).'],
  ['Tách PDF (Split)', 'Hỗ trợ 3 chế độ: tách từng trang thành từng file riêng lẻ, tách theo khoảng trang tùy chỉnh (ví dụ 1-3, 4-6), hoặc chia đều N trang mỗi file.'],
  ['Chỉnh sửa & Sắp xếp', 'Xem trước từng trang dạng lưới, xoay 90° từng trang theo chiều kim đồng hồ, xóa trang thừa hoặc chèn trang trắng nhanh chóng.'],
  ['Nén & Tối ưu PDF', 'Sử dụng thuật toán FlateDecode để nén các luồng dữ liệu, loại bỏ đối tượng mồ côi và metadata giúp tiết kiệm từ 30% đến 80% dung lượng.'],
];

export default function HelpModal({ isOpen, onClose }: HelpModalProps) {
  if (!isOpen) return null;
  return (
    <Modal label="Hướng dẫn sử dụng Pelvaro" className="max-h-[85vh] max-w-3xl">
      <div className="flex items-start justify-between gap-4 border-b border-panel-divider bg-panel-bar px-6 py-4">
        <div className="flex items-start gap-3">
          <CircleHelp className="mt-0.5 h-6 w-6 shrink-0 text-accent-light" aria-hidden />
          <div>
            <h2 className="text-lg font-bold">Hướng dẫn sử dụng Pelvaro</h2>
            <p className="text-sm text-muted">Bộ công cụ xử lý PDF chuyên nghiệp chạy độc lập trên Windows</p>
          </div>
        </div>
        <CloseButton onClick={onClose} />
      </div>
      <div className="min-h-0 flex-1 space-y-6 overflow-y-auto px-6 py-5 text-sm">
        <div className="rounded-xl border border-success/30 bg-success/10 p-4">
          <h3 className="mb-1.5 flex items-center gap-2 font-bold text-success">
            <ShieldCheck className="h-4 w-4" aria-hidden />
            Cam kết quyền riêng tư 100% Offline
          </h3>
          <p className="leading-relaxed text-ink/90">
            Pelvaro hoạt động hoàn toàn cục bộ trên máy tính của bạn thông qua lõi xử lý gốc (native) hiệu năng cao.
            Không có bất kỳ dữ liệu, tệp tin hay nội dung tài liệu nào được gửi lên Internet.
          </p>
        </div>
        <div>
          <h3 className="mb-3 flex items-center gap-2 font-bold text-accent-light">
            <Zap className="h-4 w-4" aria-hidden />
            <span> Các bước sử dụng nhanh:</span>
          </h3>
          <ol className="list-decimal space-y-2 pl-5 leading-relaxed text-ink/90">
            {STEPS.map(([lead, text]) => (
              <li key={lead}>
                <strong className="text-ink">{lead}</strong>
                {text}
              </li>
            ))}
          </ol>
        </div>
        <div>
          <h3 className="mb-3 flex items-center gap-2 font-bold text-accent-light">
            <Cpu className="h-4 w-4" aria-hidden />
            <span> Chi tiết từng nhóm chức năng:</span>
          </h3>
          <div className="grid grid-cols-1 gap-3 sm:grid-cols-2">
            {GROUPS.map(([title, text]) => (
              <div key={title} className="rounded-xl border border-panel-divider bg-panel-bar p-4">
                <h4 className="mb-1 font-bold text-ink">{title}</h4>
                <p className="leading-relaxed text-muted">{text}</p>
              </div>
            ))}
          </div>
        </div>
      </div>
      <div className="flex justify-end border-t border-panel-divider bg-panel-bar px-6 py-3">
        <button type="button" onClick={onClose} className="rounded-lg bg-accent px-5 py-2 text-sm font-bold text-white hover:bg-accent-hover">
          Đã hiểu
        </button>
      </div>
    </Modal>
  );
}
