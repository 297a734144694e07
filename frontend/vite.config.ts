import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'

// The host serves dist/ from inside the executable: one document, one module
// script and one style sheet under /assets/, nothing fetched from elsewhere.
export default defineConfig({
  plugins: [vue()],
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    cssCodeSplit: false,
    // The style sheet ships as written: the minifier would turn the theme
    // colours' rgba(..., .26) into 8-digit hex, so the page's colour roles
    // would no longer read as stated. Unminified it is a few kilobytes.
    cssMinify: false,
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    rolldownOptions: {
      output: { codeSplitting: false },
    },
  },
  // Two tiers: `vitest run --project unit` is the quick one; the long page
  // run (1400 steps through the views) has a project of its own. A plain
  // `vitest run` runs both.
  test: {
    projects: [
      {
        extends: true,
        test: { name: 'unit', include: ['src/**/*.test.ts'], exclude: ['src/longRun.test.ts'], environment: 'jsdom' },
      },
      {
        extends: true,
        test: { name: 'long', include: ['src/longRun.test.ts'], environment: 'jsdom' },
      },
    ],
  },
})
