import { afterEach } from 'vitest';
import { cleanup } from '@testing-library/react';

afterEach(() => {
  cleanup();
  delete (window as { __PELVARO__?: unknown }).__PELVARO__;
  window.localStorage.clear();
});
