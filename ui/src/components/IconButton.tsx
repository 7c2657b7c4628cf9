import type { LucideIcon } from 'lucide-react';

// A button that shows only an icon; its label is both the tooltip and the accessible name.
export default function IconButton({
  label,
  icon: Icon,
  onClick,
  disabled,
  className,
  iconClassName = 'h-3.5 w-3.5',
}: {
  label: string;
  icon: LucideIcon;
  onClick: () => void;
  disabled?: boolean;
  className: string;
  iconClassName?: string;
}) {
  return (
    <button type="button" title={label} aria-label={label} disabled={disabled} onClick={onClick} className={className}>
      <Icon className={iconClassName} aria-hidden />
    </button>
  );
}
