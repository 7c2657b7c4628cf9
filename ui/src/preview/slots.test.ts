import { describe, expect, it } from 'vitest';
import { RenderSlots } from './slots';

function deferred() {
  let resolve!: () => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<void>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('render slots', () => {
  it('runs at most three at once and starts waiters in request order', async () => {
    const slots = new RenderSlots(3);
    const started: number[] = [];
    let running = 0;
    let peak = 0;
    const gates = Array.from({ length: 7 }, () => deferred());
    const all = gates.map((gate, i) =>
      slots.run(async () => {
        running += 1;
        peak = Math.max(peak, running);
        started.push(i);
        try {
          await gate.promise;
        } finally {
          running -= 1;
        }
      }).catch(() => {}),
    );
    await flush();
    expect(started).toEqual([0, 1, 2]);
    gates[1].resolve();
    await flush();
    expect(started).toEqual([0, 1, 2, 3]);
    gates[0].reject(new Error('render failed'));
    await flush();
    expect(started).toEqual([0, 1, 2, 3, 4]);
    gates.forEach((g) => g.resolve());
    await Promise.all(all);
    expect(started).toEqual([0, 1, 2, 3, 4, 5, 6]);
    expect(peak).toBe(3);
    expect(slots.running).toBe(0);
    expect(slots.waiting).toBe(0);
  });

});
