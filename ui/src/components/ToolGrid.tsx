import { useMemo, useState } from 'react';
import { Search, X } from 'lucide-react';
import { TOOLS, TOOL_TABS, filterTools, toolIcon, type ToolTab } from '../tools';
import type { ToolDefinition } from '../types';

export interface ToolGridProps {
  selectedToolId: string;
  onSelectTool: (id: string) => void;
}

export default function ToolGrid({ selectedToolId, onSelectTool }: ToolGridProps) {
  const [search, setSearch] = useState('');
  const [activeTab, setActiveTab] = useState<ToolTab>('all');
  const shown = useMemo(() => filterTools(TOOLS, search, activeTab), [search, activeTab]);

  return (
    <section className="mx-auto w-full max-w-7xl px-4 pt-6 sm:px-6" aria-label="Công cụ PDF">
      <div className="mb-4 flex flex-col gap-3 sm:flex-row sm:items-center sm:justify-between">
        <div className="flex flex-wrap gap-2" role="tablist">
          {TOOL_TABS.map((tab) => {
            const active = tab.key === activeTab;
            return (
              <button
                key={tab.key}
                type="button"
                role="tab"
                aria-selected={active}
                data-tab={tab.key}
                onClick={() => setActiveTab(tab.key)}
                className={
                  'rounded-lg border px-3.5 py-1.5 text-sm font-semibold ' +
                  (active
                    ? 'border-accent bg-accent text-white glow'
                    : 'border-card-border bg-card text-muted hover:border-[#3d3474] hover:text-ink')
                }
              >
                {tab.label}
              </button>
            );
          })}
        </div>
        <div className="relative w-full sm:w-64">
          <Search className="pointer-events-none absolute top-1/2 left-3 h-4 w-4 -translate-y-1/2 text-muted" aria-hidden />
          <input
            type="text"
            value={search}
            onChange={(e) => setSearch(e.target.value)}
            placeholder="Tìm kiếm công cụ PDF..."
            className="w-full rounded-lg border border-card-border bg-card py-2 pr-9 pl-9 text-sm text-ink placeholder:text-muted focus:border-accent focus:outline-none"
          />
          {search !== '' && (
            <button
              type="button"
              onClick={() => setSearch('')}
              aria-label="Xóa tìm kiếm"
              className="absolute top-1/2 right-2 -translate-y-1/2 rounded p-1 text-muted hover:text-ink"
            >
              <X className="h-4 w-4" />
            </button>
          )}
        </div>
      </div>
      <div className="grid grid-cols-2 gap-3 sm:grid-cols-3 md:grid-cols-4 lg:grid-cols-5">
        {shown.map((tool) => (
          <ToolCard key={tool.id} tool={tool} selected={tool.id === selectedToolId} onSelect={onSelectTool} />
        ))}
      </div>
    </section>
  );
}

function ToolCard({ tool, selected, onSelect }: { tool: ToolDefinition; selected: boolean; onSelect: (id: string) => void }) {
  const Icon = toolIcon(tool.icon);
  return (
    <button
      type="button"
      title={tool.description}
      aria-pressed={selected}
      data-tool-id={tool.id}
      onClick={() => onSelect(tool.id)}
      className={
        'relative flex min-w-0 flex-col items-start gap-1.5 rounded-xl border px-3.5 py-3 text-left ' +
        (selected
          ? '-translate-y-0.5 border-[#9d85fa] bg-linear-to-br from-[#6F4EFA] to-[#5836DB] text-white glow-strong'
          : 'border-card-border bg-card text-ink hover:-translate-y-px hover:border-[#3d3474] hover:bg-[#1a1633]')
      }
    >
      {tool.badge && (
        <span
          className={
            'absolute top-2 right-2 rounded-full px-2 py-0.5 text-[10px] font-bold leading-4 ' +
            (selected ? 'bg-white/20 text-white' : 'bg-accent/15 text-accent-light')
          }
        >
          {tool.badge}
        </span>
      )}
      <span
        className={
          'mb-0.5 flex h-9 w-9 shrink-0 items-center justify-center rounded-lg ' +
          (selected ? 'bg-white/15 text-white' : 'bg-[#1f1a3d] text-accent-light')
        }
      >
        <Icon className="h-5 w-5" aria-hidden />
      </span>
      <span className="block w-full truncate text-sm font-bold">{tool.name}</span>
      <span className={'block w-full truncate text-xs ' + (selected ? 'text-white/80' : 'text-muted')}>
        {tool.description}
      </span>
    </button>
  );
}
