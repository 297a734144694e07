// The page's lint rules: ESLint's and typescript-eslint's recommended sets and
// Vue's recommended rules for single-file components. Layout is prettier's
// concern (tools/lint.sh runs both), so every rule that only judges layout
// is switched off by eslint-config-prettier, which comes last.
import js from '@eslint/js'
import prettier from 'eslint-config-prettier/flat'
import vue from 'eslint-plugin-vue'
import { defineConfig } from 'eslint/config'
import globals from 'globals'
import tseslint from 'typescript-eslint'

export default defineConfig(
  { ignores: ['dist/', 'node_modules/'] },
  js.configs.recommended,
  tseslint.configs.recommended,
  vue.configs['flat/recommended'],
  {
    files: ['**/*.vue'],
    languageOptions: { parserOptions: { parser: tseslint.parser } },
    rules: {
      // Two-word names keep components apart from HTML's own elements; the
      // root view's one word is no element's name.
      'vue/multi-word-component-names': ['error', { ignores: ['Widget'] }],
    },
  },
  {
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'module',
      globals: { ...globals.browser, ...globals.node },
    },
  },
  prettier,
)
