import { afterEach } from 'vitest';
import { cleanup, configure } from '@testing-library/react';

// A loaded CI machine renders slower than a desk: give findBy… queries time.
configure({ asyncUtilTimeout: 10000 });

afterEach(() => {
  cleanup();
  delete (window as { __PELVARO__?: unknown }).__PELVARO__;
  window.localStorage.clear();
});
