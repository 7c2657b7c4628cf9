// A counter of renders under way with a queue of waiters. A waiter carries a
// priority that its owner may change while it waits (a thumbnail that scrolls
// out of view goes behind those in view), and a signal that takes it out of
// the queue (a thumbnail that left the page is never drawn).

export const MAX_CONCURRENT_RENDERS = 3;

/** Lower goes first; equal priorities go in request order. */
export const PRIORITY_VISIBLE = 0;
export const PRIORITY_NEAR = 1;

export interface RenderRequest {
  priority: number;
  readonly signal?: AbortSignal;
}

export class RenderAborted extends Error {
  constructor() {
    super('render aborted');
    this.name = 'RenderAborted';
  }
}

interface Waiter {
  seq: number;
  request: RenderRequest;
  resolve: () => void;
}

export class RenderSlots {
  private active = 0;
  private seq = 0;
  private readonly queue: Waiter[] = [];
  private pumping = false;

  constructor(private readonly limit: number = MAX_CONCURRENT_RENDERS) {}

  /**
   * Resolves once a slot is held. Rejects with RenderAborted, holding no slot,
   * when the request's signal is (or becomes) aborted before that. Slots are
   * handed out after the current task's other requests are in, so requests
   * made together are served by priority, not by who asked first.
   */
  acquire(request: RenderRequest = { priority: PRIORITY_VISIBLE }): Promise<void> {
    const { signal } = request;
    if (signal?.aborted) return Promise.reject(new RenderAborted());
    return new Promise<void>((resolve, reject) => {
      const waiter: Waiter = { seq: this.seq++, request, resolve };
      const onAbort = () => {
        const at = this.queue.indexOf(waiter);
        if (at < 0) return;
        this.queue.splice(at, 1);
        reject(new RenderAborted());
      };
      waiter.resolve = () => {
        signal?.removeEventListener('abort', onAbort);
        resolve();
      };
      signal?.addEventListener('abort', onAbort, { once: true });
      this.queue.push(waiter);
      this.schedule();
    });
  }

  /** Gives a slot back; the first waiter of the best priority takes it over. */
  release(): void {
    this.active = Math.max(0, this.active - 1);
    this.pump();
  }

  private schedule(): void {
    if (this.pumping) return;
    this.pumping = true;
    queueMicrotask(() => {
      this.pumping = false;
      this.pump();
    });
  }

  private pump(): void {
    while (this.active < this.limit && this.queue.length > 0) {
      let best = 0;
      for (let i = 1; i < this.queue.length; i++) {
        if (this.queue[i].request.priority < this.queue[best].request.priority) best = i;
      }
      const [next] = this.queue.splice(best, 1);
      this.active += 1;
      next.resolve();
    }
  }

  async run<T>(work: () => Promise<T>, request?: RenderRequest): Promise<T> {
    await this.acquire(request);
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
