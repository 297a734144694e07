import { defineConfig } from 'vitest/config'

// Tests that drive Debian's chromium through playwright-core. They run one
// file at a time: the machines have two cores and each file owns a browser.
export default defineConfig({
  test: {
    include: ['e2e/**/*.test.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 120_000,
  },
})
