// A stand-in for the shell's injected bridge: records every command and
// answers from a table of handlers (a thrown value becomes the rejection).
import type { DropListener, OpenDialogOptions, PelvaroBridge } from '../bridge';

export interface Call {
  cmd: string;
  args: Record<string, unknown> | undefined;
}

export type Handler = (args: Record<string, unknown> | undefined) => unknown;

export interface FakeBridge {
  calls: Call[];
  dialogCalls: OpenDialogOptions[];
  handlers: Record<string, Handler>;
  dialogAnswers: unknown[];
  dropListeners: Set<DropListener>;
}

/** A canned answer in the native shape, `selected` alone, or an Error to throw. */
function choiceOf(next: unknown): { selected: string | string[] | null; sizes: (number | null)[] } {
  if (next && typeof next === 'object' && !Array.isArray(next) && 'selected' in next) {
    return next as { selected: string | string[] | null; sizes: (number | null)[] };
  }
  const selected = (next ?? null) as string | string[] | null;
  const count = Array.isArray(selected) ? selected.length : selected === null ? 0 : 1;
  return { selected, sizes: Array(count).fill(null) };
}

export function installFakeBridge(
  handlers: Record<string, Handler> = {},
  platform: PelvaroBridge['platform'] = { os: 'linux', separator: '/', defaultOutputDir: '/home/u/Pelvaro_Output' },
): FakeBridge {
  const fake: FakeBridge = { calls: [], dialogCalls: [], handlers, dialogAnswers: [], dropListeners: new Set() };
  const bridge: PelvaroBridge = {
    async invoke(cmd, args) {
      fake.calls.push({ cmd, args: args as Record<string, unknown> | undefined });
      const handler = fake.handlers[cmd];
      if (!handler) return null;
      return handler(args as Record<string, unknown> | undefined);
    },
    dialog: {
      async open(options) {
        fake.dialogCalls.push(options);
        const next = fake.dialogAnswers.shift();
        if (next instanceof Error) throw next;
        return choiceOf(next).selected;
      },
      async openWithSizes(options) {
        fake.dialogCalls.push(options);
        const next = fake.dialogAnswers.shift();
        if (next instanceof Error) throw next;
        return choiceOf(next);
      },
    },
    platform,
    onFileDrop(listener) {
      fake.dropListeners.add(listener);
      return () => fake.dropListeners.delete(listener);
    },
  };
  window.__PELVARO__ = Object.freeze(bridge);
  return fake;
}

/** The request body the shell would send: key order, nulls and left-out keys all show. */
export function wire(call: Call | undefined): string | undefined {
  return call && call.args !== undefined ? JSON.stringify(call.args) : undefined;
}
