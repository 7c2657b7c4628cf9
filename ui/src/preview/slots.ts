// A counter of renders under way with a first-in first-out queue of waiters.

export const MAX_CONCURRENT_RENDERS = 3;

export class RenderSlots {
  private active = 0;
  private readonly queue: Array<() => void> = [];

  constructor(private readonly limit: number = MAX_CONCURRENT_RENDERS) {}

  /** Resolves once a slot is held; waiters are served in request order. */
  acquire(): Promise<void> {
    if (this.active < this.limit) {
      this.active += 1;
      return Promise.resolve();
    }
    return new Promise<void>((resolve) => {
      this.queue.push(resolve);
    });
  }

  /** Gives a slot back; the first waiter takes it over. */
  release(): void {
    const next = this.queue.shift();
    if (next) {
      // The slot passes straight to the waiter, so the count stays the same.
      next();
      return;
    }
    this.active = Math.max(0, this.active - 1);
  }

  async run<T>(work: () => Promise<T>): Promise<T> {
    await this.acquire();
    try {
      return await work();
    } finally {
      this.release();
    }
  }

  get running(): number {
    return this.active;
  }

  get waiting(): number {
    return this.queue.length;
  }
}
