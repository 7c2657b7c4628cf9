import { act, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { IDLE_AFTER_MS, useMotion } from './motion';

function Dot() {
  const m = useMotion();
  return <span data-testid="dot" data-running={String(m.running)} onAnimationIteration={m.onAnimationIteration} />;
}

describe('animations at rest', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('run while the window is used, finish their cycle once it is left alone, and wake on use', () => {
    const { getByTestId } = render(<Dot />);
    const dot = getByTestId('dot');
    const running = () => dot.getAttribute('data-running');
    // React listens under the prefixed name where the environment has no AnimationEvent.
    const cycleEnds = () => act(() => {
      for (const type of ['animationiteration', 'webkitAnimationIteration']) dot.dispatchEvent(new Event(type, { bubbles: true }));
    });
    expect(running()).toBe('true');

    // Use keeps it going past the quiet time measured from the start.
    act(() => vi.advanceTimersByTime(IDLE_AFTER_MS - 1000));
    fireEvent.pointerMove(window);
    act(() => vi.advanceTimersByTime(IDLE_AFTER_MS - 1000));
    cycleEnds();
    expect(running()).toBe('true');

    // Idle: the cycle under way still ends where it started.
    act(() => vi.advanceTimersByTime(1000));
    expect(running()).toBe('true');
    cycleEnds();
    expect(running()).toBe('false');

    // No timer is left behind while idle, and a key press starts it again.
    expect(vi.getTimerCount()).toBe(0);
    fireEvent.keyDown(window, { key: 'a' });
    expect(running()).toBe('true');
  });
});
