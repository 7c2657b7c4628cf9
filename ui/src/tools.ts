// The tool catalogue: every part of the page that depends on the tool reads it from here.
import type { ComponentType } from 'react';
import {
  Edit3,
  FileCheck2,
  FileImage,
  FileQuestion,
  FileText,
  Image,
  Layers,
  Lock,
  Minimize2,
  MonitorPlay,
  Presentation,
  ScanText,
  Sheet,
  Split,
  TableProperties,
  Type,
  type LucideProps,
} from 'lucide-react';
import type { ToolCategory, ToolDefinition } from './types';

export const TOOLS: ToolDefinition[] = [
  {
    id: 'merge',
    name: 'Gộp PDF',
    category: 'organize',
    icon: 'Layers',
    badge: 'Phổ biến',
    description: 'Ghép nối nhiều tệp PDF thành một tài liệu hoàn chỉnh theo thứ tự tùy chọn.',
    acceptsMultiple: true,
    acceptedExtensions: ['.pdf'],
  },
  {
    id: 'organize',
    name: 'Chỉnh sửa trang',
    category: 'organize',
    icon: 'Edit3',
    description: 'Xoay, đổi thứ tự, trích xuất hoặc xóa các trang PDF không cần thiết.',
    acceptsMultiple: false,
    acceptedExtensions: ['.pdf'],
  },
  {
    id: 'watermark',
    name: 'Sửa chữ & Dấu',
    category: 'edit',
    icon: 'Type',
    badge: 'Mới',
    description: 'Thêm watermark chìm, chèn số trang header/footer vào tài liệu PDF.',
    acceptsMultiple: false,
    acceptedExtensions: ['.pdf'],
  },
  {
    id: 'word_to_pdf',
    name: 'Word > PDF',
    category: 'convert',
    icon: 'FileText',
    description: 'Chuyển đổi tài liệu Microsoft Word (.docx, .doc) sang định dạng PDF chuẩn.',
    acceptsMultiple: true,
    acceptedExtensions: ['.docx', '.doc', '.odt', '.rtf'],
    requiresEngine: 'libreoffice',
  },
  {
    id: 'ppt_to_pdf',
    name: 'PPT > PDF',
    category: 'convert',
    icon: 'Presentation',
    description: 'Chuyển đổi bài thuyết trình PowerPoint (.pptx, .ppt) thành PDF sắc nét.',
    acceptsMultiple: true,
    acceptedExtensions: ['.pptx', '.ppt', '.odp'],
    requiresEngine: 'libreoffice',
  },
  {
    id: 'excel_to_pdf',
    name: 'Excel > PDF',
    category: 'convert',
    icon: 'Sheet',
    description: 'Chuyển đổi bảng tính Excel (.xlsx, .xls) sang file PDF rõ ràng.',
    acceptsMultiple: true,
    acceptedExtensions: ['.xlsx', '.xls', '.ods', '.csv'],
    requiresEngine: 'libreoffice',
  },
  {
    id: 'image_to_pdf',
    name: 'Ảnh > PDF',
    category: 'convert',
    icon: 'Image',
    badge: 'Offline',
    description: 'Ghép ảnh JPG, PNG, BMP thành tập tài liệu PDF với khổ giấy A4, A3 tùy chỉnh.',
    acceptsMultiple: true,
    acceptedExtensions: ['.png', '.jpg', '.jpeg', '.bmp', '.webp'],
  },
  {
    id: 'pdf_to_word',
    name: 'PDF > Word',
    category: 'convert',
    icon: 'FileCheck2',
    description: 'Chuyển đổi PDF sang tài liệu Word (.docx) giữ nguyên cấu trúc.',
    acceptsMultiple: false,
    acceptedExtensions: ['.pdf'],
    requiresEngine: 'libreoffice',
  },
  {
    id: 'pdf_to_ppt',
    name: 'PDF > PPT',
    category: 'convert',
    icon: 'MonitorPlay',
    description: 'Chuyển đổi tệp PDF sang trình chiếu PowerPoint (.pptx).',
    acceptsMultiple: false,
    acceptedExtensions: ['.pdf'],
    requiresEngine: 'libreoffice',
  },
  {
    id: 'pdf_to_excel',
    name: 'PDF > Excel',
    category: 'convert',
    icon: 'TableProperties',
    description: 'Trích xuất bảng biểu dữ liệu từ PDF sang bảng tính Excel (.xlsx).',
    acceptsMultiple: false,
    acceptedExtensions: ['.pdf'],
    requiresEngine: 'libreoffice',
  },
  {
    id: 'pdf_to_image',
    name: 'PDF > Ảnh',
    category: 'convert',
    icon: 'FileImage',
    description: 'Trích xuất các trang trong PDF thành tệp ảnh độ phân giải cao PNG hoặc JPEG.',
    acceptsMultiple: false,
    acceptedExtensions: ['.pdf'],
  },
  {
    id: 'split',
    name: 'Tách PDF',
    category: 'organize',
    icon: 'Split',
    description: 'Tách tệp PDF thành từng trang riêng lẻ hoặc theo các khoảng trang định sẵn.',
    acceptsMultiple: false,
    acceptedExtensions: ['.pdf'],
  },
  {
    id: 'compress',
    name: 'Nén PDF',
    category: 'organize',
    icon: 'Minimize2',
    badge: 'Tối ưu',
    description: 'Giảm dung lượng tệp PDF đáng kể để dễ dàng gửi email và lưu trữ.',
    acceptsMultiple: false,
    acceptedExtensions: ['.pdf'],
  },
  {
    id: 'security',
    name: 'Bảo mật & Mở khóa',
    category: 'security',
    icon: 'Lock',
    description: 'Đặt mật khẩu bảo vệ PDF, phân quyền in ấn hoặc mở khóa tệp PDF hợp lệ.',
    acceptsMultiple: false,
    acceptedExtensions: ['.pdf'],
  },
  {
    id: 'ocr',
    name: 'OCR Ký tự',
    category: 'ocr',
    icon: 'ScanText',
    badge: 'Tiếng Việt',
    description: 'Nhận dạng chữ tiếng Việt và tiếng Anh trong PDF scan và xuất thành văn bản.',
    acceptsMultiple: false,
    acceptedExtensions: ['.pdf', '.png', '.jpg', '.jpeg'],
    requiresEngine: 'tesseract',
  },
  {
    id: 'metadata',
    name: 'Thông tin & Metadata',
    category: 'edit',
    icon: 'FileQuestion',
    description: 'Xem chi tiết số trang, dung lượng, tác giả, phần mềm tạo và xóa dữ liệu ẩn nhạy cảm.',
    acceptsMultiple: false,
    acceptedExtensions: ['.pdf'],
  },
];

