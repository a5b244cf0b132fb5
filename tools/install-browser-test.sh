#!/usr/bin/env bash
# Installs what the dashboard's browser test needs beside the Debian packages of
# install-deps.sh --dev (chromium, nodejs, npm): the playwright-core package, at the version
# the lock file names, into gstation/serve/tests/node_modules. Never downloads a browser:
# the test drives the system's chromium.
set -euo pipefail
cd "$(dirname "$0")/../gstation/serve/tests"

export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
if [ -f node_modules/playwright-core/package.json ] &&
   node -e 'process.exit(require("./node_modules/playwright-core/package.json").version ===
            require("./package-lock.json").packages["node_modules/playwright-core"].version ? 0 : 1)'
then
  exit 0
fi
npm ci --no-audit --no-fund --ignore-scripts
