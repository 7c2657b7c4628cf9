// A stand-in for the shell's injected bridge: records every command and
// answers from a table of handlers (a thrown value becomes the rejection).
import type { OpenDialogOptions, PelvaroBridge } from '../bridge';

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
  dropListeners: Set<(paths: string[]) => void>;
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
        return (next ?? null) as string | string[] | null;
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
