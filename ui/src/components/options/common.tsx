import type { ReactNode } from 'react';

export function ChoiceCard({
  active,
  title,
  subtitle,
  onSelect,
}: {
  active: boolean;
  title: string;
  subtitle: string;
  onSelect: () => void;
}) {
  return (
    <button
      type="button"
      aria-pressed={active}
      onClick={onSelect}
      className={
        'rounded-xl border p-3 text-left ' +
        (active
          ? 'border-accent bg-accent/15 text-white shadow-lg shadow-accent/10'
          : 'border-card-border bg-card text-ink hover:border-[#3d3474]')
      }
    >
      <span className="block text-sm font-bold">{title}</span>
      <span className="mt-1 block text-xs text-muted">{subtitle}</span>
    </button>
  );
}

export function CheckBox({
  checked,
  onChange,
  children,
}: {
  checked: boolean;
  onChange: (checked: boolean) => void;
  children: ReactNode;
}) {
  return (
    <label className="flex cursor-pointer items-start gap-2 text-sm text-ink/90">
      <input
        type="checkbox"
        checked={checked}
        onChange={(e) => onChange(e.target.checked)}
        className="mt-0.5 h-4 w-4 shrink-0 accent-[#7657F6]"
      />
      <span>{children}</span>
    </label>
  );
}

export const inputClass =
  'w-full rounded-lg border border-card-border bg-tile px-3 py-2 text-sm text-ink placeholder:text-muted/70 focus:border-accent focus:outline-none';

export function FieldLabel({ htmlFor, children }: { htmlFor?: string; children: ReactNode }) {
  return (
    <label htmlFor={htmlFor} className="mb-1.5 block text-sm font-semibold text-ink/90">
      {children}
    </label>
  );
}
