// Answers for the page opened outside the program (an ordinary browser, during
// development): fixed sample values, conversions that fail, settings kept in
// local storage only. Nothing here touches a real file.

const STORAGE_KEY = 'pelvaro_settings';
const OUTSIDE_TEXT = 'Chức năng này chỉ hoạt động trong ứng dụng Pelvaro trên máy tính.';

type Args = Record<string, unknown> | undefined;

function storedSettings(): unknown {
  try {
    const text = window.localStorage.getItem(STORAGE_KEY);
    return text ? JSON.parse(text) : null;
  } catch {
    return null;
  }
}

function baseName(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return cut >= 0 ? path.slice(cut + 1) : path;
}

export async function answer(cmd: string, args: Args): Promise<unknown> {
  const a = args ?? {};
  switch (cmd) {
    case 'cmd_get_settings':
      return storedSettings();
    case 'cmd_save_settings':
    case 'cmd_save_task':
    case 'cmd_clear_tasks':
      return null;
    case 'cmd_get_tasks':
      return [];
    case 'cmd_get_engine_status':
      return {
        libreOfficeAvailable: false,
        libreOfficePath: null,
        libreOfficeVersion: null,
        msOfficeAvailable: false,
        msOfficeVersion: null,
        officeReady: false,
        officeEngineName: 'Không có',
        tesseractAvailable: false,
        tesseractPath: null,
        tesseractVersion: null,
        vietnameseOcrReady: false,
      };
    case 'cmd_get_pdf_info': {
      const path = String(a.path ?? '');
      return {
        path,
        name: baseName(path),
        size: 0,
        formattedSize: '0 B',
        pageCount: 1,
        encrypted: false,
        version: '1.7',
        title: null,
        author: null,
        creator: null,
        producer: null,
        creationDate: null,
        modificationDate: null,
      };
    }
    case 'cmd_merge_pdfs':
    case 'cmd_organize_pdf':
    case 'cmd_watermark_pdf':
    case 'cmd_images_to_pdf':
    case 'cmd_edit_metadata':
    case 'cmd_text_to_pdf':
    case 'cmd_pdf_to_text':
      return a.outputPath;
    case 'cmd_split_pdf':
      return [];
    case 'cmd_compress_pdf':
      return { outputPath: a.outputPath, originalSize: 0, compressedSize: 0, savedBytes: 0, savedPercentage: 0 };
    case 'cmd_open_in_explorer':
      window.alert(String(a.path ?? ''));
      return null;
    case 'cmd_convert_office_to_pdf':
    case 'cmd_convert_pdf_to_office':
    case 'cmd_run_ocr':
    case 'cmd_read_file_bytes':
      throw OUTSIDE_TEXT;
    default:
      throw `Command ${cmd} not found`;
  }
}

/** The browser's own file picker; resolves with the picked files, none when cancelled. */
export function pickFiles(multiple: boolean, extensions: string[]): Promise<File[]> {
  return new Promise((resolve) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.multiple = multiple;
    input.accept = extensions.join(',');
    input.addEventListener('change', () => resolve(Array.from(input.files ?? [])));
    input.addEventListener('cancel', () => resolve([]));
    input.click();
  });
}
