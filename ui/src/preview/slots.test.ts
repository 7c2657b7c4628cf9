import { describe, expect, it } from 'vitest';
import { PRIORITY_NEAR, PRIORITY_VISIBLE, RenderAborted, RenderSlots, type RenderRequest } from './slots';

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

  it('serves visible requests first, follows priority changes while waiting, and drops aborted waiters', async () => {
    const slots = new RenderSlots(1);
    const started: string[] = [];
    const hold = deferred();
    const first = slots.run(() => hold.promise);
    const requests = new Map<string, RenderRequest & { ctl: AbortController }>();
    const ask = (name: string, priority: number) => {
      const ctl = new AbortController();
      const req = { priority, signal: ctl.signal, ctl };
      requests.set(name, req);
      return slots
        .run(async () => {
          started.push(name);
        }, req)
        .then(
          () => 'done',
          (e) => (e instanceof RenderAborted ? 'aborted' : 'failed'),
        );
    };
    // Requested in this order while the one slot is busy.
    const outcomes = Promise.all([
      ask('near-a', PRIORITY_NEAR),
      ask('vis-b', PRIORITY_VISIBLE),
      ask('near-c', PRIORITY_NEAR),
      ask('vis-d', PRIORITY_VISIBLE),
      ask('vis-e', PRIORITY_VISIBLE),
    ]);
    await flush();
    expect(slots.waiting).toBe(5);
    // vis-d scrolled out of view (back behind the near ones' order), vis-e left the page.
    requests.get('vis-d')!.priority = PRIORITY_NEAR;
    requests.get('vis-e')!.ctl.abort();
    expect(slots.waiting).toBe(4);
    hold.resolve();
    await first;
    expect(await outcomes).toEqual(['done', 'done', 'done', 'done', 'aborted']);
    expect(started).toEqual(['vis-b', 'near-a', 'near-c', 'vis-d']);
    expect([slots.running, slots.waiting]).toEqual([0, 0]);
    // Already aborted: refused at once, holding nothing.
    const gone = new AbortController();
    gone.abort();
    await expect(slots.acquire({ priority: PRIORITY_VISIBLE, signal: gone.signal })).rejects.toBeInstanceOf(RenderAborted);
    expect(slots.running).toBe(0);

    // Requests made together compete by priority even while slots are free.
    const two = new RenderSlots(2);
    const order: string[] = [];
    const gate = deferred();
    await Promise.all(
      [
        ['near-1', PRIORITY_NEAR],
        ['near-2', PRIORITY_NEAR],
        ['vis-3', PRIORITY_VISIBLE],
      ].map(([name, priority]) =>
        two.run(async () => {
          order.push(name as string);
          await gate.promise;
        }, { priority: priority as number }),
      ).concat([flush().then(() => gate.resolve())]),
    );
    expect(order).toEqual(['vis-3', 'near-1', 'near-2']);
  });
});
