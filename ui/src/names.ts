// Output names of a tool run. The page composes most output paths itself; the
// folder and the file name are joined with the platform's separator and nothing
// else is normalised (a folder ending in a separator keeps both).

/** Last six digits of the millisecond clock, leading zeros kept. */
export function makeStamp(nowMs: number): string {
  const digits = String(Math.trunc(nowMs));
  return digits.slice(-6).padStart(6, '0');
}

/** The name with its last extension removed (".pdf" of "a.b.pdf"); a name without one stays whole. */
export function baseName(name: string): string {
  return name.replace(/\.[^./]+$/, '');
}

/** The part after the last "/" or "\", or the whole path when that part is empty. */
export function fileNameOf(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  const last = path.slice(cut + 1);
  return last === '' ? path : last;
}

export function joinPath(dir: string, name: string, separator: string): string {
  return dir + separator + name;
}

/** Local time of day, 24-hour, "HH:MM:SS". */
export function timeOfDay(date: Date): string {
  try {
    return date.toLocaleTimeString('vi-VN', {
      hour: '2-digit',
      minute: '2-digit',
      second: '2-digit',
      hour12: false,
    });
  } catch {
    const p = (n: number) => String(n).padStart(2, '0');
    return `${p(date.getHours())}:${p(date.getMinutes())}:${p(date.getSeconds())}`;
  }
}

export interface OutputNameInput {
  dir: string;
  base: string;
  stamp: string;
  separator: string;
}

/**
 * The output path (or folder, or OCR base) a tool run sends. Tools whose native
 * side names the files (split, the Office conversions) get the folder itself.
 */
export function outputTarget(toolId: string, n: OutputNameInput, compressed = false): string {
  const j = (file: string) => joinPath(n.dir, file, n.separator);
  switch (toolId) {
    case 'merge':
      return j(`Gop_ZAE_${n.stamp}.pdf`);
    case 'organize':
      return j(`${n.base}_da_chinh_sua${compressed ? '_va_nen' : ''}.pdf`);
    case 'compress':
      return j(`${n.base}_nen.pdf`);
    case 'watermark':
      return j(`${n.base}_watermark.pdf`);
    case 'image_to_pdf':
      return j(`Bo_anh_${n.stamp}.pdf`);
    case 'metadata':
      return j(`${n.base}_metadata.pdf`);
    case 'ocr':
      return j(`${n.base}_ocr`);
    default:
      return n.dir;
  }
}

/**
 * The stem the native Office conversion names its PDF after: the last path
 * component before its last dot; a name without a dot, or whose only dot leads,
 * stays whole. Null when the path has no file name. Windows paths split at
 * either separator, others at "/" only.
 */
export function officeStem(path: string, separator: string): string | null {
  const cut = separator === '\\' ? Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) : path.lastIndexOf('/');
  const name = path.slice(cut + 1);
  if (name === '' || name === '..') return null;
  const dot = name.lastIndexOf('.');
  return dot <= 0 ? name : name.slice(0, dot);
}

/**
 * The names one run has given its outputs. A name already given gets the
 * rename setting's "_1" form (then "_2" …), so a run never writes over its own
 * output; Windows compares names without regard to case.
 */
export class RunOutputNames {
  private readonly used = new Set<string>();

  constructor(private readonly caseInsensitive: boolean) {}

  private key(name: string): string {
    return this.caseInsensitive ? name.toLowerCase() : name;
  }

  claim(stem: string, extension: string): string {
    let name = stem + extension;
    for (let k = 1; this.used.has(this.key(name)); k++) name = `${stem}_${k}${extension}`;
    this.used.add(this.key(name));
    return name;
  }
}
