/** The product's logo: a document with a P in a gradient-framed tile, with a green dot. */
export default function LogoTile({ large = false }: { large?: boolean }) {
  const box = large ? 'h-16 w-16 rounded-2xl' : 'h-11 w-11 rounded-xl';
  const inner = large ? 'rounded-[14px]' : 'rounded-[10px]';
  const icon = large ? 'h-9 w-9' : 'h-6 w-6';
  const dot = large ? 'h-4 w-4 -top-1 -right-1' : 'h-3 w-3 -top-0.5 -right-0.5';
  return (
    <span className={'relative inline-block shrink-0 bg-linear-to-br from-[#5836DB] via-[#7657F6] to-[#A78BFA] p-[2px] ' + box}>
      <span className={'flex h-full w-full items-center justify-center bg-tile ' + inner}>
        <svg viewBox="0 0 24 24" className={icon} fill="none" stroke="#A78BFA" strokeWidth="1.8" strokeLinecap="round" strokeLinejoin="round" aria-hidden>
          <path d="M7 2.5h7l5 5v12a2 2 0 0 1-2 2H7a2 2 0 0 1-2-2v-15a2 2 0 0 1 2-2z" />
          <path d="M14 2.5v5h5" />
          <path d="M9.5 17.5v-7h3a2.25 2.25 0 0 1 0 4.5h-3" />
        </svg>
      </span>
      <span className={'absolute rounded-full bg-success ring-2 ring-page ' + dot} />
    </span>
  );
}