export const ICON_MAP: Record<string, ComponentType<LucideProps>> = {
  Layers,
  Edit3,
  Type,
  FileText,
  Presentation,
  Sheet,
  Image,
  FileCheck2,
  MonitorPlay,
  TableProperties,
  FileImage,
  Split,
  Minimize2,
  Lock,
  ScanText,
  FileQuestion,
};

export function toolIcon(key: string): ComponentType<LucideProps> {
  return ICON_MAP[key] ?? FileText;
}

export type ToolTab = 'all' | ToolCategory;

export const TOOL_TABS: { key: ToolTab; label: string }[] = [
  { key: 'all', label: 'Tất cả công cụ' },
  { key: 'organize', label: 'Gộp & Tách' },
  { key: 'convert', label: 'Chuyển đổi' },
  { key: 'edit', label: 'Chỉnh sửa & Dấu' },
  { key: 'security', label: 'Bảo mật' },
  { key: 'ocr', label: 'OCR' },
];

/** The tool with that id, else the first one. */
export function findTool(id: string): ToolDefinition {
  return TOOLS.find((t) => t.id === id) ?? TOOLS[0];
}

/** Plain lower-cased substring test on name or description, then the tab. */
export function filterTools(tools: ToolDefinition[], search: string, tab: ToolTab): ToolDefinition[] {
  const needle = search.toLowerCase();
  return tools.filter(
    (t) =>
      (t.name.toLowerCase().includes(needle) || t.description.toLowerCase().includes(needle)) &&
      (tab === 'all' || t.category === tab),
  );
}
