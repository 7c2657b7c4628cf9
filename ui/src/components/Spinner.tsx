import { Loader2 } from 'lucide-react';
import { useMotion } from '../motion';

/** A loading spinner that comes to rest while the window is left alone. */
export default function Spinner({ className }: { className: string }) {
  const motion = useMotion();
  return (
    <Loader2
      className={className + (motion.running ? ' motion-safe:animate-spin' : '')}
      onAnimationIteration={motion.onAnimationIteration}
      aria-hidden
      data-spinner=""
    />
  );
}
